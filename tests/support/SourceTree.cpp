/*
 * Resolves paths in the source tree, with MORAVELIX_SOURCE_DIR overriding the directory built into
 * the program; fixtures live under tests/fixtures.
 */
#include "support/SourceTree.h"

#include "support/TempDir.h"

#include <cstdlib>

namespace testsupport {

std::filesystem::path sourceDir() {
    const char* source = std::getenv("MORAVELIX_SOURCE_DIR");
    // An empty variable falls back to the built-in directory.
    return source && *source ? std::filesystem::path(source)
                             : std::filesystem::path(MORAVELIX_TEST_SOURCE_DIR);
}

std::filesystem::path fixturePath(const std::string& relative) {
    return sourceDir() / "tests" / "fixtures" / relative;
}

std::string readFixture(const std::string& relative) {
    return readFile(fixturePath(relative));
}

} // namespace testsupport
