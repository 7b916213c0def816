/*
 * Tests that FolderWatcher gathers Maildir deliveries into foldersChanged signals and adapts its
 * gathering wait to how long receivers take. Each test gets a fresh temporary store opened in
 * SetUp, with a watcher built on it. deliver writes message files straight into the Inbox's new/
 * directory, so the watcher sees them as changes made outside the store.
 */
#include "host/gui/FolderWatcher.h"

#include "WidgetApplication.h"

#include "host/store/MaildirStore.h"

#include "support/TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace mailhost;

namespace {

// Registers the application environment once for the binary, because QSignalSpy::wait and
// QTest::qWait need a running Qt event loop.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new guitest::WidgetApplication);

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = std::make_unique<MaildirStore>(MaildirStore::Options{m_dir.str(), true, nullptr});
        std::string error;
        ASSERT_TRUE(m_store->open(&error)) << error;
        m_watcher = std::make_unique<FolderWatcher>(*m_store);
    }

    std::string inbox() { return m_store->defaultFolder(DefaultFolder::Inbox)->entryId; }

    // A message delivered into the Inbox's new/, as a delivery agent does.
    void deliver() {
        // The counter keeps every name distinct, so twenty deliveries make twenty files rather
        // than one file overwritten twenty times.
        const std::string name = "1765000000.M" + std::to_string(m_counter++) + "P1.test";
        std::ofstream(m_dir.path() / "new" / name, std::ios::binary)
            << "From: s@example.org\nSubject: hello\n\nbody\n";
    }

    testsupport::TempDir m_dir;
    std::unique_ptr<MaildirStore> m_store;
    std::unique_ptr<FolderWatcher> m_watcher;
    int m_counter = 0;
};

TEST_F(FolderWatcherTest, ABurstOfDeliveriesIsReportedOnce) {
    QSignalSpy reports(m_watcher.get(), &FolderWatcher::foldersChanged);
    for (int i = 0; i < 20; ++i) {
        deliver();
    }
    ASSERT_TRUE(reports.wait(5000));
    // Waiting two further gather periods after the first report gives a second report time to
    // arrive, so a count of one is meaningful.
    QTest::qWait(2 * m_watcher->gatherMs());
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.at(0).at(0).toStringList(), QStringList{QString::fromStdString(inbox())});
}

TEST_F(FolderWatcherTest, ASlowLookMakesTheNextWaitLongerUntilLooksAreQuickAgain) {
    // The receiver stands for the window looking at a large folder.
    int lookMs = 300;
    int looks = 0;
    QObject::connect(m_watcher.get(), &FolderWatcher::foldersChanged, [&] {
        ++looks;
        // The receiver runs synchronously from the signal, so this sleep is time the watcher sees
        // spent on the look.
        std::this_thread::sleep_for(std::chrono::milliseconds(lookMs));
    });
    const int quick = m_watcher->gatherMs();
    deliver();
    QTRY_COMPARE_WITH_TIMEOUT(looks, 1, 5000);
    // A 300 ms look must at least double the next wait, but the wait stays at or below 2000 ms.
    EXPECT_GE(m_watcher->gatherMs(), 2 * lookMs);
    EXPECT_LE(m_watcher->gatherMs(), 2000);

    lookMs = 0;
    deliver();
    QTRY_COMPARE_WITH_TIMEOUT(looks, 2, 5000);
    // One quick look is enough to bring the wait back to its starting value.
    EXPECT_EQ(m_watcher->gatherMs(), quick);
}

} // namespace
