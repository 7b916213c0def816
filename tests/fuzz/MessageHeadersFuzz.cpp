// The header section of a stored message (MessageHeaders), as other
// programs drop messages into the store: the section and the body are found
// in any bytes, a new section keeps the body's bytes exactly, and a field
// that is set reads back.
//
// Input: the raw message, then NUL, a field name, NUL, a field value.

#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "host/store/MessageHeaders.h"

using mailhost::MessageHeaders;

namespace {

// A name the host could set: printable ASCII without colon or blank.
bool isFieldName(std::string_view name) {
    if (name.empty())
        return false;
    for (const unsigned char c : name)
        if (c <= 32 || c >= 127 || c == ':')
            return false;
    return true;
}

bool isOneLine(std::string_view value) {
    return value.find_first_of("\r\n") == std::string_view::npos &&
           (value.empty() || (value.front() != ' ' && value.front() != '\t'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::splitAtNul(fuzz::asText(data, size), 3);
    const std::string_view raw = parts[0];

    std::size_t bodyStart = 0;
    bool complete = false;
    const std::size_t length = MessageHeaders::sectionLength(raw, &bodyStart, &complete);
    FUZZ_CHECK(length <= bodyStart && bodyStart <= raw.size(),
               "section " + std::to_string(length) + ", body at " + std::to_string(bodyStart));
    const std::string section = MessageHeaders::section(raw);
    FUZZ_CHECK(section == raw.substr(0, length), "section() and sectionLength() disagree");
    (void)MessageHeaders::lineEnd(raw);

    // The same header block put back: the body is kept byte for byte.
    const std::string replaced = MessageHeaders::replaceSection(raw, section);
    std::size_t newBodyStart = 0;
    (void)MessageHeaders::sectionLength(replaced, &newBodyStart);
    FUZZ_CHECK(replaced.substr(newBodyStart) == raw.substr(bodyStart),
               "the body changed: " + fuzz::shown(raw) + " became " + fuzz::shown(replaced));

    const std::string_view name = parts[1];
    const std::string_view value = parts[2];
    (void)MessageHeaders::field(section, name);
    if (isFieldName(name) && isOneLine(value)) {
        const std::string changed = MessageHeaders::setField(section, name, value);
        const auto back = MessageHeaders::field(changed, name);
        FUZZ_CHECK(back.has_value(), "field " + fuzz::shown(name) + " not found after setting");
        // The value as it reads back: without trailing blanks or line end.
        std::string expected(value);
        std::string got = *back;
        while (!expected.empty() && (expected.back() == ' ' || expected.back() == '\t'))
            expected.pop_back();
        while (!got.empty() && (got.back() == ' ' || got.back() == '\t'))
            got.pop_back();
        FUZZ_CHECK(got == expected, "field " + fuzz::shown(name) + " set to " + fuzz::shown(value) +
                                        " reads " + fuzz::shown(*back));
    }
    return 0;
}
