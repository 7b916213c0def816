/*
 * Builds each benchmark message from its index alone: a Random seeded with the index draws the
 * kind, sender, subject, body and header values, and helper functions turn the body into folded
 * plain text, HTML, base64 or quoted-printable text that benchMessage puts under a header. Every
 * choice comes from that one stream in a fixed order, so the same index yields the same bytes on
 * every run. Moving or adding a draw changes every later value of that message. writeBenchFolder
 * and writeBenchFiles only call benchMessage for each index and write the result, one file per
 * message.
 */
#include "BenchMail.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace scanbench {

namespace {

// splitmix64: each message draws from its own stream, so a message depends
// on its number only.
class Random {
public:
    // The starting state is a fixed function of the index, and each next() adds the same constant
    // before mixing, so an output depends only on the index and on how many draws came before it.
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 20261213) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Inclusive on both ends: between(2, 6) yields one of the five values 2 to 6, taken as the
    // remainder of a 64-bit draw.
    int between(int low, int high) { return low + static_cast<int>(next() % (high - low + 1)); }
    // Chooses one element by remainder; it works on the constexpr tables below because std::size
    // gives their element counts.
    template <class List> const auto& pick(const List& list) {
        return list[next() % std::size(list)];
    }

private:
    std::uint64_t m_state;
};

// Some entries in these tables hold UTF-8 such as ü and ß, which later forces encoded header words
// and =XX escapes in quoted-printable bodies.
constexpr std::string_view kFirst[] = {
    "Anna",   "Ben",   "Clara", "David", "Eva",  "Felix", "Greta", "Hans",   "Ida",  "Jonas",
    "Katrin", "Lukas", "Marta", "Nina",  "Otto", "Paula", "Rosa",  "Stefan", "Tina", "Jürgen"};
constexpr std::string_view kLast[] = {"Berger", "Fischer", "Gruber",  "Hofer",  "Huber",
                                      "Koller", "Lang",    "Maier",   "Novak",  "Pichler",
                                      "Reiter", "Schmid",  "Steiner", "Wagner", "Weber"};
// Ham senders use kDomains and spam senders kSpamDomains; the chosen domain also appears in the
// Received line, the Message-ID and the spam link.
constexpr std::string_view kDomains[] = {"example.org", "example.net", "example.com",
                                         "mail.example.at", "uni.example.edu"};
constexpr std::string_view kSpamDomains[] = {"best-offers.example", "pharma-deals.example",
                                             "win-now.example", "crypto-gain.example",
                                             "cheap-watches.example"};
// Each ham subject has one {} that formatted() replaces with a topic from kTopics.
constexpr std::string_view kHamSubjects[] = {"Minutes of the {} meeting",
                                             "Re: {} on Thursday",
                                             "Photos from the {}",
                                             "Question about the {}",
                                             "Your {} order has shipped",
                                             "Agenda for the {}",
                                             "Fwd: {} tickets",
                                             "Reminder: {} tomorrow",
                                             "Invoice for the {}",
                                             "Weekly {} newsletter",
                                             "Grüße vom {}",
                                             "Änderung beim {}"};
constexpr std::string_view kTopics[] = {"garden club", "project",   "budget",     "school trip",
                                        "choir",       "book club", "conference", "kitchen",
                                        "football",    "release",   "Stammtisch", "Umzug"};
constexpr std::string_view kHamSentences[] = {
    "Thank you for sending the documents so quickly.",
    "We agreed to meet again on the first Tuesday of next month.",
    "Please bring the notes from last time and the updated figures.",
    "The train leaves at half past eight, so we should meet at the station.",
    "I attached the draft; comments are welcome until Friday.",
    "The children enjoyed the trip very much and want to go again.",
    "Could you check whether the room is free on Wednesday afternoon?",
    "The new version fixes the crash when saving large files.",
    "Dinner was lovely, thanks again for having us.",
    "The invoice number is 2026-0415, payable within thirty days.",
    "Let me know if the time does not suit you.",
    "Die Unterlagen liegen wie immer im gemeinsamen Ordner.",
    "Schöne Grüße an die ganze Familie, wir sehen uns am Wochenende.",
};
constexpr std::string_view kSpamSubjects[] = {
    "You have WON a prize!!!",         "Cheap meds without prescription",
    "URGENT business proposal",        "Make money fast from home",
    "Your account will be suspended",  "Lowest prices on replica watches",
    "Double your bitcoin in 24 hours", "Lose 20 pounds in 2 weeks",
    "Re: your invoice (unpaid)",       "Dear friend, I need your help",
    "Ihr Konto wird gesperrt",         "Gewinnbenachrichtigung: 1.000.000 EUR"};
constexpr std::string_view kSpamSentences[] = {
    "CLICK HERE to claim your FREE gift now!!!",
    "Act now, this offer expires in 24 hours.",
    "100% guaranteed, no risk, money back.",
    "Buy viagra and cialis online at the lowest prices.",
    "I am a barrister and your late relative left 15,000,000 USD.",
    "Please send your bank account details to receive the funds.",
    "Earn $5000 a week working from home, no experience needed.",
    "Your password expires today, verify your account at the link below.",
    "Limited time offer: Rolex replicas at 90% off.",
    "Invest in our crypto program and double your money.",
    "Bestätigen Sie Ihre Kontodaten innerhalb von 24 Stunden.",
    "Unsubscribe by replying REMOVE.",
};

// benchMessage returns early for the five single-part kinds and builds multipart bodies for
// Alternative and Mixed.
enum class Kind {
    Plain,
    PlainQuoted,
    Html,
    HtmlBase64,
    HtmlQuoted,
    Alternative,
    Mixed,
};
// Plain and Alternative appear twice, so each is drawn with chance 2/9 and each of the other five
// kinds with 1/9.
constexpr Kind kKinds[] = {Kind::Plain,       Kind::Plain,       Kind::PlainQuoted,
                           Kind::Html,        Kind::HtmlBase64,  Kind::HtmlQuoted,
                           Kind::Alternative, Kind::Alternative, Kind::Mixed};

// Standard base64: every 3 input bytes become 4 characters, and the last group is padded with '='
// when the input ends short. Example: "Hi" gives 0x486900, whose 6-bit pieces 18, 6 and 36 map to
// "SGk", and one '=' is added. A CR LF follows every 76 output characters (57 input bytes) and
// also ends a final partial line, so non-empty output always ends in CR LF and empty input gives
// an empty string.
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t line = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto b = [&](std::size_t k) {
            // Bytes past the end read as zero so that the last group can be built; the padding
            // checks below then replace the characters that came only from those zeros.
            return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u;
        };
        const unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
        if ((line += 4) == 76) {
            out += "\r\n";
            line = 0;
        }
    }
    if (line != 0) {
        out += "\r\n";
    }
    return out;
}

// Quoted-printable for text with CR LF line ends. CR LF pairs pass through and reset the column.
// '=', bytes from 0x7f up and control characters other than tab become =XX in upper-case hex, so a
// UTF-8 ü (bytes C3 BC) becomes =C3=BC. Before a piece would push the line past 75 characters, a
// soft break "=" CR LF is written, which keeps each line at most 76 characters with the '='. An
// escape is never split across a soft break because the whole piece is measured first.
std::string quotedPrintable(std::string_view text) {
    std::string out;
    std::size_t line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            line = 0;
            ++i;
            continue;
        }
        // piece holds either one raw byte or a three-character escape plus its terminator, so
        // width is 1 or 3.
        char piece[4] = {static_cast<char>(c), 0, 0, 0};
        if (c == '=' || c >= 0x7f || (c < 0x20 && c != '\t')) {
            std::snprintf(piece, sizeof piece, "=%02X", c);
        }
        const std::size_t width = std::string_view(piece).size();
        if (line + width > 75) {
            out += "=\r\n";
            line = 0;
        }
        out += piece;
        line += width;
    }
    return out;
}

// Builds count paragraphs of 2 to 6 random sentences joined by single spaces. Every paragraph,
// including the last, ends in a blank line (CR LF CR LF), which folded() keeps and html() splits
// on. A sentence may repeat within a paragraph.
std::string paragraphs(Random& random, const auto& sentences, int count) {
    std::string text;
    for (int p = 0; p < count; ++p) {
        const int n = random.between(2, 6);
        for (int s = 0; s < n; ++s) {
            text += random.pick(sentences);
            text += s + 1 < n ? " " : "";
        }
        text += "\r\n\r\n";
    }
    return text;
}

// Plain text folded at about 72 columns.
std::string folded(const std::string& text) {
    std::string out;
    std::size_t column = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "\r\n") == 0) {
            out += "\r\n";
            column = 0;
            i += 2;
            continue;
        }
        std::size_t end = text.find_first_of(" \r", i);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(i, end - i);
        // Words are cut at spaces and CR. A word that would end past column 72 starts a new line:
        // at column 70 a 5-letter word needs 70 + 1 + 5 = 76 and wraps. A single word longer than
        // 72 is written whole on its own line.
        if (column > 0 && column + 1 + word.size() > 72) {
            out += "\r\n";
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // The space that ended the word is skipped; a CR is left in place so that the CR LF check
        // at the top of the loop handles it.
        i = end < text.size() && text[end] == ' ' ? end + 1 : end;
    }
    return out;
}

// Wraps each blank-line-separated stretch of text in <p>, skipping empty stretches, inside a fixed
// UTF-8 page. For spam it adds a bold link to the sender's host and a 1-pixel white unsubscribe
// paragraph.
std::string html(const std::string& text, bool spam, std::string_view host) {
    std::string out = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"></head><body>\r\n";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n\r\n", at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > at) {
            out += "<p>" + text.substr(at, end - at) + "</p>\r\n";
        }
        // This steps past the four-character separator. When no separator was found, end is
        // text.size(), so at moves beyond the text and the loop ends.
        at = end + 4;
    }
    if (spam) {
        out += "<p><a href=\"http://" + std::string(host) +
               "/offer?id=7731\"><b>CLICK HERE</b></a></p>\r\n"
               "<p style=\"font-size:1px;color:#ffffff\">unsubscribe</p>\r\n";
    }
    return out + "</body></html>\r\n";
}

// Replaces only the first {} with the topic; a pattern without one is returned unchanged.
std::string formatted(std::string_view pattern, std::string_view topic) {
    std::string out(pattern);
    const auto at = out.find("{}");
    if (at != std::string::npos) {
        out.replace(at, 2, topic);
    }
    return out;
}

// RFC 2047 for a subject with 8-bit characters.
std::string encodedWord(const std::string& text) {
    // ASCII-only text is returned as it is. Otherwise the whole string becomes a single B-encoded
    // word, so a subject containing "Grüße" is sent as =?UTF-8?B?...?=.
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return text;
    }
    std::string b = base64(text);
    // base64() ends its output with CR LF, which must not appear inside a header value, so that
    // trailing line end is removed.
    while (!b.empty() && (b.back() == '\n' || b.back() == '\r')) {
        b.pop_back();
    }
    return "=?UTF-8?B?" + b + "?=";
}

} // namespace

// Every third index, starting at 0, is spam (0, 3, 6, ...), so one message in three is spam.
bool isSpamMessage(int index) {
    return index % 3 == 0;
}

std::string benchMessage(int index) {
    // All randomness of this message comes from this stream. The draws below must keep their order
    // to reproduce the same bytes.
    Random random(static_cast<std::uint64_t>(index));
    const bool spam = isSpamMessage(index);
    const Kind kind = random.pick(kKinds);
    const std::string first(random.pick(kFirst));
    const std::string last(random.pick(kLast));
    const std::string domain(spam ? random.pick(kSpamDomains) : random.pick(kDomains));
    std::string local = first + "." + last;
    // The local part is the lower-cased ASCII of first.last with bytes of 0x80 and above dropped,
    // so "Jürgen.Huber" becomes "jrgen.huber". The From display name keeps the ü through
    // encodedWord.
    for (char& c : local) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    local.erase(std::remove_if(local.begin(), local.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
                local.end());
    const std::string address = local + "@" + domain;
    const std::string subject = spam ? std::string(random.pick(kSpamSubjects))
                                     : formatted(random.pick(kHamSubjects), random.pick(kTopics));
    // Spam bodies have 1 to 10 paragraphs and ham bodies 1 to 14.
    const std::string text = spam ? paragraphs(random, kSpamSentences, random.between(1, 10))
                                  : paragraphs(random, kHamSentences, random.between(1, 14));

    char ip[32];
    // A made-up sender address whose first octet lies in 80 to 212 and whose other octets lie in 1
    // to 254.
    std::snprintf(ip, sizeof ip, "%d.%d.%d.%d", random.between(80, 212), random.between(1, 254),
                  random.between(1, 254), random.between(1, 254));
    char stamp[64];
    const int hour = random.between(0, 23);
    const int minute = random.between(0, 59);
    // Only the time of day varies; the date and the zone are fixed.
    std::snprintf(stamp, sizeof stamp, "Thu, 10 Dec 2026 %02d:%02d:%02d +0100", hour, minute,
                  random.between(0, 59));
    char id[64];
    // %08llX prints at least 8 hex digits of a 64-bit draw (up to 16), followed by the index. The
    // Received id and the boundary use only its first 8 characters; the Message-ID uses the whole
    // string.
    std::snprintf(id, sizeof id, "%08llX.%d", static_cast<unsigned long long>(random.next()),
                  index);

    std::string head;
    // The Received line is folded with CR LF TAB continuation lines.
    head += "Return-Path: <" + address + ">\r\n";
    head += "Received: from mail." + domain + " (mail." + domain + " [" + ip +
            "])\r\n\tby mx.example.org (Postfix) with ESMTPS id " + std::string(id, 8) +
            "\r\n\tfor <reader@example.org>; " + stamp + "\r\n";
    head += "From: " + encodedWord(first + " " + last) + " <" + address + ">\r\n";
    head += "To: Reader <reader@example.org>\r\n";
    head += "Subject: " + encodedWord(subject) + "\r\n";
    head += std::string("Date: ") + stamp + "\r\n";
    head += "Message-ID: <" + std::string(id) + "@" + domain + ">\r\n";
    head += "MIME-Version: 1.0\r\n";
    // The page is built once and reused by the HTML, base64, quoted-printable and multipart
    // variants.
    const std::string page = html(text, spam, domain);

    switch (kind) {
    case Kind::Plain:
        // The UTF-8 body is sent as raw bytes, labelled 8bit.
        return head + "Content-Type: text/plain; charset=utf-8\r\n" +
               "Content-Transfer-Encoding: 8bit\r\n\r\n" + folded(text);
    case Kind::PlainQuoted:
        return head + "Content-Type: text/plain; charset=utf-8\r\n" +
               "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
               quotedPrintable(folded(text));
    case Kind::Html:
        // There is no Content-Transfer-Encoding header, so the HTML page goes out as raw bytes.
        return head + "Content-Type: text/html; charset=utf-8\r\n\r\n" + page;
    case Kind::HtmlBase64:
        return head + "Content-Type: text/html; charset=utf-8\r\n" +
               "Content-Transfer-Encoding: base64\r\n\r\n" + base64(page);
    case Kind::HtmlQuoted:
        return head + "Content-Type: text/html; charset=utf-8\r\n" +
               "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + quotedPrintable(page);
    case Kind::Alternative:
    case Kind::Mixed:
        break;
    }
    // The boundary starts with "=_", which cannot occur in the quoted-printable or base64 parts:
    // there an '=' is followed only by hex digits, a line end or another '='.
    const std::string boundary = "=_bench_" + std::string(id, 8);
    std::string body = "This is a multi-part message in MIME format.\r\n\r\n";
    // The alternative part sits under boundary + "-alt" and holds the quoted-printable folded
    // text, then the page in base64. Mixed messages reuse it as their first part.
    std::string alternative =
        "--" + boundary + "-alt\r\nContent-Type: text/plain; charset=utf-8\r\n" +
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + quotedPrintable(folded(text)) +
        "\r\n--" + boundary + "-alt\r\nContent-Type: text/html; charset=utf-8\r\n" +
        "Content-Transfer-Encoding: base64\r\n\r\n" + base64(page) + "--" + boundary + "-alt--\r\n";
    if (kind == Kind::Alternative) {
        head += "Content-Type: multipart/alternative; boundary=\"" + boundary + "-alt\"\r\n";
        return head + "\r\n" + body + alternative;
    }
    std::string attachment;
    // The attachment is exactly size bytes: a PDF header line followed by random bytes. These
    // draws happen only for Mixed messages, after all other draws.
    const int size = random.between(400, 3000);
    attachment.reserve(static_cast<std::size_t>(size));
    attachment += "%PDF-1.4\n";
    while (attachment.size() < static_cast<std::size_t>(size)) {
        attachment += static_cast<char>(random.next() & 0xff);
    }
    head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    // The outer multipart/mixed holds the nested alternative part, then the attachment in base64,
    // named invoice.pdf for spam and minutes.pdf otherwise.
    body += "--" + boundary + "\r\nContent-Type: multipart/alternative; boundary=\"" + boundary +
            "-alt\"\r\n\r\n" + alternative + "\r\n--" + boundary +
            "\r\nContent-Type: application/pdf; name=\"" + (spam ? "invoice" : "minutes") +
            ".pdf\"\r\nContent-Disposition: attachment; filename=\"" +
            (spam ? "invoice" : "minutes") + ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            base64(attachment) + "--" + boundary + "--\r\n";
    return head + "\r\n" + body;
}

std::size_t writeBenchFolder(const fs::path& root, const std::string& maildirFolder, int first,
                             int count) {
    // An empty folder name writes into the root of the store itself.
    const fs::path folder = maildirFolder.empty() ? root : root / maildirFolder;
    // All three Maildir subfolders are made, though messages go only into cur/.
    for (const char* sub : {"cur", "new", "tmp"}) {
        fs::create_directories(folder / sub);
    }
    std::size_t bytes = 0;
    for (int i = first; i < first + count; ++i) {
        // The index is zero-padded to 9 digits, so the names sort like the numbers for 0 up to
        // 999999999. The ":2," suffix with no flags after it marks a message that has not been
        // seen.
        char name[96];
        // The time part first, as delivery agents name files: file-name
        // order is the order of the numbers.
        std::snprintf(name, sizeof name, "1765000000.M%09dP1.bench:2,", i);
        const std::string text = benchMessage(i);
        std::ofstream out(folder / "cur" / name, std::ios::binary);
        out << text;
        // The stream is checked after writing, so both a file that could not be opened and a
        // failed write throw.
        if (!out) {
            throw std::runtime_error("cannot write " + (folder / "cur" / name).string());
        }
        // This counts message bytes only, not file-system overhead.
        bytes += text.size();
    }
    return bytes;
}

// Writes one msg-NNNNNN.eml file per index, with the index zero-padded to six digits. Unlike
// writeBenchFolder, it returns no byte count.
void writeBenchFiles(const fs::path& dir, int first, int count) {
    fs::create_directories(dir);
    for (int i = first; i < first + count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "msg-%06d.eml", i);
        std::ofstream out(dir / name, std::ios::binary);
        out << benchMessage(i);
        if (!out) {
            throw std::runtime_error("cannot write " + (dir / name).string());
        }
    }
}

} // namespace scanbench
