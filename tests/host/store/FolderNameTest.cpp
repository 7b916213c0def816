/*
 * Checks FolderName::encode and decode as inverse conversions between UTF-8 folder names and
 * modified UTF-7, and checks that decode gives back malformed encoded names unchanged.
 */
#include "host/store/FolderName.h"

#include <gtest/gtest.h>

using mailhost::FolderName;

TEST(FolderName, ModifiedUtf7BothWays) {
    static const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"Junk", "Junk"},
        {"Entwürfe", "Entw&APw-rfe"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"日本語", "&ZeVnLIqe-"},
        {"Grüße", "Gr&APwA3w-e"},
        {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
    };
    // Each pair is checked in both directions: a literal ampersand becomes &-, runs of non-ASCII
    // text become shifted runs between & and -, and ASCII, slashes and the tilde pass through as
    // they are.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FolderName::encode(c.text), c.encoded);
        EXPECT_EQ(FolderName::decode(c.encoded), c.text);
    }
}

TEST(FolderName, MalformedNamesAreShownAsWritten) {
    // The names include a bare ampersand, one with no closing dash, and shifted runs that do not
    // decode; each is shown exactly as written.
    for (const char* name : {"&", "a&b", "&***-", "&A-", "&2D3-"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FolderName::decode(name), name);
    }
}
