#pragma once

// Small stateless utilities of the add-in: where its module and the user's
// home folder are, the version text of a program file, opening a file with
// its associated program, the machine's DNS server, the primary language of
// a language identifier and a path helper. Any thread may call them.
//
// Paths use this platform's separator "/": folders come back with a
// trailing "/", and paths the add-in builds below them (such as the
// SpamAssassin preferences file ".spamassassin/user_prefs") use "/" too.

#include "win/WinTypes.h"

#include <string>

// S followed by C, unless S is empty or already ends in C.
std::string AddTrailingChar(const std::string& S, char C);

// The folder of the module that holds the add-in's code (the library this
// unit is linked into, not the host program), with a trailing "/".
std::string GetModulePath();

// The folder above the user's application-data folder, with a trailing "/"
// (normally the home folder); "" when the application-data folder is
// unknown.
std::string GetUserHomePath();

// The version text of a program file ("" for the current process's
// executable): the product version, then, unless ProductOnly, three blanks
// and the file version in parentheses; with only one of them present, that
// one. "" when the file has no version information.
std::string GetVersionString(bool ProductOnly, const std::string& FileName);

// Opens FileName with its associated program ("open", or "" for the default
// operation); true when the opener was started.
bool ShellOpen(const std::string& FileName, const std::string& Operation);

// The dotted address of the first DNS server of the machine (at most 16
// characters); "" when there is none or it cannot be read.
std::string GetDnsServer();

// The primary language of a language identifier (its low 10 bits).
int PrimaryLangID(LANGID LangID);
