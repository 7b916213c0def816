#pragma once

// The one place where 8-bit text and wide text meet. 8-bit text is UTF-8
// (this platform's ANSI code page); wide text is UTF-16. Invalid input never
// throws: malformed UTF-8 bytes become U+FFFD, unpaired surrogates become
// U+FFFD in the UTF-8 result.

#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Short names used throughout the add-in, after the platform's own habit of
// converting implicitly between AnsiString and WideString.
inline std::u16string AnsiToWide(std::string_view text) {
    return Utf8ToUtf16(text);
}
inline std::string WideToAnsi(std::u16string_view text) {
    return Utf16ToUtf8(text);
}
