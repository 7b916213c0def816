// The add-in with SpamAssassin's real spamd, started privately by the
// engine component: what only the real engine can show.

#include "e2e/AddinFixture.h"

namespace {

class AddinSpamdTest : public e2e::AddinFixture {
protected:
    void SetUp() override {
        AddinFixture::SetUp();
        registerModules();
        // Local tests only: the machine may have no network.
        setOption("Local", "1");
    }
};

// The spam and the plain message are delivered in one run, so each is checked against the other:
// only the spam loses its unread state and gains an entry under " Moravelix ", and both get an
// X-Spam-Status header.
TEST_F(AddinSpamdTest, GtubeIsFilteredAndAPlainMessageOnlyGetsItsHeaderBlock) {
    const std::string gtube = testsupport::fixturePath("mail/gtube.eml").string();
    const std::string plain = testsupport::fixturePath("mail/demo/01-minutes.eml").string();
    run({"deliver " + gtube, "deliver " + plain, "wait-new 2", "wait-while Cancel Scan"});

    std::optional<e2e::ListedItem> spam = find("Inbox", "(GTUBE)");
    ASSERT_TRUE(spam);
    e2e::ShownItem shown = show(spam->entryId);
    // rfind with position 0 only tests the start, so a subject "{***SPAM***} Test" gives 0 and one
    // with the tag further in gives npos.
    EXPECT_EQ(shown.subject.rfind("{***SPAM***}", 0), 0u) << shown.subject;
    EXPECT_FALSE(shown.unread);
    EXPECT_EQ(shown.properties[" Moravelix "], "signed by Moravelix");
    EXPECT_NE(shown.headers.find("X-Spam-Status: Yes, score=1000.0"), std::string::npos)
        << shown.headers;

    std::optional<e2e::ListedItem> ham = find("Inbox", "Minutes of the garden club meeting");
    ASSERT_TRUE(ham);
    shown = show(ham->entryId);
    EXPECT_EQ(shown.subject, "Minutes of the garden club meeting");
    EXPECT_TRUE(shown.unread);
    EXPECT_TRUE(shown.properties.empty());
    EXPECT_NE(shown.headers.find("X-Spam-Status: No"), std::string::npos) << shown.headers;
    // The original From field is still present, so the added header block left the message's own
    // headers in place.
    EXPECT_NE(shown.headers.find("From: Anna Berger <anna.berger@example.org>"), std::string::npos);
}

TEST_F(AddinSpamdTest, InMoveModeSpamLandsInJunk) {
    setOption("MarkSpam", "0");
    run({"deliver " + testsupport::fixturePath("mail/gtube.eml").string(), "wait-new 1",
         "wait-while Cancel Scan"});
    // An empty Inbox together with exactly one item in Junk E-mail means the message was moved,
    // not copied.
    EXPECT_TRUE(list("Inbox").empty());
    ASSERT_EQ(list("Junk E-mail").size(), 1u);
}

} // namespace
