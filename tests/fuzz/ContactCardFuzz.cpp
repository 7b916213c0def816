// vCard files of the contacts folder (ContactCard), as other programs write
// them: any bytes parse, and what the card gives is consistent.

#include "FuzzCheck.h"

#include "host/store/ContactCard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mailhost::ContactCard card = mailhost::ContactCard::parse(fuzz::asText(data, size));
    const std::string first = card.firstEmail();
    FUZZ_CHECK(first.empty() == card.emails().empty(), "first address and the list disagree");
    if (!card.emails().empty())
        FUZZ_CHECK(first == card.emails().front().address, "first address is not the first");
    const std::string type = card.firstEmailAddressType();
    FUZZ_CHECK(card.emails().empty() ? type.empty() : (type == "EX" || type == "SMTP"),
               "address type " + fuzz::shown(type));
    (void)card.fullName();
    (void)card.isDistributionList();
    (void)card.x500Address();
    (void)card.members();
    return 0;
}
