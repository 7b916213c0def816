/*
 * Converts folder names between UTF-8 and a 7-bit form. Printable ASCII passes through, '&'
 * becomes "&-", and each run of other bytes becomes '&', then its UTF-16 code units in base64 with
 * the alphabet below, then '-'. decode reverses this, and it copies any '&' section it cannot read
 * exactly as written.
 */
#include "host/store/FolderName.h"

#include <cstdint>
#include <glib.h>

namespace mailhost {

namespace {

// 64 characters: capital letters, small letters, digits, then '+' and ','; index 62 is '+' and 63
// is ','.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int alphabetIndex(char c) {
    for (int i = 0; i < 64; ++i) {
        if (kAlphabet[i] == c)
            return i;
    }
    return -1;
}

// Space through tilde are written as they are; control bytes and every byte of a multi-byte UTF-8
// sequence are not.
bool isDirect(unsigned char c) {
    return c >= 0x20 && c <= 0x7e;
}

} // namespace

std::string FolderName::encode(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '&') {
            out += "&-";
            ++i;
            continue;
        }
        if (isDirect(c)) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The run takes every following non-direct byte, so several non-ASCII characters in a row
        // share one "&...-" section.
        std::size_t end = i;
        while (end < utf8.size() && !isDirect(static_cast<unsigned char>(utf8[end])))
            ++end;
        glong units = 0;
        gunichar2* utf16 =
            g_utf8_to_utf16(utf8.data() + i, static_cast<glong>(end - i), nullptr, &units, nullptr);
        if (utf16) {
            out += '&';
            std::uint32_t bits = 0;
            int count = 0;
            for (glong u = 0; u < units; ++u) {
                const unsigned unit = utf16[u];
                // Each UTF-16 unit is fed high byte first, and six bits are taken whenever at
                // least six are pending. For example, the single unit 0x00E9 gives 'A', then 'O',
                // with four bits left that the zero padding below turns into 'k', so the result is
                // "&AOk-".
                for (const unsigned byte : {unit >> 8u, unit & 0xffu}) {
                    bits = (bits << 8) | byte;
                    count += 8;
                    while (count >= 6) {
                        count -= 6;
                        out += kAlphabet[(bits >> count) & 0x3f];
                    }
                }
            }
            if (count > 0)
                out += kAlphabet[(bits << (6 - count)) & 0x3f];
            out += '-';
            g_free(utf16);
        }
        i = end;
    }
    return out;
}

std::string FolderName::decode(std::string_view encoded) {
    std::string out;
    std::size_t i = 0;
    while (i < encoded.size()) {
        if (encoded[i] != '&') {
            out += encoded[i++];
            continue;
        }
        // The first '-' after '&' ends the section, since no alphabet character is '-'. "&-" is a
        // literal '&', and an '&' with no later '-' is copied along with the rest of the name.
        const auto dash = encoded.find('-', i + 1);
        if (dash == std::string_view::npos) {
            out.append(encoded.substr(i));
            break;
        }
        if (dash == i + 1) {
            out += '&';
            i = dash + 1;
            continue;
        }
        std::u16string units;
        std::uint32_t bits = 0;
        int count = 0;
        bool valid = true;
        std::string bytes;
        for (std::size_t k = i + 1; k < dash && valid; ++k) {
            const int value = alphabetIndex(encoded[k]);
            if (value < 0) {
                valid = false;
                break;
            }
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            count += 6;
            // Every eight pending bits make one byte; leftover bits below eight are padding and
            // are dropped.
            if (count >= 8) {
                count -= 8;
                bytes += static_cast<char>((bits >> count) & 0xff);
            }
        }
        // The bytes must pair into whole UTF-16 units that convert to UTF-8. An odd byte count, a
        // character outside the alphabet or invalid UTF-16 leaves the section as written, '&' and
        // '-' included.
        if (valid && !bytes.empty() && bytes.size() % 2 == 0) {
            for (std::size_t k = 0; k < bytes.size(); k += 2)
                units += static_cast<char16_t>((static_cast<unsigned char>(bytes[k]) << 8) |
                                               static_cast<unsigned char>(bytes[k + 1]));
            gchar* utf8 =
                g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units.data()),
                                static_cast<glong>(units.size()), nullptr, nullptr, nullptr);
            if (utf8) {
                out += utf8;
                g_free(utf8);
            } else {
                valid = false;
            }
        } else {
            valid = false;
        }
        if (!valid)
            out.append(encoded.substr(i, dash + 1 - i));
        i = dash + 1;
    }
    return out;
}

} // namespace mailhost
