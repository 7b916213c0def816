/*
 * Checks ContactCard::parse on vCard fixtures and on inline text. It covers the display name, the
 * e-mail list with each address's TYPE list and the address type of the first, the X.500 address,
 * group cards reported as distribution lists, and input that is escaped, repeated or not a card at
 * all.
 */
#include "host/store/ContactCard.h"

#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

using mailhost::ContactCard;

namespace {

// Reads a named file under mail/store/ through testsupport::readFixture.
std::string fixture(const std::string& name) {
    return testsupport::readFixture("mail/store/" + name);
}

} // namespace

TEST(ContactCard, ReadsNameFirstAddressAndItsType) {
    const ContactCard alice = ContactCard::parse(fixture("alice.vcf"));
    EXPECT_EQ(alice.fullName(), "Alice Example");
    EXPECT_FALSE(alice.isDistributionList());
    ASSERT_EQ(alice.emails().size(), 2u);
    EXPECT_EQ(alice.firstEmail(), "alice@example.org");
    EXPECT_EQ(alice.emails()[0].types, "INTERNET,WORK");
    EXPECT_EQ(alice.emails()[1].types, "INTERNET,HOME");
    // A card with an e-mail address reports SMTP as the type of its first one, while the group
    // card in a later test reports an empty type.
    EXPECT_EQ(alice.firstEmailAddressType(), "SMTP");
}

TEST(ContactCard, UnfoldsCrlfLinesAndKeepsTheX500Address) {
    const ContactCard frank = ContactCard::parse(fixture("frank-exchange.vcf"));
    EXPECT_EQ(frank.fullName(), "Frank From Exchange");
    EXPECT_EQ(frank.firstEmail(), "frank@corp.example");
    // This fixture's address carries no TYPE parameter, so its types text stays empty rather than
    // getting a default.
    EXPECT_EQ(frank.emails()[0].types, "");
    EXPECT_EQ(frank.x500Address(),
              "/o=ExchangeLabs/ou=Exchange Administrative Group/cn=Recipients/cn=frank");
}

TEST(ContactCard, AGroupIsADistributionList) {
    const ContactCard team = ContactCard::parse(fixture("team-list.vcf"));
    EXPECT_TRUE(team.isDistributionList());
    EXPECT_EQ(team.firstEmail(), "");
    EXPECT_EQ(team.firstEmailAddressType(), "");
    EXPECT_EQ(team.members().size(), 2u);
    // A minimal card with only the kind property also counts as a group, with no member lines at
    // all.
    EXPECT_TRUE(ContactCard::parse("BEGIN:VCARD\nX-ADDRESSBOOKSERVER-KIND:group\nEND:VCARD\n")
                    .isDistributionList());
}

TEST(ContactCard, EscapesAndGarbageAreHandled) {
    const ContactCard card = ContactCard::parse(
        "BEGIN:VCARD\nFN:Smith\\, John\\nJr.\nitem1.EMAIL:js@example.org\nno colon here\n"
        "END:VCARD\nBEGIN:VCARD\nFN:Second card\nEND:VCARD\n");
    // Only the first card is read, so the second card's FN never replaces this name; the escaped
    // comma and n come back as a comma and a newline, and the item1. prefix does not hide the
    // EMAIL property.
    EXPECT_EQ(card.fullName(), "Smith, John\nJr.");
    EXPECT_EQ(card.firstEmail(), "js@example.org");
    EXPECT_EQ(ContactCard::parse("").fullName(), "");
    // Control bytes and colons with no card structure yield no addresses rather than a failure.
    EXPECT_EQ(ContactCard::parse("\x01\xff:::\n;;;").emails().size(), 0u);
}
