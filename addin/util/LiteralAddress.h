#pragma once

// Whether an address taken from mail may go onto a sender list as it is.
//
// The preferences file reads "*" and "?" in a list entry as wildcards and
// splits an entry at blanks, so an address that strangers wrote (a sender,
// a recipient of sent mail) is only taken when it is one literal address:
// exactly one "@" with a non-empty local part and domain, and no blank,
// control character, "*" or "?". The user's own entries in the options
// dialog are not checked here; they keep their patterns. Any thread.

#include <string>

bool IsLiteralMailAddress(const std::string& Address);
