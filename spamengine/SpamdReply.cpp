/*
 * Turns the bytes spamd has sent so far into a SpamdReply and says whether the answer is whole
 * (Complete), needs more bytes (Incomplete) or cannot be used (Failed). Once the connection has
 * closed, the caller passes atEnd, which turns every shortfall into a failure. The status line is
 * read first, then header lines up to an empty line (picking up Content-length and the Spam
 * verdict), then the content. Separately, rulesFromHeaderBlock pulls the names of the fired rules
 * out of the X-Spam-Status field of the returned header block. Small helpers trim text, compare
 * without case, split lines and make text printable for messages.
 */
#include "spamengine/SpamdReply.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace spamengine {

namespace {

// Accepts an optional sign, then digits with at most one '.' that is neither first nor last. For
// example, "-0.3" and "1000.0" pass, while ".5", "5." and "1.2.3" fail.
bool isNumber(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
        return false;
    }
    bool seenPoint = false;
    for (const char c : text) {
        if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return std::isdigit(static_cast<unsigned char>(text.back()));
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The lengths must match first, so "Spam" never matches a longer name such as "Spam-x".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One line up to LF (CR LF or LF alone); false when no full line is there.
bool takeLine(std::string_view* data, std::string_view* line) {
    // Leaves *data untouched when no LF is present, so a partial last line waits for the next
    // parse.
    const auto lf = data->find('\n');
    if (lf == std::string_view::npos) {
        return false;
    }
    *line = data->substr(0, lf);
    // Only one CR directly before the LF is dropped; a CR elsewhere stays part of the line.
    if (!line->empty() && line->back() == '\r') {
        line->remove_suffix(1);
    }
    data->remove_prefix(lf + 1);
    return true;
}

std::string printable(std::string_view text) {
    std::string out;
    // Keeps at most 80 bytes and shows each byte that isprint rejects as '?', so quoted text from
    // spamd keeps error messages short and on one line.
    for (const char c : text.substr(0, 80)) {
        out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return out;
}

// "Spam: True ; 1000.0 / 5.0"
bool parseSpamLine(std::string_view value, bool* isSpam, std::string* score,
                   std::string* threshold) {
    const auto semicolon = value.find(';');
    // The slash is searched for only after the semicolon, so a '/' in the flag part is never taken
    // as the separator.
    const auto slash = value.find('/', semicolon == std::string_view::npos ? 0 : semicolon);
    if (semicolon == std::string_view::npos || slash == std::string_view::npos) {
        return false;
    }
    const auto flag = trimmed(value.substr(0, semicolon));
    if (equalsNoCase(flag, "true") || equalsNoCase(flag, "yes")) {
        *isSpam = true;
    } else if (equalsNoCase(flag, "false") || equalsNoCase(flag, "no")) {
        *isSpam = false;
    } else {
        return false;
    }
    // For "True ; 1000.0 / 5.0", the flag is "True", the score "1000.0" and the threshold "5.0",
    // each trimmed of blanks.
    const auto scoreText = trimmed(value.substr(semicolon + 1, slash - semicolon - 1));
    const auto thresholdText = trimmed(value.substr(slash + 1));
    if (!isNumber(scoreText) || !isNumber(thresholdText)) {
        return false;
    }
    *score = std::string(scoreText);
    *threshold = std::string(thresholdText);
    return true;
}

} // namespace

// Names the sysexits codes 64 to 78 for error messages. Any other code gives an empty string, and
// the message then shows the number alone.
std::string SpamdReply::exitCodeText(int code) {
    switch (code) {
    case 64:
        return "EX_USAGE (command line usage error)";
    case 65:
        return "EX_DATAERR (data format error)";
    case 66:
        return "EX_NOINPUT (cannot open input)";
    case 67:
        return "EX_NOUSER (addressee unknown)";
    case 68:
        return "EX_NOHOST (host name unknown)";
    case 69:
        return "EX_UNAVAILABLE (service unavailable)";
    case 70:
        return "EX_SOFTWARE (internal software error)";
    case 71:
        return "EX_OSERR (system error)";
    case 72:
        return "EX_OSFILE (critical OS file missing)";
    case 73:
        return "EX_CANTCREAT (can't create output file)";
    case 74:
        return "EX_IOERR (input/output error)";
    case 75:
        return "EX_TEMPFAIL (temporary failure, try again)";
    case 76:
        return "EX_PROTOCOL (remote error in protocol)";
    case 77:
        return "EX_NOPERM (permission denied)";
    case 78:
        return "EX_CONFIG (configuration error)";
    default:
        return {};
    }
}

// Starts each call from a fresh reply, because the caller parses the growing buffer again from its
// first byte.
SpamdReply::State SpamdReply::parse(std::string_view data, bool atEnd, SpamdReply* reply,
                                    std::string* error) {
    *reply = SpamdReply();
    // Before the end of the stream, a shortfall only means more bytes are needed. After it, the
    // answer is reported as short, or as absent if nothing came at all.
    auto incomplete = [&](const char* what) {
        if (!atEnd) {
            return State::Incomplete;
        }
        *error = data.empty() ? std::string("spamd closed the connection without an answer")
                              : std::string("spamd's answer is short: ") + what;
        return State::Failed;
    };

    std::string_view rest = data;
    std::string_view line;
    if (!takeLine(&rest, &line)) {
        // A status line must appear within 512 bytes: 512 or more bytes without an LF fail even
        // while the connection is still open.
        if (!atEnd && data.size() < 512) {
            return State::Incomplete;
        }
        if (data.size() >= 512) {
            *error = "spamd's answer has no status line: \"" + printable(data) + "\"";
            return State::Failed;
        }
        return incomplete("no complete status line");
    }

    // SPAMD/<version> <code> <message>
    if (line.substr(0, 6) != "SPAMD/") {
        *error = "spamd's answer has a garbled status line: \"" + printable(line) + "\"";
        return State::Failed;
    }
    const auto firstBlank = line.find(' ');
    if (firstBlank == std::string_view::npos) {
        *error = "spamd's answer has a garbled status line: \"" + printable(line) + "\"";
        return State::Failed;
    }
    auto afterVersion = line.substr(firstBlank + 1);
    const auto secondBlank = afterVersion.find(' ');
    // For "SPAMD/1.5 0 EX_OK", the code text is "0" and the message is "EX_OK". from_chars must
    // consume the whole code text, so "0x" or an empty code fails.
    const auto codeText = afterVersion.substr(0, secondBlank);
    int code = 0;
    const auto [end, ec] =
        std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
    if (ec != std::errc() || end != codeText.data() + codeText.size()) {
        *error = "spamd's answer has a garbled status line: \"" + printable(line) + "\"";
        return State::Failed;
    }
    reply->m_code = code;
    reply->m_message = secondBlank == std::string_view::npos
                           ? std::string()
                           : std::string(trimmed(afterVersion.substr(secondBlank + 1)));
    // Any nonzero code is a failure, named when exitCodeText knows it.
    if (code != 0) {
        const auto text = exitCodeText(code);
        *error = "spamd answered with error " + std::to_string(code) +
                 (text.empty() ? std::string() : " " + text) +
                 (reply->m_message.empty() ? std::string() : ": " + printable(reply->m_message));
        return State::Failed;
    }
    // A PONG answer ends at its status line; no header lines are awaited.
    if (reply->m_message == "PONG") {
        return State::Complete;
    }

    // Header lines up to the empty line.
    long long contentLength = -1;
    while (true) {
        if (!takeLine(&rest, &line)) {
            return incomplete("the header lines end early");
        }
        if (line.empty()) {
            break;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            *error = "spamd's answer has a garbled header line: \"" + printable(line) + "\"";
            return State::Failed;
        }
        const auto name = trimmed(line.substr(0, colon));
        const auto value = trimmed(line.substr(colon + 1));
        // A later Content-length replaces an earlier one; a negative or non-numeric value fails
        // the answer.
        if (equalsNoCase(name, "Content-length")) {
            long long length = 0;
            const auto [lend, lec] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            if (lec != std::errc() || lend != value.data() + value.size() || length < 0) {
                *error =
                    "spamd's answer has a garbled Content-length: \"" + printable(value) + "\"";
                return State::Failed;
            }
            contentLength = length;
        } else if (equalsNoCase(name, "Spam")) {
            if (!parseSpamLine(value, &reply->m_isSpam, &reply->m_score, &reply->m_threshold)) {
                *error = "spamd's answer has a garbled Spam line: \"" + printable(value) + "\"";
                return State::Failed;
            }
            reply->m_hasSpamLine = true;
        }
    }

    // Without a Content-length, only the closing of the connection marks the end of the content.
    if (contentLength < 0) {
        // Without a length the content runs to the end of the connection.
        if (!atEnd) {
            return State::Incomplete;
        }
        reply->m_content = std::string(rest);
        return State::Complete;
    }
    if (static_cast<long long>(rest.size()) < contentLength) {
        return incomplete(("only " + std::to_string(rest.size()) + " of " +
                           std::to_string(contentLength) + " bytes of content arrived")
                              .c_str());
    }
    // More bytes than announced is a failure; the content is not cut to the announced length.
    if (static_cast<long long>(rest.size()) > contentLength) {
        *error = "spamd sent more content than its Content-length of " +
                 std::to_string(contentLength) + " bytes";
        return State::Failed;
    }
    reply->m_content = std::string(rest);
    return State::Complete;
}

std::string rulesFromHeaderBlock(std::string_view headerBlock) {
    // Find the X-Spam-Status field and unfold it: SpamAssassin folds the
    // rule list after its commas, so the folding white space goes entirely.
    std::string field;
    bool inField = false;
    std::string_view rest = headerBlock;
    std::string_view line;
    while (!rest.empty()) {
        // A last line without an LF is still read, so a block that does not end in a newline keeps
        // its final field.
        if (!takeLine(&rest, &line)) {
            line = rest;
            rest = {};
        }
        // An empty line ends the header block; the field is not searched for past it.
        if (line.empty()) {
            break;
        }
        // A line starting with a blank or tab continues the previous field. Once inside
        // X-Spam-Status, the first line that is not a continuation ends the field.
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        if (inField) {
            if (!continuation) {
                break;
            }
            field += ' ';
            field += trimmed(line);
        } else if (!continuation && line.size() > 14 &&
                   equalsNoCase(line.substr(0, 14), "X-Spam-Status:")) {
            // Reached only for a line that is not a continuation, whose name matches at its start
            // and which has something after the colon.
            inField = true;
            field = std::string(trimmed(line.substr(14)));
        }
    }
    const auto at = field.find("tests=");
    if (at == std::string::npos) {
        return {};
    }
    // The list runs up to the next "name=" word (autolearn=, version=).
    std::string rules;
    // For "X-Spam-Status: Yes, score=1000.0 required=5.0 tests=GTUBE," followed by a folded
    // "NO_RECEIVED autolearn=no", the list here is "GTUBE, NO_RECEIVED autolearn=no" and the
    // result is "GTUBE,NO_RECEIVED": the blanks are dropped and the commas kept.
    std::string_view list = std::string_view(field).substr(at + 6);
    bool first = true;
    while (!list.empty()) {
        const auto blank = list.find(' ');
        const auto word = list.substr(0, blank);
        // The first word is always kept, even if it holds '=', so only later "name=" words end the
        // list.
        if (!first && word.find('=') != std::string_view::npos) {
            break;
        }
        rules += word;
        first = false;
        if (blank == std::string_view::npos) {
            break;
        }
        list.remove_prefix(blank + 1);
    }
    // A list of just "none" yields an empty string.
    if (rules == "none") {
        return {};
    }
    return rules;
}

} // namespace spamengine
