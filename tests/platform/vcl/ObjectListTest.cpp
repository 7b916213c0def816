/*
 * Exercises TObjectList, a pointer list that frees its items when it owns them, and TList, its
 * base with bounds-checked indexing. Tracked objects and RecordingList both append to one shared
 * log. Each test can then compare the exact order of notifications and frees against a single
 * expected sequence. Every notification is logged with the count at that moment, which shows it
 * fires after the list has changed and before an owned object is freed.
 */
#include "vcl/ObjectList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An object that records its own destruction.
class Tracked : public TObject {
public:
    // The log is borrowed, not owned, so it must outlive every Tracked that writes to it.
    Tracked(std::string name, std::vector<std::string>* log)
        : m_name(std::move(name)), m_log(log) {}
    ~Tracked() override { m_log->push_back("free " + m_name); }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

// Records every notification together with the list's count at that moment,
// which shows whether the notification came before or after the change.
class RecordingList : public TObjectList {
public:
    RecordingList(bool owns, std::vector<std::string>* log) : TObjectList(owns), m_log(log) {}
    // Clearing here, while RecordingList is still the dynamic type, lets the overridden Notify log
    // the final deletions. Once the base destructor runs, virtual calls no longer reach this
    // class.
    ~RecordingList() override { Clear(); }

protected:
    void Notify(void* item, TListNotification action) override {
        // The array is indexed by the action value, so its order must follow the declaration of
        // TListNotification.
        static const char* const names[] = {"added", "extracted", "deleted"};
        m_log->push_back(std::string(names[action]) + " " + static_cast<Tracked*>(item)->name() +
                         " count " + std::to_string(Count()));
        // Passing the call on keeps the base behaviour, which for an owning list frees the item
        // after this log entry is written.
        TObjectList::Notify(item, action);
    }

private:
    std::vector<std::string>* m_log;
};

using Log = std::vector<std::string>;

class ObjectListTest : public testing::Test {
protected:
    Tracked* Make(const std::string& name) { return new Tracked(name, &m_log); }
    Log m_log;
};

TEST_F(ObjectListTest, NotifiesAfterEachChangeAndFreesOwnedItems) {
    {
        RecordingList list(true, &m_log);
        Tracked* a = Make("a");
        Tracked* b = Make("b");
        Tracked* c = Make("c");
        EXPECT_EQ(list.Add(a), 0);
        EXPECT_EQ(list.Add(b), 1);
        // Inserting at 0 makes c first, so the order becomes c, a, b with count 3.
        list.Insert(0, c);
        EXPECT_EQ(list.First(), c);
        EXPECT_EQ(list.Last(), b);
        EXPECT_EQ(list.Extract(a), a); // handed back, not freed
        list.Delete(0);                // c, freed
        // After the Delete the list is [b]; the nullptr slot makes it [b, nullptr], which is why
        // removing b below still leaves a count of 1.
        list.Add(nullptr);             // no notification for an empty slot
        EXPECT_EQ(list.Remove(b), 0);  // freed
        // Remove returns the index the item had, and -1 once it is no longer present.
        EXPECT_EQ(list.Remove(b), -1);
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(m_log, (Log{"added a count 1", "added b count 2", "added c count 3",
                              "extracted a count 2", "deleted c count 1", "free c",
                              "deleted b count 1", "free b"}));
        // a was extracted, so the list no longer frees it. The remaining nullptr slot frees
        // nothing at scope end, which leaves "free a" as the last entry.
        delete a;
    }
    EXPECT_EQ(m_log.back(), "free a");
}

TEST_F(ObjectListTest, ClearAndDestructionDeleteLastFirst) {
    RecordingList* list = new RecordingList(true, &m_log);
    list->Add(Make("a"));
    list->Add(Make("b"));
    m_log.clear();
    list->Clear();
    // Clear works from the last index down: b is removed with one item left, then a with none.
    EXPECT_EQ(m_log, (Log{"deleted b count 1", "free b", "deleted a count 0", "free a"}));
    list->Add(Make("c"));
    m_log.clear();
    delete list;
    EXPECT_EQ(m_log, (Log{"deleted c count 0", "free c"}));
}

TEST_F(ObjectListTest, NotOwningListLeavesItemsAlive) {
    Tracked a("a", &m_log);
    {
        TObjectList list(false);
        list.Add(&a);
        // The same pointer can be added twice. Delete(0) removes only the first slot, so the
        // second copy moves to index 0.
        list.Add(&a);
        list.Delete(0);
        EXPECT_EQ(list.IndexOf(&a), 0);
    }
    EXPECT_TRUE(m_log.empty());

    // The default owns its objects.
    TObjectList owning;
    EXPECT_TRUE(owning.OwnsObjects());
    owning.Add(Make("x"));
    // Turning ownership off before Clear keeps x alive, so the test must delete it itself.
    owning.SetOwnsObjects(false);
    TObject* x = owning.First();
    owning.Clear();
    EXPECT_TRUE(m_log.empty());
    delete x;
}

TEST_F(ObjectListTest, PutReplacesWithDeleteThenAdd) {
    RecordingList list(true, &m_log);
    list.Add(Make("a"));
    m_log.clear();
    list.Put(0, Make("b"));
    // Put is logged as a deletion of the old item followed by an addition, and the count reads 1
    // at both points.
    EXPECT_EQ(m_log, (Log{"deleted a count 1", "free a", "added b count 1"}));
}

TEST_F(ObjectListTest, IndexErrorsNameTheIndex) {
    TList list;
    int x = 0;
    list.Add(&x);
    struct Case {
        const char* what;
        std::function<void()> call;
        int index;
    };
    const Case cases[] = {
        {"items -1", [&] { (void)list.Items(-1); }, -1},
        {"items 1", [&] { (void)list[1]; }, 1},
        {"delete 1", [&] { list.Delete(1); }, 1},
        {"insert 2", [&] { list.Insert(2, &x); }, 2},
        {"put 3", [&] { list.Put(3, &x); }, 3},
        {"exchange", [&] { list.Exchange(0, 4); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Reached only if the call did not throw.
            ADD_FAILURE() << "no error";
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "List index out of bounds (" + std::to_string(c.index) + ")");
        }
    }
    // None of the failing calls changed the list.
    EXPECT_EQ(list.Count(), 1);
    TList empty;
    EXPECT_THROW(empty.First(), EListError);
    EXPECT_THROW(empty.Last(), EListError);
}

} // namespace
