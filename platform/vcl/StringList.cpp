/*
 * TStrings builds every list operation (Add, Put, IndexOf, name=value lookups, text and file
 * input/output) on a few virtual primitives: Count, Get, Insert, Delete, Clear, Objects and
 * PutObject. TStringList supplies those primitives over a vector of string/object pairs. Bulk
 * operations bracket their work in BeginUpdate/EndUpdate, and the shared update counter lets
 * TStringList's Changing/Changed fire OnChanging and OnChange once, when the outermost bracket
 * opens and closes. A sorted list stays ordered because every addition goes to the position Find
 * returns, and changing the comparison settings sorts it again.
 */
#include "vcl/StringList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

VCL_IMPLEMENT_CLASS(TStrings)
VCL_IMPLEMENT_CLASS(TStringList)

// ---------------------------------------------------------------- TStrings

void TStrings::IndexError(int index) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The base order ignores case in the user's locale; TStringList overrides it with its own case and
// locale settings.
int TStrings::CompareStrings(const std::string& a, const std::string& b) const {
    return AnsiCompareText(a, b);
}

// The object is fetched before Delete, because afterwards the index names the following item. The
// update bracket turns the delete and the insert into one notification, and the catch closes the
// bracket so the counter never stays raised after an exception.
void TStrings::Put(int index, const std::string& s) {
    TObject* obj = Objects(index);
    BeginUpdate();
    try {
        Delete(index);
        InsertObject(index, s, obj);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// The base stores no objects: Objects answers null and PutObject drops the reference.
TObject* TStrings::Objects(int index) const {
    return nullptr;
}

void TStrings::PutObject(int index, TObject* obj) {}

int TStrings::Add(const std::string& s) {
    int index = Count();
    Insert(index, s);
    return index;
}

int TStrings::AddObject(const std::string& s, TObject* obj) {
    int index = Add(s);
    PutObject(index, obj);
    return index;
}

void TStrings::InsertObject(int index, const std::string& s, TObject* obj) {
    Insert(index, s);
    PutObject(index, obj);
}

// A linear scan through the virtual CompareStrings, so a TStringList's case settings apply; it
// returns the first match.
int TStrings::IndexOf(const std::string& s) const {
    for (int i = 0, n = Count(); i < n; ++i) {
        if (CompareStrings(Get(i), s) == 0)
            return i;
    }
    return -1;
}

// The count is read once, so the loop copies exactly the strings present at the start. Going
// through AddObject lets a sorted target place each string and apply its Duplicates rule.
void TStrings::AddStrings(const TStrings* strings) {
    BeginUpdate();
    try {
        for (int i = 0, n = strings->Count(); i < n; ++i)
            AddObject(strings->Get(i), strings->Objects(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Assign(const TPersistent* source) {
    const auto* strings = dynamic_cast<const TStrings*>(source);
    if (!strings) {
        TPersistent::Assign(source);
        return;
    }
    // Assigning a list to itself must stop here; otherwise Clear would empty the source before
    // anything is copied.
    if (strings == this)
        return;
    BeginUpdate();
    try {
        Clear();
        AddStrings(strings);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Unlike IndexOf, this compares strings byte for byte and ignores the objects.
bool TStrings::Equals(const TStrings* strings) const {
    int n = Count();
    if (n != strings->Count())
        return false;
    for (int i = 0; i < n; ++i) {
        if (Get(i) != strings->Get(i))
            return false;
    }
    return true;
}

// The name is the text before the first '=', so "a=b=c" gives "a". A line without '=' gives "".
std::string TStrings::Names(int index) const {
    std::string line = Get(index);
    std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

int TStrings::IndexOfName(const std::string& name) const {
    for (int i = 0, n = Count(); i < n; ++i) {
        std::string line = Get(i);
        std::size_t eq = line.find('=');
        if (eq != std::string::npos && CompareStrings(line.substr(0, eq), name) == 0)
            return i;
    }
    return -1;
}

// The value is everything after the first '=', so "a=b=c" gives "b=c". A missing name and an empty
// value both return "".
std::string TStrings::Values(const std::string& name) const {
    int index = IndexOfName(name);
    if (index < 0)
        return std::string();
    std::string line = Get(index);
    return line.substr(line.find('=') + 1);
}

// Two lines "a" and "b" give "a\r\nb\r\n"; an empty list gives "".
std::string TStrings::Text() const {
    std::string text;
    for (int i = 0, n = Count(); i < n; ++i) {
        text += Get(i);
        text += "\r\n";
    }
    return text;
}

void TStrings::SetText(const std::string& text) {
    BeginUpdate();
    try {
        Clear();
        std::size_t pos = 0;
        const std::size_t size = text.size();
        while (pos < size) {
            std::size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string::npos) {
                Add(text.substr(pos));
                break;
            }
            Add(text.substr(pos, end - pos));
            pos = end + 1;
            // Only CR followed by LF counts as one break. "a\r\n\nb" yields "a", "", "b", while
            // "\n\r" yields two empty lines. A break at the end leaves pos equal to size, so no
            // empty line follows.
            if (text[end] == '\r' && pos < size && text[pos] == '\n')
                ++pos;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// The whole file is read into memory before SetText, so any open or read failure leaves the list
// untouched. The Closer closes the descriptor on every exit, thrown or not.
void TStrings::LoadFromFile(const std::string& fileName) {
    auto openError = [&](int error) {
        return EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(error));
    };
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw openError(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A folder opens like a file but reads as nothing; it is no file of
    // lines, and an empty list in its place would wipe what the caller had.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw openError(errno);
    if (S_ISDIR(st.st_mode))
        throw openError(EISDIR);
    std::string content;
    char buffer[65536];
    // Reads until read returns 0 at end of file; a read interrupted by a signal is retried.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError("Cannot read file \"" + fileName + "\". " + std::strerror(errno));
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    SetText(content);
}

void TStrings::SaveToFile(const std::string& fileName) const {
    // Binary mode writes the CR LF pairs from Text unchanged.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) {
        int error = errno;
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(error));
    }
    const std::string text = Text();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // The check after close also catches failures that only show when the buffered data is
    // flushed.
    if (!out)
        throw EWriteError("Cannot write file \"" + fileName + "\"");
}

// Only the outermost BeginUpdate calls SetUpdateState, and it does so while the counter is still
// 0, so TStringList's Changing still fires.
void TStrings::BeginUpdate() {
    if (m_updateCount == 0)
        SetUpdateState(true);
    ++m_updateCount;
}

void TStrings::EndUpdate() {
    // The counter is decremented first, so Changed sees 0 and fires once the last bracket closes.
    if (--m_updateCount == 0)
        SetUpdateState(false);
}

// ------------------------------------------------------------- TStringList

TStringList::~TStringList() {
    // No notifications from a list that is going away.
    OnChange = nullptr;
    OnChanging = nullptr;
}

// Valid indices run from 0 to Count-1.
void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        IndexError(index);
}

std::string TStringList::Get(int index) const {
    CheckIndex(index);
    return m_items[static_cast<std::size_t>(index)].string;
}

void TStringList::Put(int index, const std::string& s) {
    // Replacing a string in place could break the order, so a sorted list refuses it; the object
    // stays with the slot.
    if (m_sorted)
        throw EStringListError("Operation not allowed on sorted list");
    CheckIndex(index);
    Changing();
    m_items[static_cast<std::size_t>(index)].string = s;
    Changed();
}

TObject* TStringList::Objects(int index) const {
    CheckIndex(index);
    return m_items[static_cast<std::size_t>(index)].object;
}

void TStringList::PutObject(int index, TObject* obj) {
    CheckIndex(index);
    Changing();
    m_items[static_cast<std::size_t>(index)].object = obj;
    Changed();
}

int TStringList::Add(const std::string& s) {
    return AddObject(s, nullptr);
}

int TStringList::AddObject(const std::string& s, TObject* obj) {
    int index;
    if (!m_sorted) {
        index = Count();
    } else if (Find(s, index)) {
        switch (m_duplicates) {
        case dupIgnore:
            return index;
        case dupError:
            throw EStringListError("String list does not allow duplicates");
        case dupAccept:
            break;
        }
    }
    InsertItem(index, s, obj);
    return index;
}

void TStringList::Insert(int index, const std::string& s) {
    if (m_sorted)
        throw EStringListError("Operation not allowed on sorted list");
    // Index may equal Count, which appends.
    if (index < 0 || index > Count())
        IndexError(index);
    InsertItem(index, s, nullptr);
}

// Performs no index check; the callers validate the index first.
void TStringList::InsertItem(int index, const std::string& s, TObject* obj) {
    Changing();
    m_items.insert(m_items.begin() + index, Item{s, obj});
    Changed();
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    Changing();
    m_items.erase(m_items.begin() + index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list sends no notification.
    if (m_items.empty())
        return;
    Changing();
    m_items.clear();
    Changed();
}

int TStringList::IndexOf(const std::string& s) const {
    if (!m_sorted)
        return TStrings::IndexOf(s);
    int index;
    return Find(s, index) ? index : -1;
}

// For example, searching "d" in "a","c","e": mid 1 ("c" < "d") sets low to 2, mid 2 ("e") sets
// high to 2. The index is 2 and the result is false.
bool TStringList::Find(const std::string& s, int& index) const {
    // Lower bound: the first string not less than s.
    int low = 0;
    int high = Count();
    while (low < high) {
        int mid = low + (high - low) / 2;
        if (CompareStrings(m_items[static_cast<std::size_t>(mid)].string, s) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    index = low;
    return low < Count() && CompareStrings(m_items[static_cast<std::size_t>(low)].string, s) == 0;
}

// Case-sensitive compares raw bytes. Otherwise it uses the locale order (AnsiCompareText) or the
// fixed ASCII order (CompareText).
int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
    if (m_caseSensitive)
        return a.compare(b);
    return m_useLocale ? AnsiCompareText(a, b) : CompareText(a, b);
}

void TStringList::Sort() {
    CustomSort([](const TStringList& list, int i, int j) {
        return list.CompareStrings(list.m_items[static_cast<std::size_t>(i)].string,
                                   list.m_items[static_cast<std::size_t>(j)].string);
    });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
    // A list of fewer than two items is already in order and sends no notification.
    if (m_items.size() < 2)
        return;
    Changing();
    // Sort a permutation so the comparison sees the list as it is, then
    // apply it; equal strings keep their order.
    std::vector<int> order(m_items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(m_items.size());
    for (int i : order)
        sorted.push_back(std::move(m_items[static_cast<std::size_t>(i)]));
    m_items = std::move(sorted);
    Changed();
}

void TStringList::SetSorted(bool value) {
    if (m_sorted == value)
        return;
    // The list is sorted before the flag is set. Turning Sorted off keeps the present order.
    if (value)
        Sort();
    m_sorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (m_caseSensitive == value)
        return;
    // Find relies on the order of the current comparison, so a sorted list is re-sorted whenever
    // the comparison changes.
    m_caseSensitive = value;
    if (m_sorted)
        Sort();
}

// This applies the same re-sort rule as case sensitivity.
void TStringList::SetUseLocale(bool value) {
    if (m_useLocale == value)
        return;
    m_useLocale = value;
    if (m_sorted)
        Sort();
}

// Maps the update bracket onto Changing/Changed, which fire only while UpdateCount is 0.
void TStringList::SetUpdateState(bool updating) {
    if (updating)
        Changing();
    else
        Changed();
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging)
        OnChanging(this);
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange)
        OnChange(this);
}
