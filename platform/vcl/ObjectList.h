#pragma once

// TList, a list of untyped references with a change notification, and
// TObjectList, a list of objects that can own them.
//
// Notify(item, action) is called after an item has been added (lnAdded),
// deleted (lnDeleted, also for each item that Clear removes and for the item
// that Put replaces) or extracted (lnExtracted); never for a null item.
// TObjectList frees an item on lnDeleted when OwnsObjects is on; Extract
// hands the item back without freeing it. Index errors raise EListError
// "List index out of bounds (<i>)".
//
// A descendant that overrides Notify and needs it for the items still in the
// list when it is destroyed calls Clear in its own destructor: by the time
// the base destructor runs, the override is gone. TObjectList does so for
// the objects it owns.
//
// Not thread-safe: a list shared between threads is guarded by its owner.

#include "vcl/TypInfo.h"

#include <vector>

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

class TList : public TObject {
    VCL_CLASS(TList, TObject)
public:
    TList() = default;
    ~TList() override;

    int Count() const { return static_cast<int>(m_items.size()); }
    void* Items(int index) const;
    void* operator[](int index) const { return Items(index); }
    void Put(int index, void* item);
    void* First() const { return Items(0); }
    void* Last() const { return Items(Count() - 1); }

    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    // Deletes the first occurrence; returns its former index or -1.
    int Remove(void* item);
    // Takes the first occurrence out without deleting it; returns it, or
    // nullptr when the list does not hold it.
    void* Extract(void* item);
    int IndexOf(void* item) const;
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    // Deletes every item, the last first.
    virtual void Clear();

protected:
    virtual void Notify(void* item, TListNotification action) {}
    [[noreturn]] static void IndexError(int index);

private:
    void CheckIndex(int index) const;

    std::vector<void*> m_items;
};

class TObjectList : public TList {
    VCL_CLASS(TObjectList, TList)
public:
    TObjectList() = default;
    explicit TObjectList(bool ownsObjects) : m_ownsObjects(ownsObjects) {}
    ~TObjectList() override;

    TObject* Items(int index) const { return static_cast<TObject*>(TList::Items(index)); }
    TObject* operator[](int index) const { return Items(index); }
    void Put(int index, TObject* item) { TList::Put(index, item); }
    TObject* First() const { return static_cast<TObject*>(TList::First()); }
    TObject* Last() const { return static_cast<TObject*>(TList::Last()); }

    int Add(TObject* item) { return TList::Add(item); }
    void Insert(int index, TObject* item) { TList::Insert(index, item); }
    int Remove(TObject* item) { return TList::Remove(item); }
    TObject* Extract(TObject* item) { return static_cast<TObject*>(TList::Extract(item)); }
    int IndexOf(TObject* item) const { return TList::IndexOf(item); }

    bool OwnsObjects() const { return m_ownsObjects; }
    void SetOwnsObjects(bool value) { m_ownsObjects = value; }

protected:
    void Notify(void* item, TListNotification action) override;

private:
    bool m_ownsObjects = true;
};
