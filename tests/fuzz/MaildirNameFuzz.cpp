// Maildir file names (MaildirName): any name another program drops into the
// store is taken apart and put together again unchanged, and its base is
// the same whichever way it is asked for. Flag and infix changes keep the
// rest of the name.

#include "FuzzCheck.h"

#include "host/store/MaildirName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name = fuzz::asText(data, size);
    mailhost::MaildirName parsed = mailhost::MaildirName::parse(name);
    FUZZ_CHECK(parsed.format() == name,
               fuzz::shown(name) + " came back as " + fuzz::shown(parsed.format()));
    FUZZ_CHECK(mailhost::maildirBase(name) == parsed.base(),
               fuzz::shown(name) + ": base " + fuzz::shown(mailhost::maildirBase(name)) + " or " +
                   fuzz::shown(parsed.base()));

    // A flag set and taken away again, and an infix set and removed: the
    // base stays, and the name reads back as what was formatted.
    const std::string base = parsed.base();
    parsed.setFlag('S', true);
    FUZZ_CHECK(parsed.hasFlag('S'), "flag S not set");
    parsed.setFlag('S', false);
    FUZZ_CHECK(!parsed.hasFlag('S'), "flag S not removed");
    parsed.setInfix("U", "7");
    FUZZ_CHECK(parsed.infix("U") == std::optional<std::string>("7"), "infix U not set");
    parsed.removeInfix("U");
    FUZZ_CHECK(!parsed.infix("U"), "infix U not removed");
    FUZZ_CHECK(parsed.base() == base, "the base changed");
    const std::string formatted = parsed.format();
    FUZZ_CHECK(mailhost::MaildirName::parse(formatted).format() == formatted,
               fuzz::shown(formatted) + " does not read back");
    return 0;
}
