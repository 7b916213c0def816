#pragma once

#include <string>
#include <vector>

namespace mailhost {

// What an item in the store is. Only Mail answers the mail item interface of
// the object model; a calendar invitation (text/calendar with METHOD:REQUEST,
// alone or inside a multipart) is a MeetingRequest, a multipart/report (for
// example a delivery status notification) a Report.
enum class ItemKind { Mail, MeetingRequest, Report, Contact, DistributionList };

// The folders every store has (Junk only when the store is opened with one).
enum class DefaultFolder { Inbox, DeletedItems, Junk, SentItems, Drafts, Contacts };

// An address from a message header: display name (decoded, UTF-8) and the
// address itself as written (an SMTP address, or an X.500 address such as
// "/o=Org/ou=Site/cn=Recipients/cn=jdoe").
struct MailAddress {
    std::string name;
    std::string address;
};

enum class RecipientType { To = 1, Cc = 2, Bcc = 3 };

struct Recipient {
    MailAddress mailbox;
    RecipientType type = RecipientType::To;
};

// A user property of an item. Type is the object model's property type
// number (1 = text); the value is kept as text whatever the type.
struct UserProperty {
    std::string name;
    int type = 1;
    std::string value;
};

} // namespace mailhost
