#include "vcl/SysUtils.h"
#include "win/TextConv.h"

#include <gtest/gtest.h>

namespace {

TEST(SysUtilsTest, IntegerTextIsStrictDecimal) {
    struct Row {
        const char* text;
        bool ok;
        int value;
    };
    const Row rows[] = {{"0", true, 0},
                        {"-12", true, -12},
                        {"+7", true, 7},
                        {"2", true, 2},
                        {"", false, 0},
                        {" 1", false, 0},
                        {"1.0", false, 0},
                        {"abc", false, 0},
                        {"-", false, 0},
                        {"2147483648", false, 0},
                        {"-2147483648", true, INT32_MIN}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        int v = 0;
        EXPECT_EQ(TryStrToInt(row.text, v), row.ok);
        if (row.ok) {
            EXPECT_EQ(v, row.value);
        }
    }
    EXPECT_THROW(StrToInt64("x1"), EConvertError);
    try {
        StrToInt64("x1");
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
    }
}

TEST(SysUtilsTest, FloatsFollowTheGivenSeparator) {
    const TFormatSettings dot{'.'};
    const TFormatSettings comma{','};
    EXPECT_DOUBLE_EQ(StrToFloat("4.5", dot), 4.5);
    EXPECT_DOUBLE_EQ(StrToFloat("4,5", comma), 4.5);
    EXPECT_THROW(StrToFloat("4.5", comma), EConvertError);
    EXPECT_THROW(StrToFloat("5,2", dot), EConvertError);
    EXPECT_THROW(StrToFloat("", dot), EConvertError);
    EXPECT_DOUBLE_EQ(StrToFloat("-100", comma), -100.0);
    EXPECT_EQ(FloatToStr(5.0, dot), "5");
    EXPECT_EQ(FloatToStr(7.3, dot), "7.3");
    EXPECT_EQ(FloatToStr(7.3, comma), "7,3");
    EXPECT_EQ(FloatToStr(0.0, dot), "0");
    EXPECT_EQ(FloatToStr(-100.0, comma), "-100");
}

TEST(SysUtilsTest, CompareTextIgnoresCase) {
    EXPECT_EQ(AnsiCompareText("Alpha", "alpha"), 0);
    EXPECT_LT(AnsiCompareText("alpha", "Beta"), 0);
    EXPECT_TRUE(SameText("\xc3\x84rger", "\xc3\xa4rger")); // Ärger / ärger
}

TEST(SysUtilsTest, AssertionNamesSourceAndLine) {
    try {
        Assert(false, "Assertion failure", "Plugin", 12);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "Assertion failure (Plugin, line 12)");
    }
}

TEST(TextConvTest, RoundTripsAndRepairs) {
    const std::string text = "Gr\xc3\xbc\xc3\x9f"
                             "e \xf0\x9f\x98\x80";
    EXPECT_EQ(WideToAnsi(AnsiToWide(text)), text);
    // A byte that is no UTF-8 is kept, not replaced: it comes back.
    EXPECT_EQ(AnsiToWide("\xff"
                         "a"),
              std::u16string(u"\xDCFF"
                             u"a"));
    EXPECT_EQ(WideToAnsi(AnsiToWide("\xff"
                                    "a")),
              "\xff"
              "a");
    EXPECT_EQ(WideToAnsi(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

} // namespace
