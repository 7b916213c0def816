/*
 * Tests the ownership tree of TComponent and the item list of TCollection. Components created with
 * an owner join its list; deleting the owner frees them last-first, and a component deleted alone
 * leaves its owner's list. Names must be identifiers, are matched without regard to case and must
 * be unique among one owner's components. Collection items are built from the collection's item
 * class or from a class reference, keep an index and an ID, leave the collection when deleted, and
 * Assign copies them with their own classes.
 */
#include "vcl/Component.h"
#include "vcl/Collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Logs notifications and its own destruction by name. It frees its
// components in its own destructor so that it still sees them go (the base
// destructor would free them after this class's part is gone).
class TLogged : public TComponent {
    VCL_CLASS(TLogged, TComponent)
public:
    // SetName runs after the base constructor has inserted this component into owner, which is why
    // the insert notification cannot log a name.
    TLogged(TComponent* owner, Log* log, const std::string& name) : TComponent(owner), m_log(log) {
        SetName(name);
    }
    // No log is attached, so this object records nothing.
    explicit TLogged(TComponent* owner) : TComponent(owner) {}
    ~TLogged() override {
        DestroyComponents();
        if (m_log)
            m_log->push_back("free " + Name());
    }

protected:
    void Notification(TComponent* component, TOperation operation) override {
        // On insertion the new component is not fully built yet.
        if (m_log)
            m_log->push_back(operation == opInsert ? "insert" : "remove " + component->Name());
    }

private:
    // Null when built by the one-argument constructor; every write to the log checks it first.
    Log* m_log = nullptr;
};

VCL_IMPLEMENT_CLASS(TLogged)

TEST(ComponentTest, OwnerFreesItsComponentsLastFirst) {
    // Expected log: two inserts as a and b join owner, then deleting owner removes and frees b
    // before a, and owner's own line comes last because DestroyComponents runs before it in its
    // destructor.
    Log log;
    auto* owner = new TLogged(nullptr, &log, "owner");
    auto* a = new TLogged(owner, &log, "a");
    new TLogged(owner, &log, "b");
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->Components(0), a);
    // FindComponent ignores case, so "B" finds the component named "b".
    EXPECT_EQ(owner->FindComponent("B"), owner->Components(1));
    EXPECT_EQ(a->Owner(), owner);
    EXPECT_EQ(a->ComponentIndex(), 0);
    delete owner;
    EXPECT_EQ(log,
              (Log{"insert", "insert", "remove b", "free b", "remove a", "free a", "free owner"}));
}

TEST(ComponentTest, ComponentFreedAloneLeavesItsOwner) {
    // The owner lives on the stack; a is deleted and b removed and deleted by hand, so it ends
    // with no components.
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    delete a;
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0), b);
    // RemoveComponent detaches without freeing: b's owner becomes null and b has to be deleted
    // here.
    owner.RemoveComponent(b);
    EXPECT_EQ(b->Owner(), nullptr);
    EXPECT_EQ(owner.ComponentCount(), 0);
    delete b;
    // An index past the end raises EListError.
    EXPECT_THROW(owner.Components(0), EListError);
}

TEST(ComponentTest, NamesAreIdentifiersUniqueWithinTheOwner) {
    TComponent owner(nullptr);
    TComponent a(nullptr);
    owner.InsertComponent(&a);
    a.SetName("GlobalOptions");
    EXPECT_EQ(owner.FindComponent("globaloptions"), &a);
    a.SetName("GLOBALOPTIONS"); // a change of case only is no clash with itself
    auto* b = new TComponent(&owner);
    struct Case {
        const char* name;
        const char* message;
    };
    // A leading digit or a space is refused as not an identifier, and a name differing from a's
    // only in case counts as a clash.
    static const Case cases[] = {
        {"1abc", "'1abc' is not a valid component name"},
        {"a b", "'a b' is not a valid component name"},
        {"Globaloptions", "A component named Globaloptions already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            b->SetName(c.name);
            ADD_FAILURE() << "accepted";
        } catch (const EComponentError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A leading underscore followed by a digit is accepted, and the empty name is accepted and
    // leaves Name empty.
    b->SetName("_b2");
    b->SetName("");
    EXPECT_EQ(b->Name(), "");
    // a lives on the stack, so it is detached before owner is destroyed.
    owner.RemoveComponent(&a);
}

// Item class holding one string; Assign copies it from another TNamedItem and otherwise defers to
// the base class.
class TNamedItem : public TCollectionItem {
    VCL_CLASS(TNamedItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    std::string Text;
    void Assign(const TPersistent* source) override {
        if (auto* item = dynamic_cast<const TNamedItem*>(source))
            Text = item->Text;
        else
            TCollectionItem::Assign(source);
    }
};

VCL_IMPLEMENT_CLASS(TNamedItem)

class TSpecialItem : public TNamedItem {
    VCL_CLASS(TSpecialItem, TNamedItem)
public:
    using TNamedItem::TNamedItem;
};

VCL_IMPLEMENT_CLASS(TSpecialItem)

TEST(CollectionTest, ItemsOfItemClassOrByClassReference) {
    // Add builds the item class given here; CreateCollectionItem builds the class passed to it and
    // appends it at index 1; Insert(0) then moves both existing items down one place.
    TCollection collection(TNamedItem::StaticClass());
    EXPECT_EQ(collection.Add()->ClassName(), "TNamedItem");
    TCollectionItem* special = CreateCollectionItem(TSpecialItem::StaticClass(), &collection);
    EXPECT_EQ(special->ClassName(), "TSpecialItem");
    EXPECT_EQ(special->Collection(), &collection);
    EXPECT_EQ(special->Index(), 1);
    TCollectionItem* first = collection.Insert(0);
    EXPECT_EQ(first->Index(), 0);
    EXPECT_EQ(collection.Count(), 3);
    // FindItemID looks an item up by the ID it got at creation, which does not change when Insert
    // shifts its index.
    EXPECT_EQ(collection.FindItemID(special->ID()), special);

    // Deleting an item removes it from its collection.
    delete special; // leaves the collection
    EXPECT_EQ(collection.Count(), 2);
    collection.Delete(0);
    EXPECT_EQ(collection.Count(), 1);
    collection.Clear();
    EXPECT_EQ(collection.Count(), 0);
    EXPECT_THROW(collection.Items(0), EListError);

    // A class that is not a TCollectionItem is refused with EInvalidCast, both by
    // CreateCollectionItem and by the TCollection constructor.
    EXPECT_THROW(CreateCollectionItem(TComponent::StaticClass(), &collection), EInvalidCast);
    EXPECT_THROW(TCollection(TComponent::StaticClass()), EInvalidCast);
}

TEST(CollectionTest, AssignCopiesItemsWithTheirClasses) {
    TCollection source(TNamedItem::StaticClass());
    static_cast<TNamedItem*>(source.Add())->Text = "one";
    static_cast<TNamedItem*>(CreateCollectionItem(TSpecialItem::StaticClass(), &source))->Text =
        "two";
    TCollection target(TNamedItem::StaticClass());
    // The target starts with one item; Assign replaces its items rather than appending, so the
    // count becomes 2.
    target.Add();
    target.Assign(&source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(static_cast<TNamedItem*>(target[0])->Text, "one");
    // The second copy is built with its source item's class TSpecialItem, not with the target's
    // item class.
    EXPECT_EQ(target[1]->ClassName(), "TSpecialItem");
    EXPECT_EQ(static_cast<TNamedItem*>(target[1])->Text, "two");
}

} // namespace
