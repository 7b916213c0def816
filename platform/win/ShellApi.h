#pragma once

// Opening a file or address with the program the desktop associates with it.
// ShellExecuteA starts the desktop's opener ("xdg-open", or the program
// named by $MAILHOST_OPENER) with the file as its one argument, never
// through a shell ("./" before a name that begins with "-", so it is never
// an option), and does not wait for it. Only the operations "open" and
// null (the default operation) are known. Thread-safe.

#include "ShlObj.h"
#include "WinTypes.h"

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Results at or below 32 are failures, as on Windows.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_NOASSOC = 31;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;

// Returns a value above 32 when the opener was started, else one of the
// SE_ERR_* codes: SE_ERR_FNF when the opener program cannot be found,
// SE_ERR_NOASSOC for an unknown operation or a missing file name.
// Parameters and the working folder are ignored for "open".
HINSTANCE ShellExecuteA(HWND owner, const char* operation, const char* file, const char* parameters,
                        const char* directory, int showCommand);
