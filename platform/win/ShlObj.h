#pragma once

// Special folders of the shell. On this platform the application-data
// folder (CSIDL_APPDATA) is $XDG_CONFIG_HOME when that is an absolute path,
// else $HOME/.config (HOME, else the password database's home folder); the
// profile folder (CSIDL_PROFILE) is $HOME. Paths come back without a
// trailing "/" (a lone "/" stays "/"). Thread-safe (reads the environment).

#include "WinTypes.h"

#include <string>

constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_PROFILE = 0x0028;

// The folder, or "" when it is unknown (unknown csidl, no home folder).
std::string GetSpecialFolderPath(int csidl);

// Win32 shape: path must hold MAX_PATH characters; FALSE when the folder is
// unknown or does not fit. With create, the folder is created if missing.
BOOL SHGetSpecialFolderPathA(HWND owner, char* path, int csidl, BOOL create);
