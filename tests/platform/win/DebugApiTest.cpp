/*
 * Checks that OutputDebugStringA writes each text to standard error as its own line, by pointing
 * descriptor 2 at a temporary file.
 */
#include "win/DebugApi.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(DebugApiTest, EachTextIsOneLineOnStandardError) {
    testsupport::TempDir dir;
    const std::string file = (dir / "stderr").string();
    const int saved = dup(STDERR_FILENO);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, STDERR_FILENO);
    OutputDebugStringA("Options: cannot save");
    OutputDebugStringA("with its own line break\n");
    // A null text still produces an empty line, which is the last \n expected below.
    OutputDebugStringA(nullptr);
    dup2(saved, STDERR_FILENO);
    close(fd);
    close(saved);
    EXPECT_EQ(testsupport::readFile(file), "Options: cannot save\nwith its own line break\n\n");
}

} // namespace
