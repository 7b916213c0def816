/*
 * Tests MessageListModel over a temporary Maildir store. Opening a folder must read no message
 * file until rows are shown, and sorting by message content must read each file once, in the
 * background for large folders. refresh must apply only what changed on disk, keeping persistent
 * indexes. put writes files into cur/ with the time as the leading part of the name and flags
 * after ":2,", so arrival order and the seen state come from names alone. column fetches display
 * text for every row, which makes the model read those rows' files.
 */
#include "host/gui/MessageListModel.h"

#include "WidgetApplication.h"

#include "host/store/MaildirStore.h"

#include "support/TempDir.h"

#include <QFont>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace mailhost;
namespace fs = std::filesystem;

namespace {

// QSignalSpy and QTest::qWaitFor need the application's event loop.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new guitest::WidgetApplication);

class MessageListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = std::make_unique<MaildirStore>(MaildirStore::Options{m_dir.str(), true, nullptr});
        std::string error;
        ASSERT_TRUE(m_store->open(&error)) << error;
        m_model = std::make_unique<MessageListModel>(*m_store, GuiTexts::english());
    }

    std::string inbox() { return m_store->defaultFolder(DefaultFolder::Inbox)->entryId; }

    // A message file as a delivery agent leaves it: time-stamped name.
    std::string put(long long time, const std::string& subject, const std::string& flags = "",
                    const std::string& extra = "", const std::string& folder = "") {
        // The time becomes the leading seconds of the name, which the model sorts arrival by. The
        // counter keeps names distinct at equal times, and a flag such as "S" marks the message as
        // seen.
        const std::string name =
            std::to_string(time) + ".M" + std::to_string(m_counter++) + "P1.test:2," + flags;
        // An empty folder writes into the Maildir root's cur/, which is the Inbox. extra is placed
        // as additional header lines before the blank line.
        std::ofstream(m_dir.path() / folder / "cur" / name, std::ios::binary)
            << "From: Sender " << subject << " <s@example.org>\nSubject: " << subject << "\n"
            << extra << "\nbody\n";
        return name;
    }

    // Asking for data on every row makes the model read each message, so loadedCount rises after
    // this call.
    std::vector<std::string> column(int col) {
        std::vector<std::string> out;
        for (int r = 0; r < m_model->rowCount(); ++r) {
            out.push_back(m_model->index(r, col).data().toString().toStdString());
        }
        return out;
    }

    void open() {
        std::string error;
        ASSERT_TRUE(m_model->setFolder(inbox(), &error)) << error;
    }

    testsupport::TempDir m_dir{"list-model-test"};
    std::unique_ptr<MaildirStore> m_store;
    std::unique_ptr<MessageListModel> m_model;
    int m_counter = 0;
};

} // namespace

TEST_F(MessageListModelTest, OpeningReadsNoMessageAndRowsAreReadAsTheyAreShown) {
    for (int i = 0; i < 500; ++i) {
        // Every third message (i = 0, 3, …, 498) is marked seen: 167 of 500, which leaves 333
        // unread.
        put(1700000000 + i, "m" + std::to_string(i), i % 3 == 0 ? "S" : "");
    }
    open();
    EXPECT_EQ(500, m_model->rowCount());
    // loadedCount counts messages whose file has been read. Zero here shows that the row count and
    // unread state came from the names alone.
    EXPECT_EQ(0u, m_model->loadedCount());
    // Unread, bold and the order of arrival come from the file names alone.
    EXPECT_EQ(333, m_model->unreadCount());
    const QModelIndex top = m_model->index(0, MessageListModel::ReceivedColumn);
    EXPECT_FALSE(top.data().toString().isEmpty());
    // Unread rows are bold. Asking for the received column's text and font still reads no file, as
    // the count stays zero.
    EXPECT_EQ(top.data(Qt::FontRole).value<QFont>().bold(),
              top.data(MessageListModel::UnreadRole).toBool());
    EXPECT_EQ(0u, m_model->loadedCount());
    // Newest first by default.
    EXPECT_EQ("m499", m_model->index(0, MessageListModel::SubjectColumn).data().toString());
    EXPECT_EQ("m0", m_model->index(499, MessageListModel::SubjectColumn).data().toString());
    // Showing the subjects of the first and last rows reads exactly those two files.
    EXPECT_EQ(2u, m_model->loadedCount());
}

TEST_F(MessageListModelTest, SortingByAColumnReadsEveryMessageOnceThenSorts) {
    // banana is the newest message and is seen, with score 9.1. Apple is the oldest, with -1.0,
    // and cherry has no spam header at all.
    put(1700000003, "banana", "S", "X-Spam-Status: Yes, score=9.1 required=5.0 tests=A,B\n");
    put(1700000001, "Apple", "", "X-Spam-Status: No, score=-1.0 required=5.0 tests=none\n");
    put(1700000002, "cherry", "");
    open();
    static const struct {
        const char* name;
        int column;
        Qt::SortOrder order;
        std::vector<std::string> subjects;
    } cases[] = {
        {"arrival, newest first",
         MessageListModel::ReceivedColumn,
         Qt::DescendingOrder,
         {"banana", "cherry", "Apple"}},
        {"arrival, oldest first",
         MessageListModel::ReceivedColumn,
         Qt::AscendingOrder,
         {"Apple", "cherry", "banana"}},
        {"subject, without regard to case",
         MessageListModel::SubjectColumn,
         Qt::AscendingOrder,
         {"Apple", "banana", "cherry"}},
        {"spam score, untested lowest",
         MessageListModel::SpamColumn,
         Qt::AscendingOrder,
         {"cherry", "Apple", "banana"}},
        {"spam score, highest first",
         MessageListModel::SpamColumn,
         Qt::DescendingOrder,
         {"banana", "Apple", "cherry"}},
        {"sender",
         MessageListModel::FromColumn,
         Qt::DescendingOrder,
         {"cherry", "banana", "Apple"}},
    };
    // Subject order ignores case, so Apple comes before banana. A message without a spam header
    // sorts below every score, even a negative one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_model->sort(c.column, c.order);
        // finishSort completes any pending read at once, so the new order can be checked without
        // waiting on the event loop.
        m_model->finishSort();
        EXPECT_FALSE(m_model->isSortPending());
        EXPECT_EQ(c.subjects, column(MessageListModel::SubjectColumn));
    }
    // Sorted by sender, descending: cherry, banana, Apple.
    const int banana = 1;
    // Spam text is the score, two blanks, then the rules joined by ", ". No rules leave the score
    // alone, and no header leaves the cell empty.
    EXPECT_EQ(std::vector<std::string>({"", "9.1  A, B", "-1.0"}),
              column(MessageListModel::SpamColumn));
    EXPECT_TRUE(m_model->index(banana, MessageListModel::SpamColumn)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains("Rules: A, B"));
}

TEST_F(MessageListModelTest, ASortThatMustReadWaitsAndKeepsTheOldOrderMeanwhile) {
    for (int i = 0; i < 3000; ++i) {
        // Subjects run opposite to arrival, so a subject sort must reorder every row; s0 is the
        // newest message.
        put(1700000000 + i, "s" + std::to_string(2999 - i));
    }
    open();
    QSignalSpy progress(m_model.get(), &MessageListModel::sortProgress);
    const std::vector<std::string> before = column(MessageListModel::ReceivedColumn);
    // With 3000 unread files the sort cannot finish at once. It is marked pending and the rows
    // keep the old order until reading is done.
    m_model->sort(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    EXPECT_TRUE(m_model->isSortPending());
    EXPECT_EQ(before, column(MessageListModel::ReceivedColumn));
    // Generous: this waits for the event loop, it measures nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_model->isSortPending(); }, 60000));
    ASSERT_FALSE(progress.isEmpty());
    // sortProgress carries the count done and the total; the last emission reports 3000 of 3000.
    EXPECT_EQ(3000, progress.last().at(0).toInt());
    EXPECT_EQ(3000, progress.last().at(1).toInt());
    EXPECT_EQ("s0", m_model->index(0, MessageListModel::SubjectColumn).data().toString());
    EXPECT_EQ(3000u, m_model->loadedCount());
}

TEST_F(MessageListModelTest, RefreshChangesOnlyWhatChangedAndKeepsPersistentIndexes) {
    const std::string a = put(1700000001, "alpha");
    const std::string b = put(1700000002, "beta", "S");
    const std::string c = put(1700000003, "gamma");
    open();
    // held follows beta through the refresh. This works only if the refresh moves and updates rows
    // instead of resetting the model.
    const QPersistentModelIndex held(m_model->index(m_model->rowOf(m_model->entryId(1)), 0));
    const std::string heldId = m_model->entryId(held.row());
    EXPECT_EQ("beta", m_model->index(held.row(), 1).data().toString());
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy counts(m_model.get(), &MessageListModel::countsChanged);

    // Another program: one gone, one marked read, one new, and beta
    // rewritten under a new name with a spam verdict.
    fs::remove(m_dir.path() / "cur" / a);
    // Only the flags after ":2," change, so refresh treats gamma as the same row with a new read
    // state, not as a removal and an insertion.
    fs::rename(m_dir.path() / "cur" / c, m_dir.path() / "cur" / (c + "S"));
    put(1700000004, "delta");
    std::string error;
    // beta's headers are rewritten through the store, yet the held entry id must still name it
    // afterwards.
    ASSERT_TRUE(
        m_store->setTransportHeaders(heldId,
                                     "From: Sender beta <s@example.org>\nSubject: beta\n"
                                     "X-Spam-Status: Yes, score=12.5 required=5.0 tests=GTUBE\n",
                                     &error))
        << error;
    ASSERT_TRUE(m_model->refresh(&error)) << error;

    // Exactly one removal (alpha) and one insertion (delta), with no reset, lets the persistent
    // index survive.
    EXPECT_EQ(0, reset.count());
    EXPECT_EQ(1, removed.count());
    EXPECT_EQ(1, inserted.count());
    // Newest first: delta at …004, gamma at …003, beta at …002.
    EXPECT_EQ(std::vector<std::string>({"delta", "gamma", "beta"}),
              column(MessageListModel::SubjectColumn));
    ASSERT_TRUE(held.isValid());
    EXPECT_EQ(heldId, m_model->entryId(held.row()));
    EXPECT_EQ(
        "12.5  GTUBE",
        m_model->index(held.row(), MessageListModel::SpamColumn).data().toString().toStdString());
    // Row 1 is gamma, now read because of the renamed flag.
    EXPECT_FALSE(m_model->index(m_model->rowOf(m_model->entryId(1)), 0)
                     .data(MessageListModel::UnreadRole)
                     .toBool());
    ASSERT_FALSE(counts.isEmpty());
    // countsChanged carries the total and the unread count. Only delta lacks the S flag, so the
    // counts are 3 and 1.
    EXPECT_EQ(3, counts.last().at(0).toInt());
    EXPECT_EQ(1, counts.last().at(1).toInt());

    // A message gone between the look and the read shows empty and asks for
    // another look.
    MessageListModel fresh(*m_store, GuiTexts::english());
    ASSERT_TRUE(fresh.setFolder(inbox(), &error));
    EXPECT_EQ(3, fresh.rowCount());
    // The file is removed under a freshly opened model whose rows have not been read yet.
    const auto info = m_store->item(fresh.entryId(0));
    ASSERT_TRUE(info);
    fs::remove(info->path);
    QSignalSpy again(&fresh, &MessageListModel::needsRefresh);
    // The vanished row gives empty data instead of failing, and needsRefresh is emitted later
    // through the event loop.
    EXPECT_EQ("", fresh.index(0, MessageListModel::SubjectColumn).data().toString());
    // Generous: it waits for the event loop, it measures nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !again.isEmpty(); }, 10000));
    ASSERT_TRUE(fresh.refresh(&error)) << error;
    // After the refresh the vanished message's row is gone, so 3 rows become 2.
    EXPECT_EQ(2, fresh.rowCount());
}

TEST_F(MessageListModelTest, TheContactsFolderListsItsContacts) {
    std::string id, error;
    ASSERT_TRUE(m_store->addContact(
        "BEGIN:VCARD\nVERSION:3.0\nFN:Alice Example\nEMAIL:alice@example.org\nEND:VCARD\n", &id,
        &error))
        << error;
    ASSERT_TRUE(
        m_model->setFolder(m_store->defaultFolder(DefaultFolder::Contacts)->entryId, &error))
        << error;
    // In the contacts folder, column 0 holds the card's full name and column 1 its e-mail address.
    // The header text comes from GuiTexts::english.
    EXPECT_TRUE(m_model->isContacts());
    ASSERT_EQ(1, m_model->rowCount());
    EXPECT_EQ("Alice Example", m_model->index(0, 0).data().toString());
    EXPECT_EQ("alice@example.org", m_model->index(0, 1).data().toString());
    EXPECT_EQ("E-mail address", m_model->headerData(1, Qt::Horizontal).toString());
}
