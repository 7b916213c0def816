#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mailhost {

// The rules for a header block that an add-in writes into a message as its
// transport headers. In this store the header section is the message's
// own: it carries From, Subject and the MIME headers the body depends on,
// so a new block must be a header block, and must not cut the body off its
// structure.
//
//  - A well-formed block is a sequence of fields ("Name: value", the name
//    of printable ASCII characters other than ':') and continuation lines
//    (starting with a blank or tab) after a field; lines end with LF or
//    CR LF; empty lines may only end it. 8-bit bytes in values are fine.
//    A line the message's own header section already carries is taken as
//    it stands, however it looks: a block read and written back, or the
//    engine's block that repeats the message's lines, never fails on what
//    the sender put there (a NUL, a stray CR, a line that is no field).
//  - MIME-Version, Content-Type and Content-Transfer-Encoding of the old
//    section are kept when the new block lacks them.
//  - The subject is the item's, not the block's: the old section's Subject
//    field takes the place of the block's (or is added), as the mail
//    program keeps an item's subject apart from its transport headers.
//  - An empty block (nothing but line ends and blanks) means "no transport
//    headers"; the safe mail item records that outside the message.
class TransportHeaders {
public:
    static bool isEmpty(std::string_view block);
    // nullopt for a well-formed block, else why not (naming the line).
    // Lines that ownSection (the message's header section) holds as well
    // are no fault.
    static std::optional<std::string> fault(std::string_view block,
                                            std::string_view ownSection = {});
    // block with oldSection's Subject field in place of its own, and the
    // MIME structure fields of oldSection that it lacks appended (as they
    // stand there, folded lines included).
    static std::string keepingStructure(std::string_view block, std::string_view oldSection);
};

} // namespace mailhost
