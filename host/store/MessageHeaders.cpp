#include "host/store/MessageHeaders.h"

#include <algorithm>
#include <vector>

namespace mailhost {

namespace {

// One physical line: [begin, end) without its line end; next = start of the
// following line.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
};

Line lineAt(std::string_view text, std::size_t pos) {
    const auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos)
        return {pos, text.size(), text.size()};
    std::size_t end = nl;
    if (end > pos && text[end - 1] == '\r')
        --end;
    return {pos, end, nl + 1};
}

bool nameMatches(std::string_view line, std::string_view name) {
    // No strncasecmp: an empty name's view may hold no pointer at all.
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return line.size() > name.size() && line[name.size()] == ':' &&
           std::equal(name.begin(), name.end(), line.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

bool isContinuation(std::string_view text, std::size_t pos) {
    return pos < text.size() && (text[pos] == ' ' || text[pos] == '\t');
}

} // namespace

std::size_t MessageHeaders::sectionLength(std::string_view raw, std::size_t* bodyStart,
                                          bool* complete) {
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const Line line = lineAt(raw, pos);
        if (line.begin == line.end && line.next != line.end) {
            // An empty line (with its line end) ends the section.
            if (bodyStart)
                *bodyStart = line.next;
            if (complete)
                *complete = true;
            return pos;
        }
        pos = line.next;
    }
    if (bodyStart)
        *bodyStart = raw.size();
    if (complete)
        *complete = false;
    return raw.size();
}

std::string MessageHeaders::section(std::string_view raw) {
    return std::string(raw.substr(0, sectionLength(raw)));
}

std::string MessageHeaders::lineEnd(std::string_view raw) {
    const auto nl = raw.find('\n');
    return nl != std::string_view::npos && nl > 0 && raw[nl - 1] == '\r' ? "\r\n" : "\n";
}

bool MessageHeaders::hasBareCarriageReturn(std::string_view text) {
    for (std::size_t pos = text.find('\r'); pos != std::string_view::npos;
         pos = text.find('\r', pos + 1)) {
        if (pos + 1 == text.size() || text[pos + 1] != '\n')
            return true;
    }
    return false;
}

std::string MessageHeaders::replaceSection(std::string_view raw, std::string_view headers) {
    std::size_t bodyStart = 0;
    sectionLength(raw, &bodyStart);
    const std::string eol = lineEnd(raw.empty() ? headers : raw);

    // Normalise the new block's line ends to the file's and drop empty lines,
    // which would otherwise end the header section early and push the rest of
    // the block into the body. A CR at the end of a line belongs to its line
    // end (the block's last line may lack the LF): kept, a line of nothing
    // but CR would become an empty line in front of the new line end.
    std::string out;
    out.reserve(headers.size() + raw.size() - bodyStart + 4);
    std::size_t pos = 0;
    while (pos < headers.size()) {
        const Line line = lineAt(headers, pos);
        std::string_view text = headers.substr(line.begin, line.end - line.begin);
        while (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (!text.empty()) {
            out.append(text);
            out += eol;
        }
        pos = line.next;
    }
    out += eol;
    out.append(raw.substr(bodyStart));
    return out;
}

std::optional<std::string> MessageHeaders::field(std::string_view section, std::string_view name) {
    std::size_t pos = 0;
    while (pos < section.size()) {
        Line line = lineAt(section, pos);
        const std::string_view text = section.substr(line.begin, line.end - line.begin);
        if (text.empty())
            break;
        if (nameMatches(text, name)) {
            std::string value(text.substr(name.size() + 1));
            while (isContinuation(section, line.next)) {
                // Unfolding takes out the line break only; the blank that
                // starts the continuation line stays.
                line = lineAt(section, line.next);
                value.append(section.substr(line.begin, line.end - line.begin));
            }
            const auto first = value.find_first_not_of(" \t");
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        pos = line.next;
    }
    return std::nullopt;
}

std::string MessageHeaders::setField(std::string_view section, std::string_view name,
                                     std::string_view value) {
    const std::string eol = lineEnd(section);
    // A folded value carries "\n" line ends; they take the section's.
    std::string replacement = std::string(name) + ": ";
    for (char c : value) {
        if (c == '\n')
            replacement += eol;
        else if (c != '\r')
            replacement += c;
    }
    replacement += eol;
    std::size_t pos = 0;
    while (pos < section.size()) {
        Line line = lineAt(section, pos);
        const std::string_view text = section.substr(line.begin, line.end - line.begin);
        if (nameMatches(text, name)) {
            while (isContinuation(section, line.next))
                line = lineAt(section, line.next);
            std::string out(section.substr(0, pos));
            out += replacement;
            out.append(section.substr(line.next));
            return out;
        }
        pos = line.next;
    }
    std::string out(section);
    // A CR at the very end is an unfinished line end: with a LF after it,
    // it would make an empty line and put the new field into the body.
    while (!out.empty() && out.back() == '\r')
        out.pop_back();
    if (!out.empty() && out.back() != '\n')
        out += eol;
    out += replacement;
    return out;
}

} // namespace mailhost
