#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The project's source folder: $MORAVELIX_SOURCE_DIR, else the folder the
// tests were built from.
std::filesystem::path sourceDir();

// A file below tests/fixtures, and its whole content.
std::filesystem::path fixturePath(const std::string& relative);
std::string readFixture(const std::string& relative);

} // namespace testsupport
