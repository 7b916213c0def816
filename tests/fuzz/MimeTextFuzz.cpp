// MIME reading through GMime (MimeText), for the messages and header values
// other programs drop into the store: every function takes any bytes and
// gives valid UTF-8; a header value that is encoded for a header decodes
// back to itself.
//
// Input: a header value, then NUL, a whole message.

#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "host/store/MimeText.h"

#include <glib.h>

using mailhost::MimeText;

namespace {

bool isUtf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Text as a user writes it into a subject: valid UTF-8, no control
// characters, no blanks at the ends and no runs of blanks (which header
// encoding may fold into one). Printable ASCII is written as it is, so text
// that looks like an encoded word ("=?") is read as one.
bool isPlainSubject(std::string_view text) {
    if (!isUtf8(text) || text.empty() || text.front() == ' ' || text.back() == ' ' ||
        text.find("=?") != std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c == 127 || (c == ' ' && i > 0 && text[i - 1] == ' '))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::splitAtNul(fuzz::asText(data, size), 2);
    const std::string_view value = parts[0];
    const std::string_view message = parts[1];

    const std::string decoded = MimeText::decodeHeader(value);
    FUZZ_CHECK(isUtf8(decoded), "decodeHeader gave " + fuzz::shown(decoded));
    for (const auto& address : MimeText::parseAddresses(value)) {
        FUZZ_CHECK(isUtf8(address.name) && isUtf8(address.address),
                   "parseAddresses gave " + fuzz::shown(address.name) + " <" +
                       fuzz::shown(address.address) + ">");
    }
    (void)MimeText::foldHeader("Subject", value);
    (void)MimeText::mayNotBeMail(value);

    if (isPlainSubject(value)) {
        const std::string encoded = MimeText::encodeHeader(value);
        const std::string back = MimeText::decodeHeader(encoded);
        FUZZ_CHECK(back == value, fuzz::shown(value) + " encoded as " + fuzz::shown(encoded) +
                                      " decoded as " + fuzz::shown(back));
    }

    const std::string body = MimeText::plainBody(message);
    FUZZ_CHECK(isUtf8(body), "plainBody gave " + fuzz::shown(body));
    (void)MimeText::kindOf(message);
    return 0;
}
