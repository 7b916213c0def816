/*
 * Tests the VekUtils helpers on Linux. They cover appending a trailing separator, the folder of
 * the module holding the code, the home folder derived from the configuration folder, and version
 * strings read from prebuilt test modules. They also cover ShellOpen through an opener program
 * named by MAILHOST_OPENER, the first IPv4 nameserver of the file named by MAILHOST_RESOLV_CONF,
 * and primary language IDs. binDir and testModule locate the helper shared libraries. Temporary
 * directories hold the opener script and the resolver file, so no system files are touched.
 */
#include "util/VekUtils.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::IsolatedEnvironment;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// The test modules are built next to the test programs.
std::string binDir() {
    // A nonempty MORAVELIX_BIN_DIR wins; otherwise the folder of the running test executable is
    // used.
    if (const char* dir = std::getenv("MORAVELIX_BIN_DIR"); dir && *dir)
        return dir;
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

// For example, kind "full" gives <bin>/libwin_resmodule_full.so.
std::string testModule(const std::string& kind) {
    return binDir() + "/libwin_resmodule_" + kind + ".so";
}

TEST(VekUtilsTest, AddTrailingChar) {
    struct Case {
        const char* s;
        char c;
        const char* expected;
    };
    // An empty string stays empty, and a string already ending in c is unchanged. A string ending
    // in a different separator still gets c: "a/" with '\\' becomes "a/\\".
    const Case cases[] = {
        {"", '\\', ""},           {"A", '\\', "A\\"},     {"Sub\\", '\\', "Sub\\"},
        {"a\\b", '\\', "a\\b\\"}, {"/x/y", '/', "/x/y/"}, {"/x/y/", '/', "/x/y/"},
        {"\\", '\\', "\\"},       {"a/", '\\', "a/\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(AddTrailingChar(c.s, c.c), c.expected);
    }
}

TEST(VekUtilsTest, ModulePathIsTheFolderOfTheModuleWithTheCode) {
    // Here the code is linked into the test program itself.
    const std::string program = std::filesystem::canonical("/proc/self/exe").string();
    // rfind('/') + 1 keeps the trailing slash, the form GetModulePath returns.
    EXPECT_EQ(GetModulePath(), program.substr(0, program.rfind('/') + 1));

    // A module elsewhere answers with its own folder, not the program's.
    const std::string modules = binDir() + "/modules";
    void* handle = dlopen((modules + "/libwin_utilmodule.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto modulePath = reinterpret_cast<const char* (*)()>(dlsym(handle, "MoravelixTestModulePath"));
    ASSERT_NE(modulePath, nullptr);
    // The module's exported function must answer with the canonical modules folder plus a slash,
    // proving the path follows the module rather than the executable.
    EXPECT_EQ(std::string(modulePath()), std::filesystem::canonical(modules).string() + "/");
    dlclose(handle);
}

TEST(VekUtilsTest, UserHomeIsAboveTheApplicationDataFolder) {
    IsolatedEnvironment env;
    // Without an XDG_CONFIG_HOME override, the home is the isolated environment's home folder with
    // a trailing slash.
    EXPECT_EQ(GetUserHomePath(), env.homeDir().string() + "/");
    struct Case {
        const char* xdg;
        const char* expected;
    };
    // The home is the parent of the configuration folder with or without its trailing slash, and
    // "/.config" yields the root "/".
    const Case cases[] = {{"/srv/users/anna/.config", "/srv/users/anna/"},
                          {"/srv/users/anna/.config/", "/srv/users/anna/"},
                          {"/.config", "/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(GetUserHomePath(), c.expected);
    }
}

TEST(VekUtilsTest, VersionStrings) {
    struct Case {
        std::string file;
        bool productOnly;
        const char* expected;
    };
    // "full" carries product and file versions, joined by three spaces unless productOnly is set.
    // "fileversion" has only a file version, so both modes give it. No version, a missing file and
    // an empty path all give "".
    const Case cases[] = {
        {testModule("full"), false, "2.5   (2.5.0.17)"},
        {testModule("full"), true, "2.5"},
        {testModule("fileversion"), false, "1.0.3.0"},
        {testModule("fileversion"), true, "1.0.3.0"},
        {testModule("none"), false, ""},
        {binDir() + "/no such file", false, ""},
        {"", false, ""}, // the test program carries no version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.productOnly ? " product only" : ""));
        // The empty path and the deliberately missing file are skipped, so an unbuilt module fails
        // plainly instead of as a version mismatch.
        if (!c.file.empty() && c.file.find("no such") == std::string::npos) {
            ASSERT_TRUE(std::filesystem::exists(c.file)) << "test module not built";
        }
        EXPECT_EQ(GetVersionString(c.productOnly, c.file), c.expected);
    }
}

TEST(VekUtilsTest, ShellOpenPassesTheFileAsOneArgument) {
    TempDir dir;
    // The script records its argument count and first argument, writing a temporary file and
    // renaming it so the poll never reads a half-written record.
    testsupport::writeFile(dir / "opener",
                           "#!/bin/sh\n"
                           "out=\"$(dirname \"$0\")/record\"\n"
                           "{ echo \"$#\"; printf '%s\\n' \"$1\"; } > \"$out.tmp\"\n"
                           "mv \"$out.tmp\" \"$out\"\n");
    chmod((dir / "opener").c_str(), 0700);
    ScopedEnv opener("MAILHOST_OPENER", (dir / "opener").string());
    // Spaces, quotes, backticks, $(...) and globs in the path would split or expand if a shell
    // parsed it; the record "1\n" plus the path proves it arrived as one untouched argument.
    const std::string file = "/opt/Moravelix/Help Files/$(id);x `y` 'z' & *.chm";
    EXPECT_TRUE(ShellOpen(file, "open"));
    // The opener may run after ShellOpen returns, so the test polls up to 500 × 20 ms = 10 s.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "record"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(dir / "record"));
    EXPECT_EQ(testsupport::readFile(dir / "record"), "1\n" + file + "\n");

    // Only the "open" verb is accepted, and a missing opener program also makes ShellOpen return
    // false.
    EXPECT_FALSE(ShellOpen(file, "explore"));
    ScopedEnv missing("MAILHOST_OPENER", (dir / "missing").string());
    EXPECT_FALSE(ShellOpen(file, "open"));
}

TEST(VekUtilsTest, DnsServerIsTheFirstIpv4NameServer) {
    TempDir dir;
    ScopedEnv conf("MAILHOST_RESOLV_CONF", (dir / "resolv.conf").string());
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"nameserver 10.1.2.3\n", "10.1.2.3"},
        {"nameserver 2001:db8::1\nnameserver 255.255.255.255\nnameserver 1.1.1.1\n",
         "255.255.255.255"},
        {"# nothing here\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::writeFile(dir / "resolv.conf", c.text);
        EXPECT_EQ(GetDnsServer(), c.expected);
    }
    // A missing resolver file also gives "".
    std::filesystem::remove(dir / "resolv.conf");
    EXPECT_EQ(GetDnsServer(), "");
}

TEST(VekUtilsTest, PrimaryLangID) {
    struct Case {
        LANGID id;
        int primary;
    };
    // The primary language is the low ten bits: 0x0C07 & 0x3FF = 7, and 0xFFFF gives 0x3FF.
    const Case cases[] = {{0x0407, 7}, {0x0809, 9}, {0x0C07, 7}, {0x0409, 9}, {0xFFFF, 0x3FF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(PrimaryLangID(c.id), c.primary);
    }
}

} // namespace
