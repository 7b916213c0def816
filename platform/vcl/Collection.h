#pragma once

// TCollection, an owned list of items of one item class (or its
// descendants), and TCollectionItem, the base of those items.
//
// The collection owns its items: Clear, Delete and the destructor free them,
// and an item freed on its own leaves its collection. An item joins the
// collection given to its constructor; descendants of TCollectionItem keep
// the constructor TItem(TCollection*) so that items can be created by class
// reference (CreateCollectionItem, and Add for the collection's own item
// class). Not thread-safe.

#include "vcl/Persistent.h"

#include <vector>

class TCollection;

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem : public TPersistent {
    VCL_CLASS(TCollectionItem, TPersistent)
public:
    explicit TCollectionItem(TCollection* collection);
    ~TCollectionItem() override;

    TCollection* Collection() const { return m_collection; }
    // Moves the item to another collection (or to none).
    void SetCollection(TCollection* collection);
    // Position in the collection, -1 without one.
    int Index() const;
    // Unique within the collection, in creation order.
    int ID() const { return m_id; }
    virtual std::string DisplayName() const { return ClassName(); }

private:
    friend class TCollection;
    TCollection* m_collection = nullptr;
    int m_id = 0;
};

class TCollection : public TPersistent {
    VCL_CLASS(TCollection, TPersistent)
public:
    // itemClass must be TCollectionItem or a descendant.
    explicit TCollection(TClass itemClass);
    ~TCollection() override;

    TClass ItemClass() const { return m_itemClass; }
    int Count() const { return static_cast<int>(m_items.size()); }
    // Raises EListError "List index out of bounds (<i>)".
    TCollectionItem* Items(int index) const;
    TCollectionItem* operator[](int index) const { return Items(index); }

    // A new item of ItemClass at the end.
    TCollectionItem* Add();
    TCollectionItem* Insert(int index);
    void Delete(int index);
    void Clear();
    TCollectionItem* FindItemID(int id) const;
    // Replaces the items by new items of the source's item classes, each
    // assigned from the source's item.
    void Assign(const TPersistent* source) override;

    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();

protected:
    virtual void Notify(TCollectionItem* item, TCollectionNotification action) {}
    // Called after a change of the items; item is nullptr when the change
    // concerns the whole collection. Postponed until the outermost
    // EndUpdate.
    virtual void Update(TCollectionItem* item) {}
    void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);

    TClass m_itemClass;
    std::vector<TCollectionItem*> m_items;
    int m_nextId = 0;
    int m_updateCount = 0;
};

// Creates an item of class itemClass in collection (which then owns it).
// Raises EInvalidCast "Invalid class typecast" when the class is no
// collection item class that can be created this way.
TCollectionItem* CreateCollectionItem(TClass itemClass, TCollection* collection);
