#pragma once

// The few window-system services of the Windows API that the forms use:
// cursors loaded from a module's resources, message box flags and answers,
// the mouse position and virtual key codes.
//
// A cursor handle stays valid for the life of the process (cursors loaded
// from resources are shared, as on Windows). Main thread only.

#include "win/LibLoader.h"
#include "win/WinTypes.h"

#include <QCursor>

struct HICON__;
using HCURSOR = HICON__*;

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

// The cursor resource `name` of the module (a .cur file with its hot spot),
// or null when the module has none or it cannot be read. The same module
// and name give the same handle.
HCURSOR LoadCursorA(HMODULE module, const char* name);
// The Qt cursor behind a handle (the arrow for null).
QCursor CursorFromHandle(HCURSOR cursor);

BOOL GetCursorPos(POINT* point);

// MessageBox flags and answers.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Virtual key codes.
constexpr WORD VK_BACK = 0x08;
constexpr WORD VK_TAB = 0x09;
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_SHIFT = 0x10;
constexpr WORD VK_CONTROL = 0x11;
constexpr WORD VK_MENU = 0x12;
constexpr WORD VK_ESCAPE = 0x1B;
constexpr WORD VK_SPACE = 0x20;
constexpr WORD VK_PRIOR = 0x21;
constexpr WORD VK_NEXT = 0x22;
constexpr WORD VK_END = 0x23;
constexpr WORD VK_HOME = 0x24;
constexpr WORD VK_LEFT = 0x25;
constexpr WORD VK_UP = 0x26;
constexpr WORD VK_RIGHT = 0x27;
constexpr WORD VK_DOWN = 0x28;
constexpr WORD VK_INSERT = 0x2D;
constexpr WORD VK_DELETE = 0x2E;
constexpr WORD VK_F1 = 0x70;

// WinHelp commands that reach the application's help handler.
constexpr WORD HELP_CONTEXT = 0x0001;
constexpr WORD HELP_QUIT = 0x0002;
constexpr WORD HELP_CONTENTS = 0x0003;
constexpr WORD HELP_CONTEXTPOPUP = 0x0008;
constexpr WORD HELP_FINDER = 0x000B;
