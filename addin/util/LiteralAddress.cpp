#include "util/LiteralAddress.h"

#include "win/TextConv.h"

#include <algorithm>

namespace {

// Blanks and controls in any of the forms a reader may take them in: as
// characters (ASCII, C1, the Unicode spaces) and as single bytes of 8-bit
// text (no-break space and next-line, which a byte-oriented reader counts
// as blanks), which arrive here as the reserved code units of bytes that
// are no UTF-8.
bool IsBlankOrControl(char16_t c) {
    if (c <= 0x20 || (c >= 0x7f && c <= 0xa0)) {
        return true;
    }
    if (c >= 0xdc80 && c <= 0xdcff) { // a byte that is no UTF-8
        const char16_t byte = c - 0xdc00;
        return byte == 0x85 || byte == 0xa0;
    }
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200b) || c == 0x2028 || c == 0x2029 ||
           c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

} // namespace

bool IsLiteralMailAddress(const std::string& Address) {
    const std::size_t at = Address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == Address.size() ||
        Address.find('@', at + 1) != std::string::npos) {
        return false;
    }
    const std::u16string wide = AnsiToWide(Address);
    return std::none_of(wide.begin(), wide.end(),
                        [](char16_t c) { return IsBlankOrControl(c) || c == u'*' || c == u'?'; });
}
