#pragma once

// Language identifiers. GetUserDefaultLangID takes the user's language from
// the locale environment (the first set of LC_ALL, LC_MESSAGES, LANG, as the
// C library chooses messages): "de_AT.UTF-8" gives 0x0C07. A language
// without a known country gives its primary language with the default
// sub-language (de -> 0x0407); C, POSIX, unset or unknown give 0x0409
// (English, United States). Thread-safe.

#include "WinTypes.h"

#include <string>

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_GERMAN = 0x07;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD LANG_FRENCH = 0x0C;
constexpr WORD SUBLANG_DEFAULT = 0x01;

constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
    return static_cast<LANGID>((sub << 10) | primary);
}
constexpr WORD PRIMARYLANGID(LANGID id) {
    return static_cast<WORD>(id & 0x3FF);
}
constexpr WORD SUBLANGID(LANGID id) {
    return static_cast<WORD>(id >> 10);
}

LANGID GetUserDefaultLangID();

// The language identifier of a locale name such as "de_CH.UTF-8@euro".
LANGID LangIdFromLocaleName(const std::string& locale);
