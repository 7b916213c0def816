#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mailhost {

// One contact of the contacts folder: a vCard file (version 3 or 4), one
// contact a file. A card with KIND:group (or Apple's
// X-ADDRESSBOOKSERVER-KIND:group) is a distribution list. An X.500 address
// (Exchange's "/o=.../cn=...") may be given in X-MAILHOST-X500 and lets a
// recipient written with that address be resolved to the card's first e-mail
// address. Parsing never fails: what cannot be read is left empty.
class ContactCard {
public:
    struct Email {
        std::string address;
        // The TYPE parameters as written, upper-case, comma-separated
        // ("INTERNET,WORK"); empty when there were none.
        std::string types;
    };

    static ContactCard parse(std::string_view vcard);

    const std::string& fullName() const { return m_fullName; }
    bool isDistributionList() const { return m_isGroup; }
    const std::vector<Email>& emails() const { return m_emails; }
    // The first e-mail address, or empty.
    std::string firstEmail() const {
        return m_emails.empty() ? std::string() : m_emails[0].address;
    }
    // The object model's address type of the first address: "EX" for an
    // X.500 address, "SMTP" otherwise, empty when the card has none.
    std::string firstEmailAddressType() const;
    const std::string& x500Address() const { return m_x500; }
    // MEMBER values of a distribution list ("mailto:..." or "urn:uuid:...").
    const std::vector<std::string>& members() const { return m_members; }

private:
    std::string m_fullName;
    bool m_isGroup = false;
    std::vector<Email> m_emails;
    std::string m_x500;
    std::vector<std::string> m_members;
};

} // namespace mailhost
