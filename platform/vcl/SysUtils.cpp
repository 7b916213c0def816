/*
 * Provides number conversion, case mapping and text comparison helpers. Integers are parsed
 * strictly as an optional sign followed by decimal digits, with a range check. Floats are
 * rewritten into a C-locale form before strtod_l, and formatted with %.15g before the separator is
 * swapped. CompareText lowers only A to Z and compares bytes. AnsiCompareText lowers in a
 * collation locale built once from the environment and collates, then breaks ties by code points
 * and then by bytes. The global FormatSettings takes its decimal separator from the LC_NUMERIC
 * environment when the program starts.
 */
#include "SysUtils.h"

#include "win/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

namespace {

std::string envLocaleName(const char* category) {
    // Follows the POSIX precedence LC_ALL, then the category, then LANG; empty variables are
    // skipped, and "C" is the fallback.
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return v;
    }
    return "C";
}

// A C locale object for the user's collation, made once.
locale_t userCollateLocale() {
    // The static is initialised once, even with several threads, and the locale is never freed. It
    // is null if neither the environment locale nor C.UTF-8 exists, and callers then fall back to
    // towlower and wcscmp.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, envLocaleName("LC_COLLATE").c_str(),
                               nullptr);
        if (!l)
            l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return l;
    }();
    return loc;
}

std::wstring toWideLower(const std::string& text, locale_t loc) {
    const std::u16string u16 = Utf8ToUtf16(text);
    std::wstring out;
    out.reserve(u16.size());
    for (std::size_t i = 0; i < u16.size(); ++i) {
        char32_t cp = u16[i];
        // Surrogate pairs become one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < u16.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
            ++i;
        }
        const wint_t w = static_cast<wint_t>(cp);
        out += static_cast<wchar_t>(loc ? towlower_l(w, loc) : std::towlower(w));
    }
    return out;
}

int asciiLower(int c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Compares the texts without regard to case where they are valid UTF-8 (the
// characters lowered in the locale) and by their bytes where they are not:
// the decoded characters and the stray bytes are compared as they come,
// a stray byte b counting as 0xDC00 + b (its place in Unicode's surrogates,
// which no decoded character takes).
int compareLowerBytes(const std::string& a, const std::string& b, locale_t loc) {
    const auto next = [loc](const std::string& s, std::size_t& i) -> std::uint32_t {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        const unsigned char lead = byte(i);
        // Continuation bytes, 0xC0, 0xC1 and leads above 0xF4 get length 0, meaning a stray byte.
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        std::uint32_t cp = length == 1   ? lead
                           : length == 2 ? lead & 0x1F
                           : length == 3 ? lead & 0x0F
                                         : lead & 0x07;
        // For C3 A9 the loop builds (0x03 << 6) | 0x29 = 0xE9. A lone Latin-1 byte E9 lacks its
        // continuation bytes and returns 0xDCE9.
        for (std::size_t k = 1; length && k < length; ++k) {
            if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            cp = cp << 6 | (byte(i + k) & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are stray bytes too.
        if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            length = 0;
        if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            length = 0;
        if (length == 0) {
            ++i;
            return 0xDC00u + lead;
        }
        i += length;
        const wint_t w = static_cast<wint_t>(cp);
        return static_cast<std::uint32_t>(loc ? towlower_l(w, loc) : std::towlower(w));
    };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t ca = next(a, i);
        const std::uint32_t cb = next(b, j);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // When one text is a prefix of the other, the longer text sorts after it.
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

std::string cLocaleNumber(double value) {
    // %.15g in the C locale: snprintf follows LC_NUMERIC, so format without
    // relying on it and fix the separator afterwards.
    char buf[64];
    // Fifteen significant digits do not always round-trip a double. Only ',' is mapped back, so
    // the code expects the separator to be ',' or '.'.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string s = buf;
    for (char& c : s)
        if (c == ',')
            c = '.';
    return s;
}

} // namespace

TFormatSettings FormatSettingsForLocale(const std::string& localeName) {
    TFormatSettings fs;
    // A radix longer than one byte leaves the default separator in place.
    if (locale_t l = newlocale(LC_NUMERIC_MASK, localeName.c_str(), nullptr)) {
        const char* radix = nl_langinfo_l(RADIXCHAR, l);
        if (radix && radix[0] && !radix[1])
            fs.DecimalSeparator = radix[0];
        freelocale(l);
        return fs;
    }
    // The locale is not installed: take the separator from the language,
    // the way the user's system would set it.
    static const char* const commaLanguages[] = {"de", "fr", "it", "es", "pt", "nl", "da", "sv",
                                                 "nb", "fi", "pl", "cs", "ru", "tr", "hu", "el"};
    // The language must be the whole name or be followed by '_' or '.': "de_DE.UTF-8" gets ',',
    // while "den" does not.
    for (const char* lang : commaLanguages)
        if (localeName.rfind(lang, 0) == 0 &&
            (localeName.size() == 2 || localeName[2] == '_' || localeName[2] == '.'))
            fs.DecimalSeparator = ',';
    return fs;
}

// Evaluated during static initialisation, from the environment as it stands then.
TFormatSettings FormatSettings = FormatSettingsForLocale(envLocaleName("LC_NUMERIC"));

TFormatSettings InvariantFormatSettings() {
    return TFormatSettings{'.'};
}

EAssertionFailed::EAssertionFailed(const std::string& message, const std::string& source, int line)
    : Exception(source.empty() ? message
                               : message + " (" + source + ", line " + std::to_string(line) + ")"),
      Source(source), Line(line) {}

void Assert(bool condition, const std::string& message, const std::string& source, int line) {
    if (!condition)
        throw EAssertionFailed(message, source, line);
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

bool TryStrToInt64(const std::string& text, std::int64_t& value) {
    if (text.empty())
        return false;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size())
        return false;
    std::uint64_t acc = 0;
    // The limit depends on the sign, so "-9223372036854775808" is accepted while
    // "9223372036854775808" is rejected. No spaces are allowed, and a lone sign fails.
    const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        acc = acc * 10 + static_cast<std::uint64_t>(c - '0');
        if (acc > limit)
            return false;
    }
    // The negation is done unsigned, so the minimum value converts without signed overflow.
    value = negative ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
    return true;
}

bool TryStrToInt(const std::string& text, int& value) {
    std::int64_t v = 0;
    // The 64-bit parse is reused, then narrowed to the 32-bit range.
    if (!TryStrToInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(const std::string& text) {
    int v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

std::int64_t StrToInt64(const std::string& text) {
    std::int64_t v = 0;
    if (!TryStrToInt64(text, v))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

int StrToIntDef(const std::string& text, int def) {
    int v = 0;
    return TryStrToInt(text, v) ? v : def;
}

bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& fs) {
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    // Accept: [sign] digits [sep digits] [(e|E) [sign] digits], or
    // [sign] sep digits ...; anything else is not a number.
    std::string canon;
    std::size_t i = 0;
    if (t[i] == '+' || t[i] == '-')
        canon += t[i++];
    bool digits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        canon += t[i++];
        digits = true;
    }
    // The caller's separator becomes '.', so with ',' the input "1,5e3" becomes "1.5e3", i.e.
    // 1500. "5." and ",5" pass, while "," alone has no digits and fails. Thousands separators are
    // not accepted.
    if (i < t.size() && t[i] == fs.DecimalSeparator) {
        canon += '.';
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            canon += t[i++];
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        canon += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            canon += t[i++];
        bool expDigits = false;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            canon += t[i++];
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    if (i != t.size())
        return false;
    // Parse in a locale-independent way.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    const double v = strtod_l(canon.c_str(), &end, cLocale);
    // Overflow to infinity, as in "1e999", is rejected.
    if (!end || *end != '\0' || std::isinf(v))
        return false;
    value = v;
    return true;
}

double StrToFloat(const std::string& text, const TFormatSettings& fs) {
    double v = 0;
    if (!TryStrToFloat(text, v, fs))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
    // 0.1 becomes "0.1", or "0,1" when the separator is ','.
    std::string s = cLocaleNumber(value);
    if (fs.DecimalSeparator != '.')
        for (char& c : s)
            if (c == '.')
                c = fs.DecimalSeparator;
    return s;
}

std::string Trim(const std::string& text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    // Every byte up to the space, control characters included, is trimmed; bytes of 0x80 and above
    // are kept.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.substr(b, e - b);
}

// Only ASCII letters change; UTF-8 multi-byte sequences pass through untouched.
std::string UpperCase(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string LowerCase(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Returns 0 only when the texts are equal after lowering; distinct texts always get a definite
// order, which the binary search in a sorted list depends on.
int AnsiCompareText(const std::string& a, const std::string& b) {
    locale_t loc = userCollateLocale();
    const std::wstring wa = toWideLower(a, loc);
    const std::wstring wb = toWideLower(b, loc);
    int r = loc ? wcscoll_l(wa.c_str(), wb.c_str(), loc) : std::wcscmp(wa.c_str(), wb.c_str());
    // Collation can rank distinct texts equal, so code point order breaks the tie.
    if (r == 0 && wa != wb)
        r = std::wcscmp(wa.c_str(), wb.c_str());
    // The wide texts show every byte that is no valid UTF-8 as U+FFFD, so
    // two Latin-1 texts that differ in such a byte look the same there.
    if (r == 0 && a != b)
        r = compareLowerBytes(a, b, loc);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Bytes compare unsigned after ASCII lowering, so "Z" sorts with "z" and before any byte above
// 0x7F.
int CompareText(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = asciiLower(static_cast<unsigned char>(a[i]));
        const int cb = asciiLower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameText(const std::string& a, const std::string& b) {
    // Equality is judged by the locale comparison, so "ABC" and "abc" are the same text.
    return AnsiCompareText(a, b) == 0;
}
