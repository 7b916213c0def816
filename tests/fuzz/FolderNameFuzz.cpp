// Folder names in Maildir++ directory names (FolderName, IMAP's modified
// UTF-7): decoding takes anything, and every folder name a user can give
// (valid UTF-8 without NUL, which no file name holds) comes back unchanged
// from encoding and decoding. The encoded name is printable ASCII.

#include "FuzzCheck.h"

#include "host/store/FolderName.h"

#include <glib.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    (void)mailhost::FolderName::decode(input);

    if (input.find('\0') != std::string_view::npos ||
        !g_utf8_validate(input.data(), static_cast<gssize>(input.size()), nullptr))
        return 0;
    const std::string encoded = mailhost::FolderName::encode(input);
    for (const unsigned char c : encoded)
        FUZZ_CHECK(c >= 0x20 && c <= 0x7e,
                   fuzz::shown(input) + " encoded as " + fuzz::shown(encoded));
    const std::string decoded = mailhost::FolderName::decode(encoded);
    FUZZ_CHECK(decoded == input, fuzz::shown(input) + " encoded as " + fuzz::shown(encoded) +
                                     " decoded as " + fuzz::shown(decoded));
    return 0;
}
