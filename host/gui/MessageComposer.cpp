/*
 * Turns a Draft into message text and checks the address fields a user types. compose parses each
 * address field again through parseAddressField, writes each mailbox with formatMailbox, and folds
 * the address headers near 78 columns; the subject goes through MimeText's encoder and folder. The
 * body is normalised to '\n' line ends. It is sent as 7bit when it is printable ASCII with no line
 * over 998 bytes, and as quoted-printable otherwise. Only newMessageId reads state from outside:
 * the clock, a random source and the host name.
 */
#include "host/gui/MessageComposer.h"

#include "host/store/MimeText.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>

namespace mailhost {

namespace {

// Only spaces and tabs count as blanks here. An empty or all-blank text gives an empty string, and
// "  a@b " gives "a@b".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A field's text on one line: what could end the header is taken out.
std::string oneLine(const std::string& text) {
    std::string out = text;
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// Splits at commas and semicolons that are not inside quotes or <...>.
std::vector<std::string> splitAddresses(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    bool angle = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes, a backslash and the character after it are copied as a pair, so an
        // escaped quote does not end the quoted part. A backslash at the very end is copied as
        // plain text.
        if (quoted && c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        // Quotes toggle even inside <...>, but angle brackets are tracked only outside quotes. A
        // '>' without a '<' before it just clears the flag.
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '<') {
            angle = true;
        } else if (!quoted && c == '>') {
            angle = false;
        } else if (!quoted && !angle && (c == ',' || c == ';')) {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // The last part is always pushed. An empty text therefore gives one empty part, and a trailing
    // comma gives an empty last part; parseAddressField skips both.
    parts.push_back(current);
    return parts;
}

// Needs exactly one '@' that is neither first nor last, and none of blank, tab, '<', '>', '"', ','
// or ';'. "a@b" passes; "@b", "a@", "a@b@c" and "a b@c" fail.
bool isAddress(const std::string& address) {
    const auto at = address.find('@');
    return at != std::string::npos && at > 0 && at + 1 < address.size() &&
           address.find('@', at + 1) == std::string::npos &&
           address.find_first_of(" \t<>\",;") == std::string::npos;
}

// Printable ASCII only. A tab or any byte from 0x7f up counts as non-ASCII, so a name containing
// one is written as encoded words.
bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// RFC 2047 "B" encoded words, each short enough for a line, cut between
// whole UTF-8 characters.
std::string encodedWords(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // At most 45 bytes go into each word. Base64 turns them into 60 characters, which makes 72
        // with the "=?UTF-8?B?" and "?=" around them.
        std::size_t end = std::min(text.size(), start + 45);
        // Steps back while the cut would fall on a UTF-8 continuation byte (bit pattern 10xxxxxx),
        // so a multibyte character stays within one word. At the end of the text there is nothing
        // to step back from.
        while (end < text.size() && end > start &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        const QByteArray chunk(text.data() + start, static_cast<qsizetype>(end - start));
        // Adjacent encoded words are joined by a single space, which readers drop between encoded
        // words.
        if (!out.empty()) {
            out += ' ';
        }
        out += "=?UTF-8?B?" + chunk.toBase64().toStdString() + "?=";
        start = end;
    }
    return out;
}

// Writes "Name: a, b". When the next mailbox would take the line past 78 columns, the line breaks
// after the comma and goes on with a single space. lineLength counts only the current line, and a
// mailbox that is longer than a line by itself is not broken.
std::string addressHeader(const char* name, const std::vector<MailAddress>& mailboxes) {
    std::string line = std::string(name) + ": ";
    std::size_t lineLength = line.size();
    for (std::size_t i = 0; i < mailboxes.size(); ++i) {
        const std::string one = MessageComposer::formatMailbox(mailboxes[i]);
        if (i > 0) {
            line += ",";
            ++lineLength;
            // The +1 counts the space that would follow the comma.
            if (lineLength + 1 + one.size() > 78) {
                line += "\n ";
                lineLength = 1;
            } else {
                line += " ";
                ++lineLength;
            }
        }
        line += one;
        lineLength += one.size();
    }
    return line + "\n";
}

// Parses again a field the dialog has already checked. A failure is ignored, so only the mailboxes
// before the first bad part are kept.
std::vector<MailAddress> mailboxesOf(const std::string& field) {
    std::vector<MailAddress> mailboxes;
    std::string bad;
    (void)MessageComposer::parseAddressField(oneLine(field), &mailboxes, &bad);
    return mailboxes;
}

} // namespace

bool MessageComposer::parseAddressField(const std::string& text,
                                        std::vector<MailAddress>* mailboxes, std::string* bad) {
    // Cleared first, so after a failure *mailboxes holds only the parts that passed before the bad
    // one.
    mailboxes->clear();
    for (const std::string& raw : splitAddresses(text)) {
        const std::string part = trimmed(raw);
        // Empty parts come from doubled or trailing separators and are skipped. "a@b,," gives one
        // mailbox, and an empty text gives none and true.
        if (part.empty()) {
            continue;
        }
        // The address as typed: inside <...>, or the whole part. The parser
        // is lenient ("a@b@c" gives "a@b"); what the user typed must be an
        // address itself.
        std::string typed = part;
        // rfind takes the last '<', so a '<' inside a quoted name does not hide the address. A '<'
        // with no '>' after it leaves typed empty, and that part fails below.
        const auto open = part.rfind('<');
        if (open != std::string::npos) {
            const auto close = part.find('>', open);
            typed = close == std::string::npos ? std::string()
                                               : part.substr(open + 1, close - open - 1);
        }
        const std::vector<MailAddress> parsed = MimeText::parseAddresses(part);
        // Three checks apply. MimeText must find exactly one mailbox, the typed text must pass
        // isAddress, and the parsed address must equal the typed one. So "Name <a@b@c>" fails even
        // though the parser yields "a@b".
        if (parsed.size() != 1 || !isAddress(trimmed(typed)) ||
            parsed.front().address != trimmed(typed)) {
            *bad = part;
            return false;
        }
        mailboxes->push_back(parsed.front());
    }
    return true;
}

std::string MessageComposer::formatMailbox(const MailAddress& mailbox) {
    // The name is trimmed after line breaks become spaces; an empty name gives the bare address.
    const std::string name = trimmed(oneLine(mailbox.name));
    if (name.empty()) {
        return mailbox.address;
    }
    if (!isAscii(name)) {
        return encodedWords(name) + " <" + mailbox.address + ">";
    }
    // A name without RFC 5322 specials goes out as typed, as in Anna Berg <a@b>. A '.' or ',' in
    // the name, as in "J. Berg", forces quotes.
    if (name.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) {
        return name + " <" + mailbox.address + ">";
    }
    // The name is put in double quotes, with every '"' and '\' escaped by a backslash.
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\" <" + mailbox.address + ">";
}

std::string MessageComposer::quotedPrintable(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    std::size_t start = 0;
    // The <= lets a text ending in '\n' run once more for an empty last line. That pass writes
    // nothing and ends the loop, and an empty text gives an empty result.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) {
            end = text.size();
        }
        std::string line;
        std::size_t width = 0;
        for (std::size_t i = start; i < end; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            const bool atEnd = i + 1 == end;
            std::string token;
            // A byte is written as itself when it is printable ASCII other than '='. A blank or
            // tab is also kept unless it is last on the line, where transport could strip it.
            // Every other byte becomes =XX in upper-case hex: the bytes of 'é' give =C3=A9, and
            // '=' gives =3D.
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atEnd)) {
                token = std::string(1, static_cast<char>(c));
            } else {
                token = {'=', hex[c >> 4], hex[c & 15]};
            }
            // 76 characters at most, the soft break's '=' included.
            if (width + token.size() > 75) {
                line += "=\n";
                width = 0;
            }
            line += token;
            width += token.size();
        }
        out += line;
        if (last) {
            break;
        }
        // Hard line breaks stay a bare '\n', as the store keeps mail.
        out += "\n";
        start = end + 1;
    }
    return out;
}

std::string MessageComposer::newMessageId() {
    // A millisecond clock and a random 64-bit number go before the '@', so two ids made in the
    // same millisecond still differ. An empty host name is replaced by localhost.
    const QString host = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("localhost")
                                                               : QSysInfo::machineHostName();
    return "<" + std::to_string(QDateTime::currentMSecsSinceEpoch()) + "." +
           std::to_string(QRandomGenerator::global()->generate64()) + "@" + host.toStdString() +
           ">";
}

std::string MessageComposer::compose(const Draft& draft, const QDateTime& date,
                                     const std::string& messageId) {
    std::string headers;
    const std::vector<MailAddress> from = mailboxesOf(draft.from);
    if (!from.empty()) {
        headers += addressHeader("From", from);
    }
    const std::vector<MailAddress> to = mailboxesOf(draft.to);
    if (!to.empty()) {
        headers += addressHeader("To", to);
    }
    const std::vector<MailAddress> cc = mailboxesOf(draft.cc);
    if (!cc.empty()) {
        headers += addressHeader("Cc", cc);
    }
    // Line breaks are replaced before trimming, so a subject typed over two lines becomes one
    // header line.
    const std::string subject = MimeText::encodeHeader(trimmed(oneLine(draft.subject)));
    headers += "Subject: " + MimeText::foldHeader("Subject", subject) + "\n";
    // Qt's RFC 2822 date format, written with the offset the QDateTime carries.
    headers += "Date: " + date.toString(Qt::RFC2822Date).toStdString() + "\n";
    headers += "Message-ID: " + messageId + "\n";
    headers += "MIME-Version: 1.0\n";

    std::string body = draft.body;
    // The store keeps "\n" line ends; a body typed elsewhere may bring "\r\n".
    body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
    // The body always ends with '\n', so an empty body becomes one empty line.
    if (body.empty() || body.back() != '\n') {
        body += '\n';
    }
    // Tab, '\n' and printable ASCII only. Any other control byte, and every byte of a UTF-8
    // sequence, forces quoted-printable.
    const bool plain = std::all_of(body.begin(), body.end(), [](unsigned char c) {
        return c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f);
    });
    // Finds the longest line in bytes. 998 is the RFC 5322 limit for a line without its line end,
    // so a 999-byte line forces quoted-printable even in pure ASCII.
    std::size_t longest = 0, run = 0;
    for (char c : body) {
        run = c == '\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    // The charset is utf-8 even for 7bit text, since ASCII is a subset of UTF-8.
    headers += "Content-Type: text/plain; charset=utf-8\n";
    if (plain && longest <= 998) {
        headers += "Content-Transfer-Encoding: 7bit\n";
    } else {
        headers += "Content-Transfer-Encoding: quoted-printable\n";
        body = quotedPrintable(body);
    }
    // A single empty line separates the header from the body.
    return headers + "\n" + body;
}

} // namespace mailhost
