/*
 * Exercises the MIME text helpers on header values, address lists and whole messages, often by
 * first cutting the header section out with MessageHeaders::section and taking a field with
 * MessageHeaders::field before handing it to MimeText. Sample messages come from fixture files,
 * and the same samples later feed the robustness tests. Correct-output tests come first; the last
 * two tests only require that malformed or randomly damaged input gives valid UTF-8 and never
 * crashes.
 */
#include "host/store/MimeText.h"

#include "host/store/MessageHeaders.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <random>

using mailhost::ItemKind;
using mailhost::MessageHeaders;
using mailhost::MimeText;

namespace {

// Reads a sample message stored under mail/store/ in the test source tree and returns its bytes
// unchanged.
std::string fixture(const std::string& name) {
    return testsupport::readFixture("mail/store/" + name);
}

} // namespace

// Each case is checked twice: the raw value must decode to the text, and that text must encode to
// bytes all below 0x80 that decode back to the same text.
TEST(MimeText, SubjectsAreDecodedAndEncodedBothWays) {
    static const struct {
        const char* raw;
        const char* text;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"=?iso-8859-1?q?Gr=FC=DFe?=", "Grüße"},
        {"=?utf-8?b?w6TDtsO8?= and =?UTF-8?Q?more?=", "äöü and more"},
        {"[SPAM] =?utf-8?q?caf=C3=A9?=", "[SPAM] café"},
        // Base64 words after a padded one: most mail programs write these.
        {"=?UTF-8?B?w7w=?= =?UTF-8?B?w7w=?=", "üü"},
        {"=?UTF-8?b?w7zDvA==?=\n =?UTF-8?B?w7w=?= x =?utf-8?Q?=C3=BC?=", "üüü x ü"},
        // One character split across two words is still read whole.
        {"=?UTF-8?B?w6TD?= =?UTF-8?B?tg==?=", "äö"},
        {"=?UTF-8?B?w7w?= x", "ü x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(MimeText::decodeHeader(c.raw), c.text);
        // Beyond the one case below, only the encoder's round trip is checked here, not the exact
        // encoded words it writes.
        const std::string encoded = MimeText::encodeHeader(c.text);
        for (unsigned char ch : encoded)
            EXPECT_LT(ch, 0x80);
        EXPECT_EQ(MimeText::decodeHeader(encoded), c.text);
    }
    // Pure ASCII text, asterisks included, must pass through the encoder unchanged.
    EXPECT_EQ(MimeText::encodeHeader("*** SPAM *** Hello"), "*** SPAM *** Hello");
    // Long enough for two encoded words, the first of them padded.
    const std::string twoWords =
        "Ann <ann@examshiftple.conn <ann@examshiftple.com>GrüßeUm>GrüßeUTF-8Köln";
    EXPECT_EQ(MimeText::decodeHeader(MimeText::encodeHeader(twoWords)), twoWords);
}

// Sixty repetitions of "Grüße und " give an encoded value far longer than one line, so foldHeader
// has to break it several times.
TEST(MimeText, LongSubjectsAreFoldedAndReadBackWhole) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "Grüße und ";
    text += "Ende";
    const std::string folded = MimeText::foldHeader("Subject", MimeText::encodeHeader(text));
    std::size_t lineStart = 0;
    for (std::size_t nl = folded.find('\n'); nl != std::string::npos;
         lineStart = nl + 1, nl = folded.find('\n', lineStart)) {
        // nl - lineStart is the line's length without its LF. The first line is measured as
        // foldHeader returns it, without the "Subject: " added below.
        EXPECT_LE(nl - lineStart, 78u);
        // Every break must be followed by a space, which makes the next line a continuation that
        // field() unfolds. A trailing LF would make this read the string's terminating null and
        // fail.
        EXPECT_EQ(folded[nl + 1], ' ');
    }
    const std::string section = "Subject: " + folded + "\n";
    // Unfolding through MessageHeaders::field and then decoding must restore all sixty repetitions
    // and "Ende" byte for byte.
    EXPECT_EQ(MimeText::decodeHeader(MessageHeaders::field(section, "Subject").value_or("")), text);
    // A value that fits on one line comes back exactly as given.
    EXPECT_EQ(MimeText::foldHeader("Subject", "short"), "short");
}

// The group name "team:" and its closing ";" give no entry of their own, and the comma inside the
// quoted name splits nothing. That leaves five addresses, the last an X.500 path in angle
// brackets.
TEST(MimeText, AddressesWithGroupsNamesAndX500) {
    const auto list = MimeText::parseAddresses(
        "Bob <bob@example.net>, \"Carol, C.\" <carol@example.net>, team: dave@example.net, "
        "eve@example.net;, </o=Org/ou=Site/cn=Recipients/cn=grace>");
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].name, "Bob");
    EXPECT_EQ(list[0].address, "bob@example.net");
    EXPECT_EQ(list[1].name, "Carol, C.");
    EXPECT_EQ(list[2].address, "dave@example.net");
    EXPECT_EQ(list[3].address, "eve@example.net");
    EXPECT_EQ(list[4].address, "/o=Org/ou=Site/cn=Recipients/cn=grace");
    EXPECT_EQ(MimeText::parseAddresses("=?iso-8859-1?q?Andr=E9?= <a@example.org>")[0].name,
              "André");
    // Two base64 words, the first ending in a space, join into one display name.
    EXPECT_EQ(
        MimeText::parseAddresses("=?UTF-8?B?QW5kcsOpIA==?= =?UTF-8?B?Qg==?= <a@example.org>")[0]
            .name,
        "André B");
    EXPECT_TRUE(MimeText::parseAddresses("").empty());
}

// With no plain part (html-only.eml), the text of the HTML is returned with its tags dropped, so
// "Sale" and "Everything must go" run together.
TEST(MimeText, PlainBodyIsDecodedFromEveryShape) {
    static const struct {
        const char* file;
        const char* body;
    } cases[] = {
        {"plain-latin1.eml", "Hallo Bob,\n\nschöne Grüße!\nAndré\n"},
        {"alternative.eml", "Buy now – only 10€!"},
        {"html-only.eml", "SaleEverything must go\n"},
        {"meeting-request.eml", "You are invited."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(MimeText::plainBody(fixture(c.file)), c.body);
    }
}

// The HTML comes back undecoded with its final LF kept. A message with no HTML part, or a
// malformed one, gives an empty string.
TEST(MimeText, HtmlBodyIsTheFirstHtmlPartAsItStands) {
    static const struct {
        const char* file;
        const char* html;
    } cases[] = {
        {"alternative.eml", "<html><body><p>Buy now</p></body></html>"},
        {"html-only.eml", "<html><body><h1>Sale</h1><p>Everything must go</p></body></html>\n"},
        {"plain-latin1.eml", ""},
        {"malformed.eml", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(MimeText::htmlBody(fixture(c.file)), c.html);
    }
}

TEST(MimeText, KindsOfItems) {
    static const struct {
        const char* file;
        ItemKind kind;
    } cases[] = {
        {"plain-latin1.eml", ItemKind::Mail},
        {"alternative.eml", ItemKind::Mail},
        {"meeting-request.eml", ItemKind::MeetingRequest},
        {"calendar-reply.eml", ItemKind::Mail},
        {"report.eml", ItemKind::Report},
        {"malformed.eml", ItemKind::Mail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(MimeText::kindOf(fixture(c.file)), c.kind);
    }
    // A top-level text/calendar with method=request is enough to make a meeting request.
    EXPECT_EQ(MimeText::kindOf("Content-Type: text/calendar; method=request\n\nx"),
              ItemKind::MeetingRequest);
    // The part's type in any case, anywhere in the message; near misses
    // and words cut off at the end are mail.
    static const struct {
        const char* raw;
        ItemKind kind;
    } texts[] = {
        {"Content-Type: TEXT/Calendar; METHOD=REQUEST\n\nx", ItemKind::MeetingRequest},
        {"Content-Type: multipart/mixed; boundary=b\n\ntttt text\n--b\n"
         "Content-Type: tExT/cAlEnDaR; method=REQUEST\n\nBEGIN:VCALENDAR\n--b--\n",
         ItemKind::MeetingRequest},
        {"Content-Type: MULTIPART/REPORT; report-type=delivery-status; boundary=b\n\n--b--\n",
         ItemKind::Report},
        {"Subject: text/calenda\n\ntext/calenda", ItemKind::Mail},
        {"Subject: x\n\nplain text/calendars are not parts, multipart/repor", ItemKind::Mail},
        {"Content-Type: text/plain\n\nTEXT/CALENDA", ItemKind::Mail},
    };
    // Type and method match in any case and inside nested parts. Matching words in a Subject or
    // body, and cut-off names such as "text/calenda", stay Mail.
    for (const auto& t : texts) {
        SCOPED_TRACE(t.raw);
        EXPECT_EQ(MimeText::kindOf(t.raw), t.kind);
    }
    // mayNotBeMail looks at a Content-Type value alone: multipart and calendar types count even
    // with a leading space and mixed case, while text/plain does not.
    EXPECT_TRUE(MimeText::mayNotBeMail(" Multipart/Mixed; boundary=x"));
    EXPECT_TRUE(MimeText::mayNotBeMail("text/calendar"));
    EXPECT_FALSE(MimeText::mayNotBeMail("text/plain; charset=utf-8"));
}

TEST(MimeText, MalformedInputNeverFailsAndGivesValidText) {
    const std::string raw = fixture("malformed.eml");
    const std::string section = MessageHeaders::section(raw);
    const std::string subject =
        MimeText::decodeHeader(MessageHeaders::field(section, "Subject").value_or(""));
    // The broken sample must still yield a non-empty subject, and it and the body must pass glib's
    // UTF-8 check.
    EXPECT_FALSE(subject.empty());
    (void)MimeText::parseAddresses(MessageHeaders::field(section, "From").value_or(""));
    (void)MimeText::parseAddresses(MessageHeaders::field(section, "To").value_or(""));
    const std::string body = MimeText::plainBody(raw);
    for (const std::string& text : {subject, body})
        EXPECT_TRUE(g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr));
    // Covers empty input, a lone LF, bytes that are not UTF-8, a multipart whose body is a bare
    // "--", and a line of colons.
    for (const char* junk : {"", "\n", "\xff\xfe", "Content-Type: multipart/mixed\n\n--", "::::"}) {
        SCOPED_TRACE(junk);
        (void)MimeText::plainBody(junk);
        (void)MimeText::kindOf(junk);
    }
}

// Five samples times 150 rounds give 750 damaged messages. The results are thrown away; the test
// fails only on a crash or an exception.
TEST(MimeText, MangledCopiesOfTheSamplesNeverCrash) {
    // Deterministic mangling: bytes flipped, cut short, lines doubled.
    std::mt19937 random(20261213);
    for (const char* file : {"plain-latin1.eml", "alternative.eml", "meeting-request.eml",
                             "report.eml", "crlf-exchange.eml"}) {
        const std::string original = fixture(file);
        for (int round = 0; round < 150; ++round) {
            std::string text = original;
            const int edits = 1 + static_cast<int>(random() % 8);
            // The emptiness check keeps random() % text.size() from dividing by zero once a cut
            // has removed everything.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const std::size_t at = random() % text.size();
                switch (random() % 4) {
                case 0:
                    text[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    text.resize(at);
                    break;
                case 2:
                    // substr clips a count that runs past the end, so a duplicated run may be
                    // shorter than the count drawn.
                    text.insert(at, text.substr(at, random() % 40));
                    break;
                default:
                    // Inserts either an encoded-word opening that is never closed or a boundary
                    // line, the two shapes the parsers must search for.
                    text.insert(at, random() % 2 ? "=?utf-8?b?" : "\n--b1\n");
                    break;
                }
            }
            // Runs the same header-to-text path as the host: section, then field, then decoding,
            // followed by the body, kind and section-replacement calls.
            const std::string section = MessageHeaders::section(text);
            (void)MimeText::decodeHeader(MessageHeaders::field(section, "Subject").value_or(""));
            (void)MimeText::parseAddresses(MessageHeaders::field(section, "To").value_or(""));
            (void)MimeText::plainBody(text);
            (void)MimeText::kindOf(text);
            (void)MessageHeaders::replaceSection(text, "X-A: 1\n");
        }
    }
}
