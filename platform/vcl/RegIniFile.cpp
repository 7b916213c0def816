/*
 * Maps ini-style calls onto registry keys. The constructor opens the file key as the current key.
 * Each section call temporarily makes the section's sub-key current through WithSection, so the
 * plain TRegistry reads and writes land in that sub-key. Integers and Booleans travel as decimal
 * text through ReadString and WriteString.
 */
#include "vcl/RegIniFile.h"

VCL_IMPLEMENT_CLASS(TRegIniFile)

TRegIniFile::TRegIniFile(const std::string& fileName) : m_fileName(fileName) {
    // Creation is allowed. When no key is current yet, the name is taken relative to the root key.
    OpenKey(fileName, true);
}

TRegIniFile::TRegIniFile(const std::string& fileName, REGSAM access)
    : TRegistry(access), m_fileName(fileName) {
    OpenKey(fileName, true);
}

std::string TRegIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& defaultValue) {
    std::string result = defaultValue;
    // A missing section skips the body and a missing entry skips the read; both leave the default.
    WithSection(section, [&] {
        if (ValueExists(ident))
            result = TRegistry::ReadString(ident);
    });
    return result;
}

void TRegIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
    // Looking costs no lock and no write; creating does.
    if (!KeyExists(section))
        CreateKey(section);
    WithSection(section, [&] { TRegistry::WriteString(ident, value); });
}

int TRegIniFile::ReadInteger(const std::string& section, const std::string& ident,
                             int defaultValue) {
    int result = defaultValue;
    WithSection(section, [&] {
        if (ValueExists(ident)) {
            int value = 0;
            // "42" gives 42; "abc" or "" leaves the default.
            if (TryStrToInt(TRegistry::ReadString(ident), value))
                result = value;
        }
    });
    return result;
}

void TRegIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
    WriteString(section, ident, IntToStr(value));
}

bool TRegIniFile::ReadBool(const std::string& section, const std::string& ident,
                           bool defaultValue) {
    // Any nonzero stored number, such as "2", is true; unparsable text yields the default's 1 or
    // 0.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TRegIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TRegIniFile::ReadSection(const std::string& section, TStrings* strings) {
    WithSection(section, [&] { GetValueNames(strings); });
}

void TRegIniFile::ReadSections(TStrings* strings) {
    GetKeyNames(strings);
}

void TRegIniFile::ReadSectionValues(const std::string& section, TStrings* strings) {
    TStringList names;
    // The names are taken first; each value is then read again through ReadString, which reopens
    // the section per entry.
    ReadSection(section, &names);
    strings->BeginUpdate();
    try {
        strings->Clear();
        for (int i = 0; i < names.Count(); ++i)
            strings->Add(names[i] + "=" + ReadString(section, names[i], ""));
    } catch (...) {
        // EndUpdate is called on both paths so the list's update count stays balanced.
        strings->EndUpdate();
        throw;
    }
    strings->EndUpdate();
}

void TRegIniFile::EraseSection(const std::string& section) {
    // The qualified call selects the key-level DeleteKey, which removes the whole subtree rather
    // than one entry.
    TRegistry::DeleteKey(section);
}

void TRegIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    WithSection(section, [&] { DeleteValue(ident); });
}
