/*
 * Drives the host's COM object model against a real Maildir store and checks each answer both
 * through the model and by reading the store directly. Tests reach the model through typed
 * interfaces and through OleVariant late binding, which turns failed calls into C++ exceptions.
 * Event tests connect a RecordingSink with ComAdvise and inspect the DISPIDs and dispatch
 * arguments it collected. The mail watch is driven by hand: deliveries into new/, then
 * startNewMail or serveNewMail, with newMailFd polled for readiness. The last test compares the
 * live COM object count before and after a full host cycle to expose reference cycles.
 */
#include "host/model/ModelFixture.h"

#include "support/SourceTree.h"

#include "host/model/CommandBars.h"
#include "host/model/MailItemObject.h"

#include "lib/Outlook.h"
#include "lib/Redemption.h"

#include "vcl/OleVariant.h"
#include "win/TextConv.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <set>

using namespace mailhost;

namespace {

class ObjectModelTest : public ModelFixture {};

// Each constant must give the folder's display name and the item type it holds. The calendar
// constant has no folder in this store and fails with MAPI_E_NOT_FOUND.
TEST_F(ObjectModelTest, DefaultFoldersByTheirConstants) {
    struct Case {
        LONG type;
        const char* name;
        LONG itemType;
    };
    static const Case cases[] = {
        {olFolderInbox, "Inbox", olMailItem},
        {olFolderDeletedItems, "Deleted Items", olMailItem},
        {olFolderJunk, "Junk E-mail", olMailItem},
        {olFolderSentMail, "Sent Items", olMailItem},
        {olFolderContacts, "Contacts", olContactItem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<MAPIFolder> folder;
        ASSERT_EQ(S_OK, nameSpace()->GetDefaultFolder(c.type, folder.GetAddressOf()));
        BSTR name;
        LONG itemType = -1;
        folder->get_Name(&name);
        folder->get_DefaultItemType(&itemType);
        EXPECT_EQ(c.name, Utf16ToUtf8(name));
        EXPECT_EQ(c.itemType, itemType);
    }
    ComPtr<MAPIFolder> none;
    EXPECT_EQ(MAPI_E_NOT_FOUND,
              nameSpace()->GetDefaultFolder(olFolderCalendar, none.GetAddressOf()));
}

// Opening the host registers the application as the running instance of its class, so
// GetActiveObject and CoCreateInstance both reach m_app. Closing revokes it, after which
// GetActiveObject gives MK_E_UNAVAILABLE, and TearDown's second closeHost finds no context.
TEST_F(ObjectModelTest, TheApplicationIsTheRunningInstanceOfItsClass) {
    ComPtr<IUnknown> running;
    ASSERT_EQ(S_OK, GetActiveObject(CLSID_OutlookApplication, nullptr, running.GetAddressOf()));
    EXPECT_TRUE(IsSameComObject(running.Get(), static_cast<_Application*>(m_app.Get())));
    ComPtr<_Application> created;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OutlookApplication, nullptr, CLSCTX_SERVER,
                                     IID__Application, created.ReleaseAndGetVoidAddressOf()));
    EXPECT_TRUE(IsSameComObject(created.Get(), running.Get()));
    closeHost();
    EXPECT_EQ(MK_E_UNAVAILABLE,
              GetActiveObject(CLSID_OutlookApplication, nullptr, running.ReleaseAndGetAddressOf()));
}

// Reopening with the junk folder turned off makes its default-folder constant fail, and the out
// pointer stays null.
TEST_F(ObjectModelTest, WithoutJunkFolderItsDefaultFolderFails) {
    closeHost();
    openHost(false);
    ComPtr<MAPIFolder> junk;
    EXPECT_EQ(MAPI_E_NOT_FOUND, nameSpace()->GetDefaultFolder(olFolderJunk, junk.GetAddressOf()));
    EXPECT_FALSE(junk);
}

// The setters change only the item object: the store still has the old subject, and Saved reads
// false until Save writes both the subject and the read flag.
TEST_F(ObjectModelTest, MailItemChangesReachTheStoreOnlyOnSave) {
    const std::string id = deliver(message("Hello"));
    ComPtr<_MailItem> item = mailItem(id);
    ASSERT_TRUE(item);
    ASSERT_EQ(S_OK, item->put_Subject(u"[SPAM]Hello"));
    ASSERT_EQ(S_OK, item->put_UnRead(VARIANT_FALSE));
    BSTR subject;
    item->get_Subject(&subject);
    EXPECT_EQ(u"[SPAM]Hello", subject);

    std::string stored, error;
    bool unread = false;
    ASSERT_TRUE(store().subject(id, &stored, &error));
    EXPECT_EQ("Hello", stored);

    VARIANT_BOOL saved = VARIANT_TRUE;
    item->get_Saved(&saved);
    EXPECT_EQ(VARIANT_FALSE, saved);
    ASSERT_EQ(S_OK, item->Save());
    ASSERT_TRUE(store().subject(id, &stored, &error));
    ASSERT_TRUE(store().isUnread(id, &unread, &error));
    EXPECT_EQ("[SPAM]Hello", stored);
    EXPECT_FALSE(unread);
}

// The read flag is set but not saved before Move. Looking the item up again under the same entry
// id finds it in the junk folder with the flag carried over.
TEST_F(ObjectModelTest, MoveKeepsTheEntryIdAndCarriesUnsavedChanges) {
    const std::string id = deliver(message("Move me"));
    ComPtr<_MailItem> item = mailItem(id);
    ComPtr<MAPIFolder> junk;
    ASSERT_EQ(S_OK, nameSpace()->GetDefaultFolder(olFolderJunk, junk.GetAddressOf()));
    item->put_UnRead(VARIANT_FALSE);
    ASSERT_EQ(S_OK, item->Move(junk.Get(), nullptr));

    ComPtr<_MailItem> again = mailItem(id);
    ASSERT_TRUE(again);
    ComPtr<IDispatch> parent;
    ASSERT_EQ(S_OK, again->get_Parent(parent.GetAddressOf()));
    EXPECT_EQ("Junk E-mail", OleVariant(parent.Get()).Get("Name").AsString());
    VARIANT_BOOL unread = VARIANT_TRUE;
    again->get_UnRead(&unread);
    EXPECT_EQ(VARIANT_FALSE, unread);
}

// The text/calendar request is found by id but does not answer _MailItem, while its Subject still
// resolves by late binding. A removed message and text that is no id at all both give
// MAPI_E_NOT_FOUND.
TEST_F(ObjectModelTest, ItemLookupFailsForDeletedItemsAndAnswersOnlyWhatTheItemIs) {
    const std::string mail = deliver(message("Mail"));
    const std::string invite =
        deliver("From: a@example.org\r\nSubject: Meeting\r\nContent-Type: text/calendar; "
                "method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n");
    ComPtr<IDispatch> item;
    EXPECT_EQ(S_OK, nameSpace()->GetItemFromID(Utf8ToUtf16(invite), VariantMissing(),
                                               item.GetAddressOf()));
    EXPECT_FALSE(ComPtr<_MailItem>::QueryFrom(item.Get()));
    EXPECT_EQ("Meeting", OleVariant(item.Get()).Get("Subject").AsString());

    std::string error;
    ASSERT_TRUE(store().remove(mail, &error));
    EXPECT_EQ(MAPI_E_NOT_FOUND, nameSpace()->GetItemFromID(Utf8ToUtf16(mail), VariantMissing(),
                                                           item.ReleaseAndGetAddressOf()));
    EXPECT_EQ(MAPI_E_NOT_FOUND, nameSpace()->GetItemFromID(u"not an id", VariantMissing(),
                                                           item.ReleaseAndGetAddressOf()));
}

// A vCard 3.0 entry and a vCard 4.0 KIND:group entry both land in the contacts folder. Only the
// first answers _ContactItem, and the Class property tells olContact from olDistributionList.
TEST_F(ObjectModelTest, ContactsFolderHoldsContactsAndDistributionLists) {
    std::string id, error;
    ASSERT_TRUE(store().addContact("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Erin\r\n"
                                   "EMAIL:erin@example.org\r\nEND:VCARD\r\n",
                                   &id, &error))
        << error;
    ASSERT_TRUE(store().addContact("BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Team\r\n"
                                   "MEMBER:mailto:erin@example.org\r\nEND:VCARD\r\n",
                                   &id, &error))
        << error;
    ComPtr<MAPIFolder> contacts;
    ASSERT_EQ(S_OK, nameSpace()->GetDefaultFolder(olFolderContacts, contacts.GetAddressOf()));
    ComPtr<_Items> items;
    ASSERT_EQ(S_OK, contacts->get_Items(items.GetAddressOf()));
    LONG count = 0;
    items->get_Count(&count);
    ASSERT_EQ(2, count);
    int asContacts = 0;
    // Items is one-based, so the loop runs from 1 to count inclusive, and index 3 on this two-item
    // collection gives DISP_E_BADINDEX.
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IDispatch> item;
        ASSERT_EQ(S_OK, items->Item(VariantFromInt(i), item.GetAddressOf()));
        const LONG objectClass = OleVariant(item.Get()).Get("Class").AsInteger();
        const bool isContact = bool(ComPtr<_ContactItem>::QueryFrom(item.Get()));
        EXPECT_EQ(isContact ? olContact : olDistributionList, objectClass);
        asContacts += isContact ? 1 : 0;
        // The selection's test of the folder: its default item type.
        EXPECT_EQ(olContactItem,
                  OleVariant(item.Get()).Get("Parent").Get("DefaultItemType").AsInteger());
    }
    EXPECT_EQ(1, asContacts);
    ComPtr<IDispatch> outside;
    EXPECT_EQ(DISP_E_BADINDEX, items->Item(VariantFromInt(3), outside.GetAddressOf()));
}

// Lookups ignore case in both member and property names, as "item", "value" and " moravelix "
// show, but keep the surrounding spaces. After Save the store holds the property under the name as
// added, with its text type.
TEST_F(ObjectModelTest, UserPropertiesByLateBindingAreKeptAfterSave) {
    const std::string id = deliver(message("Props"));
    OleVariant item(ComPtr<IDispatch>(mailItem(id).Get()));
    OleVariant props = item.Get("UserProperties");
    // The whole expression is expected to throw, since Item fails on a name that has not been
    // added.
    EXPECT_THROW(props.Call("Item", {" Moravelix "}).Get("Value"), std::exception);

    // Add takes its name and type as named arguments here, while the last test passes them by
    // position.
    OleVariant added = props.Call("Add", {}, {{"Name", " Moravelix "}, {"Type", olText}});
    added.Set("Value", "signed by Moravelix");
    EXPECT_EQ("signed by Moravelix", props.Call("item", {" moravelix "}).Get("value").AsString());
    item.Call("Save");

    std::optional<mailhost::UserProperty> stored = store().userProperty(id, " Moravelix ");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ("signed by Moravelix", stored->value);
    EXPECT_EQ(olText, stored->type);
}

// An unknown name gives DISP_E_UNKNOWNNAME and sets the DISPID out value to DISPID_UNKNOWN.
TEST_F(ObjectModelTest, LateBindingReportsUnknownMembersAndFailures) {
    ComPtr<_MailItem> item = mailItem(deliver(message("Late")));
    LPCOLESTR names[] = {u"NoSuchMember"};
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, item->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(DISPID_UNKNOWN, id);

    // A failing member answers DISP_E_EXCEPTION with its own text.
    OleVariant v(ComPtr<IDispatch>(item.Get()));
    // Moving to an empty variant must fail. FAIL records a failure if the call returned normally,
    // and the catch checks that the member's own text reached the exception.
    try {
        v.Call("Move", {OleVariant()});
        FAIL() << "Move without a folder succeeded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("No folder"), std::string::npos) << e.what();
    }
}

// The selection set on the host comes back through ActiveExplorer in order, item 2 being the
// second delivered message, and the current folder starts at the inbox.
TEST_F(ObjectModelTest, ExplorerSelectionAndPickerFollowTheHost) {
    const std::string a = deliver(message("First"));
    const std::string b = deliver(message("Second"));
    m_app->explorer()->setSelectedIds({a, b});
    OleVariant app(ComPtr<IDispatch>(static_cast<_Application*>(m_app.Get())));
    OleVariant selection = app.Call("ActiveExplorer").Get("Selection");
    ASSERT_EQ(2, selection.Get("Count").AsInteger());
    EXPECT_EQ("Second", selection.Call("Item", {2}).Get("Subject").AsString());
    EXPECT_EQ("Inbox", app.Call("ActiveExplorer").Get("CurrentFolder").Get("Name").AsString());

    // Each PickFolder call consumes one queued answer, in order: first the sent folder, then a
    // cancel, which still returns S_OK but with a null folder.
    m_context->queuePickAnswer(folderId(DefaultFolder::SentItems));
    m_context->queuePickAnswer(std::nullopt);
    ComPtr<MAPIFolder> picked;
    ASSERT_EQ(S_OK, nameSpace()->PickFolder(picked.GetAddressOf()));
    ASSERT_TRUE(picked);
    ASSERT_EQ(S_OK, nameSpace()->PickFolder(picked.ReleaseAndGetAddressOf()));
    EXPECT_FALSE(picked);

    ComPtr<_Explorer> explorer;
    m_app->ActiveExplorer(explorer.GetAddressOf());
    // After Close the application has no active explorer and hands back null.
    explorer->Close();
    m_app->ActiveExplorer(explorer.ReleaseAndGetAddressOf());
    EXPECT_FALSE(explorer);
}

// When a queued answer waits, it is taken and the picker callback is not called at all (asks 0),
// even though the user would have picked the junk folder. Otherwise the callback is asked once and
// its answer, a folder id or a cancel, is taken.
TEST_F(ObjectModelTest, AWindowsPickerAnswersOnlyWhenNoScriptedAnswerWaits) {
    int asked = 0;
    std::optional<std::string> userAnswer = folderId(DefaultFolder::Junk);
    m_context->setFolderPicker([&] {
        ++asked;
        return userAnswer;
    });
    static const struct {
        const char* name;
        bool queue;
        std::optional<DefaultFolder> queued;
        std::optional<DefaultFolder> user;
        std::optional<const char*> picked;
        int asks;
    } cases[] = {
        {"the user picks", false, std::nullopt, DefaultFolder::Junk, "Junk E-mail", 1},
        {"the user cancels", false, std::nullopt, std::nullopt, std::nullopt, 1},
        {"a queued folder first", true, DefaultFolder::SentItems, DefaultFolder::Junk, "Sent Items",
         0},
        {"a queued cancel first", true, std::nullopt, DefaultFolder::Junk, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked = 0;
        // The lambda captures userAnswer by reference, so assigning it here changes what the next
        // pick returns.
        userAnswer = c.user ? std::optional<std::string>(folderId(*c.user)) : std::nullopt;
        if (c.queue) {
            m_context->queuePickAnswer(c.queued ? std::optional<std::string>(folderId(*c.queued))
                                                : std::nullopt);
        }
        ComPtr<MAPIFolder> picked;
        ASSERT_EQ(S_OK, nameSpace()->PickFolder(picked.GetAddressOf()));
        EXPECT_EQ(c.asks, asked);
        ASSERT_EQ(c.picked.has_value(), picked != nullptr);
        if (picked) {
            BSTR name;
            picked->get_Name(&name);
            EXPECT_EQ(Utf16ToUtf8(name), *c.picked);
        }
    }
    // With the callback cleared and nothing queued, PickFolder answers S_OK with no folder.
    m_context->setFolderPicker({});
    ComPtr<MAPIFolder> picked;
    ASSERT_EQ(S_OK, nameSpace()->PickFolder(picked.GetAddressOf()));
    EXPECT_FALSE(picked);
}

// Setting CurrentFolder notifies the folder listener and moves the host's current folder id. Close
// notifies the closed listener once, and a later closeExplorer does not notify again.
TEST_F(ObjectModelTest, AWindowHearsOfFolderChangesAndTheExplorersClose) {
    int folderChanges = 0, closes = 0;
    m_app->explorer()->setFolderChangedListener([&] { ++folderChanges; });
    m_app->setExplorerClosedListener([&] { ++closes; });
    ComPtr<MAPIFolder> junk;
    ASSERT_EQ(S_OK, nameSpace()->GetDefaultFolder(olFolderJunk, junk.GetAddressOf()));
    OleVariant app(ComPtr<IDispatch>(static_cast<_Application*>(m_app.Get())));
    OleVariant explorer = app.Call("ActiveExplorer");
    explorer.Set("CurrentFolder", OleVariant(ComPtr<IDispatch>(junk.Get())));
    EXPECT_EQ(1, folderChanges);
    EXPECT_EQ(folderId(DefaultFolder::Junk), m_app->explorer()->currentFolderId());
    // The same folder again is no change.
    explorer.Set("CurrentFolder", OleVariant(ComPtr<IDispatch>(junk.Get())));
    EXPECT_EQ(1, folderChanges);
    explorer.Call("Close");
    EXPECT_EQ(1, closes);
    m_app->closeExplorer();
    EXPECT_EQ(1, closes);
}

// An ApplicationEvents / MAPIUtils sink that records what it gets.
class RecordingSink final : public ComObject<IDispatch> {
public:
    // The IID is the one event interface the sink will claim in QueryInterface; cancel decides
    // whether it vetoes ItemSend.
    RecordingSink(IID iid, bool cancel) : m_iid(iid), m_cancel(cancel) {}
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // DISPPARAMS holds arguments in reverse order, so rgvarg[cArgs - 1] is the first argument, and
    // when it is a dispatch pointer the sink keeps a reference to it. rgvarg[0] is the last
    // argument, the by-reference cancel flag of ItemSend.
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        events.push_back(member);
        if (params->cArgs >= 1) {
            VARIANT& first = params->rgvarg[params->cArgs - 1];
            if (first.vt == VT_DISPATCH) {
                items.push_back(first.pdispVal);
            }
        }
        if (member == DISPID_ApplicationEvents_ItemSend && m_cancel) {
            *params->rgvarg[0].pboolVal = VARIANT_TRUE;
        }
        return S_OK;
    }
    // One DISPID per Invoke call, in arrival order.
    std::vector<DISPID> events;
    // Only calls whose first argument was a dispatch pointer add here, so this can hold fewer
    // entries than events.
    std::vector<ComPtr<IDispatch>> items;

protected:
    // A connection point may query the sink for its event IID. The sink answers with its
    // IDispatch, through which a dispinterface is called.
    bool QueryExtraInterface(REFIID iid, void** object) override {
        if (iid == m_iid) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return false;
    }

private:
    IID m_iid;
    bool m_cancel;
};

// Each round advises a fresh sink and unadvises it at the end, so the cancel round sees exactly
// one ItemSend on its own sink. fireItemSend returns what the sink wrote into the cancel flag.
TEST_F(ObjectModelTest, ItemSendPassesCancelBackToTheHost) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>(DIID_ApplicationEvents, cancel);
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, ComAdvise(static_cast<_Application*>(m_app.Get()), DIID_ApplicationEvents,
                                  sink.Get(), &cookie));
        ComPtr<_MailItem> item = mailItem(deliver(message("Out")));
        EXPECT_EQ(cancel, m_app->fireItemSend(item.Get()));
        ASSERT_EQ(1u, sink->events.size());
        EXPECT_EQ(DISPID_ApplicationEvents_ItemSend, sink->events[0]);
        ComUnadvise(static_cast<_Application*>(m_app.Get()), DIID_ApplicationEvents, cookie);
    }
}

// A meeting request being sent reaches the add-ins as what it is, not as
// a mail item, and is sent all the same.
TEST_F(ObjectModelTest, SendingAMeetingRequestHandsOverNoMailItem) {
    ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>(DIID_ApplicationEvents, false);
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, ComAdvise(static_cast<_Application*>(m_app.Get()), DIID_ApplicationEvents,
                              sink.Get(), &cookie));
    // Starts true, so EXPECT_FALSE shows sendMessage wrote the flag.
    bool cancelled = true;
    std::string id, error;
    ASSERT_TRUE(m_app->sendMessage(testsupport::readFixture("mail/store/meeting-request.eml"),
                                   &cancelled, &id, &error))
        << error;
    EXPECT_FALSE(cancelled);
    ASSERT_EQ(1u, sink->items.size());
    // The item handed to the sink is a meeting request, not a mail item, yet the message is stored
    // in the sent folder.
    EXPECT_FALSE(ComPtr<_MailItem>::QueryFrom(sink->items[0].Get()));
    EXPECT_EQ(OleVariant(sink->items[0]).Get("Class").AsInteger(), olMeetingRequest);
    const auto info = store().item(id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->folderEntryId, folderId(DefaultFolder::SentItems));
    ComUnadvise(static_cast<_Application*>(m_app.Get()), DIID_ApplicationEvents, cookie);
}

// Without a veto the message goes to the sent folder; with one it stays in drafts. Either way it
// is stored read, byte for byte as given, and the sink's item carries the returned entry id.
TEST_F(ObjectModelTest, SendingGoesThroughItemSendIntoSentItemsOrStaysADraft) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>(DIID_ApplicationEvents, cancel);
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, ComAdvise(static_cast<_Application*>(m_app.Get()), DIID_ApplicationEvents,
                                  sink.Get(), &cookie));
        const std::string raw = message(cancel ? "Kept back" : "Gone out");
        // Set to the opposite of the expected result, so the check passes only if sendMessage
        // wrote it.
        bool cancelled = !cancel;
        std::string id, error;
        ASSERT_TRUE(m_app->sendMessage(raw, &cancelled, &id, &error)) << error;
        EXPECT_EQ(cancel, cancelled);
        ASSERT_EQ(1u, sink->events.size());
        EXPECT_EQ(DISPID_ApplicationEvents_ItemSend, sink->events[0]);
        ComPtr<_MailItem> sent = ComPtr<_MailItem>::QueryFrom(sink->items.at(0).Get());
        ASSERT_TRUE(sent);
        BSTR sentId;
        sent->get_EntryID(&sentId);
        EXPECT_EQ(id, Utf16ToUtf8(sentId));
        const auto info = store().item(id);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->folderEntryId,
                  folderId(cancel ? DefaultFolder::Drafts : DefaultFolder::SentItems));
        bool unread = true;
        ASSERT_TRUE(store().isUnread(id, &unread, &error)) << error;
        EXPECT_FALSE(unread);
        std::string stored;
        ASSERT_TRUE(store().readMessage(id, &stored, &error)) << error;
        EXPECT_EQ(raw, stored);
        ComUnadvise(static_cast<_Application*>(m_app.Get()), DIID_ApplicationEvents, cookie);
    }
}

// serveNewMail returns how many messages it served: 1 for the new delivery, then 0 because that
// message is no longer new. After Cleanup the same MAPIUtils instance stops hearing of mail,
// though the host still serves it.
TEST_F(ObjectModelTest, NewMailReachesEveryLiveMapiUtilsUntilCleanup) {
    ComPtr<IMAPIUtils> utils;
    ASSERT_EQ(S_OK, CoCreateInstanceAs(CLSID_MAPIUtils, utils.GetAddressOf()));
    ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>(DIID_IMAPIUtilsEvents, false);
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, ComAdvise(utils.Get(), DIID_IMAPIUtilsEvents, sink.Get(), &cookie));

    deliver(message("Arrived"), DefaultFolder::Inbox, MaildirStore::Delivery::New);
    std::string error;
    EXPECT_EQ(1, m_app->serveNewMail(&error)) << error;
    EXPECT_EQ(0, m_app->serveNewMail(&error));
    ASSERT_EQ(1u, sink->items.size());
    // This local named message hides the fixture's helper for the rest of the test, hence
    // ModelFixture::message below.
    ComPtr<IMessageItem> message = ComPtr<IMessageItem>::QueryFrom(sink->items[0].Get());
    ASSERT_TRUE(message);
    BSTR subject;
    message->get_Subject(&subject);
    EXPECT_EQ(u"Arrived", subject);

    utils->Cleanup();
    deliver(ModelFixture::message("Later"), DefaultFolder::Inbox, MaildirStore::Delivery::New);
    EXPECT_EQ(1, m_app->serveNewMail(&error));
    EXPECT_EQ(1u, sink->items.size());
}

// Mail waiting in new/ when the watch starts and a burst arriving while it
// runs: each message raises the application's NewMail and the MAPIUtils
// event once, and is in cur/ afterwards, still unread.
TEST_F(ObjectModelTest, NewMailIsReportedOnceThroughBothEvents) {
    ComPtr<RecordingSink> appSink = MakeComObject<RecordingSink>(DIID_ApplicationEvents, false);
    DWORD appCookie = 0;
    ASSERT_EQ(S_OK, ComAdvise(static_cast<_Application*>(m_app.Get()), DIID_ApplicationEvents,
                              appSink.Get(), &appCookie));
    ComPtr<IMAPIUtils> utils;
    ASSERT_EQ(S_OK, CoCreateInstanceAs(CLSID_MAPIUtils, utils.GetAddressOf()));
    ComPtr<RecordingSink> mailSink = MakeComObject<RecordingSink>(DIID_IMAPIUtilsEvents, false);
    DWORD mailCookie = 0;
    ASSERT_EQ(S_OK, ComAdvise(utils.Get(), DIID_IMAPIUtilsEvents, mailSink.Get(), &mailCookie));

    // Three messages wait before the watch starts and 500 arrive after it. Their subjects are
    // unique ("Waiting 0..2", "Burst 0..499"), so a duplicate event shows up in the set, while
    // their Message-IDs share "Wait" and "Burs".
    constexpr int kWaiting = 3;
    constexpr int kBurst = 500;
    for (int i = 0; i < kWaiting; ++i) {
        deliver(message("Waiting " + std::to_string(i)), DefaultFolder::Inbox,
                MaildirStore::Delivery::New);
    }
    std::string error;
    // Starting the watch serves the waiting messages at once, giving three NewMail events before
    // any burst.
    ASSERT_TRUE(m_app->startNewMail(&error)) << error;
    EXPECT_EQ(kWaiting, static_cast<int>(appSink->events.size()));
    ASSERT_GE(m_app->newMailFd(), 0);
    for (int i = 0; i < kBurst; ++i) {
        deliver(message("Burst " + std::to_string(i)), DefaultFolder::Inbox,
                MaildirStore::Delivery::New);
    }
    // A zero timeout only checks that the descriptor is already readable after the burst.
    pollfd readable{m_app->newMailFd(), POLLIN, 0};
    EXPECT_EQ(1, ::poll(&readable, 1, 0));
    int served = 0;
    // One call may serve only part of a burst, so up to ten rounds are allowed until all 500 are
    // counted; the extra call after must find nothing.
    for (int round = 0; round < 10 && served < kBurst; ++round) {
        served += m_app->serveNewMail(&error);
    }
    EXPECT_EQ(kBurst, served) << error;
    EXPECT_EQ(0, m_app->serveNewMail(&error));

    // Every event on the application sink must be NewMail, 503 in all.
    ASSERT_EQ(std::size_t{kWaiting + kBurst}, appSink->events.size());
    for (DISPID id : appSink->events) {
        EXPECT_EQ(DISPID_ApplicationEvents_NewMail, id);
    }
    std::set<std::u16string> subjects;
    for (const ComPtr<IDispatch>& item : mailSink->items) {
        ComPtr<_MailItem> mail = ComPtr<_MailItem>::QueryFrom(item.Get());
        ASSERT_TRUE(mail);
        BSTR subject;
        VARIANT_BOOL unread = VARIANT_FALSE;
        mail->get_Subject(&subject);
        mail->get_UnRead(&unread);
        EXPECT_EQ(VARIANT_TRUE, unread);
        EXPECT_TRUE(subjects.insert(subject).second) << Utf16ToUtf8(subject) << " twice";
    }
    EXPECT_EQ(std::size_t{kWaiting + kBurst}, subjects.size());
    // An empty new-message list shows every delivery moved out of new/.
    EXPECT_TRUE(store().newMessageNames().empty());

    m_app->stopNewMail();
    EXPECT_FALSE(m_app->isWatchingNewMail());
    ComUnadvise(utils.Get(), DIID_IMAPIUtilsEvents, mailCookie);
    ComUnadvise(static_cast<_Application*>(m_app.Get()), DIID_ApplicationEvents, appCookie);
    utils->Cleanup();
}

// Before put_Item the safe item holds no item and answers E_UNEXPECTED. The header field then
// reads back the header lines with their CRLF but without the blank separator line.
TEST_F(ObjectModelTest, SafeMailItemReplacesTheHeaderBlockAndKeepsTheBody) {
    const std::string id =
        deliver("From: a@example.org\r\nSubject: Hi\r\n\r\nline 1\r\n\xE4 raw byte\r\n");
    ComPtr<ISafeMailItem> safe;
    ASSERT_EQ(S_OK, CoCreateInstanceAs(CLSID_SafeMailItem, safe.GetAddressOf()));
    VARIANT value;
    EXPECT_EQ(E_UNEXPECTED, safe->get_Fields(PR_TRANSPORT_MESSAGE_HEADERS, &value));
    ASSERT_EQ(S_OK, safe->put_Item(mailItem(id).Get()));
    ASSERT_EQ(S_OK, safe->get_Fields(PR_TRANSPORT_MESSAGE_HEADERS, &value));
    EXPECT_EQ(u"From: a@example.org\r\nSubject: Hi\r\n", value.bstrVal);

    // Writing the field replaces the whole header block: the From line is gone, bare LF endings
    // are stored as CRLF, and the body, raw byte included, is kept as it was.
    ASSERT_EQ(S_OK, safe->put_Fields(PR_TRANSPORT_MESSAGE_HEADERS,
                                     VariantFromString(u"Subject: Hi\nX-Spam-Status: No\n")));
    std::string raw, error;
    ASSERT_TRUE(store().readMessage(id, &raw, &error));
    EXPECT_EQ("Subject: Hi\r\nX-Spam-Status: No\r\n\r\nline 1\r\n\xE4 raw byte\r\n", raw);

    BSTR rawText;
    ASSERT_EQ(S_OK, safe->get_RawMessage(&rawText));
    // RawMessage widens each byte to one UTF-16 unit, so lengths match and byte 0xE4 reads as
    // U+00E4.
    ASSERT_EQ(raw.size(), rawText.size());
    EXPECT_EQ(char16_t(0xE4), rawText[raw.find('\xE4')]);
}

// Recipient address entries are resolved through the contacts folder, both from a safe mail item
// and from MAPIUtils. A contact item is accepted only by the safe contact item class.
TEST_F(ObjectModelTest, RecipientsResolveExchangeAddressesThroughTheContacts) {
    std::string contactId, error;
    ASSERT_TRUE(store().addContact("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dave Jones\r\n"
                                   "EMAIL;TYPE=INTERNET:dave@example.org\r\n"
                                   "X-MAILHOST-X500:/o=Org/ou=Site/cn=Recipients/cn=dave\r\n"
                                   "END:VCARD\r\n",
                                   &contactId, &error))
        << error;
    const std::string id = deliver("From: me@example.org\r\nTo: carol@example.org, Dave "
                                   "</o=Org/ou=Site/cn=Recipients/cn=dave>, Nobody "
                                   "</o=Org/cn=nobody>\r\nSubject: x\r\n\r\n.\r\n");
    ComPtr<ISafeMailItem> safe;
    ASSERT_EQ(S_OK, CoCreateInstanceAs(CLSID_SafeMailItem, safe.GetAddressOf()));
    ASSERT_EQ(S_OK, safe->put_Item(mailItem(id).Get()));
    OleVariant recipients(ComPtr<IDispatch>(
        OleVariant(ComPtr<IDispatch>(safe.Get())).Get("Recipients").AsDispatch()));
    ASSERT_EQ(3, recipients.Get("Count").AsInteger());
    struct Case {
        int index;
        const char* type;
        const char* smtp; // null: does not resolve
    };
    // The plain SMTP recipient stays SMTP. The X500 recipient that matches the contact is type EX
    // and resolves to the contact's SMTP address. An X500 recipient with no contact is EX with no
    // SMTP address, so reading that field throws.
    static const Case cases[] = {
        {1, "SMTP", "carol@example.org"}, {2, "EX", "dave@example.org"}, {3, "EX", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        OleVariant entry = recipients.Call("Item", {c.index}).Get("AddressEntry");
        EXPECT_EQ(c.type, entry.Get("Type").AsString());
        if (c.smtp != nullptr) {
            EXPECT_EQ(c.smtp, entry.Get("Fields", {PR_SMTP_ADDRESS}).AsString());
        } else {
            EXPECT_THROW(entry.Get("Fields", {PR_SMTP_ADDRESS}), std::exception);
        }
    }

    // MAPIUtils resolves a contact's name, and the contact through the safe contact item.
    ComPtr<IMAPIUtils> utils;
    ASSERT_EQ(S_OK, CoCreateInstanceAs(CLSID_MAPIUtils, utils.GetAddressOf()));
    // The name is given in lower case, so the contact lookup by display name ignores case.
    OleVariant recipient = OleVariant(ComPtr<IDispatch>(utils.Get()))
                               .Call("CreateRecipient", {"dave jones", false, 0});
    EXPECT_EQ("dave@example.org",
              recipient.Get("AddressEntry").Get("Fields", {PR_SMTP_ADDRESS}).AsString());

    ComPtr<ISafeContactItem> contact;
    ASSERT_EQ(S_OK, CoCreateInstanceAs(CLSID_SafeContactItem, contact.GetAddressOf()));
    ComPtr<IDispatch> contactItem;
    ASSERT_EQ(S_OK, nameSpace()->GetItemFromID(Utf8ToUtf16(contactId), VariantMissing(),
                                               contactItem.GetAddressOf()));
    EXPECT_TRUE(ComPtr<_ContactItem>::QueryFrom(contactItem.Get()));
    // The safe mail item refuses a contact item with E_INVALIDARG even while holding a mail item.
    // The safe contact item accepts it and reports the contact's first address as SMTP.
    EXPECT_EQ(E_INVALIDARG, safe->put_Item(contactItem.Get()));
    ASSERT_EQ(S_OK, contact->put_Item(contactItem.Get()));
    BSTR address, type;
    contact->get_Email1Address(&address);
    contact->get_Email1AddressType(&type);
    EXPECT_EQ(u"dave@example.org", address);
    EXPECT_EQ(u"SMTP", type);
}

} // namespace

namespace {

// Every object the model hands out goes away once its users let go and the
// host closes: no reference cycles between items, folders, bars, controls,
// event sinks and the class objects.
TEST_F(ObjectModelTest, NothingOutlivesTheHost) {
    // The host from SetUp is closed first so the baseline count excludes its objects, then a fresh
    // host is opened for the cycle.
    closeHost();
    const long before = ComObjectsAlive();
    openHost(true);
    {
        // Everything below lives in this block, so every OleVariant and ComPtr is released before
        // the host closes.
        const std::string id = deliver(message("Cycle"));
        OleVariant app(ComPtr<IDispatch>(static_cast<_Application*>(m_app.Get())));
        OleVariant item = app.Call("GetNamespace", {"MAPI"}).Call("GetItemFromID", {id});
        item.Get("UserProperties").Call("Add", {"P", olText}).Set("Value", "v");
        // Creates folder and collection objects as well as the item.
        item.Get("Parent").Get("Items").Call("Item", {1}).Get("Subject");
        OleVariant bars = app.Call("ActiveExplorer").Get("CommandBars");
        OleVariant popup = bars.Call("Add", {"Bar"}).Get("Controls").Call("Add", {msoControlPopup});
        OleVariant button = popup.Get("Controls").Call("Add", {msoControlButton});
        // The button sink is never unadvised, so closing the host must release it as well for the
        // counts to match.
        ComPtr<RecordingSink> sink =
            MakeComObject<RecordingSink>(DIID__CommandBarButtonEvents, false);
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, ComAdvise(button.AsDispatch().Get(), DIID__CommandBarButtonEvents,
                                  sink.Get(), &cookie));
        ComPtr<IMAPIUtils> utils;
        ASSERT_EQ(S_OK, CoCreateInstanceAs(CLSID_MAPIUtils, utils.GetAddressOf()));
        ComPtr<ISafeMailItem> safe;
        ASSERT_EQ(S_OK, CoCreateInstanceAs(CLSID_SafeMailItem, safe.GetAddressOf()));
        ASSERT_EQ(S_OK, safe->put_Item(item.AsDispatch().Get()));
        ComPtr<ISafeRecipients> recipients;
        ASSERT_EQ(S_OK, safe->get_Recipients(recipients.GetAddressOf()));
    }
    closeHost();
    // Equal counts mean every object created inside the block was released once its users and the
    // host let go.
    EXPECT_EQ(before, ComObjectsAlive());
}

} // namespace
