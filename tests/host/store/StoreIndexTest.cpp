#include "host/store/StoreIndex.h"

#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace mailhost;
namespace fs = std::filesystem;

namespace {

class StoreIndexTest : public ::testing::Test {
protected:
    std::unique_ptr<StoreIndex> open() {
        auto index = std::make_unique<StoreIndex>(realFileSystem(), m_dir.str() + "/mailhost", 100);
        std::string error;
        EXPECT_TRUE(index->open(&error)) << error;
        return index;
    }
    std::string value(StoreIndex& index, const std::string& id, const std::string& name) {
        for (const auto& p : index.properties(id)) {
            if (p.name == name)
                return p.value;
        }
        return "<none>";
    }

    testsupport::TempDir m_dir{"index-test"};
};

} // namespace

TEST_F(StoreIndexTest, RecordsSurviveReopeningWhateverTheyHold) {
    std::string error;
    {
        auto index = open();
        ASSERT_TRUE(index->setProperty("ID1", {" Moravelix ", 1, "signed by Moravelix"}, &error));
        ASSERT_TRUE(index->setProperty("ID1", {"odd", 5, "tab\t%0A\r\nend"}, &error));
        ASSERT_TRUE(index->setProperty("ID2", {"gone", 1, "x"}, &error));
        ASSERT_TRUE(index->forget("ID2", &error));
        ASSERT_TRUE(
            index->beginRewrite({"op1", "ID1", ".Junk", "cur/old:2,S", "cur/new,S=5:2,S"}, &error));
        ASSERT_TRUE(index->beginRewrite({"op2", "ID3", "", "new/a", "cur/b:2,"}, &error));
        ASSERT_TRUE(index->endRewrite("op2", false, &error));
    }
    auto index = open();
    EXPECT_EQ(value(*index, "ID1", " Moravelix "), "signed by Moravelix");
    EXPECT_EQ(value(*index, "ID1", "odd"), "tab\t%0A\r\nend");
    EXPECT_EQ(index->properties("ID1")[1].type, 5);
    EXPECT_TRUE(index->properties("ID2").empty());
    EXPECT_EQ(index->entryIdForBase("new").value_or(""), "ID1");
    EXPECT_FALSE(index->entryIdForBase("b")); // rolled back
    ASSERT_EQ(index->pendingRewrites().size(), 1u);
    EXPECT_EQ(index->pendingRewrites()[0].oldFile, "cur/old:2,S");

    ASSERT_TRUE(index->endRewrite("op1", true, &error));
    EXPECT_TRUE(index->pendingRewrites().empty());
    EXPECT_EQ(index->entryIdForBase("new").value_or(""), "ID1");
}

TEST_F(StoreIndexTest, ARecordCutShortByACrashIsIgnoredAndLaterOnesCount) {
    std::string error;
    {
        auto index = open();
        ASSERT_TRUE(index->setProperty("ID1", {"p", 1, "complete"}, &error));
    }
    // The crash left a record without its end mark, and without a line end.
    std::ofstream(m_dir / "mailhost/index", std::ios::app) << "P\tID1\tp\t1\twrong";
    {
        auto index = open();
        EXPECT_EQ(value(*index, "ID1", "p"), "complete");
        ASSERT_TRUE(index->setProperty("ID1", {"q", 1, "after"}, &error));
    }
    auto index = open();
    EXPECT_EQ(value(*index, "ID1", "p"), "complete");
    EXPECT_EQ(value(*index, "ID1", "q"), "after");
}

TEST_F(StoreIndexTest, TwoProcessesSeeEachOthersRecords) {
    std::string error;
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first->setProperty("ID", {"a", 1, "1"}, &error));
    second->refresh();
    EXPECT_EQ(value(*second, "ID", "a"), "1");
    ASSERT_TRUE(second->setProperty("ID", {"a", 1, "2"}, &error));
    ASSERT_TRUE(first->setProperty("ID", {"b", 1, "3"}, &error)); // reads "a"=2 first
    EXPECT_EQ(value(*first, "ID", "a"), "2");
    second->refresh();
    EXPECT_EQ(value(*second, "ID", "b"), "3");
    EXPECT_EQ(open()->recordCount(), 3u);
}

TEST_F(StoreIndexTest, ALogOfMostlyDeadRecordsIsCompactedAndOthersFollow) {
    std::string error;
    auto other = open();
    {
        auto index = open();
        for (int i = 0; i < 150; ++i)
            ASSERT_TRUE(index->setProperty("ID", {"counter", 1, std::to_string(i)}, &error));
        ASSERT_TRUE(index->beginRewrite({"op", "ID", "", "cur/x:2,", "cur/y:2,"}, &error));
    }
    const auto before = fs::file_size(m_dir / "mailhost/index");
    auto index = open(); // compacts
    EXPECT_LT(fs::file_size(m_dir / "mailhost/index"), before / 10);
    EXPECT_EQ(value(*index, "ID", "counter"), "149");
    EXPECT_EQ(index->pendingRewrites().size(), 1u);
    EXPECT_EQ(index->entryIdForBase("y").value_or(""), "ID");
    EXPECT_FALSE(fs::exists(m_dir / "mailhost/index.new"));

    // A process that read the old log notices the new one.
    ASSERT_TRUE(other->setProperty("ID", {"more", 1, "x"}, &error));
    EXPECT_EQ(value(*other, "ID", "counter"), "149");
    index->refresh();
    EXPECT_EQ(value(*index, "ID", "more"), "x");
    auto last = open();
    EXPECT_EQ(value(*last, "ID", "more"), "x");
    EXPECT_EQ(value(*last, "ID", "counter"), "149");
}

TEST_F(StoreIndexTest, ACompactionLeftUnfinishedLeavesNothingOfItsLogBehind) {
    std::string error;
    {
        auto index = open();
        for (int i = 0; i < 150; ++i)
            ASSERT_TRUE(index->setProperty("ID", {"counter", 1, std::to_string(i)}, &error));
    }
    // A longer new log that an earlier compaction wrote but never put in
    // place (it died before the rename).
    {
        std::ofstream stale(m_dir / "mailhost/index.new");
        for (int i = 0; i < 50; ++i)
            stale << "P\tOLD" << i << "\tghost\t1\tboo\t.\n";
    }
    auto index = open(); // compacts
    EXPECT_EQ(value(*index, "ID", "counter"), "149");
    auto reopened = open();
    EXPECT_EQ(value(*reopened, "ID", "counter"), "149");
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(value(*reopened, "OLD" + std::to_string(i), "ghost"), "<none>");
}

// Claims of new messages: of two processes only one gets a message; a dead
// claimant's open claims go to the next one, its done ones to nobody; the
// owner writes in the log; open and recent done claims survive a compaction.
TEST_F(StoreIndexTest, ANewMessageIsClaimedByOneLiveProcess) {
    std::string error;
    std::set<std::string> alive{"A", "B"};
    const auto isAlive = [&](const std::string& owner) { return alive.count(owner) > 0; };
    auto a = open();
    auto b = open();
    std::vector<std::string> won;
    ASSERT_TRUE(a->claimNewMessages("A", {"M1", "M2", "M3"}, isAlive, &won, &error)) << error;
    EXPECT_EQ(won, (std::vector<std::string>{"M1", "M2", "M3"}));
    ASSERT_TRUE(b->claimNewMessages("B", {"M2", "M4"}, isAlive, &won, &error)) << error;
    EXPECT_EQ(won, std::vector<std::string>{"M4"});
    // A holds M1 and M2 already; asking again records nothing new.
    const std::size_t records = a->recordCount();
    ASSERT_TRUE(a->claimNewMessages("A", {"M1", "M2"}, isAlive, &won, &error));
    EXPECT_EQ(won, (std::vector<std::string>{"M1", "M2"}));
    EXPECT_EQ(a->recordCount(), records + 1); // B's record, read on the way
    // B cannot finish A's claims.
    ASSERT_TRUE(b->finishNewMessages("B", {"M1"}, &error));
    ASSERT_TRUE(a->finishNewMessages("A", {"M2"}, &error));
    b->refresh();
    EXPECT_EQ(b->openNewMessageClaims(),
              (std::map<std::string, std::string>{{"M1", "A"}, {"M3", "A"}, {"M4", "B"}}));

    // A dies: its open claims can be taken, the one it finished cannot.
    alive.erase("A");
    ASSERT_TRUE(b->claimNewMessages("B", {"M1", "M2", "M3"}, isAlive, &won, &error));
    EXPECT_EQ(won, (std::vector<std::string>{"M1", "M3"}));

    // Compaction keeps what is open and what was finished lately.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(b->setProperty("ID", {"counter", 1, std::to_string(i)}, &error));
    auto compacted = open();
    EXPECT_EQ(compacted->openNewMessageClaims(),
              (std::map<std::string, std::string>{{"M1", "B"}, {"M3", "B"}, {"M4", "B"}}));
    ASSERT_TRUE(compacted->claimNewMessages("C", {"M2"}, isAlive, &won, &error));
    EXPECT_TRUE(won.empty());
    EXPECT_EQ(compacted->openClaimOwner("M4").value_or(""), "B");
    EXPECT_FALSE(compacted->openClaimOwner("M2"));
}
