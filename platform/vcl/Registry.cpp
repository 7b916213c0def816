/*
 * Wraps the Win32 registry API around one current key and a root key. Paths starting with a
 * backslash are taken from the root; others are taken from the current key when one is open.
 * OpenKey replaces the current key and remembers its normalized path, and the object closes that
 * handle on change and on destruction. Check records the error text of failed calls; data reads
 * and writes and CreateKey raise ERegistryException, while other key operations return false.
 * Integers are stored as four little-endian bytes and floats as eight raw bytes.
 */
#include "vcl/Registry.h"

#include <bit>
#include <cstring>
#include <vector>

VCL_IMPLEMENT_CLASS(TRegistry)

namespace {

// The first %s is replaced by name: "Failed to create key %s" with "Software\\X" gives "Failed to
// create key Software\\X". The format must contain %s.
[[noreturn]] void raiseFor(const char* format, const std::string& name) {
    std::string text(format);
    text.replace(text.find("%s"), 2, name);
    throw ERegistryException(text);
}

// An empty side is dropped: ("", "b") gives "b", and ("a", "b") gives "a\\b".
std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + "\\" + b;
}

// The path without empty parts ("a\\\\b\\" is "a\\b").
std::string normalizePath(const std::string& path) {
    std::string out;
    std::size_t start = 0;
    // The loop runs while start <= size so the part after the last backslash is read; empty parts
    // from doubled or trailing backslashes are skipped.
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            out = joinPath(out, path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

// Only four types have a mapping; every other value maps to REG_NONE here and to rdUnknown below.
DWORD RegDataToDataType(TRegDataType value) {
    switch (value) {
    case rdString:
        return REG_SZ;
    case rdExpandString:
        return REG_EXPAND_SZ;
    case rdInteger:
        return REG_DWORD;
    case rdBinary:
        return REG_BINARY;
    default:
        return REG_NONE;
    }
}

TRegDataType DataTypeToRegData(DWORD value) {
    switch (value) {
    case REG_SZ:
        return rdString;
    case REG_EXPAND_SZ:
        return rdExpandString;
    case REG_DWORD:
        return rdInteger;
    case REG_BINARY:
        return rdBinary;
    default:
        return rdUnknown;
    }
}

TRegistry::TRegistry() = default;

TRegistry::TRegistry(REGSAM access) : m_access(access) {}

// Only the current key is closed; the root key is never passed to RegCloseKey.
TRegistry::~TRegistry() {
    CloseKey();
}

// The error text is replaced only on failure, so m_lastError keeps the most recent failure.
LONG TRegistry::Check(LONG result) {
    if (result != ERROR_SUCCESS)
        m_lastError = RegLastErrorText();
    return result;
}

void TRegistry::SetRootKey(HKEY value) {
    // The current key and its path belong to the old root, so the current key is closed when the
    // root changes.
    if (value != m_rootKey) {
        CloseKey();
        m_rootKey = value;
    }
}

void TRegistry::ChangeKey(HKEY value, const std::string& path) {
    // The previous handle is closed before the object takes ownership of the new one.
    CloseKey();
    m_currentKey = value;
    m_currentPath = path;
}

HKEY TRegistry::BaseKeyFor(const std::string& key, std::string& relativePath) const {
    // "\\Software\\X" gives the root and "Software\\X". "Sub" gives the current key if one is
    // open, else the root, and "Sub". An empty key gives the current key, or the root, with an
    // empty path.
    const bool relative = key.empty() || key.front() != '\\';
    relativePath = relative ? key : key.substr(1);
    return relative && m_currentKey ? m_currentKey : m_rootKey;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string path;
    HKEY base = BaseKeyFor(key, path);
    HKEY opened = nullptr;
    LONG r;
    // RegCreateKeyExA is used only when creation is allowed and there is a sub-path; an empty path
    // reopens the base itself.
    if (!canCreate || path.empty())
        r = RegOpenKeyExA(base, path.c_str(), 0, m_access, &opened);
    else
        r = RegCreateKeyExA(base, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, m_access,
                            nullptr, &opened, nullptr);
    if (Check(r) != ERROR_SUCCESS)
        return false;
    // With current path "Software\\App", OpenKey("Sub") records "Software\\App\\Sub" and
    // OpenKey("\\Other") records "Other". The new key is opened from the base before ChangeKey
    // closes the old current key.
    const std::string full = base == m_currentKey && base ? joinPath(m_currentPath, path) : path;
    ChangeKey(opened, normalizePath(full));
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    const REGSAM old = m_access;
    // On success the access stays KEY_READ, so later OpenKey calls are read-only too; it is
    // restored only on failure.
    m_access = KEY_READ;
    if (OpenKey(key, false))
        return true;
    m_access = old;
    return false;
}

void TRegistry::CloseKey() {
    if (m_currentKey) {
        RegCloseKey(m_currentKey);
        m_currentKey = nullptr;
        m_currentPath.clear();
    }
}

bool TRegistry::CreateKey(const std::string& key) {
    std::string path;
    HKEY base = BaseKeyFor(key, path);
    HKEY created = nullptr;
    // KEY_ALL_ACCESS is used whatever m_access is. The new handle is closed at once and the
    // current key is unchanged; failure raises instead of returning false.
    if (Check(RegCreateKeyExA(base, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &created, nullptr)) != ERROR_SUCCESS)
        raiseFor("Failed to create key %s", key);
    RegCloseKey(created);
    return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
    std::string path;
    HKEY base = BaseKeyFor(key, path);
    if (path.empty()) {
        // A root key is never emptied wholesale.
        if (base == m_rootKey)
            return false;
        // The key itself: its contents, then the key.
        if (Check(RegDeleteTreeA(base, nullptr)) != ERROR_SUCCESS)
            return false;
        return Check(RegDeleteKeyA(base, "")) == ERROR_SUCCESS;
    }
    // A non-empty path removes that sub-key together with everything below it.
    return Check(RegDeleteTreeA(base, path.c_str())) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(const std::string& name) {
    // The value is removed from the current key.
    return Check(RegDeleteValueA(m_currentKey, name.c_str())) == ERROR_SUCCESS;
}

// The caller owns the returned handle and must close it, as KeyExists and WithSection do. It is
// opened with m_access and may be nullptr.
HKEY TRegistry::GetKey(const std::string& key) {
    std::string path;
    HKEY base = BaseKeyFor(key, path);
    HKEY opened = nullptr;
    if (Check(RegOpenKeyExA(base, path.c_str(), 0, m_access, &opened)) != ERROR_SUCCESS)
        return nullptr;
    return opened;
}

bool TRegistry::KeyExists(const std::string& key) {
    HKEY k = GetKey(key);
    if (!k)
        return false;
    RegCloseKey(k);
    return true;
}

bool TRegistry::ValueExists(const std::string& name) {
    TRegDataInfo info;
    // A missing value also records its error text through Check.
    return GetDataInfo(name, info);
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& value) {
    // The result is reset first, so a failed query leaves all counts at zero.
    value = TRegKeyInfo{};
    DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueLen = 0, maxDataLen = 0;
    if (Check(RegQueryInfoKeyA(m_currentKey, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen,
                               nullptr, &values, &maxValueLen, &maxDataLen, nullptr, nullptr)) !=
        ERROR_SUCCESS)
        return false;
    value.NumSubKeys = static_cast<int>(subKeys);
    value.MaxSubKeyLen = static_cast<int>(maxSubKeyLen);
    value.NumValues = static_cast<int>(values);
    value.MaxValueLen = static_cast<int>(maxValueLen);
    value.MaxDataLen = static_cast<int>(maxDataLen);
    return true;
}

bool TRegistry::HasSubKeys() {
    TRegKeyInfo info;
    return GetKeyInfo(info) && info.NumSubKeys > 0;
}

namespace {

// Fills strings with the names enumerate(index, buffer, size) gives for
// index 0, 1, ... until it fails; a name longer than the first buffer is
// asked for again with the size the registry reported.
template <class Enumerate> void FillNames(TStrings* strings, Enumerate enumerate) {
    strings->BeginUpdate();
    try {
        strings->Clear();
        for (DWORD i = 0;; ++i) {
            // Each index starts with a fresh 256-character buffer; only an ERROR_MORE_DATA reply
            // enlarges it.
            std::vector<char> name(256);
            DWORD size = static_cast<DWORD>(name.size());
            LONG r = enumerate(i, name.data(), &size);
            if (r == ERROR_MORE_DATA) {
                name.resize(size);
                r = enumerate(i, name.data(), &size);
            }
            // Any other result, including the end of the enumeration, stops the loop, so a failure
            // midway leaves a partial list.
            if (r != ERROR_SUCCESS)
                break;
            // After success, size holds the name's length without the terminator.
            strings->Add(std::string(name.data(), size));
        }
    } catch (...) {
        strings->EndUpdate();
        throw;
    }
    strings->EndUpdate();
}

} // namespace

void TRegistry::GetKeyNames(TStrings* strings) {
    FillNames(strings, [this](DWORD index, char* name, DWORD* size) {
        return RegEnumKeyExA(m_currentKey, index, name, size, nullptr, nullptr, nullptr, nullptr);
    });
}

void TRegistry::GetValueNames(TStrings* strings) {
    FillNames(strings, [this](DWORD index, char* name, DWORD* size) {
        return RegEnumValueA(m_currentKey, index, name, size, nullptr, nullptr, nullptr, nullptr);
    });
}

bool TRegistry::GetDataInfo(const std::string& valueName, TRegDataInfo& value) {
    value = TRegDataInfo{};
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Passing no buffer asks only for the type and the byte size.
    if (Check(RegQueryValueExA(m_currentKey, valueName.c_str(), nullptr, &type, nullptr, &size)) !=
        ERROR_SUCCESS)
        return false;
    value.RegData = DataTypeToRegData(type);
    value.DataSize = static_cast<int>(size);
    return true;
}

int TRegistry::GetDataSize(const std::string& valueName) {
    TRegDataInfo info;
    // -1 means the value does not exist.
    return GetDataInfo(valueName, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(const std::string& valueName) {
    TRegDataInfo info;
    return GetDataInfo(valueName, info) ? info.RegData : rdUnknown;
}

int TRegistry::GetData(const std::string& name, void* buffer, DWORD bufSize,
                       TRegDataType& regData) {
    DWORD type = REG_NONE;
    DWORD size = bufSize;
    // bufSize is the capacity and the returned count is the bytes written; any failure, including
    // a buffer that is too small, raises.
    if (Check(RegQueryValueExA(m_currentKey, name.c_str(), nullptr, &type,
                               static_cast<BYTE*>(buffer), &size)) != ERROR_SUCCESS)
        raiseFor("Failed to get data for '%s'", name);
    regData = DataTypeToRegData(type);
    return static_cast<int>(size);
}

void TRegistry::PutData(const std::string& name, const void* buffer, DWORD bufSize,
                        TRegDataType regData) {
    if (Check(RegSetValueExA(m_currentKey, name.c_str(), 0, RegDataToDataType(regData),
                             static_cast<const BYTE*>(buffer), bufSize)) != ERROR_SUCCESS)
        raiseFor("Failed to set data for '%s'", name);
}

std::string TRegistry::ReadString(const std::string& name) {
    // The size includes the terminator: "abc" gives len 4 and got 4, and strlen then trims it to
    // 3. A missing or empty value returns "" without a type check.
    const int len = GetDataSize(name);
    if (len <= 0)
        return {};
    std::string result(static_cast<std::size_t>(len), '\0');
    TRegDataType regData = rdUnknown;
    const int got = GetData(name, result.data(), static_cast<DWORD>(len), regData);
    if (regData != rdString && regData != rdExpandString)
        raiseFor("Invalid data type for '%s'", name);
    result.resize(static_cast<std::size_t>(got));
    // The text ends at its first zero (normally the terminating one).
    result.resize(std::strlen(result.c_str()));
    return result;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    // size + 1 stores the terminating zero with the text.
    PutData(name, value.c_str(), static_cast<DWORD>(value.size() + 1), rdString);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
    PutData(name, value.c_str(), static_cast<DWORD>(value.size() + 1), rdExpandString);
}

int TRegistry::ReadInteger(const std::string& name) {
    BYTE bytes[4] = {};
    TRegDataType regData = rdUnknown;
    // The buffer holds four bytes, so a larger value fails inside GetData.
    GetData(name, bytes, sizeof bytes, regData);
    if (regData != rdInteger)
        raiseFor("Invalid data type for '%s'", name);
    // Bytes 01 00 00 00 give 1; FF FF FF FF reads back as -1.
    const auto v =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return static_cast<int>(v);
}

void TRegistry::WriteInteger(const std::string& name, int value) {
    const auto v = static_cast<std::uint32_t>(value);
    const BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8),
                           static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
    PutData(name, bytes, sizeof bytes, rdInteger);
}

bool TRegistry::ReadBool(const std::string& name) {
    return ReadInteger(name) != 0;
}

void TRegistry::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

double TRegistry::ReadFloat(const std::string& name) {
    BYTE bytes[8] = {};
    TRegDataType regData = rdUnknown;
    const int len = GetData(name, bytes, sizeof bytes, regData);
    // Only binary values of exactly 8 bytes are accepted. They are assembled from bytes[7] down,
    // so bytes[0] is the least significant byte, matching WriteFloat.
    if (regData != rdBinary || len != 8)
        raiseFor("Invalid data type for '%s'", name);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | bytes[i];
    return std::bit_cast<double>(bits);
}

void TRegistry::WriteFloat(const std::string& name, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    BYTE bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<BYTE>(bits >> (8 * i));
    PutData(name, bytes, sizeof bytes, rdBinary);
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufSize) {
    TRegDataInfo info;
    // A missing value returns 0 without raising. Binary and unknown types are accepted, and the
    // size is checked before any data is read.
    if (!GetDataInfo(name, info))
        return 0;
    if (info.RegData != rdBinary && info.RegData != rdUnknown)
        raiseFor("Invalid data type for '%s'", name);
    if (info.DataSize > bufSize)
        raiseFor("Failed to get data for '%s'", name);
    TRegDataType regData = rdUnknown;
    return GetData(name, buffer, static_cast<DWORD>(bufSize), regData);
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int bufSize) {
    PutData(name, buffer, static_cast<DWORD>(bufSize), rdBinary);
}
