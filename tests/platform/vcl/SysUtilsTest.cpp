/*
 * Checks the conversion and comparison helpers: strict integer parsing, parsing and formatting
 * floats with a caller-chosen decimal separator, case-insensitive comparison with and without
 * locale rules, assertion messages, and the UTF-8/UTF-16 conversion that keeps bytes which are not
 * valid UTF-8.
 */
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
    // Only an optional sign followed by decimal digits within int range parses. Blanks, a decimal
    // point, letters, a bare sign and one past the largest int are refused, while the smallest int
    // is accepted.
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
    // The thrown message quotes the rejected text.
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
    // The separator must be the one in the settings; the other separator makes the text invalid.
    EXPECT_THROW(StrToFloat("4.5", comma), EConvertError);
    EXPECT_THROW(StrToFloat("5,2", dot), EConvertError);
    EXPECT_THROW(StrToFloat("", dot), EConvertError);
    EXPECT_DOUBLE_EQ(StrToFloat("-100", comma), -100.0);
    // Whole values print without a fractional part, and other values use the given separator.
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

TEST(SysUtilsTest, BytesThatAreNoUtf8KeepTextsApart) {
    // Latin-1 text is no valid UTF-8; each stray byte must still count.
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    static const Case cases[] = {
        {"caf\xe9@x.example", "caf\xe8@x.example", false},
        {"caf\xe9@x.example", "caf\xc3\xa9@x.example", false},
        {"\xff", "\xfe", false},
        {"a\xe9", "a\xe9\xe9", false},
        {"CAF\xe9@X.EXAMPLE", "caf\xe9@x.example", true},
        {"caf\xe9@x.example", "caf\xe9@x.example", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Each case is compared both ways, and the two results must be exact negatives, so stray
        // bytes still give a consistent order.
        const int ab = AnsiCompareText(c.a, c.b);
        const int ba = AnsiCompareText(c.b, c.a);
        EXPECT_EQ(ab == 0, c.same);
        EXPECT_EQ(ab, -ba);
    }
}

TEST(SysUtilsTest, CompareTextIgnoresOnlyAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    static const Case cases[] = {
        {"Use_DCC", "use_dcc", 0},
        {"   use_dcc 1", "use_dcc 0", -1}, // a blank sorts before letters
        {"a", "ab", -1},
        {"B", "a", 1},
        {"\xc3\x84", "\xc3\xa4", -1}, // no case outside A to Z
        {"\xe9", "e", 1},             // bytes compare unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Here CompareText returns exactly -1, 0 or 1 and folds case only for A to Z. The byte
        // 0xE9 sorts above 'e' because bytes compare unsigned.
        EXPECT_EQ(CompareText(c.a, c.b), c.expected);
        EXPECT_EQ(CompareText(c.b, c.a), -c.expected);
    }
}

TEST(SysUtilsTest, AssertionNamesSourceAndLine) {
    try {
        Assert(false, "Assertion failure", "Plugin", 12);
        FAIL();
    } catch (const EAssertionFailed& e) {
        // The message appends the source name and line passed to Assert.
        EXPECT_EQ(e.Message(), "Assertion failure (Plugin, line 12)");
    }
}

TEST(TextConvTest, RoundTripsAndRepairs) {
    const std::string text = "Gr\xc3\xbc\xc3\x9f"
                             "e \xf0\x9f\x98\x80";
    // A well-formed string survives the round trip, including a four-byte sequence that needs a
    // surrogate pair.
    EXPECT_EQ(WideToAnsi(AnsiToWide(text)), text);
    // A byte that is no UTF-8 is kept, not replaced: it comes back.
    EXPECT_EQ(AnsiToWide("\xff"
                         "a"),
              std::u16string(u"\xDCFF"
                             u"a"));
    // A byte that is not UTF-8, here 0xFF, becomes the code unit 0xDCFF and is turned back into
    // the same byte.
    EXPECT_EQ(WideToAnsi(AnsiToWide("\xff"
                                    "a")),
              "\xff"
              "a");
    // An unpaired high surrogate is not written through; it becomes the fixed three bytes shown
    // here.
    EXPECT_EQ(WideToAnsi(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

} // namespace
