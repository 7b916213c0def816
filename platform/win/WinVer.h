#pragma once

// Version information of a module file, read from the file on disk (the
// module need not be loaded). The version resource is the one that
// cmake/Resources.cmake packs from a VERSIONINFO block. VerQueryValueA knows
// "\" (the VS_FIXEDFILEINFO), "\VarFileInfo\Translation" (pairs of 16-bit
// language and code page) and "\StringFileInfo\<language><code page>\<name>"
// with the language and code page as eight hexadecimal digits (for example
// "\StringFileInfo\040704E4\ProductVersion"); names compare without regard
// to case. Thread-safe.

#include "WinTypes.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// Size of the version information, 0 when the file has none or cannot be
// read. *handle is set to 0.
DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle);
// Copies the version information into data (len bytes, at least the size
// above); FALSE on failure.
BOOL GetFileVersionInfoA(const char* fileName, DWORD handle, DWORD len, void* data);
// Points *buffer into block at the value; *len is its size in bytes (for a
// text: in characters with the terminating zero). FALSE when there is no such
// value.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* len);
