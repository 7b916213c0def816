#pragma once

// TRegistry: the class library's object view of the registry (win/Registry.h).
// It holds one open key, the current key, reached from RootKey by OpenKey;
// the value operations work on that key.
//
// A key path that starts with a backslash is taken from RootKey, any other
// from the current key when one is open (else from RootKey). Operations that
// can only fail on a missing key answer false; reading or writing a value
// raises ERegistryException with the texts "Failed to get data for '<name>'"
// (no such value, or a buffer too small for it), "Invalid data type for
// '<name>'" (a value of another type than asked for), "Failed to set data for
// '<name>'" and "Failed to create key <path>". LastErrorText() says what the
// registry reported for the last failure (for example a damaged file).
//
// One object belongs to one thread at a time; different objects may be used
// on different threads. The object owns its current key and closes it.

#include "vcl/StringList.h"
#include "vcl/SysUtils.h"
#include "vcl/TypInfo.h"
#include "win/Registry.h"

#include <string>

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
    TRegDataType RegData = rdUnknown;
    int DataSize = 0;
};

struct TRegKeyInfo {
    int NumSubKeys = 0;
    int MaxSubKeyLen = 0;
    int NumValues = 0;
    int MaxValueLen = 0;
    int MaxDataLen = 0;
};

class TRegistry : public TObject {
    VCL_CLASS(TRegistry, TObject)
public:
    // RootKey HKEY_CURRENT_USER, Access KEY_ALL_ACCESS, no key open.
    TRegistry();
    explicit TRegistry(REGSAM access);
    ~TRegistry() override;

    HKEY RootKey() const { return m_rootKey; }
    // Closes the current key first.
    void SetRootKey(HKEY value);
    REGSAM Access() const { return m_access; }
    void SetAccess(REGSAM value) { m_access = value; }
    // Null when no key is open.
    HKEY CurrentKey() const { return m_currentKey; }
    // Path of the current key below RootKey, without a leading backslash.
    const std::string& CurrentPath() const { return m_currentPath; }

    // Opens the key (creating it and the keys on its way when canCreate) and
    // makes it the current key; false if it cannot be opened.
    bool OpenKey(const std::string& key, bool canCreate);
    // Opens an existing key for reading only; Access becomes KEY_READ.
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    // Creates the key without opening it; raises "Failed to create key <key>"
    // when that fails.
    bool CreateKey(const std::string& key);
    // Deletes the key with everything below it.
    bool DeleteKey(const std::string& key);
    bool DeleteValue(const std::string& name);
    bool KeyExists(const std::string& key);
    bool ValueExists(const std::string& name);
    bool HasSubKeys();
    bool GetKeyInfo(TRegKeyInfo& value);

    // Clear the list, then add the names of the current key's sub-keys or
    // values in the registry's enumeration order.
    void GetKeyNames(TStrings* strings);
    void GetValueNames(TStrings* strings);

    bool GetDataInfo(const std::string& valueName, TRegDataInfo& value);
    // Size in bytes, -1 if there is no such value.
    int GetDataSize(const std::string& valueName);
    // rdUnknown if there is no such value.
    TRegDataType GetDataType(const std::string& valueName);

    // A missing or empty value of any type reads as ""; a non-empty value
    // that is no REG_SZ/REG_EXPAND_SZ raises the data-type error.
    std::string ReadString(const std::string& name);
    void WriteString(const std::string& name, const std::string& value);
    void WriteExpandString(const std::string& name, const std::string& value);
    // REG_DWORD.
    int ReadInteger(const std::string& name);
    void WriteInteger(const std::string& name, int value);
    bool ReadBool(const std::string& name);
    void WriteBool(const std::string& name, bool value);
    // REG_BINARY of exactly 8 bytes: an IEEE 754 double, little-endian.
    double ReadFloat(const std::string& name);
    void WriteFloat(const std::string& name, double value);
    // REG_BINARY (or a type unknown to rd*); returns the size read, 0 if
    // there is no such value.
    int ReadBinaryData(const std::string& name, void* buffer, int bufSize);
    void WriteBinaryData(const std::string& name, const void* buffer, int bufSize);

    // What the registry reported for the last failed call of this object.
    const std::string& LastErrorText() const { return m_lastError; }

protected:
    // Makes value (with its path) the current key, closing the old one.
    void ChangeKey(HKEY value, const std::string& path);
    // Replaces the current key without closing the old one (the caller
    // puts it back).
    void SetCurrentKey(HKEY value) { m_currentKey = value; }
    // A new handle for the key, or null; the caller closes it.
    HKEY GetKey(const std::string& key);
    int GetData(const std::string& name, void* buffer, DWORD bufSize, TRegDataType& regData);
    void PutData(const std::string& name, const void* buffer, DWORD bufSize, TRegDataType regData);
    // The key a path starts from, and the path without its leading backslash.
    HKEY BaseKeyFor(const std::string& key, std::string& relativePath) const;
    LONG Check(LONG result);

private:
    HKEY m_rootKey = HKEY_CURRENT_USER;
    REGSAM m_access = KEY_ALL_ACCESS;
    HKEY m_currentKey = nullptr;
    std::string m_currentPath;
    std::string m_lastError;
};

DWORD RegDataToDataType(TRegDataType value);
TRegDataType DataTypeToRegData(DWORD value);
