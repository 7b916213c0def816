#pragma once

// Globally unique identifiers: interface ids (IID), class ids (CLSID) and
// their text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
//
// Interface headers declare their ids from text at compile time:
//     inline constexpr IID IID_IFoo = GuidFromString("{12345678-...}");
// A malformed literal fails to compile (the constant expression throws).

#include "win/WinTypes.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct GUID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
            return false;
        }
        for (int i = 0; i < 8; ++i) {
            if (a.Data4[i] != b.Data4[i]) {
                return false;
            }
        }
        return true;
    }
    // A total order so that ids can be keys of ordered containers.
    friend constexpr bool operator<(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1) {
            return a.Data1 < b.Data1;
        }
        if (a.Data2 != b.Data2) {
            return a.Data2 < b.Data2;
        }
        if (a.Data3 != b.Data3) {
            return a.Data3 < b.Data3;
        }
        for (int i = 0; i < 8; ++i) {
            if (a.Data4[i] != b.Data4[i]) {
                return a.Data4[i] < b.Data4[i];
            }
        }
        return false;
    }
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};

namespace com_detail {

constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
// Returns false for anything else (no blanks, no other lengths).
constexpr bool ParseGuid(std::string_view text, GUID& out) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') {
            return false;
        }
        text = text.substr(1, 36);
    }
    if (text.size() != 36) {
        return false;
    }
    std::array<BYTE, 16> bytes{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
            if (text[pos] != '-') {
                return false;
            }
            ++pos;
        }
        const int hi = HexDigit(text[pos]);
        const int lo = HexDigit(text[pos + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        bytes[i] = static_cast<BYTE>(hi * 16 + lo);
        pos += 2;
    }
    GUID g;
    g.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) |
              DWORD(bytes[3]);
    g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) {
        g.Data4[i] = bytes[8 + i];
    }
    out = g;
    return true;
}

} // namespace com_detail

// Compile-time id from its text form; see the header comment.
consteval GUID GuidFromString(std::string_view text) {
    GUID g;
    if (!com_detail::ParseGuid(text, g)) {
        throw "malformed GUID literal";
    }
    return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex digits.
std::string GuidToString(REFGUID guid);
std::u16string GuidToWideString(REFGUID guid);

// Writes the text form with its terminating zero into buffer; returns the
// number of characters written including the zero (39), or 0 when the
// buffer holds fewer than 39 characters.
int StringFromGUID2(REFGUID guid, char16_t* buffer, int size);

// Parse the braced text form (case-insensitive hex). CLSIDFromString gives
// CO_E_CLASSSTRING, IIDFromString E_INVALIDARG for malformed text; both
// leave *out at GUID_NULL then.
HRESULT CLSIDFromString(const char16_t* text, CLSID* out);
HRESULT IIDFromString(const char16_t* text, IID* out);
// 8-bit convenience: true and *out set when text is a GUID in braces.
bool TryStringToGuid(std::string_view text, GUID* out);

// A fresh random (version 4) GUID.
GUID CreateGuid();

template <> struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept {
        std::size_t h = g.Data1;
        h = h * 1000003u ^ g.Data2;
        h = h * 1000003u ^ g.Data3;
        for (BYTE b : g.Data4) {
            h = h * 1000003u ^ b;
        }
        return h;
    }
};
