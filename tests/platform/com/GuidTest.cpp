/*
 * Checks the GUID helpers: compile-time parsing with GuidFromString, canonical formatting with
 * GuidToString and StringFromGUID2, the strict braced form required by CLSIDFromString and
 * IIDFromString, and fresh ids from CreateGuid with their hashing and ordering, plus HRESULT names
 * and macros. GuidFromString runs in constant evaluation, so the static_asserts below break the
 * build rather than a test if parsing goes wrong.
 */
#include "com/Guid.h"
#include "com/HResult.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// The two static_asserts check the first field and the last byte of Data4, so both ends of a parse
// are covered; the second also shows GuidFromString takes the form without braces, which
// CLSIDFromString rejects.
constexpr GUID kSample = GuidFromString("{000C0351-0000-0000-C000-000000000046}");
static_assert(kSample.Data1 == 0x000C0351);
static_assert(GuidFromString("b65ad801-abaf-11d0-bb8b-00a0c90f2744").Data4[7] == 0x44);

// Formatting is always upper case in braces, whatever the case of the parsed text; GUID_NULL gives
// all zero digits.
TEST(GuidTest, FormatsUpperCaseInBraces) {
    EXPECT_EQ(GuidToString(kSample), "{000C0351-0000-0000-C000-000000000046}");
    constexpr GUID lower = GuidFromString("{b65ad801-abaf-11d0-bb8b-00a0c90f2744}");
    EXPECT_EQ(GuidToString(lower), "{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}");
    EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");

    // 39 units hold the 38 characters plus the terminator; StringFromGUID2 returns the count
    // including the terminator, and 0 when the buffer is one unit short.
    char16_t buffer[39];
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{000C0351-0000-0000-C000-000000000046}");
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
}

// Every text goes to both parsers: they accept the same texts but fail with different codes,
// CO_E_CLASSSTRING for a class id and E_INVALIDARG for an interface id. A failed class parse
// writes GUID_NULL, so the output is set even on failure.
TEST(GuidTest, ParsesOnlyTheBracedForm) {
    struct Case {
        const char16_t* text;
        bool valid;
    };
    static const Case cases[] = {
        {u"{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}", true},
        {u"{b65ad801-abaf-11d0-bb8b-00a0c90f2744}", true},
        {u"B65AD801-ABAF-11D0-BB8B-00A0C90F2744", false},
        {u"{B65AD801-ABAF-11D0-BB8B-00A0C90F274}", false},
        {u"{B65AD801-ABAF-11D0-BB8B-00A0C90F27444}", false},
        {u"{B65AD801ABAF-11D0-BB8B-00A0C90F27444}", false},
        {u"{B65AD801-ABAF-11D0-BB8B-00A0C90F274G}", false},
        {u" {B65AD801-ABAF-11D0-BB8B-00A0C90F2744}", false},
        {u"(B65AD801-ABAF-11D0-BB8B-00A0C90F2744)", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE takes narrow text; the cases are all ASCII, so narrowing each unit keeps
        // them readable.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        CLSID clsid;
        IID iid;
        const HRESULT hrClass = CLSIDFromString(c.text, &clsid);
        const HRESULT hrIid = IIDFromString(c.text, &iid);
        if (c.valid) {
            EXPECT_EQ(hrClass, S_OK);
            EXPECT_EQ(hrIid, S_OK);
            EXPECT_EQ(clsid, GuidFromString("{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}"));
        } else {
            EXPECT_EQ(hrClass, CO_E_CLASSSTRING);
            EXPECT_EQ(hrIid, E_INVALIDARG);
            EXPECT_EQ(clsid, GUID_NULL);
        }
    }
    CLSID clsid;
    // A null string fails with the same code as a malformed one.
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), CO_E_CLASSSTRING);
}

// For 200 ids, each must carry version 4 in the top nibble of Data3, survive formatting and
// TryStringToGuid unchanged, and differ from all before it, which also exercises std::hash<GUID>
// through the unordered_set.
TEST(GuidTest, RoundTripsAndHashesFreshIds) {
    std::unordered_set<GUID> seen;
    for (int i = 0; i < 200; ++i) {
        const GUID g = CreateGuid();
        EXPECT_EQ((g.Data3 >> 12), 4); // version 4
        GUID back;
        ASSERT_TRUE(TryStringToGuid(GuidToString(g), &back));
        EXPECT_EQ(back, g);
        EXPECT_TRUE(seen.insert(g).second);
    }
    // A stored element is found exactly once, so hash and equality agree.
    EXPECT_TRUE(seen.count(*seen.begin()) == 1);
}

// a and b differ only in the last byte of Data4, so operator< must compare every field down to the
// end; a < a checks that the order is strict.
TEST(GuidTest, OrdersTotally) {
    const GUID a = GuidFromString("{00000001-0000-0000-0000-000000000000}");
    const GUID b = GuidFromString("{00000001-0000-0000-0000-000000000001}");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
}

// HResultText gives the empty string for a code it has no name for; HResultHex writes eight
// upper-case hex digits after 0x.
TEST(HResultTest, NamesKnownCodes) {
    EXPECT_EQ(E_FAIL, static_cast<HRESULT>(0x80004005u));
    EXPECT_TRUE(FAILED(E_NOTIMPL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_EQ(HResultText(DISP_E_MEMBERNOTFOUND), "Member not found");
    EXPECT_EQ(HResultHex(E_NOINTERFACE), "0x80004002");
    EXPECT_EQ(HResultText(static_cast<HRESULT>(0x8123ABCDu)), "");
    EXPECT_EQ(HRESULT_FROM_WIN32(5), E_ACCESSDENIED);
}

} // namespace
