#pragma once

// Resources embedded in a module (see cmake/Resources.cmake for how a
// module gets them). Names and types are either text or small integers
// passed through MAKEINTRESOURCEA; text names compare without regard to
// case ("Black" finds BLACK), and "#12" means the integer 12.
//
// The data stays where the module maps it: LoadResource/LockResource return
// a pointer into the module, valid while the module is loaded; nothing needs
// freeing. A BITMAP resource holds the whole .bmp file, file header
// included (a Windows bitmap resource starts after that header), and a
// CURSOR resource the whole .cur file. Thread-safe.

#include "LibLoader.h"
#include "WinTypes.h"

#include <cstdint>

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

inline const char* MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const char* p) {
    return reinterpret_cast<std::uintptr_t>(p) <= 0xFFFF;
}

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_VERSION MAKEINTRESOURCEA(16)
#define RT_HTML MAKEINTRESOURCEA(23)

// The resource of that name and type in the module (null: the main
// program), or null.
HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);
