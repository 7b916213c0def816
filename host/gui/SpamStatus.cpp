/*
 * Parses an X-Spam-Status header into a SpamStatus. The text is split into blank-separated words:
 * a leading "yes" marks spam, and key=value words give the score (score or hits), the required
 * score and the list of tests. A header without a readable score yields nothing, so a missing
 * header and a malformed one are treated alike.
 */
#include "host/gui/SpamStatus.h"

#include <cctype>
#include <charconv>
#include <string>

namespace mailhost {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Runs of blanks, including the line breaks of folded headers, separate words. Empty text or
// blanks alone give an empty list.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) {
            ++i;
        }
        if (i > start) {
            out.push_back(text.substr(start, i - start));
        }
    }
    return out;
}

std::optional<double> number(std::string_view text) {
    // from_chars reads the C locale's numbers whatever the program's locale
    // is (a German one would stop strtod at the point).
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(text.data(), end, value);
    // The whole value must be a number: "5.0" reads, but "5.0," or an empty value does not.
    if (ec != std::errc() || rest != end) {
        return std::nullopt;
    }
    return value;
}

bool startsWithWord(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Only the text is lowercased, so the word must be given in lower case. "Yes," matches
        // "yes" because the next character is no letter, while "yesterday" does not.
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) {
            return false;
        }
    }
    return text.size() == word.size() ||
           !std::isalpha(static_cast<unsigned char>(text[word.size()]));
}

} // namespace

std::optional<SpamStatus> SpamStatus::parse(std::string_view header) {
    SpamStatus status;
    std::optional<double> score;
    const std::vector<std::string_view> list = words(header);
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string_view word = list[i];
        // Only the first word can mark spam; "No" or any other first word leaves isSpam false.
        if (i == 0 && startsWithWord(word, "yes")) {
            status.isSpam = true;
            continue;
        }
        const std::size_t eq = word.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = word.substr(0, eq);
        const std::string_view value = word.substr(eq + 1);
        if (key == "score" || key == "hits") {
            // A later score or hits word overwrites an earlier one, and an unreadable one resets
            // it to none, which makes the whole parse fail.
            score = number(value);
        } else if (key == "required") {
            status.required = number(value);
        } else if (key == "tests") {
            // "tests=A,B,\n\tC": a folded list goes on while a word ends in ','.
            std::string joined(value);
            // For example, the words "tests=A,B," then "C" then "autolearn=no" join to "A,B,C".
            // Joining stops before autolearn because that word holds '='.
            while (!joined.empty() && joined.back() == ',' && i + 1 < list.size() &&
                   list[i + 1].find('=') == std::string_view::npos) {
                joined += list[++i];
            }
            std::size_t start = 0;
            // The <= bound takes the last piece after the final comma. Empty pieces from trailing
            // or doubled commas are dropped, and so is the "none" placeholder.
            while (start <= joined.size()) {
                std::size_t comma = joined.find(',', start);
                if (comma == std::string::npos) {
                    comma = joined.size();
                }
                const std::string rule = joined.substr(start, comma - start);
                if (!rule.empty() && rule != "none") {
                    status.rules.push_back(rule);
                }
                start = comma + 1;
            }
        }
    }
    if (!score) {
        return std::nullopt;
    }
    status.score = *score;
    return status;
}

} // namespace mailhost
