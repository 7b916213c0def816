/*
 * Converts GUIDs to and from their braced text form and makes random ones. Formatting goes through
 * GuidToString, whose 38-character upper-case text the wide variants widen one character at a
 * time. Wide input is narrowed to ASCII in ParseBraced and then parsed by TryStringToGuid, which
 * uses the same com_detail::ParseGuid as the compile-time GuidFromString.
 */
#include "com/Guid.h"

#include "com/HResult.h"
#include "win/TextConv.h"

#include <cstdio>
#include <random>

std::string GuidToString(REFGUID g) {
    char buffer[40];
    // Fields print in text order with zero padding, e.g. Data1 0x1234 gives "00001234"; the full
    // text is 38 characters plus the zero, inside the 40-byte buffer.
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                  static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buffer;
}

std::u16string GuidToWideString(REFGUID guid) {
    const std::string text = GuidToString(guid);
    return std::u16string(text.begin(), text.end());
}

int StringFromGUID2(REFGUID guid, char16_t* buffer, int size) {
    if (buffer == nullptr || size < 39) {
        return 0;
    }
    const std::string text = GuidToString(guid);
    for (std::size_t i = 0; i < text.size(); ++i) {
        buffer[i] = static_cast<char16_t>(text[i]);
    }
    buffer[text.size()] = u'\0';
    return static_cast<int>(text.size()) + 1;
}

namespace {

// Only the braced form, as the registry and COM text use it.
bool ParseBraced(const char16_t* text, GUID* out) {
    if (text == nullptr) {
        return false;
    }
    std::string narrow;
    for (const char16_t* p = text; *p != u'\0'; ++p) {
        // Copying stops once the text is already too long for a braced GUID, and a non-ASCII
        // character can be neither a hex digit nor a brace.
        if (*p > 0x7F || narrow.size() > 38) {
            return false;
        }
        narrow.push_back(static_cast<char>(*p));
    }
    return TryStringToGuid(narrow, out);
}

} // namespace

bool TryStringToGuid(std::string_view text, GUID* out) {
    // Requiring 38 characters limits this to the braced form, although ParseGuid also accepts the
    // bare 36-character one.
    if (text.size() != 38 || out == nullptr) {
        return false;
    }
    GUID g;
    if (!com_detail::ParseGuid(text, g)) {
        return false;
    }
    *out = g;
    return true;
}

HRESULT CLSIDFromString(const char16_t* text, CLSID* out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = GUID_NULL;
    return ParseBraced(text, out) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(const char16_t* text, IID* out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = GUID_NULL;
    return ParseBraced(text, out) ? S_OK : E_INVALIDARG;
}

GUID CreateGuid() {
    // One engine per thread, seeded once on first use, so threads share no generator state.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<unsigned> byte(0, 255);
    GUID g;
    BYTE b[16];
    for (BYTE& x : b) {
        x = static_cast<BYTE>(byte(engine));
    }
    b[6] = static_cast<BYTE>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<BYTE>((b[8] & 0x3F) | 0x80); // variant 1
    // Bytes pack big-endian so b[0..15] appear in that order in the text; the version nibble shows
    // as the first digit of the third group, the variant bits as the first digit of the fourth.
    g.Data1 = (DWORD(b[0]) << 24) | (DWORD(b[1]) << 16) | (DWORD(b[2]) << 8) | DWORD(b[3]);
    g.Data2 = static_cast<WORD>((b[4] << 8) | b[5]);
    g.Data3 = static_cast<WORD>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i) {
        g.Data4[i] = b[8 + i];
    }
    return g;
}
