/*
 * Tests TRegistry, a wrapper over the registry functions that keeps a root key, one current key
 * and that key's path. The fixture opens Software\Test under the default root before each test.
 * Its raw helper writes values through RegSetValueExA on that same handle, bypassing the class's
 * typed writers. Reads check the data, its type and its size, and failures arrive as
 * ERegistryException with a message naming the value or key. Tests break the stored registry files
 * of the IsolatedEnvironment to force failures.
 */
#include "vcl/Registry.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

using testsupport::IsolatedEnvironment;

class TRegistryTest : public ::testing::Test {
protected:
    // The key is created if missing, so each test starts with Software\Test open for writing.
    TRegistryTest() { EXPECT_TRUE(reg.OpenKey("Software\\Test", true)); }

    // Writes a raw value with the registry functions, bypassing TRegistry.
    void raw(const char* name, DWORD type, std::vector<BYTE> data) {
        ASSERT_EQ(RegSetValueExA(reg.CurrentKey(), name, 0, type, data.data(),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    IsolatedEnvironment env;
    TRegistry reg;
};

TEST_F(TRegistryTest, ValuesRoundTrip) {
    reg.WriteString("Text", "Spam \"mark\" \\ ä");
    reg.WriteInteger("Int", -123456);
    reg.WriteBool("Yes", true);
    reg.WriteBool("No", false);
    const BYTE bytes[] = {0, 1, 2, 255};
    reg.WriteBinaryData("Bin", bytes, sizeof bytes);
    reg.WriteExpandString("Expand", "%HOME%");

    // A second instance opened read-only sees the values, so writes reach the store rather than
    // staying inside reg.
    TRegistry other;
    ASSERT_TRUE(other.OpenKeyReadOnly("Software\\Test"));
    EXPECT_EQ(other.ReadString("Text"), "Spam \"mark\" \\ ä");
    EXPECT_EQ(other.ReadInteger("Int"), -123456);
    EXPECT_TRUE(other.ReadBool("Yes"));
    EXPECT_FALSE(other.ReadBool("No"));
    BYTE back[8] = {};
    EXPECT_EQ(other.ReadBinaryData("Bin", back, sizeof back), 4);
    EXPECT_EQ(std::vector<BYTE>(back, back + 4), std::vector<BYTE>(bytes, bytes + 4));
    EXPECT_EQ(other.ReadString("Expand"), "%HOME%");
    EXPECT_EQ(other.GetDataType("Text"), rdString);
    EXPECT_EQ(other.GetDataType("Int"), rdInteger);
    EXPECT_EQ(other.GetDataType("Bin"), rdBinary);
    EXPECT_EQ(other.GetDataType("Expand"), rdExpandString);
    // A missing value is rdUnknown with size -1. ReadString and ReadBinaryData return "" and 0 for
    // it instead of throwing, unlike ReadInteger in the next test.
    EXPECT_EQ(other.GetDataType("Missing"), rdUnknown);
    EXPECT_EQ(other.GetDataSize("Int"), 4);
    EXPECT_EQ(other.GetDataSize("Missing"), -1);
    EXPECT_EQ(other.ReadString("Missing"), "");
    EXPECT_EQ(other.ReadBinaryData("Missing", back, sizeof back), 0);
}

TEST_F(TRegistryTest, FloatsRoundTripBitForBit) {
    const double values[] = {0.0,
                             -0.0,
                             1.5,
                             -2.25e-300,
                             1.0 / 3.0,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min()};
    for (double v : values) {
        SCOPED_TRACE(v);
        reg.WriteFloat("F", v);
        // Bit patterns are compared because 0.0 == -0.0 would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(reg.ReadFloat("F")),
                  std::bit_cast<std::uint64_t>(v));
    }
    reg.WriteFloat("One", 1.0);
    BYTE stored[8] = {};
    // A float is stored as 8 bytes of binary data, so ReadBinaryData can read it back.
    ASSERT_EQ(reg.ReadBinaryData("One", stored, sizeof stored), 8);
    EXPECT_EQ(std::vector<BYTE>(stored, stored + 8),
              (std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F})); // little-endian
}

TEST_F(TRegistryTest, ReadErrorsNameTheValue) {
    raw("sz", REG_SZ, {'1', '2', 0});
    raw("dword", REG_DWORD, {1, 0, 0, 0});
    raw("emptyDword", REG_DWORD, {});
    raw("emptyBin", REG_BINARY, {});
    raw("bin4", REG_BINARY, {1, 2, 3, 4});
    raw("bin9", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    raw("multi", REG_MULTI_SZ, {'a', 0, 0});
    struct Case {
        const char* what;
        std::function<void()> read;
        const char* error; // nullptr: no error
    };
    BYTE small[3]; // "binary too big" offers 2 of them
    // A 9-byte value fails as missing data rather than as the wrong type, while a 4-byte binary is
    // a type error for both integers and floats. Empty DWORD and binary values read as empty text,
    // and a buffer smaller than the stored data fails.
    const Case cases[] = {
        {"integer of text", [&] { reg.ReadInteger("sz"); }, "Invalid data type for 'sz'"},
        {"integer of nothing", [&] { reg.ReadInteger("none"); }, "Failed to get data for 'none'"},
        {"integer of 9 bytes", [&] { reg.ReadInteger("bin9"); }, "Failed to get data for 'bin9'"},
        {"integer of binary", [&] { reg.ReadInteger("bin4"); }, "Invalid data type for 'bin4'"},
        {"text of dword", [&] { reg.ReadString("dword"); }, "Invalid data type for 'dword'"},
        {"text of multi", [&] { reg.ReadString("multi"); }, "Invalid data type for 'multi'"},
        {"text of empty dword", [&] { EXPECT_EQ(reg.ReadString("emptyDword"), ""); }, nullptr},
        {"text of empty binary", [&] { EXPECT_EQ(reg.ReadString("emptyBin"), ""); }, nullptr},
        {"float of 9 bytes", [&] { reg.ReadFloat("bin9"); }, "Failed to get data for 'bin9'"},
        {"float of 4 bytes", [&] { reg.ReadFloat("bin4"); }, "Invalid data type for 'bin4'"},
        {"float of text", [&] { reg.ReadFloat("sz"); }, "Invalid data type for 'sz'"},
        {"float of nothing", [&] { reg.ReadFloat("none"); }, "Failed to get data for 'none'"},
        {"binary of text", [&] { reg.ReadBinaryData("sz", small, 2); },
         "Invalid data type for 'sz'"},
        {"binary too big", [&] { reg.ReadBinaryData("bin4", small, 2); },
         "Failed to get data for 'bin4'"},
        {"binary of unknown type", [&] { EXPECT_EQ(reg.ReadBinaryData("multi", small, 3), 3); },
         nullptr},
    };
    // A null error means the read must succeed, and its own checks run inside the lambda.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.error) {
            EXPECT_NO_THROW(c.read());
            continue;
        }
        try {
            c.read();
            ADD_FAILURE() << "no error";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
}

TEST_F(TRegistryTest, WriteErrors) {
    TRegistry readOnly;
    ASSERT_TRUE(readOnly.OpenKeyReadOnly("Software\\Test"));
    // OpenKeyReadOnly asks for KEY_READ only, so the write below is refused and reported as a
    // failure to set data.
    EXPECT_EQ(readOnly.Access(), KEY_READ);
    try {
        readOnly.WriteString("x", "1");
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for 'x'");
    }
    TRegistry closed; // no key open
    // With no key open, a write throws as well.
    EXPECT_THROW(closed.WriteInteger("x", 1), ERegistryException);

    // A HKEY_LOCAL_MACHINE.reg file that cannot be parsed makes creating keys under that root
    // fail.
    testsupport::writeFile(env.registryDir() / "HKEY_LOCAL_MACHINE.reg", "broken\n");
    TRegistry machine;
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    try {
        machine.CreateKey("Software\\New");
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to create key Software\\New");
    }
    EXPECT_NE(machine.LastErrorText().find("HKEY_LOCAL_MACHINE.reg:1:"), std::string::npos)
        << machine.LastErrorText();
    // OpenKey reports the same failure by returning false rather than throwing.
    EXPECT_FALSE(machine.OpenKey("Software", true));
}

TEST_F(TRegistryTest, KeysArePathsFromTheCurrentOrTheRootKey) {
    EXPECT_EQ(reg.CurrentPath(), "Software\\Test");
    // Without a leading backslash, the path is appended to the current key's path.
    ASSERT_TRUE(reg.OpenKey("Sub\\Deeper", true)); // relative to the current key
    EXPECT_EQ(reg.CurrentPath(), "Software\\Test\\Sub\\Deeper");
    ASSERT_TRUE(reg.OpenKey("\\Software\\Other", true)); // from the root
    EXPECT_EQ(reg.CurrentPath(), "Software\\Other");
    EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Other"); // a failed open keeps the key
    EXPECT_TRUE(reg.KeyExists("\\Software\\Test\\Sub"));
    // Relative to the current key Software\Other, Sub does not exist.
    EXPECT_FALSE(reg.KeyExists("Sub"));
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_EQ(reg.CurrentPath(), "");
    // With no key open, a relative path starts at the root key.
    EXPECT_TRUE(reg.KeyExists("Software\\Test\\Sub\\Deeper")); // from the root when closed
}

TEST_F(TRegistryTest, NamesAndDeletion) {
    for (const char* name : {"b", "A", "c"})
        reg.WriteString(name, "");
    for (const char* name : {"Zeta", "alpha"})
        reg.CreateKey(name);
    const std::string longName(300, 'k'); // longer than a first guess of a buffer
    // Names of 300 characters must come back whole from both the value and the key listings.
    reg.CreateKey(longName);
    reg.WriteString(longName, "");
    reg.CreateKey("Zeta\\Inner");
    TStringList names;
    names.Add("stale");
    reg.GetValueNames(&names);
    // GetValueNames replaces the list, dropping "stale", and lists the names in creation order.
    EXPECT_EQ(names.Text(), "b\r\nA\r\nc\r\n" + longName + "\r\n");
    reg.GetKeyNames(&names);
    EXPECT_EQ(names.Text(), "Zeta\r\nalpha\r\n" + longName + "\r\n");
    EXPECT_TRUE(reg.DeleteKey(longName));
    // Zeta and alpha remain, so the key still has subkeys.
    EXPECT_TRUE(reg.HasSubKeys());

    // Value names match regardless of letter case, so "a" deletes the value written as A, and a
    // second delete finds nothing.
    EXPECT_TRUE(reg.DeleteValue("a"));
    EXPECT_FALSE(reg.DeleteValue("a"));
    EXPECT_FALSE(reg.ValueExists("A"));
    EXPECT_TRUE(reg.DeleteKey("zeta")); // with what lies below it
    EXPECT_FALSE(reg.KeyExists("Zeta"));
    // Deleting a key that is already gone returns false rather than throwing.
    EXPECT_FALSE(reg.DeleteKey("zeta"));
    reg.GetKeyNames(&names);
    EXPECT_EQ(names.Text(), "alpha\r\n");

    // "" is the current key itself; the root is never deleted wholesale.
    EXPECT_TRUE(reg.DeleteKey(""));
    // Deleting "" removed Software\Test, the key that was open.
    EXPECT_FALSE(reg.KeyExists("\\Software\\Test"));
    TRegistry root;
    // With no key open, or with the root itself opened through "", DeleteKey("") refuses and
    // returns false.
    EXPECT_FALSE(root.DeleteKey(""));
    ASSERT_TRUE(root.OpenKey("", false));
    EXPECT_FALSE(root.DeleteKey(""));
    EXPECT_TRUE(root.KeyExists("Software"));
}

TEST_F(TRegistryTest, RootKeyChangeClosesTheKey) {
    // Changing the root closes the current key, so later paths start from the new root.
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    ASSERT_TRUE(reg.OpenKey("Software\\Machine", true));
    reg.WriteInteger("v", 1);
    TRegistry user;
    // A new TRegistry does not see the key written under HKEY_LOCAL_MACHINE, so the two roots hold
    // separate keys.
    EXPECT_FALSE(user.KeyExists("Software\\Machine"));
}

} // namespace
