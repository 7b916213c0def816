#pragma once

// Modules: the main program and the shared libraries loaded into the
// process. An HMODULE is the load address of a module (as on Windows, where
// it is the image base); null stands for the main program. Thread-safe.

#include "WinTypes.h"

#include <string>

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS: the module that contains the
// code or data at address. Without it, name is a module file name (or null
// for the main program). Reference counts are not kept: the handle stays
// valid as long as the module stays loaded. FALSE if nothing is found.
BOOL GetModuleHandleExA(DWORD flags, const char* name, HMODULE* module);

// The module that contains address, or null when none does.
HMODULE ModuleFromAddress(const void* address);

// The absolute file name of the module (of the main program for null).
// Win32 shape: the name is truncated to size - 1 characters and
// zero-terminated when it does not fit, and size is returned; 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);

// The same, whole; "" on failure.
std::string ModuleFileName(HMODULE module);
