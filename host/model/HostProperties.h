#pragma once

#include <string_view>
#include <strings.h>

namespace mailhost {

// User properties the mail program keeps for itself. They live in the
// store's index beside the item's other user properties (never in the
// message, so no sender can set them), and their names begin with
// kHostPropertyPrefix. The object model neither shows them among an item's
// user properties nor lets an add-in add or remove them.
class HostProperties {
public:
    static constexpr std::string_view kHostPropertyPrefix = "[mailhost]";

    // Set on a message whose transport header block an add-in emptied: the
    // message keeps its header section (its identity lives there) but
    // reports no transport headers until an add-in writes a new block.
    static constexpr std::string_view kNoTransportHeaders = "[mailhost]NoTransportHeaders";

    // Whether name is one of the mail program's own (compared without
    // regard to case, as user property names are).
    static bool isHostProperty(std::string_view name) {
        return name.size() >= kHostPropertyPrefix.size() &&
               strncasecmp(name.data(), kHostPropertyPrefix.data(), kHostPropertyPrefix.size()) ==
                   0;
    }
};

} // namespace mailhost
