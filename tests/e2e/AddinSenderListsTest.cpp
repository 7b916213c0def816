// The sender lists fed from mail, end to end: "To Blacklist" and "To
// Whitelist" on selected messages, and the recipients of sent mail, down
// to the lines of SpamAssassin's preferences file.

#include "AddinFixture.h"

#include <algorithm>

namespace {

using e2e::ListedItem;

// Drives the add-in's list buttons and its send hook through mailhost scripts, then reads the
// user's SpamAssassin preferences file to see which addresses were stored. SetUp registers the
// modules and the scripted spamd before every test. listed() parses the preferences file by key,
// and placeRead() puts a read message from a chosen sender into a folder. Each test checks both
// where the messages end up and which list lines were written.
class AddinSenderListsTest : public e2e::AddinFixture {
protected:
    void SetUp() override {
        AddinFixture::SetUp();
        registerModules();
        useScriptedSpamd();
        // No test on arrival: the messages stay where the lists put them.
        setOption("ScanMode", "0");
    }

    // Returns an empty string while the add-in has not written the file yet, so listed() then
    // yields no addresses instead of failing.
    std::string prefs() {
        const std::filesystem::path file = env().homeDir() / ".spamassassin" / "user_prefs";
        return std::filesystem::exists(file) ? testsupport::readFile(file) : std::string();
    }

    // The addresses of the lines of the preferences file that start with
    // key.
    std::vector<std::string> listed(const std::string& key) {
        std::vector<std::string> addresses;
        std::istringstream in(prefs());
        for (std::string line; std::getline(in, line);) {
            // Drops a trailing carriage return so that CRLF lines compare and slice the same way
            // as LF lines.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.rfind(key + " ", 0) == 0) {
                addresses.push_back(line.substr(key.size() + 1));
            }
        }
        return addresses;
    }

    void placeRead(const std::string& folder, const std::string& name, const std::string& subject,
                   const std::string& from) {
        placeInFolder(folder, message(name, subject, "", from), true);
    }
};

// Three messages share one sender, so the list must hold that sender once while all three move to
// Junk. "select subject Deal" leaves Friend unselected.
TEST_F(AddinSenderListsTest, BlacklistStoresEachSenderOnceAndMovesEveryMessage) {
    placeRead("", "1.eml", "Deal one", "Spammer <deals@spam.example>");
    placeRead("", "2.eml", "Deal two", "Spammer <deals@spam.example>");
    placeRead("", "3.eml", "Deal three", "Spammer <deals@spam.example>");
    placeRead("", "4.eml", "Friend", "Carol <carol@example.org>");
    run({"folder Inbox", "select subject Deal", "click To Blacklist"});
    EXPECT_EQ(listed("blacklist_from"), std::vector<std::string>{"deals@spam.example"});
    EXPECT_EQ(list("Junk E-mail").size(), 3u);
    ASSERT_EQ(list("Inbox").size(), 1u);
    EXPECT_EQ(list("Inbox")[0].subject, "Friend");
}

TEST_F(AddinSenderListsTest, WithoutAJunkFolderBlacklistedMailGoesToDeletedItems) {
    placeRead("", "1.eml", "Deal", "Spammer <deals@spam.example>");
    // The host is called directly, not through run(), so that --no-junk-folder comes before the
    // run script.
    e2e::MailhostResult r =
        host({"--no-junk-folder", "run", "folder Inbox", "select all", "click To Blacklist"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(list("Deleted Items").size(), 1u);
    EXPECT_EQ(listed("blacklist_from"), std::vector<std::string>{"deals@spam.example"});
}

TEST_F(AddinSenderListsTest, WhitelistBringsMailBackFromJunkAndSkipsHostileSenders) {
    // The second and third senders contain '*' in their addresses, and the check below expects
    // neither of them in whitelist_from.
    placeRead(".Junk", "1.eml", "Newsletter", "Shop <news@shop.example.com>");
    placeRead(".Junk", "2.eml", "Wildcard", "Evil <*@*>");
    placeRead(".Junk", "3.eml", "Blank", "\"x * y\"@evil.example");
    run({"folder Junk E-mail", "select all", "click To Whitelist"});
    // Every message moves; only the literal address is listed.
    EXPECT_EQ(list("Inbox").size(), 3u);
    EXPECT_TRUE(list("Junk E-mail").empty());
    EXPECT_EQ(listed("whitelist_from"), std::vector<std::string>{"news@shop.example.com"});
}

TEST_F(AddinSenderListsTest, NothingSelectedDoesNothing) {
    placeRead("", "1.eml", "Deal", "Spammer <deals@spam.example>");
    // "select none" makes the blacklist click act on an empty selection, so both the folder and
    // the list must stay unchanged.
    run({"folder Inbox", "select none", "click To Blacklist"});
    EXPECT_EQ(list("Inbox").size(), 1u);
    EXPECT_TRUE(listed("blacklist_from").empty());
}

TEST_F(AddinSenderListsTest, RecipientsOfSentMailJoinTheWhitelistWhenAsked) {
    const std::filesystem::path contacts = std::filesystem::path(store()) / "contacts";
    std::filesystem::create_directories(contacts);
    // A contact that carries the Exchange address of a recipient.
    testsupport::writeFile(contacts / "frank.vcf",
                           "BEGIN:VCARD\nVERSION:4.0\nFN:Frank\n"
                           "EMAIL;PREF=1:frank@corp.example\n"
                           "X-MAILHOST-X500:/o=ExchangeLabs/ou=Admin/cn=Recipients/cn=frank\n"
                           "END:VCARD\n");
    // The outgoing file lies under the test root, outside the store.
    const std::string outgoing = (env().root() / "out.eml").string();
    testsupport::writeFile(outgoing,
                           "From: Bob <bob@example.net>\n"
                           "To: Dave <dave@example.org>, Erin <erin@example.com>\n"
                           "Cc: \"Frank\" </o=ExchangeLabs/ou=Admin/cn=Recipients/cn=frank>\n"
                           "Subject: Lunch\n\nSee you at noon.\n");

    // Without the option nothing is stored.
    run({"send " + outgoing});
    EXPECT_TRUE(listed("whitelist_from").empty());

    setOption("AddRecipient", "1");
    e2e::MailhostResult r = run({"send " + outgoing});
    EXPECT_NE(r.out.find("sent "), std::string::npos) << r.out;
    std::vector<std::string> white = listed("whitelist_from");
    // Sorted because the comparison should not depend on the order in which the recipients are
    // written.
    std::sort(white.begin(), white.end());
    EXPECT_EQ(white, (std::vector<std::string>{"dave@example.org", "erin@example.com",
                                               "frank@corp.example"}));
}

TEST_F(AddinSenderListsTest, SendingAMeetingRequestStoresNothingAndStillSends) {
    // Even with AddRecipient on, the meeting request is expected to leave the whitelist empty
    // while the host still reports "sent ".
    setOption("AddRecipient", "1");
    e2e::MailhostResult r =
        run({"send " + testsupport::fixturePath("mail/store/meeting-request.eml").string()});
    EXPECT_NE(r.out.find("sent "), std::string::npos) << r.out;
    EXPECT_TRUE(listed("whitelist_from").empty());
}

} // namespace
