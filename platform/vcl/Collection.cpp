/*
 * Implements an owning list whose items register themselves. An item's constructor and destructor
 * go through SetCollection, which calls the collection's InsertItem and RemoveItem. So every
 * addition and removal, including a plain delete of an item, updates the vector, assigns IDs and
 * calls Notify and Changed. BeginUpdate and EndUpdate hold back Update until the outermost
 * EndUpdate, which reports one change of the whole collection.
 */
#include "vcl/Collection.h"

#include <algorithm>

VCL_IMPLEMENT_CLASS(TCollectionItem)
VCL_IMPLEMENT_CLASS(TCollection)

TCollectionItem* CreateCollectionItem(TClass itemClass, TCollection* collection) {
    // NewItem is the class's factory that takes the collection; a class without one cannot be
    // created by class reference.
    if (!itemClass || !itemClass->InheritsFrom(TCollectionItem::StaticClass()) ||
        !itemClass->NewItem)
        throw EInvalidCast("Invalid class typecast");
    return static_cast<TCollectionItem*>(itemClass->NewItem(collection));
}

// --------------------------------------------------------- TCollectionItem

TCollectionItem::TCollectionItem(TCollection* collection) {
    SetCollection(collection);
}

TCollectionItem::~TCollectionItem() {
    SetCollection(nullptr);
}

// RemoveItem clears m_collection before InsertItem sets the new one. A move therefore gives
// cnExtracting on the old collection and cnAdded on the new one.
void TCollectionItem::SetCollection(TCollection* collection) {
    if (collection == m_collection)
        return;
    if (m_collection)
        m_collection->RemoveItem(this);
    if (collection)
        collection->InsertItem(this);
}

int TCollectionItem::Index() const {
    if (!m_collection)
        return -1;
    const auto& items = m_collection->m_items;
    auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// ------------------------------------------------------------- TCollection

TCollection::TCollection(TClass itemClass) : m_itemClass(itemClass) {
    if (!itemClass || !itemClass->InheritsFrom(TCollectionItem::StaticClass()))
        throw EInvalidCast("Invalid class typecast");
}

TCollection::~TCollection() {
    // The nonzero count makes every Changed from the items' removals do nothing. Each item's
    // destructor takes it out of m_items, which is what ends the loop.
    m_updateCount = 1; // no Update calls from a collection going away
    while (!m_items.empty())
        delete m_items.back();
}

TCollectionItem* TCollection::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_items[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::Add() {
    return CreateCollectionItem(m_itemClass, this);
}

TCollectionItem* TCollection::Insert(int index) {
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    // Add appends the item and reports it while it is still last; the item is moved afterwards.
    // With three items, Insert(1) creates the item at position 3, pops it and inserts it at 1, so
    // the old items 1 and 2 become 2 and 3. The bracket folds Add's Changed into one Update.
    BeginUpdate();
    TCollectionItem* item = nullptr;
    try {
        item = Add();
        m_items.pop_back();
        m_items.insert(m_items.begin() + index, item);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    return item;
}

void TCollection::Delete(int index) {
    TCollectionItem* item = Items(index);
    // The delete then calls RemoveItem through the item's destructor, so a deleted item is
    // reported first as cnDeleting, then as cnExtracting.
    Notify(item, cnDeleting);
    delete item;
}

void TCollection::Clear() {
    if (m_items.empty())
        return;
    BeginUpdate();
    while (!m_items.empty()) {
        TCollectionItem* item = m_items.back();
        Notify(item, cnDeleting);
        delete item;
    }
    EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
    for (TCollectionItem* item : m_items) {
        if (item->m_id == id)
            return item;
    }
    return nullptr;
}

void TCollection::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TCollection*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Assigning to itself would clear the source before copying it.
    if (other == this)
        return;
    BeginUpdate();
    // Clear's own bracket nests inside this one, so the whole replacement ends in a single Update.
    try {
        Clear();
        for (TCollectionItem* sourceItem : other->m_items)
            CreateCollectionItem(sourceItem->ClassType(), this)->Assign(sourceItem);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::EndUpdate() {
    if (--m_updateCount == 0)
        Changed();
}

void TCollection::Changed() {
    if (m_updateCount == 0)
        Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
    m_items.push_back(item);
    item->m_collection = this;
    // IDs only grow and are never reused. An ID of a deleted item is therefore not found again on
    // a newer item.
    item->m_id = m_nextId++;
    Notify(item, cnAdded);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
    Notify(item, cnExtracting);
    m_items.erase(std::find(m_items.begin(), m_items.end(), item));
    item->m_collection = nullptr;
    Changed();
}
