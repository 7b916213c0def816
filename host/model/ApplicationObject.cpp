/*
 * Implements the application, namespace and explorer objects that add-ins reach by late binding.
 * Each class gives AutoDispatch a static member table, and the table's entries call the typed
 * methods. Those methods write out-parameters and report failures through comFailure.
 * ApplicationObject makes the explorer and namespace in its constructor and the new-mail watcher
 * on first use. It raises its events through m_events. The explorer keeps a raw pointer back to
 * the application, which the application clears with detach before it lets the explorer go.
 */
#include "host/model/ApplicationObject.h"

#include "host/model/CommandBars.h"
#include "host/model/FolderObject.h"
#include "host/model/HostContext.h"
#include "host/model/MailItemObject.h"
#include "host/model/SafeItems.h"

#include "host/store/EntryId.h"
#include "host/store/NewMailWatcher.h"

#include "win/TextConv.h"

namespace mailhost {

namespace {

// Any folder-type constant not listed here yields nullopt, which GetDefaultFolder reports as
// MAPI_E_NOT_FOUND, just as for a default folder the store lacks.
std::optional<DefaultFolder> defaultFolderFor(LONG folderType) {
    switch (folderType) {
    case olFolderInbox:
        return DefaultFolder::Inbox;
    case olFolderDeletedItems:
        return DefaultFolder::DeletedItems;
    case olFolderJunk:
        return DefaultFolder::Junk;
    case olFolderSentMail:
        return DefaultFolder::SentItems;
    case olFolderDrafts:
        return DefaultFolder::Drafts;
    case olFolderContacts:
        return DefaultFolder::Contacts;
    default:
        return std::nullopt;
    }
}

} // namespace

// --- ApplicationObject

ApplicationObject::ApplicationObject(std::shared_ptr<HostContext> context)
    : m_context(std::move(context)) {
    // The explorer gets the raw this so that its Close can reach back; the destructor and
    // closeExplorer detach it, so an explorer an add-in still holds never calls into a gone
    // application.
    m_explorer = MakeComObject<ExplorerObject>(m_context, this);
    m_nameSpace = MakeComObject<NameSpaceObject>(m_context);
}

ApplicationObject::~ApplicationObject() {
    if (m_explorer) {
        m_explorer->detach();
    }
}

// Table order fixes the DISPIDs (index + 1), so inserting an entry renumbers every later member
// for callers that cached an id.
std::span<const DispMember<ApplicationObject>> ApplicationObject::dispMembers() {
    using S = ApplicationObject;
    static const DispMember<S> members[] = {
        {u"ActiveExplorer", dispGet<S, &S::ActiveExplorer>, nullptr},
        {u"GetNamespace",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             BSTR type;
             // A missing Type answers DISP_E_PARAMNOTFOUND; the {u"Type"} parameter list lets a
             // caller pass it by name as DISPID 0.
             HRESULT hr = requiredArg(args, 0, &type);
             if (FAILED(hr)) {
                 return hr;
             }
             ComPtr<_NameSpace> nameSpace;
             hr = self.GetNamespace(type, nameSpace.ReleaseAndGetAddressOf());
             return FAILED(hr) ? hr : interfaceToVariant(nameSpace.Get(), result);
         },
         nullptr,
         {u"Type"}},
        {u"Name", dispGet<S, &S::get_Name>, nullptr},
        {u"Version", dispGet<S, &S::get_Version>, nullptr},
        {u"Class", dispGet<S, &S::get_Class>, nullptr},
    };
    return members;
}

// Once the explorer is closed this answers S_OK with null; otherwise the caller gets its own
// reference.
HRESULT ApplicationObject::ActiveExplorer(_Explorer** explorer) {
    *explorer = m_explorer.Get();
    if (*explorer != nullptr) {
        (*explorer)->AddRef();
    }
    return S_OK;
}

HRESULT ApplicationObject::GetNamespace(BSTR type, _NameSpace** nameSpace) {
    *nameSpace = nullptr;
    // The comparison is exact, so "mapi" is rejected with E_INVALIDARG and *nameSpace stays null.
    if (Utf16ToUtf8(type) != "MAPI") {
        return comFailure(E_INVALIDARG, "The only namespace is \"MAPI\".");
    }
    *nameSpace = m_nameSpace.Get();
    (*nameSpace)->AddRef();
    return S_OK;
}

HRESULT ApplicationObject::get_Name(BSTR* name) {
    *name = u"mailhost";
    return S_OK;
}

HRESULT ApplicationObject::get_Version(BSTR* version) {
    *version = u"1.0";
    return S_OK;
}

HRESULT ApplicationObject::get_Class(LONG* objectClass) {
    *objectClass = olApplication;
    return S_OK;
}

HRESULT ApplicationObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return m_points.EnumConnectionPoints(points);
}

HRESULT ApplicationObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return m_points.FindConnectionPoint(iid, point);
}

// The null check makes a second call do nothing, so the listener hears of the close only once;
// detach comes before Reset so the explorer cannot call back while or after it is released.
void ApplicationObject::closeExplorer() {
    if (m_explorer) {
        m_explorer->detach();
        m_explorer.Reset();
        if (m_explorerClosed) {
            // A copy is called so that the listener lives through its own call even if it replaces
            // m_explorerClosed meanwhile.
            const std::function<void()> listener = m_explorerClosed;
            listener();
        }
    }
}

bool ApplicationObject::sendMessage(const std::string& raw, bool* cancelled, std::string* entryId,
                                    std::string* error) {
    MaildirStore& store = m_context->store();
    std::optional<FolderInfo> drafts = store.defaultFolder(DefaultFolder::Drafts);
    std::optional<FolderInfo> sent = store.defaultFolder(DefaultFolder::SentItems);
    // Both folders are checked before anything is written, so this failure leaves the store
    // unchanged.
    if (!drafts || !sent) {
        *error = "the store has no Drafts or Sent Items folder";
        return false;
    }
    // The message being sent is a draft until the send goes through.
    if (!store.deliver(drafts->entryId, raw, MaildirStore::Delivery::Read, entryId, error)) {
        return false;
    }
    // The item of the message's own kind: a meeting request being sent is
    // no mail item to the add-ins.
    ComPtr<IDispatch> item;
    // From here on a failure leaves the message in Drafts, marked read.
    if (FAILED(makeItemObject(m_context, *entryId, item.GetAddressOf()))) {
        *error = "cannot open the message being sent: " + TakeErrorInfoText();
        return false;
    }
    *cancelled = fireItemSend(item.Get());
    // A cancel is a success: true returns with *cancelled set and the message left in Drafts.
    if (*cancelled) {
        return true;
    }
    // What the add-ins changed on a mail item is kept.
    if (ComPtr<_MailItem> mail = ComPtr<_MailItem>::QueryFrom(item.Get());
        mail && FAILED(mail->Save())) {
        *error = "cannot save the sent message: " + TakeErrorInfoText();
        return false;
    }
    // If the move fails, setUnread is not tried; if the move succeeds and setUnread fails, false
    // returns with the message already in Sent Items.
    return store.move(*entryId, sent->entryId, error) && store.setUnread(*entryId, false, error);
}

bool ApplicationObject::fireItemSend(IDispatch* item) {
    // Passed by reference so that a sink can set it; any value other than VARIANT_FALSE counts as
    // a cancel.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    m_events->Fire(DISPID_ApplicationEvents_ItemSend,
                   {VariantFromDispatch(item), VariantByRef(&cancel)});
    return cancel != VARIANT_FALSE;
}

void ApplicationObject::fireStartup() {
    m_events->Fire(DISPID_ApplicationEvents_Startup);
}

void ApplicationObject::fireQuit() {
    m_events->Fire(DISPID_ApplicationEvents_Quit);
}

bool ApplicationObject::startNewMail(std::string* error) {
    // The watcher is made once and kept across stopNewMail, so a later start reuses it and its
    // callback.
    if (!m_newMail) {
        m_newMail = std::make_unique<NewMailWatcher>(
            m_context->store(), [this](const std::string& entryId) { reportNewMail(entryId); });
    }
    // An already running watch answers true without starting again.
    return m_newMail->isRunning() || m_newMail->start(error);
}

void ApplicationObject::stopNewMail() {
    if (m_newMail) {
        m_newMail->stop();
    }
}

bool ApplicationObject::isWatchingNewMail() const {
    return m_newMail && m_newMail->isRunning();
}

// -1 only while no watcher has been made; after stopNewMail this is whatever the watcher's fd()
// gives.
int ApplicationObject::newMailFd() const {
    return m_newMail ? m_newMail->fd() : -1;
}

// The count is the growth of m_arrived, which reportNewMail raises during start or processEvents:
// with m_arrived 3 and two messages served, 5 - 3 = 2.
int ApplicationObject::serveNewMail(std::string* error) {
    const int before = m_arrived;
    if (!isWatchingNewMail()) {
        // Starting reports what is waiting already.
        if (!startNewMail(error)) {
            return 0;
        }
    } else {
        m_newMail->processEvents(error);
    }
    return m_arrived - before;
}

// The count and NewMail come before the item is opened, so a message that cannot be opened still
// counts and raises NewMail but is never passed to MAPIUtils.
void ApplicationObject::reportNewMail(const std::string& entryId) {
    ++m_arrived;
    m_events->Fire(DISPID_ApplicationEvents_NewMail);
    ComPtr<IDispatch> item;
    if (FAILED(makeItemObject(m_context, entryId, item.GetAddressOf()))) {
        return;
    }
    // Each MAPIUtils object the context lists gets the same item.
    for (const ComPtr<MapiUtilsObject>& utils : m_context->mapiUtils()) {
        utils->fireNewMail(item.Get());
    }
}

// --- NameSpaceObject

NameSpaceObject::NameSpaceObject(std::shared_ptr<HostContext> context)
    : m_context(std::move(context)) {}

// The params lists give named callers the parameters' positions, e.g. EntryIDStore is DISPID 1 of
// GetItemFromID.
std::span<const DispMember<NameSpaceObject>> NameSpaceObject::dispMembers() {
    using S = NameSpaceObject;
    static const DispMember<S> members[] = {
        {u"Type", dispGet<S, &S::get_Type>, nullptr},
        {u"GetDefaultFolder",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             LONG type = 0;
             HRESULT hr = requiredArg(args, 0, &type);
             if (FAILED(hr)) {
                 return hr;
             }
             ComPtr<MAPIFolder> folder;
             hr = self.GetDefaultFolder(type, folder.ReleaseAndGetAddressOf());
             return FAILED(hr) ? hr : interfaceToVariant(folder.Get(), result);
         },
         nullptr,
         {u"FolderType"}},
        {u"GetItemFromID",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             BSTR id;
             HRESULT hr = requiredArg(args, 0, &id);
             if (FAILED(hr)) {
                 return hr;
             }
             ComPtr<IDispatch> item;
             // The store id is optional and goes on as VT_ERROR DISP_E_PARAMNOTFOUND when absent;
             // GetItemFromID ignores it.
             hr = self.GetItemFromID(id, args.orMissing(1), item.ReleaseAndGetAddressOf());
             return FAILED(hr) ? hr : interfaceToVariant(item.Get(), result);
         },
         nullptr,
         {u"EntryIDItem", u"EntryIDStore"}},
        {u"GetFolderFromID",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             BSTR id;
             HRESULT hr = requiredArg(args, 0, &id);
             if (FAILED(hr)) {
                 return hr;
             }
             ComPtr<MAPIFolder> folder;
             hr = self.GetFolderFromID(id, args.orMissing(1), folder.ReleaseAndGetAddressOf());
             return FAILED(hr) ? hr : interfaceToVariant(folder.Get(), result);
         },
         nullptr,
         {u"EntryIDFolder", u"EntryIDStore"}},
        {u"PickFolder", dispGet<S, &S::PickFolder>, nullptr},
        {u"Class", dispGet<S, &S::get_Class>, nullptr},
    };
    return members;
}

HRESULT NameSpaceObject::get_Type(BSTR* type) {
    *type = u"MAPI";
    return S_OK;
}

// An unknown type and a default folder the store lacks give the same error, which names the number
// asked for.
HRESULT NameSpaceObject::GetDefaultFolder(LONG folderType, MAPIFolder** folder) {
    *folder = nullptr;
    std::optional<DefaultFolder> which = defaultFolderFor(folderType);
    std::optional<FolderInfo> info;
    if (which) {
        info = m_context->store().defaultFolder(*which);
    }
    if (!info) {
        return comFailure(MAPI_E_NOT_FOUND, "The store has no default folder of type " +
                                                std::to_string(folderType) + ".");
    }
    return FolderObject::create(m_context, info->entryId, folder);
}

HRESULT NameSpaceObject::GetItemFromID(BSTR entryId, VARIANT, IDispatch** item) {
    *item = nullptr;
    // An id that normalizedEntryId returns empty is refused here; the error text quotes the id as
    // given.
    const std::string id = normalizedEntryId(Utf16ToUtf8(entryId));
    if (id.empty()) {
        return comFailure(MAPI_E_NOT_FOUND, "\"" + Utf16ToUtf8(entryId) + "\" is no EntryID.");
    }
    return makeItemObject(m_context, id, item);
}

HRESULT NameSpaceObject::GetFolderFromID(BSTR entryId, VARIANT, MAPIFolder** folder) {
    *folder = nullptr;
    const std::string id = normalizedEntryId(Utf16ToUtf8(entryId));
    if (id.empty()) {
        return comFailure(MAPI_E_NOT_FOUND, "\"" + Utf16ToUtf8(entryId) + "\" is no EntryID.");
    }
    return FolderObject::create(m_context, id, folder);
}

// A cancelled pick is S_OK with a null folder, which the table's dispGet turns into VT_EMPTY.
HRESULT NameSpaceObject::PickFolder(MAPIFolder** folder) {
    *folder = nullptr;
    std::optional<std::string> answer = m_context->pickFolder();
    if (!answer) {
        return S_OK;
    }
    return FolderObject::create(m_context, *answer, folder);
}

HRESULT NameSpaceObject::get_Class(LONG* objectClass) {
    *objectClass = olNamespace;
    return S_OK;
}

// --- ExplorerObject

ExplorerObject::ExplorerObject(std::shared_ptr<HostContext> context, ApplicationObject* application)
    : m_context(std::move(context)), m_application(application) {
    // Without an Inbox, m_folderId stays empty and get_CurrentFolder passes the empty id to
    // FolderObject::create.
    std::optional<FolderInfo> inbox = m_context->store().defaultFolder(DefaultFolder::Inbox);
    if (inbox) {
        m_folderId = inbox->entryId;
    }
}

std::span<const DispMember<ExplorerObject>> ExplorerObject::dispMembers() {
    using S = ExplorerObject;
    static const DispMember<S> members[] = {
        {u"CurrentFolder", dispGet<S, &S::get_CurrentFolder>, dispPut<S, &S::put_CurrentFolder>},
        {u"Selection", dispGet<S, &S::get_Selection>, nullptr},
        {u"CommandBars", dispGet<S, &S::get_CommandBars>, nullptr},
        {u"Caption", dispGet<S, &S::get_Caption>, nullptr},
        {u"Close", dispCall<S, &S::Close>, nullptr},
        {u"Class", dispGet<S, &S::get_Class>, nullptr},
    };
    return members;
}

HRESULT ExplorerObject::get_CurrentFolder(MAPIFolder** folder) {
    return FolderObject::create(m_context, m_folderId, folder);
}

// The folder is checked in the store before any state changes, so a folder with an unknown EntryID
// leaves the shown folder and the selection as they were.
HRESULT ExplorerObject::put_CurrentFolder(MAPIFolder* folder) {
    if (folder == nullptr) {
        return comFailure(E_INVALIDARG, "No folder to show.");
    }
    BSTR id;
    HRESULT hr = folder->get_EntryID(&id);
    if (FAILED(hr)) {
        return hr;
    }
    if (!m_context->store().folder(Utf16ToUtf8(id))) {
        return comFailure(MAPI_E_NOT_FOUND, "The folder does not exist.");
    }
    setCurrentFolderId(Utf16ToUtf8(id));
    return S_OK;
}

// The selection is cleared even when the same folder is shown again, but the listener is called
// only on a real change, through a copy for the same reason as in closeExplorer.
void ExplorerObject::setCurrentFolderId(std::string entryId) {
    const bool other = entryId != m_folderId;
    m_folderId = std::move(entryId);
    m_selected.clear();
    if (other && m_folderChanged) {
        const std::function<void()> listener = m_folderChanged;
        listener();
    }
}

// Only the copy is filtered; m_selected keeps the vanished ids until the next setSelectedIds or
// folder change.
HRESULT ExplorerObject::get_Selection(::Selection** selection) {
    // Items that vanished since they were selected are left out.
    std::vector<std::string> ids;
    for (const std::string& id : m_selected) {
        if (m_context->store().item(id)) {
            ids.push_back(id);
        }
    }
    *selection = static_cast<::Selection*>(
        MakeComObject<ItemsObject>(m_context, std::move(ids), olSelection).Detach());
    return S_OK;
}

// The command bars come from the context, and each caller gets its own reference.
HRESULT ExplorerObject::get_CommandBars(_CommandBars** bars) {
    *bars = m_context->commandBars();
    (*bars)->AddRef();
    return S_OK;
}

HRESULT ExplorerObject::get_Caption(BSTR* caption) {
    BSTR name;
    ComPtr<MAPIFolder> folder;
    // When the current folder cannot be made or named, the caption is the bare "mailhost".
    if (SUCCEEDED(get_CurrentFolder(folder.GetAddressOf())) && SUCCEEDED(folder->get_Name(&name))) {
        *caption = name + u" - mailhost";
    } else {
        *caption = u"mailhost";
    }
    return S_OK;
}

// After detach, m_application is null and Close does nothing but answer S_OK.
HRESULT ExplorerObject::Close() {
    if (m_application != nullptr) {
        // closeExplorer releases the application's reference, which may be the last one; keep
        // holds this object alive until Close returns.
        ComPtr<ExplorerObject> keep(this);
        m_application->closeExplorer();
    }
    return S_OK;
}

HRESULT ExplorerObject::get_Class(LONG* objectClass) {
    *objectClass = olExplorer;
    return S_OK;
}

} // namespace mailhost
