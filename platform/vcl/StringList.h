#pragma once

// TStrings, the abstract list of 8-bit strings, and TStringList, the list
// that stores them.
//
// A TStringList can keep itself sorted (Sorted); strings then compare
// without regard to case in the user's locale (AnsiCompareText) unless
// CaseSensitive is set, which compares byte by byte. With UseLocale false
// the comparison without regard to case is CompareText (the letters A to Z
// only, otherwise byte by byte), so that the order does not depend on the
// user's locale. Duplicates says what
// adding a string that is already in a sorted list does: dupIgnore keeps the
// existing one and returns its index, dupAccept adds it, dupError raises
// EStringListError "String list does not allow duplicates". An unsorted list
// accepts every string.
//
// Each string may carry an object reference (Objects), which the list never
// owns. Index errors raise EStringListError "List index out of bounds (<i>)".
// Not thread-safe: one thread at a time.

#include "vcl/Persistent.h"

#include <string>
#include <vector>

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
    VCL_CLASS(TStrings, TPersistent)
public:
    TStrings() = default;

    virtual int Count() const = 0;
    std::string Strings(int index) const { return Get(index); }
    std::string operator[](int index) const { return Get(index); }
    virtual void Put(int index, const std::string& s);
    virtual TObject* Objects(int index) const;
    virtual void PutObject(int index, TObject* obj);

    // Returns the index of the new string (or, for an ignored duplicate in a
    // sorted list, of the existing one).
    virtual int Add(const std::string& s);
    virtual int AddObject(const std::string& s, TObject* obj);
    void Append(const std::string& s) { Add(s); }
    virtual void Insert(int index, const std::string& s) = 0;
    void InsertObject(int index, const std::string& s, TObject* obj);
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual int IndexOf(const std::string& s) const;
    void AddStrings(const TStrings* strings);
    // The strings of another TStrings replace this list's strings (through
    // Add, so a sorted list sorts them and applies Duplicates); the sort and
    // duplicate settings themselves are not copied.
    void Assign(const TPersistent* source) override;
    bool Equals(const TStrings* strings) const;

    // "name=value" lines.
    std::string Names(int index) const;
    int IndexOfName(const std::string& name) const;
    std::string Values(const std::string& name) const;

    // Every string followed by CR LF.
    std::string Text() const;
    // Replaces the strings by the lines of text, split at CR LF, a lone CR
    // or a lone LF; a line break at the very end adds no empty line.
    virtual void SetText(const std::string& text);

    // 8-bit text. Load raises EFOpenError "Cannot open file "<name>".
    // <reason>" (also for a folder: "Is a directory") and EReadError when
    // the reading fails, leaving the list as it was. Save writes lines
    // ended by CR LF and raises EFCreateError "Cannot create file "<name>".
    // <reason>" (or EWriteError when the writing itself fails).
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    // Change notifications wait until the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();

protected:
    virtual std::string Get(int index) const = 0;
    virtual void SetUpdateState(bool updating) {}
    int UpdateCount() const { return m_updateCount; }
    // <0, 0, >0; without regard to case in the base.
    virtual int CompareStrings(const std::string& a, const std::string& b) const;
    [[noreturn]] static void IndexError(int index);

private:
    int m_updateCount = 0;
};

class TStringList : public TStrings {
    VCL_CLASS(TStringList, TStrings)
public:
    TStringList() = default;
    ~TStringList() override;

    int Count() const override { return static_cast<int>(m_items.size()); }
    void Put(int index, const std::string& s) override;
    TObject* Objects(int index) const override;
    void PutObject(int index, TObject* obj) override;

    int Add(const std::string& s) override;
    int AddObject(const std::string& s, TObject* obj) override;
    // Raises EStringListError "Operation not allowed on sorted list" when
    // Sorted.
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    int IndexOf(const std::string& s) const override;

    // Binary search of a sorted list: true and the string's index when found
    // (the first of equal strings), else false and the index where it
    // belongs. On an unsorted list the answer is undefined, as the search
    // assumes order.
    bool Find(const std::string& s, int& index) const;
    virtual void Sort();
    // Sorts with compare(list, i, j) < 0 meaning string i before string j.
    void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

    bool Sorted() const { return m_sorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates value) { m_duplicates = value; }
    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool value);
    bool UseLocale() const { return m_useLocale; }
    void SetUseLocale(bool value);

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    std::string Get(int index) const override;
    void SetUpdateState(bool updating) override;
    int CompareStrings(const std::string& a, const std::string& b) const override;
    virtual void Changed();
    virtual void Changing();
    void InsertItem(int index, const std::string& s, TObject* obj);

private:
    struct Item {
        std::string string;
        TObject* object = nullptr;
    };
    void CheckIndex(int index) const;

    std::vector<Item> m_items;
    bool m_sorted = false;
    TDuplicates m_duplicates = dupIgnore;
    bool m_caseSensitive = false;
    bool m_useLocale = true;
};
