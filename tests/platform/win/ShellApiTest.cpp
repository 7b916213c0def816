/*
 * Tests ShellExecuteA by pointing MAILHOST_OPENER at a small shell script that records the
 * arguments it was started with. RecordingOpener writes that script into its own temporary
 * directory, sets the variable for its lifetime and polls for the record file. The cases check
 * that the target reaches the opener as exactly one argument that no shell has touched, and that a
 * leading dash is defused. They also check the error codes for an unsupported operation, an empty
 * target and a missing opener.
 */
#include "win/ShellApi.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// An opener that records its arguments, one per line after their count,
// and makes the record appear at once (written aside, then renamed).
class RecordingOpener {
public:
    // m_dir is declared before m_env, so the directory exists before the variable naming the
    // script inside it is set, and the variable is restored before the directory goes.
    RecordingOpener() : m_env("MAILHOST_OPENER", (m_dir / "opener").string()) {
        testsupport::writeFile(m_dir / "opener",
                               "#!/bin/sh\n"
                               "out=\"$(dirname \"$0\")/record\"\n"
                               "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                               "> \"$out.tmp\"\n"
                               "mv \"$out.tmp\" \"$out\"\n");
        // Owner-only read, write and execute, so the opener can be started directly.
        chmod((m_dir / "opener").c_str(), 0700);
    }
    // Waits (a while at most) for the opener to have run.
    std::string record() const {
        const auto file = m_dir / "record";
        // Up to 500 waits of 20 ms, about ten seconds, before giving up with the <not run> marker.
        for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::filesystem::exists(file) ? testsupport::readFile(file) : "<not run>";
    }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    ScopedEnv m_env;
};

std::uintptr_t code(HINSTANCE h) {
    return reinterpret_cast<std::uintptr_t>(h);
}

TEST(ShellApiTest, TargetIsOneArgumentAndNeverSeenByAShell) {
    RecordingOpener opener;
    const std::string marker = (opener.dir() / "pwned").string();
    const std::string target = "/tmp/a b/$(touch " + marker + "); touch " + marker + " `touch " +
                               marker + "` 'q' \"d\" *.chm | x & y > z";
    // Success is any code above 32. The record must show one argument equal to the whole target,
    // and the absent marker file shows no command substitution ran.
    EXPECT_GT(code(ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
              32u);
    EXPECT_EQ(opener.record(), "1\n" + target + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ShellApiTest, TargetIsNeverTakenForAnOption) {
    RecordingOpener opener;
    EXPECT_GT(code(ShellExecuteA(nullptr, "open", "--help", nullptr, nullptr, SW_SHOW)), 32u);
    // A target starting with a dash arrives as ./--help, so the opener cannot read it as an
    // option.
    EXPECT_EQ(opener.record(), "1\n./--help\n");
}

TEST(ShellApiTest, DefaultOperationOpensToo) {
    RecordingOpener opener;
    EXPECT_GT(code(ShellExecuteA(nullptr, nullptr, "help.chm", nullptr, nullptr, SW_SHOW)), 32u);
    EXPECT_EQ(opener.record(), "1\nhelp.chm\n");
}

TEST(ShellApiTest, Failures) {
    RecordingOpener opener;
    // Print and an empty target both give SE_ERR_NOASSOC, while an opener that does not exist
    // gives SE_ERR_FNF.
    EXPECT_EQ(code(ShellExecuteA(nullptr, "print", "x.txt", nullptr, nullptr, SW_SHOW)),
              static_cast<std::uintptr_t>(SE_ERR_NOASSOC));
    EXPECT_EQ(code(ShellExecuteA(nullptr, "open", "", nullptr, nullptr, SW_SHOW)),
              static_cast<std::uintptr_t>(SE_ERR_NOASSOC));
    ScopedEnv missing("MAILHOST_OPENER", (opener.dir() / "no such opener").string());
    EXPECT_EQ(code(ShellExecuteA(nullptr, "open", "x.txt", nullptr, nullptr, SW_SHOW)),
              static_cast<std::uintptr_t>(SE_ERR_FNF));
}

} // namespace
