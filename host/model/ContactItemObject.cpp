/*
 * Presents items from the host's store to automation clients as dispatch objects. Each object
 * keeps only the context and an entry ID, and asks the store again on every property read, so an
 * item that has since gone shows up as a MAPI_E_NOT_FOUND failure rather than old data.
 * ContactItemObject reads its values from the contact card. OtherItemObject reports the class it
 * was given and, for a contact, takes its subject from the card's full name. Both return the
 * item's folder through one shared helper.
 */
#include "host/model/ContactItemObject.h"

#include "host/model/FolderObject.h"
#include "host/model/HostContext.h"

#include "win/TextConv.h"

namespace mailhost {

namespace {

// Looks up the item's folder entry ID in the store and builds a folder object for it. *folder is
// set to null first, so it stays null on every failure path and receives the detached reference
// only when creation succeeds.
HRESULT parentFolder(const std::shared_ptr<HostContext>& context, const std::string& entryId,
                     IDispatch** folder) {
    *folder = nullptr;
    std::optional<ItemInfo> info = context->store().item(entryId);
    if (!info) {
        return comFailure(MAPI_E_NOT_FOUND, "The item " + entryId + " no longer exists.");
    }
    ComPtr<MAPIFolder> result;
    HRESULT hr = FolderObject::create(context, info->folderEntryId, result.GetAddressOf());
    if (SUCCEEDED(hr)) {
        *folder = result.Detach();
    }
    return hr;
}

} // namespace

ContactItemObject::ContactItemObject(std::shared_ptr<HostContext> context, std::string entryId)
    : m_context(std::move(context)), m_entryId(std::move(entryId)) {}

std::span<const DispMember<ContactItemObject>> ContactItemObject::dispMembers() {
    using S = ContactItemObject;
    // Maps each property name to its getter; every entry has a null setter, so each property here
    // can be read but not set.
    static const DispMember<S> members[] = {
        {u"Class", dispGet<S, &S::get_Class>, nullptr},
        {u"EntryID", dispGet<S, &S::get_EntryID>, nullptr},
        {u"FullName", dispGet<S, &S::get_FullName>, nullptr},
        {u"Email1Address", dispGet<S, &S::get_Email1Address>, nullptr},
        {u"Email1AddressType", dispGet<S, &S::get_Email1AddressType>, nullptr},
        {u"Parent", dispGet<S, &S::get_Parent>, nullptr},
    };
    return members;
}

// Returns the contact's card, or nullopt when the store has no contact with that entry ID; the
// getters below turn nullopt into MAPI_E_NOT_FOUND.
static std::optional<ContactCard> cardOf(HostContext& context, const std::string& entryId) {
    if (std::optional<ContactItem> contact = context.store().contact(entryId)) {
        return contact->card;
    }
    return std::nullopt;
}

HRESULT ContactItemObject::get_Class(LONG* objectClass) {
    *objectClass = olContact;
    return S_OK;
}

HRESULT ContactItemObject::get_EntryID(BSTR* entryId) {
    *entryId = Utf8ToUtf16(m_entryId);
    return S_OK;
}

HRESULT ContactItemObject::get_FullName(BSTR* name) {
    // The card is fetched anew on each call, never cached at construction.
    std::optional<ContactCard> card = cardOf(*m_context, m_entryId);
    if (!card) {
        return comFailure(MAPI_E_NOT_FOUND, "The contact no longer exists.");
    }
    *name = Utf8ToUtf16(card->fullName());
    return S_OK;
}

HRESULT ContactItemObject::get_Email1Address(BSTR* address) {
    std::optional<ContactCard> card = cardOf(*m_context, m_entryId);
    if (!card) {
        return comFailure(MAPI_E_NOT_FOUND, "The contact no longer exists.");
    }
    *address = Utf8ToUtf16(card->firstEmail());
    return S_OK;
}

HRESULT ContactItemObject::get_Email1AddressType(BSTR* type) {
    std::optional<ContactCard> card = cardOf(*m_context, m_entryId);
    if (!card) {
        return comFailure(MAPI_E_NOT_FOUND, "The contact no longer exists.");
    }
    *type = Utf8ToUtf16(card->firstEmailAddressType());
    return S_OK;
}

HRESULT ContactItemObject::get_Parent(IDispatch** folder) {
    return parentFolder(m_context, m_entryId, folder);
}

// --- OtherItemObject

OtherItemObject::OtherItemObject(std::shared_ptr<HostContext> context, std::string entryId,
                                 LONG objectClass, bool isContact)
    : m_context(std::move(context)), m_entryId(std::move(entryId)), m_class(objectClass),
      m_isContact(isContact) {}

std::span<const DispMember<OtherItemObject>> OtherItemObject::dispMembers() {
    using S = OtherItemObject;
    static const DispMember<S> members[] = {
        {u"Class", dispGet<S, &S::getClass>, nullptr},
        {u"EntryID", dispGet<S, &S::getEntryID>, nullptr},
        {u"Subject", dispGet<S, &S::getSubject>, nullptr},
        {u"UnRead", dispGet<S, &S::getUnRead>, nullptr},
        {u"Parent", dispGet<S, &S::getParent>, nullptr},
    };
    return members;
}

HRESULT OtherItemObject::getClass(LONG* objectClass) {
    *objectClass = m_class;
    return S_OK;
}

HRESULT OtherItemObject::getEntryID(BSTR* entryId) {
    *entryId = Utf8ToUtf16(m_entryId);
    return S_OK;
}

HRESULT OtherItemObject::getSubject(BSTR* subject) {
    std::string text, error;
    // A contact has no stored subject here, so its full name stands in. A contact that has
    // vanished yields an empty string with S_OK, not a failure.
    if (m_isContact) {
        std::optional<ContactCard> card = cardOf(*m_context, m_entryId);
        text = card ? card->fullName() : std::string();
    } else if (!m_context->store().subject(m_entryId, &text, &error)) {
        return comFailure(MAPI_E_NOT_FOUND, error);
    }
    *subject = Utf8ToUtf16(text);
    return S_OK;
}

HRESULT OtherItemObject::getUnRead(VARIANT_BOOL* unread) {
    bool value = false;
    std::string error;
    // Contacts are never asked for their read state and always report VARIANT_FALSE. For other
    // items, a failed lookup returns the store's error text.
    if (!m_isContact && !m_context->store().isUnread(m_entryId, &value, &error)) {
        return comFailure(MAPI_E_NOT_FOUND, error);
    }
    *unread = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT OtherItemObject::getParent(IDispatch** folder) {
    return parentFolder(m_context, m_entryId, folder);
}

} // namespace mailhost
