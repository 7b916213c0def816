#pragma once

#include <string>
#include <string_view>

namespace mailhost {

// EntryIDs are 32 upper-case hex digits. An item's id is derived from its
// Maildir base name, so every program sees the same id for a message without
// any record of it; the store records an id only where it must survive a
// change of base name (a rewritten message). A folder's id is derived from its
// Maildir++ name ("" for the Inbox, ".Junk", "contacts" for the contacts).
std::string itemEntryIdForBase(std::string_view base);
std::string folderEntryIdForName(std::string_view maildirName);

// Upper-cases hex digits; empty when the text is not a well-formed EntryID.
std::string normalizedEntryId(std::string_view text);

} // namespace mailhost
