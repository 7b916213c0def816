#pragma once

// The Windows registry, stored as Windows ".reg" text files, one file per
// root key ("HKEY_CURRENT_USER.reg", "HKEY_LOCAL_MACHINE.reg"; the classes
// root is HKEY_LOCAL_MACHINE\Software\Classes). The folder is
// $MAILHOST_REGISTRY, else ${XDG_CONFIG_HOME:-~/.config}/mailhost/registry.
//
// The functions have the Win32 shape and semantics: they return ERROR_SUCCESS
// or a Win32 error code and never throw. Key and value names compare without
// regard to case (ASCII and Latin-1 letters) and keep the case they were
// created with; enumeration follows creation order. Every change is written
// through at once (or, within an update, at its end; see RegBeginUpdate):
// the root's file is locked (flock on "<file>.lock", which
// dies with its process; a lock held for more than 10 s makes the change
// fail with ERROR_CANTWRITE), read again, changed, written aside, synced and
// renamed over the old file, and the folder is synced; the folder is created
// on the first change. Reads notice a file changed by another process (by
// its inode, size and times) and read it again. A damaged file makes every
// call on that root fail with ERROR_BADDB; RegLastErrorText() then names the
// file and line, and the file is never overwritten. An open key is a root
// and a path: calls on a key deleted meanwhile give ERROR_KEY_DELETED; a
// predefined root opened with an empty path stays that root. Strings are
// UTF-8; REG_SZ data is stored with its terminating zero, as on Windows.
// Names with line breaks cannot be stored (ERROR_INVALID_PARAMETER).
// Thread-safe (one lock for all calls). Of the access rights only
// KEY_SET_VALUE is checked: setting or deleting a value through a handle
// opened without it fails with ERROR_ACCESS_DENIED.

#include "WinTypes.h"

#include <string>

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;
using PHKEY = HKEY*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM sam, PHKEY result);
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* className, DWORD options,
                     REGSAM sam, void* security, PHKEY result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
LONG RegFlushKey(HKEY key);

// data may be null to ask only for type and size; *dataSize is in bytes.
// A buffer that is too small gives ERROR_MORE_DATA and the needed size.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
LONG RegDeleteValueA(HKEY key, const char* valueName);

// Deletes a key that has no sub-keys (as Win32 does); RegDeleteTreeA
// deletes a key with everything below it.
LONG RegDeleteKeyA(HKEY key, const char* subKey);
LONG RegDeleteTreeA(HKEY key, const char* subKey);

// Enumeration in the order the names were first created. *nameSize is in
// characters, without the terminating zero on return.
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                   char* className, DWORD* classSize, void* lastWriteTime);
LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameSize, DWORD* reserved,
                   DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegQueryInfoKeyA(HKEY key, char* className, DWORD* classSize, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values,
                      DWORD* maxValueNameLen, DWORD* maxValueLen, DWORD* securityDescriptor,
                      void* lastWriteTime);

// Several changes of one root as one locked read-modify-write (not a Win32
// call; Windows writes its registry lazily anyway). RegBeginUpdate takes
// the root's file lock and reads the file; the changes that follow change
// only the tree in memory, and RegEndUpdate writes the file once (commit
// TRUE) or forgets them (commit FALSE; the next call reads the file again).
// A failed change inside an update makes no change and leaves the others.
// key is any key of the root (usually the predefined root key itself).
// Updates nest; the outermost end decides, and an inner end without commit
// makes the whole update forget its changes. The calling thread holds the
// registry meanwhile: other threads' calls wait for RegEndUpdate, which the
// same thread must call. RegBeginUpdate fails like a change would
// (ERROR_CANTWRITE when the lock cannot be had, ERROR_BADDB for a damaged
// file) and then holds nothing; RegEndUpdate returns the write's error.
LONG RegBeginUpdate(HKEY key);
LONG RegEndUpdate(HKEY key, BOOL commit);

// The folder that holds the registry files.
std::string RegStoreFolder();

// Text of the last failure of a registry call on this thread (for example
// "HKEY_CURRENT_USER.reg:12: expected a key or a value line"); empty if the
// last call succeeded.
std::string RegLastErrorText();
