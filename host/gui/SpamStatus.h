#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailhost {

// What SpamAssassin's X-Spam-Status header says of a message:
//   "Yes, score=7.3 required=5.0 tests=GTUBE,NO_RELAYS autolearn=no version=3.4.6"
// (older versions write hits= for score=; the tests list may be folded over
// several lines, and is "none" when no rule hit). Plain data; any thread.
struct SpamStatus {
    bool isSpam = false;
    double score = 0.0;
    std::optional<double> required;
    std::vector<std::string> rules; // in the order the header lists them

    // nullopt when the header carries no score: no test ran, or the header
    // is not SpamAssassin's.
    static std::optional<SpamStatus> parse(std::string_view header);
};

} // namespace mailhost
