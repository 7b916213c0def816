#pragma once

#include <string>
#include <string_view>

namespace spamengine {

// spamd's answer to one SPAMC request, taken apart:
//   SPAMD/1.1 0 EX_OK
//   Content-length: 812
//   Spam: True ; 1000.0 / 5.0
//   <empty line>
//   <content-length bytes: for HEADERS the new header block>
// parse() is fed everything received so far and tells whether the answer is
// complete, needs more bytes, or is broken (short, garbled, an error code).
class SpamdReply {
public:
    enum class State { Incomplete, Complete, Failed };

    // `atEnd` says that the server has closed the connection, so nothing
    // more will come: an answer that is still incomplete then fails as
    // short. On Failed, *error says what was wrong.
    [[nodiscard]] static State parse(std::string_view data, bool atEnd, SpamdReply* reply,
                                     std::string* error);

    // "EX_PROTOCOL (remote error in protocol)" for 76; empty for unknown codes.
    static std::string exitCodeText(int code);

    int code() const { return m_code; }
    const std::string& message() const { return m_message; } // "EX_OK", "PONG"
    bool hasSpamLine() const { return m_hasSpamLine; }
    bool isSpam() const { return m_isSpam; }
    const std::string& score() const { return m_score; }         // as spamd wrote it
    const std::string& threshold() const { return m_threshold; } // as spamd wrote it
    const std::string& content() const { return m_content; }

private:
    int m_code = -1;
    std::string m_message;
    bool m_hasSpamLine = false;
    bool m_isSpam = false;
    std::string m_score;
    std::string m_threshold;
    std::string m_content;
};

// The names of the rules that fired, comma-separated, as the "tests=" part
// of the X-Spam-Status header in a header block shows them ("GTUBE,NO_RECEIVED");
// empty when no rule fired ("tests=none") or the header block has no such
// header (a remote spamd configured without it).
std::string rulesFromHeaderBlock(std::string_view headerBlock);

} // namespace spamengine
