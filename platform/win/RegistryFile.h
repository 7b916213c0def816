#pragma once

// The in-memory tree of one registry root and its text form, the Windows
// "Windows Registry Editor Version 5.00" export format (UTF-8 here). Used by
// the registry functions of Registry.h, which add the file handling, locking
// and handles; kept apart so that the format can be read and written without
// touching any file.
//
// Names compare without regard to case (ASCII and Latin-1 letters) and keep
// the case they were created with; keys and values keep their creation order.
// Not thread-safe: the owner serialises access.

#include "Registry.h"
#include "WinTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace winreg {

// Case-insensitive comparison of registry names.
bool SameName(std::string_view a, std::string_view b);

struct RegValue {
    std::string name; // "" is the key's default value
    DWORD type = 0;
    std::vector<BYTE> data;
};

class RegKey {
public:
    RegKey() = default;
    explicit RegKey(std::string name) : m_name(std::move(name)) {}

    const std::string& name() const { return m_name; }

    RegKey* findChild(std::string_view name) const;
    // Returns the existing child of that name or appends a new one.
    RegKey* child(std::string_view name, bool* created = nullptr);
    // Removes the child and everything below it; false if there is none.
    bool removeChild(std::string_view name);
    const std::vector<std::unique_ptr<RegKey>>& children() const { return m_children; }

    const RegValue* findValue(std::string_view name) const;
    // Replaces the data of an existing value in place (keeping its position
    // and the case of its name) or appends a new value.
    void setValue(std::string_view name, DWORD type, std::vector<BYTE> data);
    bool removeValue(std::string_view name);
    const std::vector<RegValue>& values() const { return m_values; }
    void clearValues() { m_values.clear(); }
    void clearChildren() { m_children.clear(); }

    // The key at a backslash-separated path below this one (empty parts are
    // skipped); null if any part is missing.
    RegKey* find(std::string_view path);

private:
    std::string m_name;
    std::vector<std::unique_ptr<RegKey>> m_children;
    std::vector<RegValue> m_values;
};

// Splits a backslash-separated key path into its non-empty parts.
std::vector<std::string> SplitKeyPath(std::string_view path);

// Parses the text of a registry file whose keys all lie below rootName (for
// example "HKEY_CURRENT_USER") into root. On failure returns false, leaves
// root in an unspecified state and sets *line (1-based) and *what.
bool ParseRegText(std::string_view text, const std::string& rootName, RegKey& root, int* line,
                  std::string* what);

// The text of a registry file for the tree below root: the header line, then
// every key that has values or no sub-keys, depth first in creation order.
std::string FormatRegText(const RegKey& root, const std::string& rootName);

} // namespace winreg
