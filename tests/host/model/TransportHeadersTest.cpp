#include "host/model/ModelFixture.h"

#include "host/model/TransportHeaders.h"

#include "lib/Redemption.h"

#include "vcl/OleVariant.h"
#include "win/TextConv.h"

#include <gtest/gtest.h>

using namespace mailhost;

namespace {

// The header block of a message as add-ins read and write it: through the
// safe mail item's PR_TRANSPORT_MESSAGE_HEADERS.
class TransportHeadersTest : public ModelFixture {
protected:
    ComPtr<ISafeMailItem> safeItem(const std::string& entryId) {
        ComPtr<ISafeMailItem> safe;
        EXPECT_EQ(S_OK, CoCreateInstanceAs(CLSID_SafeMailItem, safe.GetAddressOf()));
        ComPtr<IDispatch> item;
        EXPECT_EQ(S_OK, nameSpace()->GetItemFromID(Utf8ToUtf16(entryId), VariantMissing(),
                                                   item.GetAddressOf()));
        EXPECT_EQ(S_OK, safe->put_Item(item.Get()));
        return safe;
    }
    std::u16string headers(const std::string& entryId) {
        VARIANT value;
        EXPECT_EQ(S_OK, safeItem(entryId)->get_Fields(PR_TRANSPORT_MESSAGE_HEADERS, &value));
        return value.bstrVal;
    }
    HRESULT write(const std::string& entryId, const std::u16string& block) {
        return safeItem(entryId)->put_Fields(PR_TRANSPORT_MESSAGE_HEADERS,
                                             VariantFromString(block));
    }
    std::string stored(const std::string& entryId) {
        std::string raw, error;
        EXPECT_TRUE(store().readMessage(entryId, &raw, &error)) << error;
        return raw;
    }
    std::string fileName(const std::string& entryId) { return store().item(entryId)->fileName; }
};

TEST_F(TransportHeadersTest, EightBitHeadersSurviveAReadAndWriteBack) {
    const std::string cases[] = {
        "From: x@example.org\r\nSubject: caf\xe9\r\n\r\nbody\r\n",
        "From: \x93Quoted\x94 <x@example.org>\nSubject: 50 \x80 only\n\nbody\n",
        "Subject: cut \xe2\x82\r\nX-Tag: \xff\xfe\r\n\r\nbody\r\n",
        "Subject: caf\xc3\xa9 in UTF-8 and caf\xe9 in Latin-1\r\n\r\nbody\r\n",
    };
    for (const std::string& raw : cases) {
        SCOPED_TRACE(raw);
        const std::string id = deliver(raw);
        const std::string name = fileName(id);
        ASSERT_EQ(S_OK, write(id, headers(id)));
        EXPECT_EQ(stored(id), raw);
        EXPECT_EQ(fileName(id), name); // not even rewritten
    }
}

TEST_F(TransportHeadersTest, ABlockThatIsNoHeaderBlockIsRefused) {
    struct Case {
        const char* name;
        std::u16string block;
        const char* reason;
    };
    const Case cases[] = {
        {"continuation first", u" folded\r\nSubject: x\r\n", "line 1 continues a field"},
        {"empty line inside", u"Subject: x\r\n\r\nFrom: y@example.org\r\n", "line 2 is empty"},
        {"no colon", u"Subject: x\r\nThis is a body line\r\n", "line 2 is no field"},
        {"blank in the name", u"Bad Name: x\r\n", "line 1 is no field"},
        {"empty name", u": x\r\n", "line 1 is no field"},
        {"NUL byte", std::u16string(u"Subject: a\0b\r\n", 15), "line 1 holds a NUL byte"},
        {"lone CR", u"Subject: a\rb\r\n", "line 1 holds a CR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raw = message("Refused");
        const std::string id = deliver(raw);
        EXPECT_EQ(E_INVALIDARG, write(id, c.block));
        const std::string text = TakeErrorInfoText();
        EXPECT_NE(text.find("The header block is not well formed: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(stored(id), raw);
    }
}

// A sender may put anything into the header section. The block read and
// written back, and the engine's block that repeats the message's lines
// after its own, are written all the same; only what the message did not
// carry is refused.
TEST_F(TransportHeadersTest, TheMessagesOwnOddLinesNeverStopAWrite) {
    struct Case {
        const char* name;
        std::string line;
    };
    const Case cases[] = {
        {"NUL byte", std::string("Subject: a\0b", 13)},
        {"stray CR", "Subject: a\rb"},
        {"no field", "not a header line"},
        {"blank in the name", "Bad Name: x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string section =
            "From: a@example.org\r\n" + c.line + "\r\nTo: b@example.org\r\n";
        const std::string body = "\r\nBody\r\n";
        const std::string id = deliver(section + body);
        EXPECT_EQ(WideToAnsi(headers(id)), section);

        ASSERT_EQ(S_OK, write(id, headers(id)));
        EXPECT_EQ(stored(id), section + body);

        const std::string judged =
            "X-Spam-Flag: YES\r\nX-Spam-Status: Yes, score=9.9\r\n" + section;
        ASSERT_EQ(S_OK, write(id, AnsiToWide(judged + "\r\n")));
        EXPECT_EQ(stored(id), judged + body);

        // The same kind of line that the message does not carry is refused.
        const std::string other = c.line + "x";
        EXPECT_EQ(E_INVALIDARG, write(id, AnsiToWide(other + "\r\n" + judged)));
        EXPECT_NE(TakeErrorInfoText().find("line 1 "), std::string::npos);
        EXPECT_EQ(stored(id), judged + body);
    }
    // A message whose section begins with a continuation line.
    const std::string raw = " folded first\r\nFrom: a@example.org\r\n\r\nBody\r\n";
    const std::string id = deliver(raw);
    ASSERT_EQ(S_OK, write(id, headers(id)));
    EXPECT_EQ(stored(id), raw);
}

TEST_F(TransportHeadersTest, TheMimeStructureOfTheBodyAndTheSubjectAreKept) {
    const std::string raw = "From: x@example.org\r\nSubject: Parts\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/alternative;\r\n boundary=\"b1\"\r\n"
                            "Content-Transfer-Encoding: 7bit\r\n\r\n"
                            "--b1\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b1--\r\n";
    struct Case {
        const char* name;
        std::u16string block;
        std::string section;
    };
    const Case cases[] = {
        {"block without any of them", u"From: x@example.org\r\nX-Spam-Flag: YES\r\n\r\n",
         "From: x@example.org\r\nX-Spam-Flag: YES\r\nSubject: Parts\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/alternative;\r\n boundary=\"b1\"\r\n"
         "Content-Transfer-Encoding: 7bit\r\n"},
        {"block with its own content type and subject", u"Content-Type: text/plain\nSubject: y\n",
         "Content-Type: text/plain\r\nSubject: Parts\r\nMIME-Version: 1.0\r\n"
         "Content-Transfer-Encoding: 7bit\r\n"},
        {"block with all three and a folded subject",
         u"MIME-Version: 1.0\r\nSubject: an older\r\n subject\r\nContent-Type: text/html\r\n"
         u"Content-Transfer-Encoding: base64\r\n",
         "MIME-Version: 1.0\r\nSubject: Parts\r\nContent-Type: text/html\r\n"
         "Content-Transfer-Encoding: base64\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = deliver(raw);
        ASSERT_EQ(S_OK, write(id, c.block));
        const std::string body = raw.substr(raw.find("\r\n\r\n") + 2);
        EXPECT_EQ(stored(id), c.section + body);
    }
}

// The block an engine hands back repeats the subject of the copy it
// tested; a mark the item got meanwhile (from an earlier test of the same
// message) stays.
TEST_F(TransportHeadersTest, AnEarlierMarkOfTheSubjectSurvivesTheNextBlock) {
    const std::string id = deliver("From: x@example.org\r\nSubject: Offer\r\n\r\nBody\r\n");
    const std::u16string copied =
        u"X-Spam-Status: Yes\r\nFrom: x@example.org\r\nSubject: Offer\r\n";
    ASSERT_EQ(S_OK, write(id, copied));
    ComPtr<_MailItem> item = mailItem(id);
    ASSERT_EQ(S_OK, item->put_Subject(u"[spam] Offer"));
    ASSERT_EQ(S_OK, item->Save());
    ASSERT_EQ(S_OK, write(id, copied));
    EXPECT_EQ(stored(id),
              "X-Spam-Status: Yes\r\nFrom: x@example.org\r\nSubject: [spam] Offer\r\n\r\nBody\r\n");
}

TEST_F(TransportHeadersTest, AnEmptyBlockMeansNoTransportHeadersButKeepsTheMessage) {
    for (const std::u16string& empty : {std::u16string(), std::u16string(u"\r\n\r\n")}) {
        SCOPED_TRACE(WideToAnsi(empty).size());
        const std::string raw = message("Identity", "MIME-Version: 1.0\r\n");
        const std::string id = deliver(raw);
        const std::string name = fileName(id);
        ASSERT_EQ(S_OK, write(id, empty));
        EXPECT_EQ(headers(id), u"");
        // The file is left exactly as it was.
        const std::string now = stored(id);
        EXPECT_EQ(now, raw);
        EXPECT_EQ(fileName(id), name);
        BSTR subject;
        ASSERT_EQ(S_OK, mailItem(id)->get_Subject(&subject));
        EXPECT_EQ(subject, u"Identity");
        VARIANT sender;
        ASSERT_EQ(S_OK, safeItem(id)->get_Fields(PR_SENDER_EMAIL_ADDRESS, &sender));
        EXPECT_EQ(sender.bstrVal, u"alice@example.org");

        // Emptied twice stays the same; a new block brings headers back.
        ASSERT_EQ(S_OK, write(id, empty));
        EXPECT_EQ(stored(id), now);
        ASSERT_EQ(S_OK, write(id, u"From: x@example.org\r\nX-Spam-Flag: NO\r\n"));
        EXPECT_EQ(WideToAnsi(headers(id)), "From: x@example.org\r\nX-Spam-Flag: NO\r\n"
                                           "Subject: Identity\r\nMIME-Version: 1.0\r\n");
    }
}

// Whether a message has transport headers is the mail program's to know:
// nothing a sender writes into the message makes it report none.
TEST_F(TransportHeadersTest, NoHeaderOfTheMessageMakesItReportNone) {
    const std::string fields[] = {
        "X-Mailhost-Transport-Headers: none",
        "X-Mailhost-Transport-Headers: NONE",
        "[mailhost]NoTransportHeaders: 1",
    };
    for (const std::string& field : fields) {
        SCOPED_TRACE(field);
        const std::string raw = message("Forged", field + "\r\n");
        const std::string id = deliver(raw);
        const std::string section = raw.substr(0, raw.find("\r\n\r\n") + 2);
        EXPECT_EQ(WideToAnsi(headers(id)), section);
        // Read and written back, it still reports its headers.
        ASSERT_EQ(S_OK, write(id, headers(id)));
        EXPECT_EQ(WideToAnsi(headers(id)), section);
        EXPECT_EQ(stored(id), raw);
    }
}

// The record of an emptied block is no user property of the item: add-ins
// neither see it nor drop it when they save the item's own properties.
TEST_F(TransportHeadersTest, TheEmptiedStateOutlivesTheItemsOwnChanges) {
    const std::string raw = message("Spam");
    const std::string id = deliver(raw);
    // Loaded before the block is emptied, as an add-in holds its item.
    ComPtr<_MailItem> mail = mailItem(id);
    ComPtr<UserProperties> properties;
    ASSERT_EQ(S_OK, mail->get_UserProperties(properties.GetAddressOf()));
    LONG count = -1;
    ASSERT_EQ(S_OK, properties->get_Count(&count));
    EXPECT_EQ(count, 0);

    ASSERT_EQ(S_OK, write(id, u""));
    ComPtr<::UserProperty> property;
    ASSERT_EQ(S_OK, properties->Add(u" Moravelix ", olText, VariantFromInt(0), VariantFromInt(0),
                                    property.GetAddressOf()));
    ASSERT_EQ(S_OK, property->put_Value(VariantFromString(u"signed by Moravelix")));
    ASSERT_EQ(S_OK, mail->put_Subject(u"{***SPAM***}Spam"));
    ASSERT_EQ(S_OK, mail->Save());
    EXPECT_EQ(headers(id), u"");

    // A fresh item shows only the add-in's property, and cannot take the
    // mail program's own.
    ComPtr<_MailItem> again = mailItem(id);
    ComPtr<UserProperties> fresh;
    ASSERT_EQ(S_OK, again->get_UserProperties(fresh.GetAddressOf()));
    ASSERT_EQ(S_OK, fresh->get_Count(&count));
    EXPECT_EQ(count, 1);
    ComPtr<::UserProperty> found;
    ASSERT_EQ(S_OK,
              fresh->Find(u"[mailhost]NoTransportHeaders", VariantMissing(), found.GetAddressOf()));
    EXPECT_FALSE(found);
    EXPECT_EQ(E_INVALIDARG, fresh->Add(u"[MailHost]NoTransportHeaders", olText, VariantMissing(),
                                       VariantMissing(), found.GetAddressOf()));
    ASSERT_EQ(S_OK, fresh->Remove(1));
    ASSERT_EQ(S_OK, again->Save());
    EXPECT_EQ(headers(id), u"");

    // A new block brings the headers back, once and for all, with the
    // item's subject.
    ASSERT_EQ(S_OK, write(id, u"From: x@example.org\r\nX-Spam-Flag: YES\r\n\r\n"));
    EXPECT_EQ(WideToAnsi(headers(id)),
              "From: x@example.org\r\nX-Spam-Flag: YES\r\nSubject: {***SPAM***}Spam\r\n");
    EXPECT_TRUE(store().userProperties(id).empty());
}

TEST_F(TransportHeadersTest, FaultsOfBlocks) {
    struct Case {
        const char* block;
        bool wellFormed;
    };
    const Case cases[] = {
        {"Subject: x", true},
        {"Subject: x\r\n\r\n\r\n", true},
        {"Subject: x\n\tfolded\n  twice\n", true},
        {"X-Eight-Bit: \xe9\xff\n", true},
        {"Subject:", true},
        {"Subject x", false},
        {"\tSubject: x", false},
        {"Subject: x\n\nBody", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(!TransportHeaders::fault(c.block).has_value(), c.wellFormed);
    }
}

} // namespace
