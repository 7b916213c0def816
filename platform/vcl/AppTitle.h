#pragma once

// The application title, as the VCL forms it for the running program: the
// executable's file name without folder and extension (the name ends at its
// first "."), the first character kept as it is and all others in lower
// case. "OUTLOOK.EXE" gives "Outlook", "/usr/bin/mailhost" gives "mailhost"
// (registry key names compare without regard to case anyway).

#include <string>

// From the running process's executable (/proc/self/exe); empty when that
// cannot be read.
std::string ApplicationTitle();
// The same rule applied to the given executable path.
std::string ApplicationTitleFromPath(const std::string& exePath);
