/*
 * Converts between UTF-8 and UTF-16 while keeping every byte. decodeUtf8 reads one code point or
 * escapes a bad lead byte as U+DC80..U+DCFF; Utf8ToUtf16 splits code points above U+FFFF into
 * surrogate pairs; Utf16ToUtf8 rejoins pairs, turns escapes back into their byte and encodes the
 * rest with appendUtf8.
 */
#include "TextConv.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// A byte that is not part of valid UTF-8 travels as U+DC00 + byte.
constexpr char32_t kEscapeBase = 0xDC00;
constexpr char32_t kFirstEscape = 0xDC80;
constexpr char32_t kLastEscape = 0xDCFF;

// Decodes one code point at text[i], advancing i; a malformed sequence
// yields its first byte escaped and consumes that byte only.
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The mask checks the top bits of the lead: 110xxxxx starts two bytes with 5 payload bits; min
    // catches overlong forms, e.g. C0 80 decodes to 0, below 0x80.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return kEscapeBase + lead;
    }
    for (int k = 1; k <= extra; ++k) {
        // Only the lead is escaped and consumed; the following bytes are decoded afresh, so
        // "\xE2\x82" at the end gives U+DCE2 then U+DC82.
        if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kEscapeBase + lead;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Encoded surrogates such as ED A0 80 are rejected, so a U+DC80..U+DCFF in the result can only
    // be an escape, which keeps the way back unambiguous.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kEscapeBase + lead;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// cp must be at most 0x10FFFF; U+20AC gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = decodeUtf8(text, i);
        // U+1F600: v = 0xF600, high 0xD800 + 0x3D = 0xD83D, low 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate pairs only with a directly following low one; otherwise it becomes
        // U+FFFD and the next unit is handled on its own.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (cp >= kFirstEscape && cp <= kLastEscape) {
            // A lone escape unit becomes its byte directly, not the UTF-8 form of the surrogate.
            out += static_cast<char>(cp - kEscapeBase);
            continue;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // Other lone low surrogates, U+DC00..U+DC7F, become U+FFFD.
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}
