// The add-in filtering new mail in mailhost, end to end: the registered
// module loaded from the registry, the engine component asking a scripted
// spamd, and the verdict applied to the messages in the Maildir.

#include "AddinFixture.h"

namespace {

using e2e::ListedItem;
using e2e::ShownItem;

class AddinMailCheckTest : public e2e::AddinFixture {
protected:
    void SetUp() override {
        AddinFixture::SetUp();
        registerModules();
        useScriptedSpamd();
    }

    // Delivers the files as new mail and waits until their tests are
    // applied (the toolbar is idle again).
    void deliverAndWait(const std::vector<std::string>& files) {
        std::vector<std::string> steps;
        for (const std::string& file : files) {
            steps.push_back("deliver " + file);
        }
        steps.push_back("wait-new " + std::to_string(files.size()));
        steps.push_back("wait-while Cancel Scan");
        run(steps);
    }
};

TEST_F(AddinMailCheckTest, ASpamScoreMustLieAboveTheThreshold) {
    struct Case {
        const char* threshold;
        const char* score;
        bool spam;
    } const cases[] = {
        {"50", "5.0", false}, {"50", "5.01", true},  {"0", "0.0", false},
        {"0", "0.01", true},  {"50", "-1.5", false}, {"100", "1000.0", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.threshold) + " vs " + c.score);
        setOption("Threshold", c.threshold);
        const std::string subject = "Case " + std::to_string(++n);
        deliverAndWait({message("m" + std::to_string(n) + ".eml", subject,
                                std::string("X-Test-Score: ") + c.score + "\n")});
        std::optional<ListedItem> item = find("Inbox", subject);
        ASSERT_TRUE(item);
        ShownItem shown = show(item->entryId);
        EXPECT_EQ(shown.subject, (c.spam ? "{***SPAM***}" : "") + subject);
        EXPECT_EQ(shown.properties.count(" Moravelix "), c.spam ? 1u : 0u);
        // Every tested message gets the new header block, spam or not.
        EXPECT_NE(shown.headers.find("X-Spam-Status: "), std::string::npos) << shown.headers;
        EXPECT_NE(shown.headers.find("score=" + std::string(c.score)), std::string::npos);
        EXPECT_EQ(shown.unread, !c.spam); // MarkRead is on by default
    }
}

TEST_F(AddinMailCheckTest, SpamIsMarkedOrMovedAsTheOptionsSay) {
    struct Case {
        const char* name;
        const char* markSpam;
        const char* markRead;
        const char* folder;
        std::string subjectPrefix;
        bool unread;
    } const cases[] = {
        {"mark, read", "1", "1", "Inbox", "[spam] ", false},
        {"mark, unread", "1", "0", "Inbox", "[spam] ", true},
        {"move, read", "0", "1", "Junk E-mail", "", false},
        {"move, unread", "0", "0", "Junk E-mail", "", true},
    };
    setOption("MarkString", "[spam] ");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOption("MarkSpam", c.markSpam);
        setOption("MarkRead", c.markRead);
        const std::string subject = "Offer " + std::to_string(++n);
        deliverAndWait(
            {message("s" + std::to_string(n) + ".eml", subject, "X-Test-Score: 12.5\n")});
        std::optional<ListedItem> item = find(c.folder, subject);
        ASSERT_TRUE(item) << "not in " << c.folder;
        ShownItem shown = show(item->entryId);
        EXPECT_EQ(shown.subject, c.subjectPrefix + subject);
        EXPECT_EQ(shown.unread, c.unread);
        EXPECT_EQ(shown.properties[" Moravelix "], "signed by Moravelix");
        EXPECT_NE(shown.headers.find("X-Spam-Status: Yes, score=12.5"), std::string::npos);
        // The message keeps its identity and body under the new block.
        EXPECT_NE(shown.headers.find("From: Alice <alice@example.org>"), std::string::npos);
    }
}

TEST_F(AddinMailCheckTest, WhatTheTestCannotJudgeStaysAsItWas) {
    // An engine error, a message deleted while its test runs, and a test
    // whose header block comes back empty (the message then never
    // qualifies again).
    onRequest = [this](const std::string& subject) {
        if (subject == "Deleted meanwhile") {
            for (const auto& entry :
                 std::filesystem::recursive_directory_iterator(std::filesystem::path(store()))) {
                if (entry.is_regular_file() &&
                    testsupport::readFile(entry.path()).find("Subject: Deleted meanwhile") !=
                        std::string::npos) {
                    std::filesystem::remove(entry.path());
                }
            }
        }
    };
    const std::string failing = message("e.eml", "Engine fails", "X-Test-Error: yes\n");
    const std::string deleted = message("d.eml", "Deleted meanwhile", "X-Test-Score: 20\n");
    const std::string emptied = message("x.eml", "Emptied", "X-Test-Score: 1\nX-Test-Empty: yes\n");
    deliverAndWait({failing, deleted, emptied});

    std::optional<ListedItem> item = find("Inbox", "Engine fails");
    ASSERT_TRUE(item);
    ShownItem shown = show(item->entryId);
    EXPECT_EQ(shown.subject, "Engine fails");
    EXPECT_TRUE(shown.unread);
    EXPECT_TRUE(shown.properties.empty());
    EXPECT_EQ(shown.headers.find("X-Spam-Status"), std::string::npos);
    EXPECT_NE(shown.headers.find("X-Test-Error: yes"), std::string::npos);

    EXPECT_FALSE(find("Inbox", "Deleted meanwhile"));
    EXPECT_FALSE(find("Junk E-mail", "Deleted meanwhile"));

    // The emptied message keeps its identity.
    item = find("Inbox", "Emptied");
    ASSERT_TRUE(item);
    shown = show(item->entryId);
    EXPECT_EQ(shown.subject, "Emptied");
    EXPECT_TRUE(shown.unread);
    // Scanning again finds nothing to test in it.
    forgetChecked();
    run({"folder Inbox", "click Scan active folder", "wait-while Cancel Scan"});
    for (const std::string& checked : checkedSubjects()) {
        EXPECT_NE(checked, "Emptied");
    }
}

TEST_F(AddinMailCheckTest, ReadMailAndMessagesWithTheMarkAreNotTested) {
    setOption("ScanMode", "0");
    const std::string marked = message("k.eml", "Re: {***SPAM***} old thread", "X-Test-Score: 9\n");
    deliverAndWait({marked});
    EXPECT_TRUE(checkedSubjects().empty());
    std::optional<ListedItem> item = find("Inbox", "old thread");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->subject, "Re: {***SPAM***} old thread");
}

} // namespace
