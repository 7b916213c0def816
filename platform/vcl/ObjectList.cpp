/*
 * Keeps an ordered vector of untyped pointers, checks indices and raises EListError, and reports
 * each non-null item that is added, deleted or extracted through the virtual Notify. TObjectList
 * overrides Notify to delete owned objects on lnDeleted but not on lnExtracted. Removal is
 * therefore either Delete, Remove or Clear, which may free the item, or Extract, which hands it
 * back alive.
 */
#include "vcl/ObjectList.h"

#include <utility>

VCL_IMPLEMENT_CLASS(TList)
VCL_IMPLEMENT_CLASS(TObjectList)

// ------------------------------------------------------------------- TList

TList::~TList() {
    // Virtual calls in a base destructor reach only TList::Notify, so derived lists must clear in
    // their own destructor.
    Clear();
}

void TList::IndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        IndexError(index);
}

void* TList::Items(int index) const {
    CheckIndex(index);
    return m_items[static_cast<std::size_t>(index)];
}

void TList::Put(int index, void* item) {
    CheckIndex(index);
    void* old = m_items[static_cast<std::size_t>(index)];
    // Storing the same pointer again is a no-op, so an owning list does not delete an object it
    // keeps.
    if (old == item)
        return;
    m_items[static_cast<std::size_t>(index)] = item;
    if (old)
        Notify(old, lnDeleted);
    if (item)
        Notify(item, lnAdded);
}

int TList::Add(void* item) {
    int index = Count();
    Insert(index, item);
    return index;
}

void TList::Insert(int index, void* item) {
    // Index equal to Count is allowed and appends.
    if (index < 0 || index > Count())
        IndexError(index);
    m_items.insert(m_items.begin() + index, item);
    if (item)
        Notify(item, lnAdded);
}

void TList::Delete(int index) {
    CheckIndex(index);
    void* item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    if (item)
        Notify(item, lnDeleted);
}

int TList::Remove(void* item) {
    int index = IndexOf(item);
    if (index >= 0)
        Delete(index);
    return index;
}

void* TList::Extract(void* item) {
    int index = IndexOf(item);
    if (index < 0)
        return nullptr;
    // Removes without lnDeleted, so an owning list does not free the item. Returns nullptr when
    // the item is absent.
    m_items.erase(m_items.begin() + index);
    if (item)
        Notify(item, lnExtracted);
    return item;
}

int TList::IndexOf(void* item) const {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i] == item)
            return static_cast<int>(i);
    }
    return -1;
}

void TList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    // Exchange and Move only reorder, so no notifications are sent.
    std::swap(m_items[static_cast<std::size_t>(index1)], m_items[static_cast<std::size_t>(index2)]);
}

void TList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex)
        return;
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    void* item = m_items[static_cast<std::size_t>(curIndex)];
    // The item ends up at newIndex: [a, b, c] with Move(0, 2) gives [b, c, a].
    m_items.erase(m_items.begin() + curIndex);
    m_items.insert(m_items.begin() + newIndex, item);
}

void TList::Clear() {
    // One at a time, so that a notification sees the list without the item
    // it is told about.
    while (!m_items.empty())
        Delete(Count() - 1);
    // Also releases the vector's capacity.
    m_items.shrink_to_fit();
}

// ------------------------------------------------------------- TObjectList

TObjectList::~TObjectList() {
    // Clears here so the override of Notify still applies and owned objects are deleted.
    Clear();
}

void TObjectList::Notify(void* item, TListNotification action) {
    if (m_ownsObjects && action == lnDeleted)
        delete static_cast<TObject*>(item);
    // Freeing happens before the base notification, whatever the base does with the item.
    TList::Notify(item, action);
}
