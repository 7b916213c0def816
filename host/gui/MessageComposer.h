#pragma once

#include "host/store/StoreTypes.h"

#include <QDateTime>

#include <string>
#include <vector>

namespace mailhost {

// A message the user writes: the fields as typed (UTF-8).
struct Draft {
    std::string from;
    std::string to;
    std::string cc;
    std::string subject;
    std::string body;
};

// Turns a draft into the bytes of an Internet message. Pure functions; any
// thread.
class MessageComposer {
public:
    // The mailboxes of an address field as a user types it: "Name <a@b>" or
    // "a@b", separated by commas or semicolons. False with *bad set to the
    // first part that is no address (an address needs one '@' with text on
    // both sides and no blanks).
    static bool parseAddressField(const std::string& text, std::vector<MailAddress>* mailboxes,
                                  std::string* bad);
    // One mailbox for a header: the name quoted where it must be, or as
    // RFC 2047 encoded words where it is not ASCII.
    static std::string formatMailbox(const MailAddress& mailbox);
    // The message: From, To, Cc (when given), Subject, Date, Message-ID and
    // the MIME fields, an empty line, and the body as UTF-8 text (quoted-
    // printable when it is not ASCII or has lines too long for mail).
    // Line ends are "\n", as the store keeps mail. Fields must have been
    // checked with parseAddressField; line breaks typed into a field never
    // reach the header.
    static std::string compose(const Draft& draft, const QDateTime& date,
                               const std::string& messageId);
    // Quoted-printable (RFC 2045) of text with "\n" line ends.
    static std::string quotedPrintable(const std::string& text);
    // A new Message-ID for this host: "<unique@host>".
    static std::string newMessageId();
};

} // namespace mailhost
