#pragma once

// Made-up mail for the scan benchmarks: real-looking messages of every kind
// a mailbox holds, from a fixed seed, so that every run sees the same bytes.
// A third is spam (offers, scams, phishing), the rest personal mail,
// newsletters and notifications; plain text (ASCII, and UTF-8 in
// quoted-printable), HTML as it stands, HTML in base64 and in
// quoted-printable, multipart/alternative (text and base64 HTML) and
// multipart/mixed with a base64 attachment; from a few hundred bytes to
// about ten kilobytes. Nothing is taken from a real mailbox or corpus.

#include <cstddef>
#include <filesystem>
#include <string>

namespace scanbench {

// The message of that number (CR LF line ends, as it arrives from SMTP).
std::string benchMessage(int index);

// Whether benchMessage(index) is one of the spam messages.
bool isSpamMessage(int index);

// Writes benchMessage(first) .. benchMessage(first + count - 1) as unread
// messages into the Maildir++ folder `maildirFolder` (".Bench") of the
// store at root, straight into its cur/ as another mail program would,
// named so that the store lists them in that order. Returns the number of
// bytes written. Throws std::runtime_error when a file cannot be written.
std::size_t writeBenchFolder(const std::filesystem::path& root, const std::string& maildirFolder,
                             int first, int count);

// The same messages as plain files <dir>/msg-<index>.eml, for spamc.
void writeBenchFiles(const std::filesystem::path& dir, int first, int count);

} // namespace scanbench
