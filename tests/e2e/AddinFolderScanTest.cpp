// The folder scan of the add-in, end to end: "Scan active folder" on the
// explorer's current folder, which messages each scan mode tests, the
// order of the tests, "Cancel Scan", and folders without mail.

#include "AddinFixture.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using e2e::ListedItem;

class AddinFolderScanTest : public e2e::AddinFixture {
protected:
    void SetUp() override {
        AddinFixture::SetUp();
        registerModules();
        useScriptedSpamd();
    }

    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    std::vector<std::string> subjectsOf(const std::string& folder) {
        std::vector<std::string> subjects;
        for (const ListedItem& item : list(folder)) {
            subjects.push_back(item.subject);
        }
        return subjects;
    }

    // When spamd takes its first request, a message appears in the folder
    // Started (after whatever alsoThen does), so that a script can act
    // while that first test runs: "wait-items Started 1".
    void markFirstRequest(std::function<void()> alsoThen = {}) {
        for (const char* sub : {"cur", "new", "tmp"}) {
            std::filesystem::create_directories(std::filesystem::path(store()) / ".Started" / sub);
        }
        const std::string started = message("started.eml", "started");
        onRequest = [this, started, alsoThen](const std::string&) {
            if (checkedSubjects().size() == 1) {
                if (alsoThen) {
                    alsoThen();
                }
                placeInFolder(".Started", started, false);
            }
        };
    }
};

// The messages a scan works on lie in a folder that new mail never reaches
// (the host reports what another program puts into the Inbox as new mail).
//
// Each scan mode tests the unread messages with internet headers and
// without the subject mark, and leaves out what it counts as checked: a
// status header of any SpamAssassin (never-checked mode) or this add-in's
// own mark (both restricted modes).
TEST_F(AddinFolderScanTest, EachScanModeTestsItsMessages) {
    struct Case {
        const char* mode;
        std::vector<std::string> tested;
    } const cases[] = {
        {"0", {"HasStatus", "Own", "Plain"}},
        {"1", {"Plain"}},
        {"2", {"HasStatus", "Plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("scan mode ") + c.mode);
        useStore(std::string("Maildir-") + c.mode);
        forgetChecked();
        setOption("ScanMode", "0");
        placeInFolder(".Archive", message("p.eml", "Plain", "X-Test-Score: 1\n"), false);
        placeInFolder(
            ".Archive",
            message("h.eml", "HasStatus", "X-Spam-Status: No, score=0.1 required=5.0 tests=NONE\n"),
            false);
        placeInFolder(".Archive", message("m.eml", "Re: {***SPAM***} Marked", "X-Test-Score: 9\n"),
                      false);
        placeInFolder(".Archive", message("r.eml", "Read", "X-Test-Score: 9\n"), true);
        // Tested once already as new mail: spam moved into the archive,
        // unread, with the add-in's property and no status header.
        setOption("MarkSpam", "0");
        setOption("MarkRead", "0");
        setOption("SpamFolderID", folderId("Archive"));
        run({"deliver " + message("o.eml", "Own", "X-Test-Score: 9\nX-Test-No-Status: yes\n"),
             "wait-new 1", "wait-while Cancel Scan"});
        ASSERT_EQ(checkedSubjects(), std::vector<std::string>{"Own"});
        ASSERT_EQ(list("Archive").size(), 5u);

        setOption("ScanMode", c.mode);
        forgetChecked();
        run({"folder Archive", "click Scan active folder", "wait-while Cancel Scan"});
        EXPECT_EQ(sorted(checkedSubjects()), c.tested);
    }
}

TEST_F(AddinFolderScanTest, OneAtATimeTestsRunFromTheLastItemToTheFirst) {
    setOption("ScanNumber", "1");
    setOption("ScanMode", "0");
    for (const char* subject : {"First", "Second", "Third", "Fourth"}) {
        placeInFolder(".Archive",
                      message(std::string(subject) + ".eml", subject, "X-Test-Delay: 50\n"), false);
    }
    std::vector<std::string> expected = subjectsOf("Archive");
    std::reverse(expected.begin(), expected.end());
    run({"folder Archive", "click Scan active folder", "wait-while Cancel Scan"});
    EXPECT_EQ(checkedSubjects(), expected);
}

TEST_F(AddinFolderScanTest, CancelKeepsTheRunningTestAndDropsTheWaitingOnes) {
    setOption("ScanNumber", "1");
    setOption("ScanMode", "0");
    for (const char* subject : {"One", "Two", "Three"}) {
        placeInFolder(".Archive",
                      message(std::string(subject) + ".eml", subject,
                              "X-Test-Score: 20\nX-Test-Delay: 1500\n"),
                      false);
    }
    // The script cancels while the first test is running.
    markFirstRequest();
    const std::vector<std::string> order = subjectsOf("Archive");
    run({"folder Archive", "click Scan active folder", "wait-items Started 1", "click Cancel Scan",
         "wait-while Cancel Scan"});
    ASSERT_EQ(checkedSubjects(), std::vector<std::string>{order.back()});
    for (const ListedItem& item : list("Archive")) {
        const bool tested = item.subject.find(order.back()) != std::string::npos;
        EXPECT_EQ(item.subject.rfind("{***SPAM***}", 0) == 0, tested) << item.subject;
    }
}

// New mail that arrives while a folder scan's tests wait joins the end of
// the queue: it is tested after every message of the folder.
TEST_F(AddinFolderScanTest, NewMailDuringAScanIsTestedAfterTheFoldersMessages) {
    setOption("ScanNumber", "1");
    setOption("ScanMode", "0");
    for (const char* subject : {"One", "Two", "Three"}) {
        placeInFolder(".Archive",
                      message(std::string(subject) + ".eml", subject, "X-Test-Delay: 300\n"),
                      false);
    }
    markFirstRequest();
    std::vector<std::string> expected = subjectsOf("Archive");
    std::reverse(expected.begin(), expected.end());
    expected.push_back("Arrived");
    run({"folder Archive", "click Scan active folder", "wait-items Started 1",
         "deliver " + message("arrived.eml", "Arrived"), "wait-new 1", "wait-while Cancel Scan"});
    EXPECT_EQ(checkedSubjects(), expected);
}

// A message taken away by another program before its test starts is
// skipped (there is nothing left to test or to mark); the scan goes on
// with the next one, which is tested and marked as usual.
TEST_F(AddinFolderScanTest, AMessageDeletedBeforeItsTestStartsIsSkipped) {
    setOption("ScanNumber", "1");
    setOption("ScanMode", "0");
    for (const char* subject : {"Kept", "Deleted", "First"}) {
        placeInFolder(".Archive",
                      message(std::string(subject) + ".eml", subject,
                              "X-Test-Score: 20\nX-Test-Delay: 300\n"),
                      false);
    }
    const std::vector<std::string> order = subjectsOf("Archive");
    ASSERT_EQ(order.size(), 3u);
    // The second to be tested (the middle item) goes while the first test
    // runs.
    const std::filesystem::path cur = std::filesystem::path(store()) / ".Archive" / "cur";
    std::filesystem::path victim;
    for (const auto& entry : std::filesystem::directory_iterator(cur)) {
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (text.find("Subject: " + order[1] + "\n") != std::string::npos) {
            victim = entry.path();
        }
    }
    ASSERT_FALSE(victim.empty());
    markFirstRequest([victim] { std::filesystem::remove(victim); });
    run({"folder Archive", "click Scan active folder", "wait-items Started 1",
         "wait-while Cancel Scan"});
    EXPECT_EQ(checkedSubjects(), (std::vector<std::string>{order[2], order[0]}));
    const std::vector<ListedItem> left = list("Archive");
    ASSERT_EQ(left.size(), 2u);
    for (const ListedItem& item : left) {
        EXPECT_EQ(item.subject.rfind("{***SPAM***}", 0), 0u) << item.subject;
    }
}

TEST_F(AddinFolderScanTest, FoldersWithoutMailTestNothingAndLeaveTheToolbarIdle) {
    setOption("ScanMode", "0");
    placeInFolder("", testsupport::fixturePath("mail/store/meeting-request.eml").string(), false);
    const std::filesystem::path contacts = std::filesystem::path(store()) / "contacts";
    std::filesystem::create_directories(contacts);
    std::filesystem::copy_file(testsupport::fixturePath("mail/store/alice.vcf"),
                               contacts / "alice.vcf");
    e2e::MailhostResult r = run({"folder Inbox", "click Scan active folder", "toolbar",
                                 "folder Contacts", "click Scan active folder", "toolbar"});
    EXPECT_TRUE(checkedSubjects().empty());
    // Both times the scan button is still shown and the cancel buttons are
    // hidden.
    std::size_t at = 0;
    int idle = 0;
    while ((at = r.out.find("\"Scan active folder\"", at)) != std::string::npos) {
        const std::size_t end = r.out.find('\n', at);
        EXPECT_NE(r.out.substr(at, end - at).find("visible=1"), std::string::npos);
        ++idle;
        at = end;
    }
    EXPECT_EQ(idle, 2) << r.out;
}

} // namespace
