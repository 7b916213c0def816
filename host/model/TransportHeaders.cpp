#include "host/model/TransportHeaders.h"

#include "host/store/MessageHeaders.h"

#include <strings.h>

#include <unordered_set>
#include <vector>

namespace mailhost {

namespace {

constexpr const char* kStructureFields[] = {"MIME-Version", "Content-Type",
                                            "Content-Transfer-Encoding"};

// One line of a block: [begin, end) without its line end.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
};

Line lineAt(std::string_view text, std::size_t pos) {
    const auto lf = text.find('\n', pos);
    if (lf == std::string_view::npos)
        return {pos, text.size(), text.size()};
    std::size_t end = lf;
    if (end > pos && text[end - 1] == '\r')
        --end;
    return {pos, end, lf + 1};
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string shown(std::string_view line) {
    std::string out;
    for (char c : line.substr(0, 40)) {
        const auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u == 0x7f ? '?' : c;
    }
    return line.size() > 40 ? out + "..." : out;
}

std::string lineName(int number) {
    return "line " + std::to_string(number);
}

// The field's lines as they stand in section (with their line ends), or
// nothing.
std::string rawField(std::string_view section, std::string_view name) {
    std::size_t pos = 0;
    while (pos < section.size()) {
        Line line = lineAt(section, pos);
        const std::string_view text = section.substr(line.begin, line.end - line.begin);
        if (text.empty())
            break;
        if (text.size() > name.size() && text[name.size()] == ':' &&
            strncasecmp(text.data(), name.data(), name.size()) == 0) {
            while (line.next < section.size() && isBlank(section[line.next]))
                line = lineAt(section, line.next);
            return std::string(section.substr(pos, line.next - pos));
        }
        pos = line.next;
    }
    return {};
}

// What is wrong with one non-empty line of a block (after " line N"), or
// nothing for a field or a continuation line after one.
std::optional<std::string> lineFault(std::string_view text, bool afterField) {
    if (text.find('\0') != std::string_view::npos)
        return " holds a NUL byte";
    if (text.find('\r') != std::string_view::npos)
        return " holds a CR that does not end the line";
    if (isBlank(text[0])) {
        if (!afterField)
            return " continues a field, but no field comes before it";
        return std::nullopt;
    }
    const auto colon = text.find(':');
    bool nameOk = colon != std::string_view::npos && colon > 0;
    for (std::size_t i = 0; nameOk && i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        nameOk = c > 32 && c < 127;
    }
    if (!nameOk)
        return " is no field (\"Name: value\"): \"" + shown(text) + "\"";
    return std::nullopt;
}

} // namespace

bool TransportHeaders::isEmpty(std::string_view block) {
    return block.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::optional<std::string> TransportHeaders::fault(std::string_view block,
                                                   std::string_view ownSection) {
    std::unordered_set<std::string_view> ownLines;
    for (std::size_t pos = 0; pos < ownSection.size();) {
        const Line line = lineAt(ownSection, pos);
        ownLines.insert(ownSection.substr(line.begin, line.end - line.begin));
        pos = line.next;
    }
    std::size_t pos = 0;
    int number = 0;
    int emptyLine = 0;
    bool haveField = false;
    while (pos < block.size()) {
        const Line line = lineAt(block, pos);
        ++number;
        const std::string_view text = block.substr(line.begin, line.end - line.begin);
        pos = line.next;
        if (text.empty()) {
            if (emptyLine == 0)
                emptyLine = number;
            continue;
        }
        if (emptyLine != 0)
            return lineName(emptyLine) + " is empty, but a header block ends at its first " +
                   "empty line and more lines follow";
        std::optional<std::string> why = lineFault(text, haveField);
        if (!why) {
            haveField = true;
            continue;
        }
        // A line the message already carries makes it no worse than it is.
        if (ownLines.count(text) == 0)
            return lineName(number) + *why;
    }
    return std::nullopt;
}

std::string TransportHeaders::keepingStructure(std::string_view block,
                                               std::string_view oldSection) {
    const std::string oldSubject = rawField(oldSection, "Subject");
    std::string out;
    // The item's subject is the message's own, not the block's: the block
    // an engine hands back repeats the subject of its copy, which the item
    // may have changed since (a mark put in front of it by an earlier test).
    bool subjectPlaced = false;
    std::size_t pos = 0;
    while (pos < block.size()) {
        Line line = lineAt(block, pos);
        const std::string_view text = block.substr(line.begin, line.end - line.begin);
        if (!oldSubject.empty() && text.size() > 7 && text[7] == ':' &&
            strncasecmp(text.data(), "Subject", 7) == 0) {
            while (line.next < block.size() && isBlank(block[line.next]))
                line = lineAt(block, line.next);
            if (!subjectPlaced)
                out += oldSubject;
            subjectPlaced = true;
        } else {
            out.append(block.substr(pos, line.next - pos));
        }
        pos = line.next;
    }
    std::vector<std::string> missing;
    if (!subjectPlaced && !oldSubject.empty())
        missing.push_back(oldSubject);
    for (const char* name : kStructureFields) {
        if (MessageHeaders::field(block, name))
            continue;
        if (std::string old = rawField(oldSection, name); !old.empty())
            missing.push_back(std::move(old));
    }
    if (missing.empty())
        return out;
    // Trailing empty lines would end the section before what is appended.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    const std::string eol = MessageHeaders::lineEnd(block);
    for (std::string& field : missing) {
        while (!field.empty() && (field.back() == '\n' || field.back() == '\r'))
            field.pop_back();
        out += eol + field;
    }
    return out + eol;
}

} // namespace mailhost
