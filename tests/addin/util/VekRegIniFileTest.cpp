/*
 * Tests TVekRegIniFile's float storage in the per-user registry. Each float must be stored as an
 * eight-byte binary value and read back with identical bits. Missing sections or values must yield
 * the caller's default, and values of the wrong type or size must raise ERegistryException with a
 * message naming the value. The fixture's raw helper plants values through the registry API
 * directly, and readError turns a failed ReadFloat into its message text.
 */
#include "util/VekRegIniFile.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using testsupport::IsolatedEnvironment;

class TVekRegIniFileTest : public ::testing::Test {
protected:
    // Writes a value of any type and size under the Sec section of the test key, so tests can
    // plant data that TVekRegIniFile itself would never write.
    void raw(const char* name, DWORD type, std::vector<BYTE> data) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VEK Software\\Test\\Sec", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Gives "<no error>" when ReadFloat succeeds, so a case that reads fine unexpectedly fails as
    // a readable string mismatch instead of an uncaught exception.
    std::string readError(TVekRegIniFile& ini, const char* name) {
        try {
            ini.ReadFloat("Sec", name, 0.0);
        } catch (const ERegistryException& e) {
            return e.Message();
        }
        return "<no error>";
    }

    IsolatedEnvironment env;
};

TEST_F(TVekRegIniFileTest, FloatsRoundTripBitForBitAsEightBinaryBytes) {
    // Signed zero, a subnormal, infinity and NaN are included, and NaN never compares equal, which
    // is why the check compares bit patterns rather than doubles.
    const double values[] = {0.0,
                             -0.0,
                             4.5,
                             -100.0,
                             0.1,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    TVekRegIniFile ini("Software\\VEK Software\\Test");
    for (double v : values) {
        SCOPED_TRACE(v);
        // The empty section is the opened key itself; "Sub\\Deeper" checks that a nested section
        // is created on write.
        for (const char* section : {"", "Sub\\Deeper"}) {
            ini.WriteFloat(section, "Score", v);
            // The default 12.0 differs from every value, so a read that fell back to the default
            // would show as a mismatch.
            const double back = ini.ReadFloat(section, "Score", 12.0);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v));
        }
    }
    ini.WriteFloat("", "Half", -0.5);
    TRegistry check;
    ASSERT_TRUE(check.OpenKey("Software\\VEK Software\\Test", false));
    EXPECT_EQ(check.GetDataType("Half"), rdBinary);
    BYTE bytes[8];
    ASSERT_EQ(check.ReadBinaryData("Half", bytes, 8), 8);
    // -0.5 has the bit pattern 0xBFE0000000000000, stored little-endian, so only the last two
    // bytes are nonzero.
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 8),
              (std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0xE0, 0xBF}));
    // Writing into subsections must leave the current path at the opened root key.
    EXPECT_EQ(ini.CurrentPath(), "Software\\VEK Software\\Test");
}

TEST_F(TVekRegIniFileTest, MissingSectionOrValueGivesTheDefault) {
    TVekRegIniFile ini("Software\\VEK Software\\Test");
    EXPECT_EQ(ini.ReadFloat("No such section", "x", 2.5), 2.5);
    ini.WriteString("Sec", "other", "1");
    EXPECT_EQ(ini.ReadFloat("Sec", "x", -1.25), -1.25);
}

TEST_F(TVekRegIniFileTest, WrongValuesAreRegistryErrors) {
    raw("text", REG_SZ, {'4', '.', '5', 0});
    // Per the cases below, data longer than eight bytes fails when fetched, while anything else
    // that is not binary or not exactly eight bytes is rejected as the wrong type.
    raw("longText", REG_SZ, {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0});
    raw("nine", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    raw("four", REG_BINARY, {1, 2, 3, 4});
    raw("dword", REG_DWORD, {1, 0, 0, 0});
    raw("empty", REG_BINARY, {});
    TVekRegIniFile ini("Software\\VEK Software\\Test");
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"text", "Invalid data type for 'text'"},
        {"longText", "Failed to get data for 'longText'"}, // longer than 8 bytes
        {"nine", "Failed to get data for 'nine'"},
        {"four", "Invalid data type for 'four'"},
        {"dword", "Invalid data type for 'dword'"},
        {"empty", "Invalid data type for 'empty'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(ini, c.name), c.error);
        // The opened key is current again after the error.
        EXPECT_EQ(ini.CurrentPath(), "Software\\VEK Software\\Test");
        // A write and read after each error prove the object is still usable.
        ini.WriteString("", "after", "ok");
        EXPECT_EQ(ini.ReadString("", "after", ""), "ok");
    }
}

} // namespace
