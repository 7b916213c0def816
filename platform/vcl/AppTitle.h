#pragma once

// The application title, as the VCL forms it for the running program: the
// executable's file name without folder and extension (the name ends at its
// first "."), the first character kept as it is and all others in lower
// case. "OUTLOOK.EXE" gives "Outlook", "/usr/bin/mailhost" gives "mailhost"
// (registry key names compare without regard to case anyway).

#include <string>

// The title of the running program, worked out once when the program
// starts: it names the program's settings key, which must not change while
// the program runs, also when its file is replaced on disk meanwhile (a
// package upgrade). Empty when the executable cannot be found.
std::string ApplicationTitle();
// The same rule applied to the given executable path.
std::string ApplicationTitleFromPath(const std::string& exePath);
// The path of the running process's executable, read now from
// /proc/self/exe. The kernel marks a file that was removed or replaced
// since the start with " (deleted)"; that mark is taken off, so the path is
// the one the program was started from. Empty when it cannot be read.
std::string ExecutablePath();
