#include "host/store/NewMailWatcher.h"

#include "host/store/FaultInjectingFileSystem.h"
#include "host/store/MaildirName.h"
#include "host/store/MaildirStore.h"

#include "StoreTestSupport.h"
#include "support/CrashAtEveryStep.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mailhost;
using namespace storetest;
namespace fs = std::filesystem;

namespace {

class NewMailWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_store.open(&error)) << error;
    }

    // Delivers as a mail delivery agent does: write in tmp/, rename into new/.
    void deliverFromOutside(const std::string& name, const std::string& content) {
        std::ofstream(m_dir / "tmp" / name) << content;
        fs::rename(m_dir / "tmp" / name, m_dir / "new" / name);
    }

    // Serves the watcher until `count` reports have come or nothing has come
    // for a while (a guard against hanging, not a measure of speed).
    void serveUntil(NewMailWatcher& watcher, std::size_t count) {
        auto last = std::chrono::steady_clock::now();
        while (m_reported.size() < count &&
               std::chrono::steady_clock::now() - last < std::chrono::seconds(20)) {
            if (watcher.waitAndProcess(100) > 0)
                last = std::chrono::steady_clock::now();
        }
    }

    NewMailWatcher::Callback recorder() {
        return [this](const std::string& id) { m_reported.push_back(id); };
    }

    testsupport::TempDir m_dir{"watcher-test"};
    MaildirStore m_store{{m_dir.str(), true, nullptr}};
    std::vector<std::string> m_reported;
};

} // namespace

TEST_F(NewMailWatcherTest, WaitingMailIsReportedAtStartMovedToCurAndStillUnread) {
    deliverFromOutside("1700000000.a.host", "Subject: one\n\nx\n");
    deliverFromOutside("1700000000.b.host,S=18", "Subject: two\n\nx\n");
    deliverFromOutside("1700000000.c.host:2,F", "Subject: three\n\nx\n"); // info already there
    NewMailWatcher watcher(m_store, recorder());
    std::string error;
    ASSERT_TRUE(watcher.start(&error)) << error;
    EXPECT_EQ(m_reported.size(), 3u);
    EXPECT_TRUE(filesIn(m_dir / "new").empty());
    EXPECT_EQ(filesIn(m_dir / "cur"),
              (std::vector<std::string>{"1700000000.a.host:2,", "1700000000.b.host,S=18:2,",
                                        "1700000000.c.host:2,F"}));
    for (const auto& id : m_reported) {
        bool unread = false;
        ASSERT_TRUE(m_store.isUnread(id, &unread, &error)) << error;
        EXPECT_TRUE(unread);
    }
    // Nothing is reported twice, also not by a rescan.
    EXPECT_EQ(watcher.processEvents(), 0);
    EXPECT_EQ(watcher.rescan(), 0);
    EXPECT_EQ(m_reported.size(), 3u);
}

TEST_F(NewMailWatcherTest, DeliveriesByRenameLinkAndTheStoreAreEachReportedOnce) {
    NewMailWatcher watcher(m_store, recorder());
    std::string error;
    ASSERT_TRUE(watcher.start(&error)) << error;
    deliverFromOutside("1700000001.rename.host", "Subject: renamed in\n\nx\n");
    std::ofstream(m_dir / "tmp/1700000001.link.host") << "Subject: linked in\n\nx\n";
    fs::create_hard_link(m_dir / "tmp/1700000001.link.host", m_dir / "new/1700000001.link.host");
    fs::remove(m_dir / "tmp/1700000001.link.host");
    std::string delivered;
    ASSERT_TRUE(m_store.deliver(folderId(m_store, DefaultFolder::Inbox), "Subject: own\n\nx\n",
                                MaildirStore::Delivery::New, &delivered, &error));
    // Mail to other folders is not new mail of the Inbox.
    ASSERT_TRUE(m_store.deliver(folderId(m_store, DefaultFolder::Junk), "Subject: junk\n\nx\n",
                                MaildirStore::Delivery::New, nullptr, &error));
    serveUntil(watcher, 3);
    EXPECT_EQ(watcher.waitAndProcess(50), 0);
    ASSERT_EQ(m_reported.size(), 3u);
    EXPECT_NE(std::find(m_reported.begin(), m_reported.end(), delivered), m_reported.end());
    std::string subject;
    ASSERT_TRUE(m_store.subject(m_reported[0], &subject, &error));
    EXPECT_EQ(subject, "renamed in");
}

TEST_F(NewMailWatcherTest, MailAnotherProgramTakesFirstIsReportedOnlyWhileUnreadInTheInbox) {
    NewMailWatcher watcher(m_store, recorder());
    std::string error;
    ASSERT_TRUE(watcher.start(&error)) << error;
    // An IMAP server moved it to cur/ before us; nobody has read it yet.
    deliverFromOutside("1700000002.unread.host", "Subject: unread\n\nx\n");
    fs::rename(m_dir / "new/1700000002.unread.host", m_dir / "cur/1700000002.unread.host:2,");
    // A mail reader took this one and read it.
    deliverFromOutside("1700000002.read.host", "Subject: read\n\nx\n");
    fs::rename(m_dir / "new/1700000002.read.host", m_dir / "cur/1700000002.read.host:2,S");
    // A filter moved this one to another folder.
    deliverFromOutside("1700000002.filed.host", "Subject: filed\n\nx\n");
    fs::rename(m_dir / "new/1700000002.filed.host", m_dir / ".Junk/cur/1700000002.filed.host:2,");
    deliverFromOutside(".hidden-temp", "not a message");
    serveUntil(watcher, 1);
    EXPECT_EQ(watcher.waitAndProcess(200), 0);
    EXPECT_EQ(watcher.rescan(), 0);
    ASSERT_EQ(m_reported.size(), 1u);
    std::string subject;
    ASSERT_TRUE(m_store.subject(m_reported[0], &subject, &error)) << error;
    EXPECT_EQ(subject, "unread");
    EXPECT_TRUE(fs::exists(m_dir / "new/.hidden-temp"));
}

TEST_F(NewMailWatcherTest, ABurstFromAnotherProcessIsReportedExactlyOnceEach) {
    constexpr int kBurst = 3000;
    NewMailWatcher watcher(m_store, recorder());
    std::string error;
    ASSERT_TRUE(watcher.start(&error)) << error;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < kBurst; ++i)
            deliverFromOutside("1700000003." + std::to_string(i) + ".burst",
                               "Subject: burst " + std::to_string(i) + "\n\nx\n");
        _exit(0);
    }
    serveUntil(watcher, kBurst);
    waitpid(child, nullptr, 0);
    serveUntil(watcher, kBurst);
    EXPECT_EQ(m_reported.size(), static_cast<std::size_t>(kBurst));
    std::map<std::string, int> seen;
    for (const auto& id : m_reported)
        ++seen[id];
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kBurst));
    EXPECT_TRUE(filesIn(m_dir / "new").empty());
    EXPECT_EQ(filesIn(m_dir / "cur").size(), static_cast<std::size_t>(kBurst));
}

TEST_F(NewMailWatcherTest, AnOverflowingQueueFallsBackToARescan) {
    // More arrivals than the kernel queues events for, none served meanwhile.
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    int limit = 16384;
    limitFile >> limit;
    if (limit > 40000)
        GTEST_SKIP() << "the event queue is too long to overflow here";
    NewMailWatcher watcher(m_store, recorder());
    std::string error;
    ASSERT_TRUE(watcher.start(&error)) << error;
    const int count = limit + 100;
    for (int i = 0; i < count; ++i)
        deliverFromOutside("1700000004." + std::to_string(i) + ".flood", "Subject: f\n\nx\n");
    serveUntil(watcher, static_cast<std::size_t>(count));
    EXPECT_EQ(m_reported.size(), static_cast<std::size_t>(count));
    std::map<std::string, int> seen;
    for (const auto& id : m_reported)
        ++seen[id];
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
}

TEST(NewMailWatcherRetryTest, AMessageThatCannotBeMovedIsReportedAsAnErrorAndTriedAgain) {
    testsupport::TempDir dir{"watcher-retry"};
    FaultInjectingFileSystem faults(realFileSystem());
    MaildirStore store{{dir.str(), true, &faults}};
    std::string error;
    ASSERT_TRUE(store.open(&error)) << error;
    std::ofstream(dir.path() / "new/1700000005.stuck.host") << "Subject: stuck\n\nx\n";
    std::vector<std::string> reported;
    NewMailWatcher watcher(store, [&](const std::string& id) { reported.push_back(id); });
    faults.reset();
    faults.failCall(1); // the move to cur/
    ASSERT_TRUE(watcher.start(&error)) << error;
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(watcher.pendingRetries(), 1u);
    EXPECT_TRUE(fs::exists(dir.path() / "new/1700000005.stuck.host"));
    // The host hears of it, once, though nothing else arrives.
    error.clear();
    watcher.processEvents(&error);
    EXPECT_NE(error.find("1700000005.stuck.host"), std::string::npos) << error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reported.empty() && std::chrono::steady_clock::now() < deadline)
        watcher.waitAndProcess(200);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(watcher.pendingRetries(), 0u);
    EXPECT_EQ(filesIn(dir.path() / "cur"), (std::vector<std::string>{"1700000005.stuck.host:2,"}));
    error.clear();
    EXPECT_EQ(watcher.waitAndProcess(50, &error), 0);
    EXPECT_EQ(watcher.rescan(&error), 0);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(NewMailWatcherTest, NamesAreForgottenOnceTheEventQueueHasBeenRead) {
    NewMailWatcher watcher(m_store, recorder());
    std::string error;
    ASSERT_TRUE(watcher.start(&error)) << error;
    for (int i = 0; i < 50; ++i)
        deliverFromOutside("1700000006." + std::to_string(i) + ".host", "Subject: s\n\nx\n");
    // Taken by a rescan while their events are still queued: the events must
    // not report them again.
    EXPECT_EQ(watcher.rescan(), 50);
    // Their events were queued when they arrived, so one pass reads them all.
    EXPECT_EQ(watcher.processEvents(), 0);
    EXPECT_EQ(m_reported.size(), 50u);
    EXPECT_EQ(watcher.rememberedNames(), 0u);
}

TEST_F(NewMailWatcherTest, AFifoPutIntoNewNeverBlocksTheHost) {
    NewMailWatcher watcher(m_store, recorder());
    std::string error;
    ASSERT_TRUE(watcher.start(&error)) << error;
    ASSERT_EQ(mkfifo((m_dir.path() / "new/1700000007.fifo.host").c_str(), 0600), 0);
    deliverFromOutside("1700000007.mail.host", "Subject: real\n\nx\n");
    // The FIFO is no message: only the real one is reported.
    serveUntil(watcher, 1);
    EXPECT_EQ(watcher.waitAndProcess(200), 0);
    EXPECT_EQ(m_reported.size(), 1u);
    alarm(60); // a read that blocks ends the test as a failure
    std::size_t readable = 0;
    for (const auto& id : m_reported) {
        std::string raw;
        if (m_store.readMessage(id, &raw, &error))
            ++readable;
    }
    alarm(0);
    EXPECT_EQ(readable, 1u);
    std::vector<MessageSummary> list;
    ASSERT_TRUE(m_store.listMessages(folderId(m_store, DefaultFolder::Inbox), &list, &error));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subject, "real");
}

// Whatever another program drops into new/ is taken only when it is a
// regular file: a symbolic link (to a file outside the store, to a folder,
// or to nothing) is never reported, never moved and never read.
TEST_F(NewMailWatcherTest, SymbolicLinksInNewAreNeitherReportedNorRead) {
    const fs::path outside = m_dir.path().parent_path() / (m_dir.path().filename().string() + "-x");
    fs::create_directories(outside);
    testsupport::writeFile(outside / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
    struct Link {
        const char* name;
        fs::path target;
    };
    const Link links[] = {
        {"1700000008.file.host", outside / "passwd"},
        {"1700000008.dir.host", outside},
        {"1700000008.dangling.host", outside / "nothing"},
    };
    for (const Link& link : links)
        fs::create_symlink(link.target, m_dir / "tmp" / link.name);
    NewMailWatcher watcher(m_store, recorder());
    std::string error;
    ASSERT_TRUE(watcher.start(&error)) << error;
    // Links that arrive while the watch runs, and one real message.
    for (const Link& link : links)
        fs::rename(m_dir / "tmp" / link.name, m_dir / "new" / link.name);
    deliverFromOutside("1700000008.mail.host", "Subject: real\n\nx\n");
    serveUntil(watcher, 1);
    EXPECT_EQ(watcher.waitAndProcess(200), 0);
    EXPECT_EQ(watcher.rescan(), 0);
    ASSERT_EQ(m_reported.size(), 1u);
    std::string subject;
    ASSERT_TRUE(m_store.subject(m_reported[0], &subject, &error)) << error;
    EXPECT_EQ(subject, "real");
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        EXPECT_TRUE(fs::is_symlink(m_dir / "new" / link.name));
    }
    std::vector<MessageSummary> list;
    ASSERT_TRUE(m_store.listMessages(folderId(m_store, DefaultFolder::Inbox), &list, &error));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(testsupport::readFile(outside / "passwd"), "root:x:0:0:root:/root:/bin/bash\n");
    fs::remove_all(outside);
}

namespace {

std::vector<std::string> linesOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Appends "id\n" to the file with one write, so that a kill right after the
// report still leaves the whole line.
NewMailWatcher::Callback reportTo(const fs::path& file) {
    return [file](const std::string& id) {
        const std::string line = id + "\n";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fd);
    };
}

} // namespace

// Two hosts watch the same Inbox (a `mailhost watch` beside a second
// mailhost): every message is claimed by exactly one of them, so that no
// message is filtered or rewritten twice.
TEST(NewMailWatcherSharingTest, TwoHostsOnOneStoreReportEachMessageOnce) {
    constexpr int kCount = 400;
    testsupport::TempDir dir("watcher-shared");
    {
        MaildirStore store({dir.str(), true, nullptr});
        std::string error;
        ASSERT_TRUE(store.open(&error)) << error;
    }
    std::vector<pid_t> hosts;
    for (int host = 0; host < 2; ++host) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            MaildirStore store({dir.str(), true, nullptr});
            std::string error;
            if (!store.open(&error))
                _exit(2);
            NewMailWatcher watcher(store, reportTo(dir / ("reported-" + std::to_string(host))));
            if (!watcher.start(&error))
                _exit(3);
            testsupport::writeFile(dir / ("ready-" + std::to_string(host)), "");
            while (!fs::exists(dir / "stop"))
                watcher.waitAndProcess(50);
            watcher.processEvents();
            _exit(0);
        }
        hosts.push_back(pid);
    }
    const auto ready = [&] { return fs::exists(dir / "ready-0") && fs::exists(dir / "ready-1"); };
    for (int i = 0; i < 600 && !ready(); ++i)
        usleep(50 * 1000);
    ASSERT_TRUE(ready());
    for (int i = 0; i < kCount; ++i) {
        const std::string name = "1700000009." + std::to_string(i) + ".shared";
        testsupport::writeFile(dir / "tmp" / name, "Subject: " + std::to_string(i) + "\n\nx\n");
        fs::rename(dir / "tmp" / name, dir / "new" / name);
    }
    // Generous: this waits for the two hosts, it measures nothing.
    const auto taken = [&] { return filesIn(dir / "cur").size() == kCount; };
    for (int i = 0; i < 1200 && !taken(); ++i)
        usleep(50 * 1000);
    usleep(300 * 1000);
    testsupport::writeFile(dir / "stop", "");
    for (const pid_t pid : hosts) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::map<std::string, int> reports;
    for (int host = 0; host < 2; ++host) {
        for (const auto& id : linesOf(dir / ("reported-" + std::to_string(host))))
            ++reports[id];
    }
    EXPECT_EQ(reports.size(), static_cast<std::size_t>(kCount));
    for (const auto& [id, count] : reports) {
        if (count != 1) {
            ADD_FAILURE() << id << " reported " << count << " times";
            break;
        }
    }
    EXPECT_EQ(filesIn(dir / "cur").size(), static_cast<std::size_t>(kCount));
    EXPECT_TRUE(filesIn(dir / "new").empty());
}

// A host killed at any file-system step while it takes a message out of
// new/ and hands it to its add-ins: at the next start the message is
// reported if it was not handed over yet; it is never lost from the new
// mail and never doubled in the store.
TEST(NewMailWatcherCrashTest, AMessageTakenButNotReportedIsReportedAtTheNextStart) {
    const int steps = testsupport::crashAtEveryStep([](int step) {
        testsupport::TempDir dir("watcher-crash");
        {
            MaildirStore store({dir.str(), true, nullptr});
            std::string error;
            EXPECT_TRUE(store.open(&error)) << error;
        }
        testsupport::writeFile(dir / "new/1700000010.crash.host", "Subject: crash\n\nx\n");
        const testsupport::ChildEnd end = testsupport::runInChild([&] {
            FaultInjectingFileSystem killing(realFileSystem());
            killing.killAtCall(step);
            MaildirStore store({dir.str(), true, &killing});
            std::string error;
            if (!store.open(&error))
                return;
            NewMailWatcher watcher(store, reportTo(dir / "reported-before"));
            (void)watcher.start(&error);
        });
        EXPECT_TRUE(end.killed || end.exitCode == 0) << end.exitCode;

        MaildirStore store({dir.str(), true, nullptr});
        std::string error;
        EXPECT_TRUE(store.open(&error)) << error;
        NewMailWatcher watcher(store, reportTo(dir / "reported-after"));
        EXPECT_TRUE(watcher.start(&error)) << error;
        EXPECT_EQ(watcher.rescan(), 0);
        const auto before = linesOf(dir / "reported-before");
        const auto after = linesOf(dir / "reported-after");
        EXPECT_LE(before.size(), 1u);
        EXPECT_LE(after.size(), 1u);
        EXPECT_GE(before.size() + after.size(), 1u) << "the message was never reported";
        if (!end.killed) {
            EXPECT_TRUE(after.empty()) << "reported again after a clean end";
        }
        EXPECT_EQ(messageFiles(dir.path()).size(), 1u);
        EXPECT_TRUE(filesIn(dir / "new").empty());
        bool unread = false;
        const std::string id = store.entryIdForFileName("1700000010.crash.host");
        EXPECT_TRUE(store.isUnread(id, &unread, &error)) << error;
        EXPECT_TRUE(unread);
        return end.killed;
    });
    EXPECT_GT(steps, 0);
}
