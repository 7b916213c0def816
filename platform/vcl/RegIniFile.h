#pragma once

// TRegIniFile: the registry seen as an ini file. The key opened by the
// constructor (FileName, below RootKey, created if missing) plays the file;
// a section is a sub-key path below it ("" is the key itself, deeper
// sections are joined with backslashes) and an entry is a REG_SZ value.
//
// Reading a missing section or entry gives the default; writing creates the
// section key. Integers and Booleans are stored as decimal text ("1"/"0"
// for Booleans); reading a text that is no decimal integer gives the
// default. A non-empty value of another type than text raises
// ERegistryException "Invalid data type for '<ident>'"; failing to create a
// section raises "Failed to create key <section>". Same threading rules as
// TRegistry.

#include "vcl/Registry.h"

class TRegIniFile : public TRegistry {
    VCL_CLASS(TRegIniFile, TRegistry)
public:
    explicit TRegIniFile(const std::string& fileName = "");
    TRegIniFile(const std::string& fileName, REGSAM access);

    const std::string& FileName() const { return m_fileName; }

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue);
    void WriteString(const std::string& section, const std::string& ident,
                     const std::string& value);
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue);
    void WriteBool(const std::string& section, const std::string& ident, bool value);

    // The names of the section's entries, in the registry's enumeration
    // order; the list is cleared first, and left alone when there is no such
    // section.
    void ReadSection(const std::string& section, TStrings* strings);
    // The sub-keys of the opened key.
    void ReadSections(TStrings* strings);
    // "name=value" for every entry of the section.
    void ReadSectionValues(const std::string& section, TStrings* strings);
    // Deletes the section key with everything in and below it.
    void EraseSection(const std::string& section);
    // Deletes one entry of a section.
    void DeleteKey(const std::string& section, const std::string& ident);

    // The key-level operations of TRegistry stay reachable.
    using TRegistry::DeleteKey;
    using TRegistry::ReadBool;
    using TRegistry::ReadInteger;
    using TRegistry::ReadString;
    using TRegistry::WriteBool;
    using TRegistry::WriteInteger;
    using TRegistry::WriteString;

protected:
    // Runs body with the section's key as the current key, then puts the
    // old current key back and closes the section's key, also on error.
    // Returns false (without running body) when the section cannot be
    // opened.
    template <typename Body> bool WithSection(const std::string& section, Body body);

private:
    std::string m_fileName;
};

template <typename Body> bool TRegIniFile::WithSection(const std::string& section, Body body) {
    HKEY key = GetKey(section);
    if (!key)
        return false;
    HKEY old = CurrentKey();
    SetCurrentKey(key);
    try {
        body();
    } catch (...) {
        SetCurrentKey(old);
        RegCloseKey(key);
        throw;
    }
    SetCurrentKey(old);
    RegCloseKey(key);
    return true;
}
