#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mailhost {

// Operations on the header section of a raw message as stored: the lines
// before the first empty line. None of them looks at the body, so a listing
// can work on the first few kilobytes of a file. Malformed input (no empty
// line, lines without a colon, a mixture of line endings) is taken as it
// comes; nothing here fails.
class MessageHeaders {
public:
    // Length of the header section including the line end of its last line
    // (0 when the message starts with an empty line); bodyStart gets the
    // offset just after the empty line, or raw.size() if there is none.
    // complete is false when the text ends before an empty line was seen.
    static std::size_t sectionLength(std::string_view raw, std::size_t* bodyStart = nullptr,
                                     bool* complete = nullptr);

    // The header section as text (what the host calls the transport header
    // block).
    static std::string section(std::string_view raw);

    // The message with its header section replaced by headers: the body bytes
    // are kept exactly; the new block gets the message's line ending style and
    // ends with one line end; an empty line separates it from the body.
    static std::string replaceSection(std::string_view raw, std::string_view headers);

    // The unfolded raw value of the first field with that name (case-
    // insensitive), without leading blanks; nullopt when there is none.
    static std::optional<std::string> field(std::string_view section, std::string_view name);

    // The section with the first field of that name replaced by "Name: value"
    // (or the field appended when there is none); line ending kept, also for
    // the line breaks of a folded value.
    static std::string setField(std::string_view section, std::string_view name,
                                std::string_view value);

    // "\r\n" when the section's first line ends that way, else "\n".
    static std::string lineEnd(std::string_view raw);

    // Whether text holds a CR that does not end a line (is not followed by
    // LF): some readers end a line there, others do not.
    static bool hasBareCarriageReturn(std::string_view text);
};

} // namespace mailhost
