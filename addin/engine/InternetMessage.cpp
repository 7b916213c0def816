/*
 * Reads header fields out of a message kept as lists of header lines and body lines. HeaderValue
 * looks for the first header line whose name before the colon matches without regard to ASCII
 * case, then appends each continuation line that follows it. ProcessHeaders stores six such values
 * in the message's fields.
 */
#include "engine/InternetMessage.h"

#include <algorithm>
#include <cctype>

namespace {

// Sizes must match first; letters are then folded with tolower of the current C locale, one
// unsigned char at a time.
bool SameTextAscii(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // Example: "  ab " gives first 2 and last 3, so substr(2, 2) is "ab".
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

TInternetMessage::TInternetMessage()
    : FHeaders(std::make_unique<TStringList>()), FBody(std::make_unique<TStringList>()) {}

TInternetMessage::~TInternetMessage() = default;

std::string TInternetMessage::HeaderValue(const std::string& Name) const {
    const int count = FHeaders->Count();
    for (int i = 0; i < count; ++i) {
        const std::string line = FHeaders->Strings(i);
        // A line starting with a blank continues the field above it, so it is never read as a
        // field of its own.
        if (line.empty() || line[0] == ' ' || line[0] == '\t') {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos || !SameTextAscii(Trimmed(line.substr(0, colon)), Name)) {
            continue;
        }
        std::string value = Trimmed(line.substr(colon + 1));
        for (int j = i + 1; j < count; ++j) {
            const std::string next = FHeaders->Strings(j);
            if (next.empty() || (next[0] != ' ' && next[0] != '\t')) {
                break;
            }
            // Example: "Subject: a" followed by "\tb" gives "a b".
            value += ' ' + Trimmed(next);
        }
        return value;
    }
    return {};
}

void TInternetMessage::ProcessHeaders() {
    FSubject = HeaderValue("Subject");
    FFrom = HeaderValue("From");
    FRecipients = HeaderValue("To");
    FDate = HeaderValue("Date");
    FMsgId = HeaderValue("Message-ID");
    FContentType = HeaderValue("Content-Type");
}
