/*
 * Tests MessageComposer's static helpers: parsing a typed address field, formatting one mailbox
 * for a header, and composing a whole raw message from a Draft. Every result is read back through
 * MessageHeaders and MimeText, so the checks pass only while the composer and the reader agree.
 * Throughout, header bytes must stay 7-bit ASCII, so non-ASCII names and subjects have to come out
 * encoded.
 */
#include "host/gui/MessageComposer.h"

#include "host/store/MessageHeaders.h"
#include "host/store/MimeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mailhost;

namespace {

// Flattens mailboxes to "name|address" strings so a whole list compares in one EXPECT_EQ. An empty
// name gives a string that starts with the bar.
std::vector<std::string> addresses(const std::vector<MailAddress>& mailboxes) {
    std::vector<std::string> out;
    for (const MailAddress& m : mailboxes) {
        out.push_back(m.name + "|" + m.address);
    }
    return out;
}

} // namespace

TEST(MessageComposer, AddressFieldsAsUsersTypeThem) {
    static const struct {
        const char* typed;
        bool ok;
        std::vector<std::string> mailboxes; // name|address
        // The offending piece expected back when parsing fails; it is checked only when ok is
        // false.
        const char* bad;
    } cases[] = {
        {"bob@example.org", true, {"|bob@example.org"}, ""},
        {"Bob <bob@example.org>, carol@example.net",
         true,
         {"Bob|bob@example.org", "|carol@example.net"},
         ""},
        {"Bob <bob@example.org>; carol@example.net;",
         true,
         {"Bob|bob@example.org", "|carol@example.net"},
         ""},
        {"\"Doe, Jane\" <jane@example.org>", true, {"Doe, Jane|jane@example.org"}, ""},
        {"Jörg Müller <joerg@example.de>", true, {"Jörg Müller|joerg@example.de"}, ""},
        {"  ", true, {}, ""},
        {"bob", false, {}, "bob"},
        {"bob@example.org, not an address", false, {}, "not an address"},
        {"a@b@c", false, {}, "a@b@c"},
        {"@example.org", false, {}, "@example.org"},
    };
    // The cases show that a comma and a semicolon both separate entries, that a trailing separator
    // is ignored, and that an all-blank field is accepted as an empty list. On failure only the
    // failing entry is reported, e.g. "not an address" after a valid first mailbox, not the whole
    // field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<MailAddress> mailboxes;
        std::string bad;
        ASSERT_EQ(c.ok, MessageComposer::parseAddressField(c.typed, &mailboxes, &bad));
        if (c.ok) {
            EXPECT_EQ(c.mailboxes, addresses(mailboxes));
        } else {
            EXPECT_EQ(c.bad, bad);
        }
    }
}

TEST(MessageComposer, MailboxesAreQuotedOrEncodedAndReadBackTheSame) {
    static const struct {
        const char* name;
        const char* formatted; // nullptr: only the round trip is checked
    } cases[] = {
        {"", "bob@example.org"},
        {"Bob Smith", "Bob Smith <bob@example.org>"},
        {"Doe, Jane", "\"Doe, Jane\" <bob@example.org>"},
        {"Say \"hi\"", "\"Say \\\"hi\\\"\" <bob@example.org>"},
        {"Jörg Müller", nullptr},
        {"Ein sehr langer Name mit Umlauten äöü, der über mehrere kodierte Wörter geht", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain names are written bare before the angle-bracketed address. A name with a comma is
        // quoted, and inner quotes get backslash escapes: Say "hi" becomes "Say \"hi\"". Non-ASCII
        // names have no fixed expected text, but they must still pass the ASCII check below.
        const std::string text = MessageComposer::formatMailbox({c.name, "bob@example.org"});
        if (c.formatted != nullptr) {
            EXPECT_EQ(c.formatted, text);
        }
        for (unsigned char ch : text) {
            EXPECT_LT(ch, 0x80) << "a header must be ASCII: " << text;
        }
        // Parsing the formatted text must give back exactly one mailbox with the same name. This
        // proves that the quoting or encoding is undone by MimeText.
        const std::vector<MailAddress> back = MimeText::parseAddresses(text);
        ASSERT_EQ(1u, back.size()) << text;
        EXPECT_EQ(c.name, back[0].name);
        EXPECT_EQ("bob@example.org", back[0].address);
    }
}

TEST(MessageComposer, TheMessageReadsBackAsWritten) {
    // The 1200-character line is far beyond the 76-column limit checked at the end of the test.
    const std::string longLine(1200, 'x');
    static const struct {
        const char* name;
        const char* subject;
        const char* body;
        // The Content-Transfer-Encoding compose is expected to choose. ASCII stays 7bit even with
        // trailing blanks, tabs, CRLF or "=" signs, while non-ASCII text switches to
        // quoted-printable.
        const char* encoding;
    } cases[] = {
        {"ASCII", "Lunch", "See you at noon.\nBob\n", "7bit"},
        {"umlauts", "Grüße aus Würzburg", "Schöne Grüße,\nJörg\n", "quoted-printable"},
        {"trailing blanks kept", "x", "line with blanks   \n\tand a tab\n", "7bit"},
        {"CRLF typed", "x", "one\r\ntwo\r\n", "7bit"},
        {"no final line end", "x", "last", "7bit"},
        {"equals signs", "x", "a=b\nc==d\n=\n", "7bit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Draft draft{"Alice <alice@example.org>", "Bob <bob@example.org>, carol@example.net",
                    "Dave <dave@example.org>", c.subject, c.body};
        // The time and the Message-ID are passed in so that the Date and Message-ID headers can be
        // compared exactly.
        const std::string raw = MessageComposer::compose(
            draft, QDateTime(QDate(2026, 12, 13), QTime(9, 30), Qt::UTC), "<id@example.org>");
        const std::string section = MessageHeaders::section(raw);
        EXPECT_EQ(c.subject,
                  MimeText::decodeHeader(MessageHeaders::field(section, "Subject").value_or("")));
        EXPECT_EQ(
            std::vector<std::string>({"Bob|bob@example.org", "|carol@example.net"}),
            addresses(MimeText::parseAddresses(MessageHeaders::field(section, "To").value_or(""))));
        EXPECT_EQ(
            std::vector<std::string>({"Dave|dave@example.org"}),
            addresses(MimeText::parseAddresses(MessageHeaders::field(section, "Cc").value_or(""))));
        EXPECT_EQ("<id@example.org>", MessageHeaders::field(section, "Message-ID").value_or(""));
        // The UTC time comes out as day, month name, year and time with a +0000 offset and no
        // weekday.
        EXPECT_EQ("13 Dec 2026 09:30:00 +0000",
                  MessageHeaders::field(section, "Date").value_or(""));
        EXPECT_EQ(c.encoding,
                  MessageHeaders::field(section, "Content-Transfer-Encoding").value_or(""));
        std::string expected = c.body;
        // The body reads back with CRs dropped and a final newline added when it is missing, e.g.
        // "last" comes back as "last\n".
        std::erase(expected, '\r');
        if (expected.back() != '\n') {
            expected += '\n';
        }
        EXPECT_EQ(expected, MimeText::plainBody(raw));
        // Every header byte is checked, so an unencoded umlaut in Subject fails here.
        for (unsigned char ch : section) {
            ASSERT_LT(ch, 0x80) << "headers must be ASCII";
        }
    }

    // A line longer than mail allows goes quoted-printable, no line over 76.
    Draft draft{"alice@example.org", "bob@example.org", "", "long", longLine};
    const std::string raw = MessageComposer::compose(draft, QDateTime::currentDateTimeUtc(),
                                                     MessageComposer::newMessageId());
    EXPECT_EQ("quoted-printable",
              MessageHeaders::field(MessageHeaders::section(raw), "Content-Transfer-Encoding")
                  .value_or(""));
    std::size_t bodyStart = 0;
    // sectionLength is called only for the body offset it stores in bodyStart; its return value is
    // not needed.
    MessageHeaders::sectionLength(raw, &bodyStart);
    std::size_t run = 0, longest = 0;
    // Tracks the longest run of characters between newlines in the body; a CR before a newline
    // counts toward the run.
    for (std::size_t i = bodyStart; i < raw.size(); ++i) {
        run = raw[i] == '\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 76u);
    // Decoding must restore the 1200 x's as a single line, so the soft line breaks added by
    // quoted-printable leave no trace.
    EXPECT_EQ(longLine + "\n", MimeText::plainBody(raw));
}

TEST(MessageComposer, LineBreaksTypedIntoAFieldNeverReachTheHeader) {
    // The subject carries CR LF followed by text shaped like another header field.
    Draft draft{"alice@example.org", "bob@example.org", "", "Hello\r\nBcc: victim@example.org",
                "body\n"};
    const std::string raw =
        MessageComposer::compose(draft, QDateTime::currentDateTimeUtc(), "<x@example.org>");
    const std::string section = MessageHeaders::section(raw);
    EXPECT_FALSE(MessageHeaders::field(section, "Bcc").has_value()) << section;
    // The CR and the LF each become a space, giving two spaces after Hello. The text therefore
    // stays inside Subject, and no Bcc field exists.
    EXPECT_EQ("Hello  Bcc: victim@example.org",
              MimeText::decodeHeader(MessageHeaders::field(section, "Subject").value_or("")));
}
