#pragma once

// The one place where 8-bit text and wide text meet. 8-bit text is UTF-8
// (this platform's ANSI code page); wide text is UTF-16.
//
// 8-bit text is bytes, and no byte is lost on its way through wide text:
// whatever is valid UTF-8 decodes as usual, and each byte of a sequence
// that is not (a Latin-1 or Windows-1252 byte, a cut-off sequence, an
// encoded surrogate, an overlong form) becomes the code unit U+DC00 + byte
// (U+DC80..U+DCFF), which converts back to that same byte. So
// Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes for every byte string, NUL
// bytes included, as the ANSI code page keeps every byte on Windows.
//
// The other way round, a lone U+DC80..U+DCFF becomes its byte and any other
// unpaired surrogate U+FFFD. Nothing here throws.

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
