#pragma once

#include "host/store/StoreTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace mailhost {

// MIME decoding and encoding through GMime 3. All functions take raw bytes as
// stored and return UTF-8; none of them fails: malformed input (bad encoded
// words, unknown charsets, broken MIME structure, invalid UTF-8) gives the
// best text that can be read, never a crash. Any thread may call them.
class MimeText {
public:
    // An unstructured header value (Subject) with RFC 2047 encoded words
    // decoded.
    static std::string decodeHeader(std::string_view raw);
    // The value encoded for a header: unchanged when it is printable ASCII,
    // else RFC 2047 encoded words.
    static std::string encodeHeader(std::string_view text);

    // An unstructured header value ready to be written after "name: ":
    // folded with "\n " where the line would grow beyond 78 characters.
    static std::string foldHeader(std::string_view name, std::string_view value);

    // The mailboxes of an address header value; group members are listed in
    // place of their group.
    static std::vector<MailAddress> parseAddresses(std::string_view raw);

    // The plain-text body: the first text/plain part that is not an
    // attachment, transfer encoding and charset decoded; failing that, the
    // first text/html part with its tags taken out; else empty.
    static std::string plainBody(std::string_view rawMessage);
    // The first text/html part that is not an attachment, transfer encoding
    // and charset decoded, as it stands (tags and all); empty when there is
    // none.
    static std::string htmlBody(std::string_view rawMessage);

    // Mail, MeetingRequest or Report (see ItemKind).
    static ItemKind kindOf(std::string_view rawMessage);

    // The Content-Type value may make a message something other than Mail
    // (multipart/*, text/calendar); plain kinds need no full parse.
    static bool mayNotBeMail(std::string_view contentType);
};

} // namespace mailhost
