/*
 * Tests TRegIniFile, which presents a registry key as an INI file. Each section is a subkey path
 * under the key opened at construction, "" is that key itself, and every entry is stored as text.
 * The raw and text helpers write values straight through the registry functions, so reads can be
 * checked against data the class under test did not write. TRegistry is used to check what writes
 * left behind. Each test runs in an IsolatedEnvironment, and one test replaces its registry file
 * to make writes fail.
 */
#include "vcl/RegIniFile.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::IsolatedEnvironment;

class TRegIniFileTest : public ::testing::Test {
protected:
    // An ASSERT_ inside this helper ends only the helper, not the test that called it.
    void raw(const char* path, const char* name, DWORD type, std::vector<BYTE> data) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void text(const char* path, const char* name, const std::string& value) {
        std::vector<BYTE> data(value.begin(), value.end());
        // REG_SZ data carries its terminating zero byte.
        data.push_back(0);
        raw(path, name, REG_SZ, data);
    }

    IsolatedEnvironment env;
};

TEST_F(TRegIniFileTest, SectionsAreSubKeysAndEntriesAreText) {
    TRegIniFile ini("Software\\VEK Software\\Outlook");
    EXPECT_EQ(ini.CurrentPath(), "Software\\VEK Software\\Outlook");
    ini.WriteString("", "ClassName", "TOptionsData");
    ini.WriteInteger("", "Threshold", -50);
    // A section path with backslashes creates each level of subkeys as needed.
    ini.WriteBool("Sub\\Deeper", "Flag", true);
    ini.WriteBool("Sub\\Deeper", "Off", false);

    TRegistry check;
    ASSERT_TRUE(check.OpenKey("Software\\VEK Software\\Outlook\\Sub\\Deeper", false));
    // Booleans are stored as the text "1" or "0", not as a number.
    EXPECT_EQ(check.GetDataType("Flag"), rdString);
    EXPECT_EQ(check.ReadString("Flag"), "1");
    EXPECT_EQ(check.ReadString("Off"), "0");
    // The leading backslash makes the path start from the root key, not from the key opened above.
    ASSERT_TRUE(check.OpenKey("\\Software\\VEK Software\\Outlook", false));
    EXPECT_EQ(check.ReadString("Threshold"), "-50");

    EXPECT_EQ(ini.ReadString("", "ClassName", "x"), "TOptionsData");
    EXPECT_EQ(ini.ReadInteger("", "Threshold", 0), -50);
    EXPECT_TRUE(ini.ReadBool("Sub\\Deeper", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("Sub\\Deeper", "Off", true));
    EXPECT_EQ(ini.ReadString("Missing", "ClassName", "noClassname"), "noClassname");
    EXPECT_EQ(ini.ReadString("", "Missing", "def"), "def");
    // Reading and writing sections leaves the opened key current.
    EXPECT_EQ(ini.CurrentPath(), "Software\\VEK Software\\Outlook");
}

TEST_F(TRegIniFileTest, NumbersAreDecimalTextOrTheDefault) {
    struct Case {
        const char* stored;
        int expected;
    };
    // Only plain decimal text with an optional sign is a number. Leading spaces, hex prefixes,
    // fractions, empty text and values beyond the int range all give the default 99.
    const Case cases[] = {{"12", 12}, {"-7", -7},   {"+3", 3},   {"abc", 99},        {"", 99},
                          {" 5", 99}, {"0x10", 99}, {"1.5", 99}, {"99999999999", 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        text("Software\\N", "v", c.stored);
        TRegIniFile ini("Software\\N");
        EXPECT_EQ(ini.ReadInteger("", "v", 99), c.expected);
    }
    text("Software\\N", "b", "2");
    text("Software\\N", "t", "yes");
    TRegIniFile ini("Software\\N");
    // Any number other than zero reads as true.
    EXPECT_TRUE(ini.ReadBool("", "b", false));
    EXPECT_FALSE(ini.ReadBool("", "t", false)); // no number: the default
    EXPECT_TRUE(ini.ReadBool("", "t", true));
}

TEST_F(TRegIniFileTest, NonTextValuesAreDataTypeErrors) {
    raw("Software\\T", "dword", REG_DWORD, {1, 0, 0, 0});
    // A DWORD with no bytes is read as empty text, while a four-byte DWORD is a type error.
    raw("Software\\T", "emptyDword", REG_DWORD, {});
    raw("Software\\T", "bin", REG_BINARY, {1});
    TRegIniFile ini("Software\\T");
    try {
        ini.ReadInteger("", "dword", 0);
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'dword'");
    }
    try {
        ini.ReadString("", "bin", "");
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'bin'");
    }
    EXPECT_EQ(ini.ReadInteger("", "emptyDword", 4), 4); // empty: "" is no number
    EXPECT_EQ(ini.CurrentPath(), "Software\\T");
}

TEST_F(TRegIniFileTest, ReadSectionListsEntriesInRegistryOrder) {
    TRegIniFile ini("Software\\L");
    for (const char* address : {"b@x.org", "A@x.org", "c@x.org"})
        ini.WriteString("Whitelist", address, "");
    // This value name differs from an existing one only in letter case, so it overwrites that
    // entry and the list keeps three names with the first spelling.
    ini.WriteString("Whitelist", "a@X.org", ""); // same value name
    TStringList list;
    list.Add("old");
    // When the section exists, ReadSection replaces the list's contents, so the old entry is
    // dropped.
    ini.ReadSection("Whitelist", &list);
    EXPECT_EQ(list.Text(), "b@x.org\r\nA@x.org\r\nc@x.org\r\n");
    TStringList untouched;
    untouched.Add("kept");
    // A missing section leaves the list as it was.
    ini.ReadSection("Missing", &untouched);
    EXPECT_EQ(untouched.Text(), "kept\r\n");

    ini.WriteString("Other", "k", "v");
    TStringList sections;
    ini.ReadSections(&sections);
    // Sections are subkeys of the opened key, listed in the order they were created.
    EXPECT_EQ(sections.Text(), "Whitelist\r\nOther\r\n");
    TStringList values;
    ini.ReadSectionValues("Other", &values);
    EXPECT_EQ(values.Text(), "k=v\r\n");
}

TEST_F(TRegIniFileTest, EraseSectionAndDeleteKey) {
    TRegIniFile ini("Software\\E");
    ini.WriteString("Coll\\0", "ClassName", "TItem");
    ini.WriteString("Coll\\1\\Deep", "x", "1");
    ini.WriteString("Coll", "ClassName", "TColl");
    // EraseSection removes the subkey together with everything beneath it.
    ini.EraseSection("Coll");
    EXPECT_FALSE(ini.KeyExists("Coll"));
    EXPECT_TRUE(ini.KeyExists("\\Software\\E"));
    ini.EraseSection("Never there"); // no error

    ini.WriteString("S", "a", "1");
    ini.WriteString("S", "b", "2");
    // DeleteKey here removes one entry of the section, not a key.
    ini.DeleteKey("S", "a");
    TStringList names;
    ini.ReadSection("S", &names);
    EXPECT_EQ(names.Text(), "b\r\n");
}

TEST_F(TRegIniFileTest, FailingToCreateASectionIsReported) {
    TRegIniFile ini("Software\\F");
    // Replacing the stored registry file with a value line that cannot be parsed makes creating
    // the section fail.
    testsupport::writeFile(
        env.registryDir() / "HKEY_CURRENT_USER.reg",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\F]\n"
        "\"a\"=broken\n");
    try {
        ini.WriteString("Sec", "a", "1");
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to create key Sec");
    }
    // The broken file also leaves the opened key unreadable, so the read falls back to its
    // default.
    EXPECT_EQ(ini.ReadString("", "a", "default"), "default"); // unreadable: nothing to read
}

} // namespace
