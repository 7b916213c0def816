/*
 * Exercises TOutlookApplication against the host that OfficeFixture builds. Events are raised from
 * the host side: startNewMail and serveNewMail for new mail, fireItemSend for sending. The
 * wrapper's OnNewMail and OnItemSend handlers record what reaches them. The remaining tests
 * deliver raw messages into the store, reach them as items and check what the wrapper reads or
 * writes. That covers folders, user properties, transport headers, the internet copy of a message,
 * sender and recipient addresses, the selection and the address book.
 */
#include "addin/office/OfficeFixture.h"

#include "vcl/StringList.h"

#include <chrono>
#include <set>
#include <thread>

using mailhost::DefaultFolder;
using mailhost::MaildirStore;

namespace {

class OutlookApplicationTest : public OfficeFixture {
protected:
    // Serves the host's new mail until count messages were reported (or a
    // generous time has passed).
    void serveNewMailUntil(const int& count, int expected) {
        // count is taken by reference, so the loop sees the handler's increments made inside
        // serveNewMail. The 60-second deadline only bounds a hang; the loop normally ends as soon
        // as count reaches expected.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (count < expected && std::chrono::steady_clock::now() < deadline) {
            std::string error;
            m_app->serveNewMail(&error);
            // An ASSERT here leaves this helper only; the calling test goes on and then fails its
            // own checks.
            ASSERT_TRUE(error.empty()) << error;
            // Sleeps only while more reports are awaited, so the last successful round returns at
            // once.
            if (count < expected) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
};

TEST_F(OutlookApplicationTest, EachNewMessageGivesOneNewMailWithTheMessage) {
    std::vector<std::string> reported;
    std::set<std::string> senders;
    int seen = 0;
    // Records each call's sender class and the item's entry id. The sender is expected to be
    // TMAPIUtils, not the wrapper itself.
    outlook().OnNewMail = [&](TObject* Sender, IDispatch* Item) {
        senders.insert(Sender != nullptr ? Sender->ClassName() : "none");
        reported.push_back(OleVariant(Item).Get("EntryID").AsString());
        ++seen;
    };
    std::string error;
    ASSERT_TRUE(m_app->startNewMail(&error)) << error;
    std::set<std::string> delivered;
    for (const char* subject : {"One", "Two", "Three"}) {
        // Delivered as New rather than the default Unread, as in every new-mail test here.
        delivered.insert(
            deliver(message(subject), DefaultFolder::Inbox, MaildirStore::Delivery::New));
    }
    serveNewMailUntil(seen, 3);
    // Some more serving shows that nothing is reported twice.
    for (int i = 0; i < 5; ++i) {
        m_app->serveNewMail(&error);
    }
    EXPECT_EQ(reported.size(), 3u);
    // The order of reports is not checked. The size of 3 together with set equality means each
    // delivered id came exactly once.
    EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), delivered);
    EXPECT_EQ(senders, std::set<std::string>{"TMAPIUtils"});
}

TEST_F(OutlookApplicationTest, NewMailWithoutHandlerIsIgnored) {
    // The wrapper is built with no OnNewMail handler; the host still reports the message as
    // arrived, and nothing fails.
    outlook();
    std::string error;
    ASSERT_TRUE(m_app->startNewMail(&error)) << error;
    deliver(message("Alone"), DefaultFolder::Inbox, MaildirStore::Delivery::New);
    int arrived = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (arrived == 0 && std::chrono::steady_clock::now() < deadline) {
        // serveNewMail returns how many messages it reported in that round; the rounds are summed
        // until one has arrived.
        arrived += m_app->serveNewMail(&error);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(arrived, 1);
}

TEST_F(OutlookApplicationTest, NoNewMailAfterTheObjectIsGone) {
    int seen = 0;
    outlook().OnNewMail = [&](TObject*, IDispatch*) { ++seen; };
    // Destroying the wrapper before new mail starts must also take its TMAPIUtils out of the
    // context, which the last check sees as an empty list.
    m_outlook.reset();
    std::string error;
    ASSERT_TRUE(m_app->startNewMail(&error)) << error;
    deliver(message("Late"), DefaultFolder::Inbox, MaildirStore::Delivery::New);
    int arrived = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (arrived == 0 && std::chrono::steady_clock::now() < deadline) {
        arrived += m_app->serveNewMail(&error);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(arrived, 1);
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(m_context->mapiUtils().empty());
}

TEST_F(OutlookApplicationTest, ItemSendPassesTheItemAndCancelBothWays) {
    // Items are fetched through the namespace, so a meeting request, which is no mail item, can be
    // passed too.
    const OleVariant meeting =
        item(deliverFixture("store/meeting-request.eml", DefaultFolder::SentItems));
    const OleVariant mail = item(deliver(message("Outgoing"), DefaultFolder::SentItems));
    struct Case {
        const char* name;
        const OleVariant* item;
        bool handler;
        bool cancel;
        bool isMail;
    };
    const Case cases[] = {
        {"meeting request, handler cancels", &meeting, true, true, false},
        {"meeting request, handler lets it go", &meeting, true, false, false},
        {"mail, handler cancels", &mail, true, true, true},
        {"no handler", &mail, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        bool wasMail = false;
        std::string sender;
        if (c.handler) {
            // The handler sees Cancel as false on entry and then sets it. fireItemSend returns the
            // final value, so true comes back only from the case where the handler cancels.
            outlook().OnItemSend = [&](TObject* Sender, IDispatch* Item, VARIANT_BOOL& Cancel) {
                ++calls;
                sender = Sender->ClassName();
                ComPtr<_MailItem> asMail;
                // Tells a mail item from a meeting request by whether the item answers to
                // _MailItem.
                wasMail = SUCCEEDED(ComPtr<IDispatch>(Item).As(&asMail));
                EXPECT_EQ(Cancel, VARIANT_FALSE);
                Cancel = c.cancel ? VARIANT_TRUE : VARIANT_FALSE;
            };
        } else {
            // With the handler cleared, the send goes through uncancelled and nothing is called.
            outlook().OnItemSend = nullptr;
        }
        const bool cancelled = m_app->fireItemSend(c.item->AsDispatch().Get());
        EXPECT_EQ(cancelled, c.cancel);
        EXPECT_EQ(calls, c.handler ? 1 : 0);
        if (c.handler) {
            EXPECT_EQ(wasMail, c.isMail);
            // Here the sender's class is TOutlookApplicationServer, unlike the TMAPIUtils of new
            // mail.
            EXPECT_EQ(sender, "TOutlookApplicationServer");
        }
    }
}

TEST_F(OutlookApplicationTest, WithoutTheSafeItemLibraryConstructionFails) {
    // Once the safe-item classes are revoked, the constructor throws EOleSysError.
    m_context->revokeClasses();
    EXPECT_THROW(TOutlookApplication app(application()), EOleSysError);
}

// With no junk folder in the store, which openHost(false) arranges, GetJunkFolder falls back to
// the deleted items folder. outlook() builds a fresh wrapper there, because closeHost reset the
// old one.
TEST_F(OutlookApplicationTest, DefaultFoldersAndTheJunkFolderFallback) {
    EXPECT_EQ(entryIdOf(outlook().GetInbox()), folderId(DefaultFolder::Inbox));
    EXPECT_EQ(entryIdOf(outlook().GetDeletedItemsFolder()), folderId(DefaultFolder::DeletedItems));
    EXPECT_EQ(entryIdOf(outlook().GetContactsFolder()), folderId(DefaultFolder::Contacts));
    EXPECT_EQ(entryIdOf(outlook().GetJunkFolder()), folderId(DefaultFolder::Junk));

    closeHost();
    openHost(false);
    EXPECT_EQ(entryIdOf(outlook().GetJunkFolder()), folderId(DefaultFolder::DeletedItems));
}

TEST_F(OutlookApplicationTest, CurrentPickedAndNamedFolders) {
    // The current folder follows the explorer: Inbox at first, then whatever setCurrentFolderId
    // names.
    EXPECT_EQ(entryIdOf(outlook().GetCurrentFolder()), folderId(DefaultFolder::Inbox));
    m_app->explorer()->setCurrentFolderId(folderId(DefaultFolder::SentItems));
    EXPECT_EQ(entryIdOf(outlook().GetCurrentFolder()), folderId(DefaultFolder::SentItems));

    // Each PickFolder takes one queued answer in order: the first gives Junk, and the nullopt
    // gives a null folder.
    m_context->queuePickAnswer(folderId(DefaultFolder::Junk));
    m_context->queuePickAnswer(std::nullopt);
    EXPECT_EQ(entryIdOf(outlook().PickFolder()), folderId(DefaultFolder::Junk));
    EXPECT_FALSE(outlook().PickFolder());

    EXPECT_EQ(entryIdOf(outlook().GetFolderFromID(AnsiToWide(folderId(DefaultFolder::Junk)))),
              folderId(DefaultFolder::Junk));
    // A well-formed id that names no folder throws EOleSysError. Without an explorer,
    // GetCurrentFolder throws the separate type EOleError.
    EXPECT_THROW(outlook().GetFolderFromID(u"0123456789ABCDEF0123456789ABCDEF"), EOleSysError);

    m_app->closeExplorer();
    EXPECT_THROW(outlook().GetCurrentFolder(), EOleError);
}

// Only a mail item gives a non-null result. A removed message, a meeting request, a contact,
// garbage and the empty id all give null rather than an exception.
TEST_F(OutlookApplicationTest, GetItemFromIDGivesMailItemsOnly) {
    const std::string mail = deliver(message("Kept"));
    const std::string gone = deliver(message("Gone"));
    std::string error;
    ASSERT_TRUE(store().remove(gone, &error)) << error;
    const std::string meeting = deliverFixture("store/meeting-request.eml");
    const std::string contact = addContact("alice.vcf");
    struct Case {
        const char* name;
        std::string id;
        bool found;
    };
    const Case cases[] = {
        {"mail", mail, true},
        {"deleted message", gone, false},
        {"meeting request", meeting, false},
        {"contact", contact, false},
        {"no entry id at all", "nonsense", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<_MailItem> found = outlook().GetItemFromID(AnsiToWide(c.id));
        EXPECT_EQ(static_cast<bool>(found), c.found);
    }
}

TEST_F(OutlookApplicationTest, UserPropertiesAreReadAndWritten) {
    const std::string id = deliver(message("Props"));
    ComPtr<_MailItem> mail = mailItem(id);
    ASSERT_TRUE(mail);
    EXPECT_EQ(outlook().GetUserProperty(OleVariant(mail), " Moravelix "), "");
    outlook().SetUserProperty(mail.Get(), " Moravelix ", "signed by Moravelix");
    // Not saved yet: the item itself shows it, the store does not.
    EXPECT_EQ(outlook().GetUserProperty(OleVariant(mail), " Moravelix "), "signed by Moravelix");
    // A fresh item read from the store lacks the value until Save, so SetUserProperty changes only
    // the item in memory.
    EXPECT_EQ(outlook().GetUserProperty(OleVariant(mailItem(id)), " Moravelix "), "");
    ASSERT_EQ(mail->Save(), S_OK);
    EXPECT_EQ(outlook().GetUserProperty(OleVariant(mailItem(id)), " Moravelix "),
              "signed by Moravelix");
    // A property that was never set reads as empty.
    EXPECT_EQ(outlook().GetUserProperty(OleVariant(mailItem(id)), "Other"), "");

    // On an item that is gone both are quiet.
    std::string error;
    ASSERT_TRUE(store().remove(id, &error)) << error;
    // After removal the held item still accepts SetUserProperty without throwing, and reading
    // gives empty even for the value saved earlier.
    outlook().SetUserProperty(mail.Get(), "Late", "value");
    EXPECT_EQ(outlook().GetUserProperty(OleVariant(mail), " Moravelix "), "");
    EXPECT_EQ(outlook().GetUserProperty(OleVariant(), " Moravelix "), "");
}

TEST_F(OutlookApplicationTest, TransportHeadersOfDifferentMessages) {
    struct Case {
        const char* name;
        std::string raw;
        std::string headers;
        bool none;
    };
    // The headers are the block up to its last line end, without the blank line.
    // HasNoTransportHeaders goes by size, not content: "X", one character, counts as none, "X\n",
    // two characters, does not, and a header claiming none is not believed.
    const Case cases[] = {
        {"internet message", "From: a@example.org\r\nSubject: Hi\r\n\r\nBody\r\n",
         "From: a@example.org\r\nSubject: Hi\r\n", false},
        {"written in the mail program (no header block)", "\r\nJust a body\r\n", "", true},
        {"a header block of one character", "X", "X", true},
        {"a header block of two characters", "X\n", "X\n", false},
        {"a header that claims there are none",
         "Subject: Hi\r\nX-Mailhost-Transport-Headers: none\r\n\r\nBody\r\n",
         "Subject: Hi\r\nX-Mailhost-Transport-Headers: none\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OleVariant mail = item(deliver(c.raw));
        EXPECT_EQ(WideToAnsi(outlook().GetTransportHeaders(mail)), c.headers);
        EXPECT_EQ(outlook().HasNoTransportHeaders(mail), c.none);
    }
    const std::string gone = deliver(message("Gone"));
    const OleVariant mail = item(gone);
    std::string error;
    ASSERT_TRUE(store().remove(gone, &error)) << error;
    // On a removed message both calls throw, unlike the user-property calls, which stay quiet.
    EXPECT_THROW(outlook().HasNoTransportHeaders(mail), EOleSysError);
    EXPECT_THROW(outlook().GetTransportHeaders(mail), EOleSysError);
}

TEST_F(OutlookApplicationTest, WriteTransportHeadersReplacesTheBlockAndSaves) {
    const std::string id = deliver(message("Before"));
    ComPtr<_MailItem> mail = mailItem(id);
    const std::u16string headers =
        u"From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\n"
        u"Subject: Before\r\nX-Spam-Status: No, score=1.0\r\n\r\n";
    // The new block, ending in a blank line, replaces the old one whole and keeps the body. The
    // item keeps its entry id, and the store has the change without a separate Save.
    outlook().WriteTransportHeaders(mail, headers);
    ASSERT_TRUE(mail);
    BSTR entryId;
    ASSERT_EQ(mail->get_EntryID(&entryId), S_OK);
    EXPECT_EQ(WideToAnsi(entryId), id);
    EXPECT_EQ(stored(id), "From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\n"
                          "Subject: Before\r\nX-Spam-Status: No, score=1.0\r\n\r\nThe body.\r\n");
    EXPECT_NE(WideToAnsi(outlook().GetTransportHeaders(OleVariant(mail))).find("X-Spam-Status"),
              std::string::npos);
}

// Copies the strings in order, so whole lists can be compared with EXPECT_EQ.
std::vector<std::string> linesOf(const TStrings* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->Count(); ++i) {
        lines.push_back(list->Strings(i));
    }
    return lines;
}

TEST_F(OutlookApplicationTest, TheInternetCopyIsTheStoredMessageAsLines) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string raw;
        Lines headers;
        Lines body;
    };
    // The header lines end with the empty line that separates them from the body. Lines split on
    // CR LF or a bare LF, a lone CR stays inside its line, bytes pass unchanged, and a missing
    // last line end loses nothing. "Subject: only headers\r\n" has no blank line, so its headers
    // lack the trailing "" and its body is empty.
    const Case cases[] = {
        {"CR LF message",
         "From: a@example.org\r\nSubject: Hi\r\n\r\nline 1\r\n\r\nline 3\r\n",
         {"From: a@example.org", "Subject: Hi", ""},
         {"line 1", "", "line 3"}},
        {"LF message without a last line end",
         "Subject: Hi\n folded\n\nbody",
         {"Subject: Hi", " folded", ""},
         {"body"}},
        {"encoded body stays encoded",
         "Subject: x\r\nContent-Transfer-Encoding: base64\r\n\r\nSGVsbG8=\r\n",
         {"Subject: x", "Content-Transfer-Encoding: base64", ""},
         {"SGVsbG8="}},
        {"a lone CR stays in its line",
         "Subject: a\rb\r\n\r\nc\rd\r\n",
         {"Subject: a\rb", ""},
         {"c\rd"}},
        {"8-bit bytes are kept",
         "Subject: caf\xe9\n\n\x80\x93\n",
         {"Subject: caf\xe9", ""},
         {"\x80\x93"}},
        {"no body", "Subject: only headers\r\n", {"Subject: only headers"}, {}},
        {"no header block", "\r\nJust text\r\n", {""}, {"Just text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = deliver(c.raw);
        std::unique_ptr<TInternetMessage> message = outlook().BuildInternetMessage(item(id));
        ASSERT_TRUE(message);
        EXPECT_EQ(linesOf(message->Headers()), c.headers);
        EXPECT_EQ(linesOf(message->Body()), c.body);
    }
    // Besides the line lists, the copy parses Subject and From out of the headers.
    const std::string id = deliver(message("Parsed"));
    std::unique_ptr<TInternetMessage> parsed = outlook().BuildInternetMessage(item(id));
    EXPECT_EQ(parsed->Subject(), "Parsed");
    EXPECT_EQ(parsed->From(), "Alice <alice@example.org>");
}

TEST_F(OutlookApplicationTest, TheInternetCopyOfAGoneOrForeignItemFails) {
    const std::string id = deliver(message("Gone"));
    const OleVariant gone = item(id);
    std::string error;
    ASSERT_TRUE(store().remove(id, &error)) << error;
    // A removed item and the inbox, which is a folder rather than a message, throw EOleSysError.
    // An empty variant only needs to throw some Exception.
    EXPECT_THROW(outlook().BuildInternetMessage(gone), EOleSysError);
    EXPECT_THROW(outlook().BuildInternetMessage(OleVariant()), Exception);
    EXPECT_THROW(outlook().BuildInternetMessage(OleVariant(outlook().GetInbox())), EOleSysError);
}

TEST_F(OutlookApplicationTest, AnEmptyHeaderBlockLeavesAMessageThatNeverQualifiesAgain) {
    const std::string raw = message("Emptied");
    const std::string id = deliver(raw);
    ComPtr<_MailItem> mail = mailItem(id);
    EXPECT_FALSE(outlook().HasNoTransportHeaders(OleVariant(mail)));
    // Writing an empty block keeps the body, and the message then counts as having no transport
    // headers, on the held item and on a freshly fetched one alike.
    outlook().WriteTransportHeaders(mail, u"");
    EXPECT_TRUE(outlook().HasNoTransportHeaders(OleVariant(mail)));
    EXPECT_TRUE(outlook().HasNoTransportHeaders(item(id)));
    // The message itself is whole: sender, subject and body as before.
    EXPECT_EQ(WideToAnsi(outlook().GetSenderAddress(mail.Get())), "alice@example.org");
    BSTR subject;
    ASSERT_EQ(mail->get_Subject(&subject), S_OK);
    EXPECT_EQ(subject, u"Emptied");
    const std::string now = stored(id);
    // The last 13 characters are the blank line's CR LF (2), "The body." (9) and its CR LF (2), as
    // message() wrote them.
    EXPECT_EQ(now.substr(now.size() - 13), "\r\nThe body.\r\n");

    // Judged spam afterwards: the add-in's property and subject mark, saved,
    // leave it without transport headers.
    outlook().SetUserProperty(mail.Get(), " Moravelix ", "signed by Moravelix");
    ASSERT_EQ(mail->put_Subject(u"{***SPAM***}Emptied"), S_OK);
    ASSERT_EQ(mail->Save(), S_OK);
    EXPECT_TRUE(outlook().HasNoTransportHeaders(item(id)));
    EXPECT_EQ(outlook().GetUserProperty(item(id), " Moravelix "), "signed by Moravelix");
}

TEST_F(OutlookApplicationTest, AHeaderBlockThatIsNoHeaderBlockIsRefused) {
    const std::string raw = message("Kept");
    const std::string id = deliver(raw);
    ComPtr<_MailItem> mail = mailItem(id);
    try {
        outlook().WriteTransportHeaders(mail, u"Subject: x\r\nnot a header\r\n");
        FAIL() << "no error";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode, E_INVALIDARG);
        EXPECT_NE(e.Message().find("line 2 is no field"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(stored(id), raw);
}

TEST_F(OutlookApplicationTest, AfterDestructionNoEventReachesTheHandlers) {
    int sends = 0;
    outlook().OnItemSend = [&](TObject*, IDispatch*, VARIANT_BOOL&) { ++sends; };
    const OleVariant mail = item(deliver(message("Sent")));
    m_app->fireItemSend(mail.AsDispatch().Get());
    EXPECT_EQ(sends, 1);
    m_outlook.reset();
    // After the reset, fireItemSend reaches no handler and reports no cancel, and the context's
    // TMAPIUtils list is empty.
    EXPECT_FALSE(m_app->fireItemSend(mail.AsDispatch().Get()));
    EXPECT_EQ(sends, 1);
    EXPECT_TRUE(m_context->mapiUtils().empty());
}

TEST_F(OutlookApplicationTest, IsEmailAddress) {
    struct Case {
        const char16_t* text;
        bool address;
    };
    const Case cases[] = {
        {u"a@b.org", true},  // 7 characters
        {u"a@b.or", false},  // 6 characters
        {u"ab@cdef", false}, // no dot
        {u"alice.example.org", false},
        {u"/o=Org/ou=Site/cn=Recipients/cn=frank", false},
        {u"", false},
        {u"\u00e9l\u00e8ve@\u00e9cole.fr", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.text));
        EXPECT_EQ(TOutlookApplication::IsEmailAddress(c.text), c.address);
    }
}

// A directory-style address of the kind the contact card's X-MAILHOST-X500 field carries.
constexpr const char* kFrankX500 = "/o=Corp/ou=Site/cn=Recipients/cn=frank";

std::string frankCard() {
    return std::string("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Frank\r\n"
                       "EMAIL;PREF=1:frank@corp.example\r\nX-MAILHOST-X500:") +
           kFrankX500 + "\r\nEND:VCARD\r\n";
}

TEST_F(OutlookApplicationTest, RecipientsWithExchangeAddressesAreResolvedThroughTheContacts) {
    std::string contact, error;
    ASSERT_TRUE(store().addContact(frankCard(), &contact, &error)) << error;
    const std::string id =
        deliver(std::string("From: Bob <bob@example.org>\r\n"
                            "To: Alice <alice@example.org>, \"Frank\" <") +
                kFrankX500 + ">\r\nCc: carol@example.net\r\nSubject: Hi\r\n\r\nBody\r\n");
    ComPtr<_MailItem> mail = mailItem(id);
    // Plain addresses pass through unchanged, Frank's directory address is replaced by the
    // contact's email, and the order follows To, then Cc.
    std::unique_ptr<TStringList> list = outlook().GetRecipientAddresses(mail.Get());
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Strings(0), "alice@example.org");
    EXPECT_EQ(list->Strings(1), "frank@corp.example");
    EXPECT_EQ(list->Strings(2), "carol@example.net");

    EXPECT_EQ(WideToAnsi(outlook().ResolveAddress(AnsiToWide(kFrankX500))), "frank@corp.example");
    // ResolveAddress also finds the contact by its display name.
    EXPECT_EQ(WideToAnsi(outlook().ResolveAddress(u"Frank")), "frank@corp.example");
    // An Exchange address no contact carries cannot be resolved.
    const std::string unknown =
        deliver("From: Bob <bob@example.org>\r\nTo: </o=Corp/ou=Site/cn=Recipients/cn=nobody>\r\n"
                "Subject: Hi\r\n\r\nBody\r\n");
    // A single unresolvable recipient makes the whole call throw instead of being skipped.
    EXPECT_THROW(outlook().GetRecipientAddresses(mailItem(unknown).Get()), EOleSysError);
}

TEST_F(OutlookApplicationTest, SenderAddress) {
    const std::string id = deliver(message("From Alice"));
    EXPECT_EQ(WideToAnsi(outlook().GetSenderAddress(mailItem(id).Get())), "alice@example.org");
    const std::string exchange =
        deliver(std::string("From: \"Frank\" <") + kFrankX500 + ">\r\nSubject: x\r\n\r\nBody\r\n");
    // The sender address is returned as written, with no resolution through the contacts, unlike
    // recipients.
    EXPECT_EQ(WideToAnsi(outlook().GetSenderAddress(mailItem(exchange).Get())), kFrankX500);
    ComPtr<_MailItem> gone = mailItem(id);
    std::string error;
    ASSERT_TRUE(store().remove(id, &error)) << error;
    EXPECT_THROW(outlook().GetSenderAddress(gone.Get()), EOleSysError);
}

TEST_F(OutlookApplicationTest, SelectionOnlyInMailFolders) {
    const std::string first = deliver(message("First"));
    const std::string second = deliver(message("Second"));
    const std::string contact = addContact("alice.vcf");

    // A mail folder with nothing selected: the empty selection.
    ComPtr<Selection> selection = outlook().GetSelection();
    ASSERT_TRUE(selection);
    // Starts at -1, so the check fails if get_Count leaves it unset.
    LONG count = -1;
    selection->get_Count(&count);
    EXPECT_EQ(count, 0);

    m_app->explorer()->setSelectedIds({first, second});
    selection = outlook().GetSelection();
    ASSERT_TRUE(selection);
    selection->get_Count(&count);
    EXPECT_EQ(count, 2);

    m_app->explorer()->setCurrentFolderId(folderId(DefaultFolder::Contacts));
    m_app->explorer()->setSelectedIds({contact});
    // A contacts folder gives a null selection even with an item selected, and so does a closed
    // explorer.
    EXPECT_FALSE(outlook().GetSelection());

    m_app->closeExplorer();
    EXPECT_FALSE(outlook().GetSelection());
}

TEST_F(OutlookApplicationTest, AddressBookSkipsDistributionListsAndContactsWithoutAddress) {
    addContact("alice.vcf");
    addContact("team-list.vcf");
    addContact("frank-exchange.vcf");
    std::string id, error;
    ASSERT_TRUE(store().addContact("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Mail\r\nEND:VCARD\r\n", &id,
                                   &error))
        << error;
    // Of the four contacts, the team list and the card with no EMAIL add nothing. A multiset is
    // used because order is not checked here.
    std::unique_ptr<TStringList> list = outlook().GetAddressBookAddresses();
    std::multiset<std::string> addresses;
    for (int i = 0; i < list->Count(); ++i) {
        addresses.insert(list->Strings(i));
    }
    EXPECT_EQ(addresses, (std::multiset<std::string>{"alice@example.org", "frank@corp.example"}));
}

TEST_F(OutlookApplicationTest, AddressBookKeepsDuplicatesInTheirOrder) {
    addContact("alice.vcf");
    addContact("alice.vcf");
    // Duplicates are not merged: two copies of one card give the same address twice, in order.
    std::unique_ptr<TStringList> list = outlook().GetAddressBookAddresses();
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Strings(0), "alice@example.org");
    EXPECT_EQ(list->Strings(1), "alice@example.org");
}

} // namespace
