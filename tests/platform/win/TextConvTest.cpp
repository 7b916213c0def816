/*
 * Tests that the byte and UTF-16 conversions give lossless round trips. Valid UTF-8 decodes
 * normally, and each byte outside a valid sequence becomes the code unit 0xDC00 plus that byte,
 * which the reverse conversion turns back into the byte. The Ansi and Wide conversions are held to
 * the same round trip.
 */
#include "win/TextConv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(TextConvTest, EveryByteStringComesBackUnchanged) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string wide;
    };
    // E.g. the Latin-1 byte 0xE9 is no valid UTF-8 on its own, so it becomes 0xDCE9, and 0xA3
    // becomes 0xDCA3.
    const Case cases[] = {
        {"ASCII", "Subject: hello", u"Subject: hello"},
        {"UTF-8 of every length", "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         u"A\u00e9\u20ac\U0001F600"},
        {"Latin-1",
         "caf\xe9 \xa3"
         "5",
         u"caf\xDCE9 \xDCA3"
         u"5"},
        {"Windows-1252 quotes and euro", "\x93quoted\x94 \x80", u"\xDC93quoted\xDC94 \xDC80"},
        {"NUL bytes", "a\0b\0"s, u"a\0b\0"s},
        {"UTF-8 cut off at the end", "ab\xe2\x82", u"ab\xDCE2\xDC82"},
        {"UTF-8 cut off by ASCII", "\xe2\x82x", u"\xDCE2\xDC82x"},
        {"lone continuation bytes", "\x80\xbf", u"\xDC80\xDCBF"},
        {"overlong slash", "\xc0\xaf", u"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"bytes that are never UTF-8", "\xf8\xfe\xff", u"\xDCF8\xDCFE\xDCFF"},
        {"invalid byte before a valid sequence", "\xe9\xc3\xa9", u"\xDCE9\u00e9"},
        {"UTF-8 of an escape code unit is no UTF-8", "\xed\xb3\xa9", u"\xDCED\xDCB3\xDCA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Truncated, overlong and surrogate encodings, and code points past U+10FFFF, are escaped
        // byte by byte, never decoded. The last case shows that the UTF-8 form of an escape unit
        // is itself escaped, so it cannot be confused with a real escaped byte.
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.wide);
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.bytes)), c.bytes);
        EXPECT_EQ(WideToAnsi(AnsiToWide(c.bytes)), c.bytes);
    }
}

TEST(TextConvTest, AllSingleBytesAndPairsRoundTrip) {
    // All 65536 two-byte strings must come back unchanged, covering every pair of lead and trail
    // bytes.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(Utf16ToUtf8(Utf8ToUtf16(bytes)), bytes) << a << " " << b;
        }
    }
}

TEST(TextConvTest, WideTextToBytes) {
    struct Case {
        const char* name;
        std::u16string wide;
        std::string bytes;
    };
    // Only low surrogates from 0xDC80 to 0xDCFF count as escaped bytes; any other unpaired
    // surrogate becomes the three-byte replacement character.
    const Case cases[] = {
        {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"escaped byte", u"x\xDCE9", "x\xe9"},
        {"lone high surrogate", u"\xD800x",
         "\xef\xbf\xbd"
         "x"},
        {"lone low surrogate below the escapes", u"\xDC7F", "\xef\xbf\xbd"},
        {"lone low surrogate above the escapes", u"\xDD00", "\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16ToUtf8(c.wide), c.bytes);
    }
}

} // namespace
