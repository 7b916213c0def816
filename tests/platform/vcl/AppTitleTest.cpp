#include "vcl/AppTitle.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Run as a copy of this program whose file is then replaced: the child half
// of TitleStaysWhenTheProgramFileIsReplaced. It runs before main(), after
// the platform library has taken the title, replaces its own file the way a
// package upgrade does (a new file renamed over it) and reports what it sees.
const bool kReplacedChild = [] {
    const char* report = std::getenv("MORAVELIX_APPTITLE_REPORT");
    if (!report || !*report)
        return false;
    const std::string self = ExecutablePath();
    std::ofstream(self + ".new") << "the upgraded program\n";
    const bool replaced = std::rename((self + ".new").c_str(), self.c_str()) == 0;
    std::error_code error;
    const std::string link = fs::read_symlink("/proc/self/exe", error).string();
    std::ofstream(report) << (replaced ? "replaced" : "not replaced") << '\n'
                          << link << '\n'
                          << ExecutablePath() << '\n'
                          << ApplicationTitle() << '\n';
    std::_Exit(0);
}();

TEST(AppTitleTest, NameWithoutFolderAndExtensionFirstCharacterKept) {
    struct Case {
        const char* path;
        const char* title;
    };
    static const Case cases[] = {
        {"/usr/bin/MAILHOST", "Mailhost"},
        {"/usr/bin/mailhost", "mailhost"}, // the first character is not raised
        {"OUTLOOK.EXE", "Outlook"},
        {"/opt/Office/OUTLOOK.EXE", "Outlook"},
        {"/x/My.tool.bin", "My"},            // the name ends at the first "."
        {"/x/y.z/MailHost", "Mailhost"},     // a dot in the folder does not count
        {"/x/aBC", "abc"},                   // the first character is not raised
        {"/x/\xc3\x84PFEL", "\xc3\x84pfel"}, // non-ASCII: first kept, rest lowered
        {"/x/.hidden", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ApplicationTitleFromPath(c.path), c.title);
    }
}

TEST(AppTitleTest, RunningProcessUsesItsExecutable) {
    // This test program is vcl_AppTitleTest; its first character stays lower case.
    EXPECT_FALSE(kReplacedChild);
    EXPECT_EQ(ApplicationTitle(), "vcl_apptitletest");
    EXPECT_EQ(fs::path(ExecutablePath()).filename(), "vcl_AppTitleTest");
}

TEST(AppTitleTest, TitleStaysWhenTheProgramFileIsReplaced) {
    // A copy of this program, started from a folder of its own; it finds the
    // platform library in the build's folder.
    testsupport::TempDir dir;
    const fs::path copy = dir / "Upgradeable";
    fs::copy_file(ExecutablePath(), copy);
    const fs::path report = dir / "report.txt";
    const char* binDir = std::getenv("MORAVELIX_BIN_DIR");
    ASSERT_NE(binDir, nullptr);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("MORAVELIX_APPTITLE_REPORT", report.c_str(), 1);
        ::setenv("LD_LIBRARY_PATH", binDir, 1);
        ::execl(copy.c_str(), copy.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::ifstream in(report);
    std::string replaced, link, path, title;
    std::getline(in, replaced);
    std::getline(in, link);
    std::getline(in, path);
    std::getline(in, title);
    ASSERT_EQ(replaced, "replaced");
    EXPECT_EQ(link, copy.string() + " (deleted)"); // what the kernel shows
    EXPECT_EQ(path, copy.string());
    EXPECT_EQ(title, "Upgradeable");
}

} // namespace
