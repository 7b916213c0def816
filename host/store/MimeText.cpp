/*
 * Wraps GMime to decode and encode header text, fold header values, parse address lists, pull the
 * plain or HTML body out of a raw message and tell mail from reports and meeting requests. Every
 * public call that uses GMime goes through ensureGMime first. Header decoding and address parsing
 * both pass the raw text through base64WordsAsQ before GMime sees it. plainBody, htmlBody and
 * kindOf share parseMessage and a BodySearch that visitPart fills from the top part and, for a
 * multipart, all its descendants.
 */
#include "host/store/MimeText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <gmime/gmime.h>
#include <mutex>

namespace mailhost {

namespace {

// std::call_once runs g_mime_init a single time, even when several threads arrive here together.
void ensureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// A null text gives an empty string; a length of -1 means the text ends at its NUL.
// g_utf8_make_valid replaces invalid sequences, so the result is always valid UTF-8.
std::string validUtf8(const char* text, gssize length = -1) {
    if (!text)
        return {};
    gchar* valid = g_utf8_make_valid(text, length);
    std::string out(valid);
    g_free(valid);
    return out;
}

// GMime joins adjacent encoded words of one charset before it decodes them
// (so a character split across two words is read whole), but in base64 it
// stops at the first word's padding: "=?UTF-8?B?w7w=?= =?UTF-8?B?w7w=?="
// reads as one "ü", and the rest of the value is lost. Such values are
// common (most mail programs write them) and are what encodeHeader writes.
// Each well-formed base64 word is therefore rewritten as the Q word of the
// same bytes, which GMime joins correctly; other words stay as they are. A
// word directly before '@' is part of an address, not text, and is kept.
bool isBase64Letter(char c) {
    // Only the 64 base64 letters; the '=' padding is checked on its own by decodeBase64Word.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Accepts letters followed by at most two '=' and nothing after them; a word that is not accepted
// is left untouched by the caller. Example: "w7w=" has 3 letters and 1 padding, 4 in all, so it is
// accepted; "w7w" is accepted too and padded here. One letter over a multiple of four cannot make
// a whole byte and is refused.
bool decodeBase64Word(std::string_view payload, std::string* bytes) {
    std::size_t letters = 0;
    while (letters < payload.size() && isBase64Letter(payload[letters]))
        ++letters;
    const std::size_t padding = payload.size() - letters;
    if (letters == 0 || padding > 2 ||
        payload.find_first_not_of('=', letters) != std::string_view::npos)
        return false;
    if (letters % 4 == 1 || (padding > 0 && (letters + padding) % 4 != 0))
        return false;
    std::string padded(payload.substr(0, letters));
    // Pads to a multiple of four: 3 letters get one '=', 2 get two, 4 get none.
    padded.append((4 - letters % 4) % 4, '=');
    gsize length = 0;
    guchar* decoded = g_base64_decode(padded.c_str(), &length);
    bytes->assign(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    return true;
}

// copied marks how much of raw is already in out; out is built only once a word is rewritten, and
// raw comes back unchanged when none is.
std::string base64WordsAsQ(std::string_view raw) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = raw.find("=?"); at != std::string_view::npos;
         at = raw.find("=?", at + 2)) {
        const std::size_t charsetEnd = raw.find('?', at + 2);
        // The bound check ensures the encoding letter and the '?' after it exist before they are
        // read.
        if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= raw.size() ||
            (raw[charsetEnd + 1] != 'B' && raw[charsetEnd + 1] != 'b') ||
            raw[charsetEnd + 2] != '?')
            continue;
        const std::string_view charset = raw.substr(at + 2, charsetEnd - at - 2);
        // A charset holding blanks or '=' means this "=?" did not start a real encoded word, so
        // the scan moves on.
        if (charset.empty() || charset.find_first_of(" \t\r\n=") != std::string_view::npos)
            continue;
        const std::size_t payloadStart = charsetEnd + 3;
        const std::size_t end = raw.find("?=", payloadStart);
        if (end == std::string_view::npos || (end + 2 < raw.size() && raw[end + 2] == '@'))
            continue;
        std::string bytes;
        if (!decodeBase64Word(raw.substr(payloadStart, end - payloadStart), &bytes))
            continue;
        out.append(raw.substr(copied, at - copied));
        out += "=?";
        out += charset;
        out += "?Q?";
        // Every byte is written as =XX in upper-case hex, plain letters included; "w7w=" gives the
        // bytes C3 BC and so "=C3=BC".
        for (unsigned char c : bytes) {
            out += '=';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        out += "?=";
        copied = end + 2;
        // The loop adds 2, so the next search starts just past this word's "?=".
        at = end;
    }
    if (copied == 0)
        return std::string(raw);
    out.append(raw.substr(copied));
    return out;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// lowerNeedle is ASCII in lower case. The candidates are found with memchr
// (the first letter in either case): a whole message is searched for every
// multipart item a folder lists.
bool containsIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
    // An empty needle matches anything. last is the last position where a match could still start;
    // next searches up to and including it and returns last + 1 for "none".
    if (lowerNeedle.empty())
        return true;
    if (text.size() < lowerNeedle.size())
        return false;
    const char lower = lowerNeedle.front();
    const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
    const char* const begin = text.data();
    const char* const last = begin + (text.size() - lowerNeedle.size());
    const auto next = [&](const char* from, char c) {
        const void* found = std::memchr(from, c, static_cast<std::size_t>(last - from) + 1);
        return found != nullptr ? static_cast<const char*>(found) : last + 1;
    };
    const char* nextLower = next(begin, lower);
    // When the needle starts with no letter, both cases are the same character and a single memchr
    // stream is enough.
    const char* nextUpper = upper == lower ? last + 1 : next(begin, upper);
    while (nextLower <= last || nextUpper <= last) {
        // The earlier of the two candidates is tried; they differ unless both are last + 1, which
        // ends the loop.
        const bool isLower = nextLower < nextUpper;
        const char* at = isLower ? nextLower : nextUpper;
        std::size_t k = 1;
        // The first character already matched through memchr; at[k] stays inside text because at
        // is at most last.
        while (k < lowerNeedle.size() && asciiLower(at[k]) == lowerNeedle[k])
            ++k;
        if (k == lowerNeedle.size())
            return true;
        // At last there is nothing left to search, and from at + 1 the memchr length would go
        // negative.
        if (isLower)
            nextLower = at < last ? next(at + 1, lower) : last + 1;
        else
            nextUpper = at < last ? next(at + 1, upper) : last + 1;
    }
    return false;
}

// Parses a whole message; null only when GMime cannot make anything of it.
GMimeMessage* parseMessage(std::string_view raw) {
    // The caller owns the returned message and must g_object_unref it, as plainBody, htmlBody and
    // kindOf do.
    ensureGMime();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

std::string partText(GMimeTextPart* part) {
    // g_mime_text_part_get_text converts to UTF-8 through the part's charset and gives null when
    // it cannot.
    char* text = g_mime_text_part_get_text(part);
    if (text) {
        std::string out = validUtf8(text);
        g_free(text);
        return out;
    }
    // Unknown charset: the decoded bytes, made valid UTF-8.
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (!content)
        return {};
    GMimeStream* memory = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, memory);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
    std::string out = validUtf8(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(memory);
    return out;
}

// Drops everything from a '<' through the next '>'; a '>' outside a tag is kept, an unclosed '<'
// drops the rest of the text, and entities stay as written.
std::string stripTags(const std::string& html) {
    std::string out;
    bool inTag = false;
    for (char c : html) {
        if (c == '<')
            inTag = true;
        else if (c == '>' && inTag)
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return out;
}

// The first text/plain and first text/html parts in visiting order that are not attachments, and
// whether any part at all is a meeting request.
struct BodySearch {
    GMimeTextPart* plain = nullptr;
    GMimeTextPart* html = nullptr;
    bool meeting = false;
};

bool isAttachment(GMimeObject* part) {
    return GMIME_IS_PART(part) && g_mime_part_is_attachment(GMIME_PART(part));
}

bool isMeetingRequest(GMimeObject* part) {
    GMimeContentType* type = g_mime_object_get_content_type(part);
    // The method parameter decides first, compared without regard to case; otherwise the calendar
    // text is searched for a METHOD line.
    if (!type || !g_mime_content_type_is_type(type, "text", "calendar"))
        return false;
    const char* method = g_mime_content_type_get_parameter(type, "method");
    if (method && upper(method) == "REQUEST")
        return true;
    if (!GMIME_IS_TEXT_PART(part))
        return false;
    const std::string text = upper(partText(GMIME_TEXT_PART(part)));
    for (std::size_t pos = text.find("METHOD:"); pos != std::string::npos;
         pos = text.find("METHOD:", pos + 1)) {
        // Only a METHOD: at the start of the text or of a line counts, so "X-METHOD:" is skipped.
        if (pos != 0 && text[pos - 1] != '\n')
            continue;
        const auto end = text.find_first_of("\r\n", pos);
        // With no line end the value runs to the end of the text; trailing blanks are trimmed, so
        // "METHOD:REQUEST \r\n" matches.
        std::string value = text.substr(pos + 7, end == std::string::npos ? end : end - pos - 7);
        value.erase(value.find_last_not_of(" \t") + 1);
        if (value == "REQUEST")
            return true;
    }
    return false;
}

// Has the GMime foreach callback's signature. The meeting test comes before the attachment filter,
// so an attached invitation still marks the message.
void visitPart(GMimeObject* /*parent*/, GMimeObject* part, gpointer data) {
    auto* search = static_cast<BodySearch*>(data);
    if (isMeetingRequest(part))
        search->meeting = true;
    if (!GMIME_IS_TEXT_PART(part) || isAttachment(part))
        return;
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (!search->plain && g_mime_content_type_is_type(type, "text", "plain"))
        search->plain = GMIME_TEXT_PART(part);
    else if (!search->html && g_mime_content_type_is_type(type, "text", "html"))
        search->html = GMIME_TEXT_PART(part);
}

// Group members are flattened recursively in place; entries that are neither group nor mailbox are
// skipped.
void collect(InternetAddressList* list, std::vector<MailAddress>* out) {
    if (!list)
        return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(address))
            continue;
        MailAddress mailbox;
        mailbox.name = validUtf8(internet_address_get_name(address));
        mailbox.address =
            validUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
        out->push_back(std::move(mailbox));
    }
}

} // namespace

// Example: "a\0b" decodes "a", adds U+FFFD, then decodes "b".
std::string MimeText::decodeHeader(std::string_view raw) {
    ensureGMime();
    // GMime reads up to a NUL byte: each piece is decoded on its own and the
    // NUL, which is no text, becomes U+FFFD, as other bytes that are no text
    // do. The rest of the value is never lost.
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const auto nul = raw.find('\0', pos);
        const std::string piece(raw.substr(pos, nul == std::string_view::npos ? nul : nul - pos));
        char* decoded = g_mime_utils_header_decode_text(nullptr, base64WordsAsQ(piece).c_str());
        out += validUtf8(decoded);
        g_free(decoded);
        if (nul == std::string_view::npos)
            break;
        out += "\xEF\xBF\xBD";
        pos = nul + 1;
    }
    return out;
}

std::string MimeText::encodeHeader(std::string_view text) {
    ensureGMime();
    // Invalid bytes are replaced first. Text of printable ASCII alone, the empty text included, is
    // returned as it is; tabs and control characters go to the encoder.
    const std::string valid = validUtf8(text.data(), static_cast<gssize>(text.size()));
    const bool plain = std::all_of(valid.begin(), valid.end(),
                                   [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
    if (plain)
        return valid;
    char* encoded = g_mime_utils_header_encode_text(nullptr, valid.c_str(), "utf-8");
    // A null result from the encoder gives an empty string.
    std::string out = encoded ? encoded : "";
    g_free(encoded);
    return out;
}

// Returns the value only, without "Name: ". A header of at most 78 characters stays on one line;
// "Subject" with an 80-character value makes 89 and is folded. When GMime's result does not start
// with the name, the value comes back unchanged; otherwise trailing line ends are dropped and the
// blanks after "Name:" are skipped.
std::string MimeText::foldHeader(std::string_view name, std::string_view value) {
    const std::string header = std::string(name) + ": " + std::string(value);
    if (header.size() <= 78)
        return std::string(value);
    ensureGMime();
    char* folded = g_mime_utils_unstructured_header_fold(nullptr, nullptr, header.c_str());
    if (!folded)
        return std::string(value);
    std::string out = folded;
    g_free(folded);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    const std::size_t prefix = name.size() + 1;
    if (out.size() <= prefix || out.compare(0, name.size(), name) != 0)
        return std::string(value);
    const auto first = out.find_first_not_of(" \t", prefix);
    return first == std::string::npos ? std::string() : out.substr(first);
}

std::vector<MailAddress> MimeText::parseAddresses(std::string_view raw) {
    ensureGMime();
    std::vector<MailAddress> out;
    const std::string text = base64WordsAsQ(raw);
    // A null list, when nothing could be parsed, gives an empty result.
    InternetAddressList* list = internet_address_list_parse(nullptr, text.c_str());
    collect(list, &out);
    if (list)
        g_object_unref(list);
    return out;
}

std::string MimeText::plainBody(std::string_view rawMessage) {
    GMimeMessage* message = parseMessage(rawMessage);
    if (!message)
        return {};
    BodySearch search;
    // The top part is visited itself, and g_mime_multipart_foreach then walks its descendants.
    if (GMimeObject* top = g_mime_message_get_mime_part(message)) {
        visitPart(nullptr, top, &search);
        if (GMIME_IS_MULTIPART(top))
            g_mime_multipart_foreach(GMIME_MULTIPART(top), visitPart, &search);
    }
    std::string out;
    // A plain part wins; an HTML part stands in with its tags stripped; empty when there is
    // neither.
    if (search.plain)
        out = partText(search.plain);
    else if (search.html)
        out = stripTags(partText(search.html));
    g_object_unref(message);
    return out;
}

std::string MimeText::htmlBody(std::string_view rawMessage) {
    GMimeMessage* message = parseMessage(rawMessage);
    if (!message)
        return {};
    BodySearch search;
    if (GMimeObject* top = g_mime_message_get_mime_part(message)) {
        visitPart(nullptr, top, &search);
        if (GMIME_IS_MULTIPART(top))
            g_mime_multipart_foreach(GMIME_MULTIPART(top), visitPart, &search);
    }
    std::string out = search.html ? partText(search.html) : std::string();
    g_object_unref(message);
    return out;
}

ItemKind MimeText::kindOf(std::string_view rawMessage) {
    // Most messages hold no calendar part at all; they need no full parse
    // unless they are reports.
    if (!containsIgnoringCase(rawMessage, "text/calendar") &&
        !containsIgnoringCase(rawMessage, "multipart/report"))
        return ItemKind::Mail;
    GMimeMessage* message = parseMessage(rawMessage);
    if (!message)
        return ItemKind::Mail;
    ItemKind kind = ItemKind::Mail;
    if (GMimeObject* top = g_mime_message_get_mime_part(message)) {
        GMimeContentType* type = g_mime_object_get_content_type(top);
        // Only a top-level multipart/report makes a Report; a nested report leaves the message
        // Mail unless a meeting request is found.
        if (type && g_mime_content_type_is_type(type, "multipart", "report")) {
            kind = ItemKind::Report;
        } else {
            BodySearch search;
            visitPart(nullptr, top, &search);
            if (GMIME_IS_MULTIPART(top))
                g_mime_multipart_foreach(GMIME_MULTIPART(top), visitPart, &search);
            if (search.meeting)
                kind = ItemKind::MeetingRequest;
        }
    }
    g_object_unref(message);
    return kind;
}

// Case-insensitive prefix test after leading blanks; an empty or blank content type gives false.
// compare with a count past the string's end only compares what is there.
bool MimeText::mayNotBeMail(std::string_view contentType) {
    const std::string type = upper(std::string(contentType));
    const auto first = type.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    return type.compare(first, 10, "MULTIPART/") == 0 ||
           type.compare(first, 13, "TEXT/CALENDAR") == 0;
}

} // namespace mailhost
