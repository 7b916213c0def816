/*
 * Checks MaildirName, which splits a Maildir file name into a base, comma-separated key=value
 * infixes and the flag letters after the last colon, and then formats it back. Parsing and
 * formatting names written by other programs must return the same text. setFlag keeps flags in
 * sorted order and keeps unknown letters. Infixes are edited where they stand, and new ones go at
 * the end.
 */
#include "host/store/MaildirName.h"

#include <gtest/gtest.h>

using mailhost::MaildirName;

TEST(MaildirName, ParsesAndFormatsNamesOfOtherProgramsUnchanged) {
    static const struct {
        const char* name;
        const char* base;
        const char* flags;
    } cases[] = {
        {"1700000000.M1P2.host", "1700000000.M1P2.host", ""},
        {"1700000000.M1P2.host:2,", "1700000000.M1P2.host", ""},
        {"1700000000.M1P2.host,S=1234,W=1260:2,FS", "1700000000.M1P2.host", "FS"},
        {"1700000000.12345_1.host,U=42:2,RS", "1700000000.12345_1.host", "RS"},
        {"1700000000.M1P2.host:2,Sab", "1700000000.M1P2.host", "Sab"}, // keyword letters
        {"1700000000.M1P2.host,X=odd,S=5:1,experimental", "1700000000.M1P2.host", ""},
        // Only the last colon starts the info.
        {"a:b:2,S", "a:b", "S"},
        {"x:y,U=1:2,RS", "x:y", "RS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MaildirName name = MaildirName::parse(c.name);
        EXPECT_EQ(name.base(), c.base);
        EXPECT_EQ(name.flags(), c.flags);
        // Formatting an unchanged parse gives back the name exactly, including an info of version
        // 1 whose text yields no flags.
        EXPECT_EQ(name.format(), c.name);
        // The free function must give the same base without building a MaildirName.
        EXPECT_EQ(mailhost::maildirBase(c.name), c.base);
    }
}

TEST(MaildirName, FlagChangesKeepAsciiOrderAndUnknownLetters) {
    static const struct {
        const char* before;
        char flag;
        bool on;
        const char* after;
    } cases[] = {
        {"m", 'S', true, "m:2,S"},
        {"m:2,FR", 'S', true, "m:2,FRS"},
        {"m:2,RSab", 'S', false, "m:2,Rab"},
        {"m:2,Sa", 'D', true, "m:2,DSa"},
        {"m:2,S", 'S', true, "m:2,S"},
        {"m:2,SR", 'T', true, "m:2,RST"}, // unordered input comes out ordered
        {"m,S=9:1,xyz", 'S', true, "m,S=9:2,S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        MaildirName name = MaildirName::parse(c.before);
        // Setting a flag rewrites the info as version 2 in ASCII order, so upper case sorts before
        // keyword letters; in the last case the ':1,xyz' info becomes ':2,S' while the S=9 infix
        // stays.
        name.setFlag(c.flag, c.on);
        EXPECT_EQ(name.format(), c.after);
    }
}

TEST(MaildirName, InfixesAreReplacedAddedAndRemovedInPlace) {
    // The infixes start in the order U, S, Z. S is changed where it stands, U is dropped, and the
    // new W goes after Z, giving b,S=12,Z=keep,W=14.
    MaildirName name = MaildirName::parse("b,U=7,S=10,Z=keep:2,S");
    EXPECT_EQ(name.infix("S").value_or(""), "10");
    // infix gives an empty optional for a key the name lacks.
    EXPECT_FALSE(name.infix("W"));
    name.setInfix("S", "12");
    name.removeInfix("U");
    name.setInfix("W", "14");
    EXPECT_EQ(name.format(), "b,S=12,Z=keep,W=14:2,S");
}
