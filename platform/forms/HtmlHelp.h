#pragma once

// The HTML Help viewer's programming interface, for compiled help files
// (.chm).
//
// HH_HELP_CONTEXT opens the help on the topic mapped to a context number,
// HH_DISPLAY_TOPIC on a topic path or its default topic; both start the
// desktop's help viewer ($MAILHOST_HELP_VIEWER, else xchm) on the topic as
// "file:<help file>#xchm:<topic>", without a shell and without waiting for
// it; when no viewer can be started the help file goes to the desktop's
// opener (ShellExecuteA). HH_DISPLAY_TEXT_POPUP shows the text of a popup
// topic ("<help file>::/<popup file>", the topic's number in idString) or
// pszText in a small popup window at pt (screen pixels), named "HelpPopup",
// that closes on the next click or key; HH_CLOSE_ALL removes it at once.
// The result is a non-null handle
// when something was shown or started, else null. Main thread only.

#include "forms/WinUser.h"

#include <cstdint>

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_DISPLAY_TEXT_POPUP = 0x000E;
constexpr UINT HH_HELP_CONTEXT = 0x000F;
constexpr UINT HH_CLOSE_ALL = 0x0012;

struct HH_POPUP {
    int cbStruct = sizeof(HH_POPUP);
    HINSTANCE hinst = nullptr;
    UINT idString = 0;
    const char* pszText = nullptr;
    POINT pt;
    std::uint32_t clrForeground = 0xFFFFFFFF; // -1: the default colours
    std::uint32_t clrBackground = 0xFFFFFFFF;
    int rcMargins[4] = {-1, -1, -1, -1};
    const char* pszFont = nullptr;
};

HWND HtmlHelpA(HWND caller, const char* file, UINT command, std::uintptr_t data);
