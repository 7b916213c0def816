/*
 * Tests GetSpecialFolderPath and SHGetSpecialFolderPathA for the application-data and profile
 * folders, driven by XDG_CONFIG_HOME and HOME set per case through ScopedEnv.
 */
#include "win/ShlObj.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testsupport::ScopedEnv;

TEST(ShlObjTest, ApplicationDataFolder) {
    testsupport::TempDir dir;
    const std::string home = dir.str();
    struct Case {
        const char* xdg;
        std::string homeValue;
        std::string expected;
    };
    // An absolute XDG_CONFIG_HOME is used with trailing slashes cut. A relative or empty one falls
    // back to HOME plus /.config, and a HOME of / gives /.config rather than //.config.
    const Case cases[] = {
        {"/data/config", home, "/data/config"},
        {"/data/config//", home, "/data/config"},     // no trailing slash
        {"relative/config", home, home + "/.config"}, // invalid, ignored
        {"", home, home + "/.config"},
        {"", home + "/", home + "/.config"},
        {"", "/", "/.config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg) + " " + c.homeValue);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg), homeEnv("HOME", c.homeValue);
        EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), c.expected);
    }
    ScopedEnv homeEnv("HOME", home + "/");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROFILE), home);
    // An unknown folder id gives an empty string.
    EXPECT_EQ(GetSpecialFolderPath(0x7777), "");
}

TEST(ShlObjTest, Win32ShapeCreatesOnRequest) {
    testsupport::TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").string());
    char path[MAX_PATH];
    // With FALSE the path is only reported; with TRUE the folder is created as well.
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, FALSE));
    EXPECT_EQ(std::string(path), (dir / "cfg").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "cfg"));
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, TRUE));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "cfg"));
    ScopedEnv tooLong("XDG_CONFIG_HOME", "/" + std::string(300, 'x'));
    // A 301-character folder path and an unknown id each make the call return FALSE.
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, FALSE));
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x7777, FALSE));
}

} // namespace
