#pragma once

#include <string>
#include <string_view>

namespace mailhost {

// Folder names as they appear in a Maildir++ directory name: the IMAP
// modified UTF-7 that Dovecot and other IMAP servers use there ("Entwürfe" is
// "Entw&APw-rfe"), so that the host and those programs show the same name.
// Decoding never fails: a malformed sequence is shown as written.
class FolderName {
public:
    static std::string encode(std::string_view utf8);
    static std::string decode(std::string_view encoded);
};

} // namespace mailhost
