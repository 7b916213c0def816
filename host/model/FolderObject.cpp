/*
 * Turns store EntryIDs into object-model objects for folders and items. makeItemObject looks an id
 * up in the MaildirStore and chooses the object: a contact, a distribution-list contact as a
 * late-bound OtherItemObject, a mail item, or a late-bound object for any other kind. FolderObject
 * keeps only its EntryID and asks the store again on each property call, so a folder removed after
 * the object was made fails with MAPI_E_NOT_FOUND. get_Items snapshots a folder's EntryIDs into an
 * ItemsObject, whose Item call builds each item object through makeItemObject only when asked,
 * using 1-based indices.
 */
#include "host/model/FolderObject.h"

#include "host/model/ContactItemObject.h"
#include "host/model/HostContext.h"
#include "host/model/MailItemObject.h"

#include "win/TextConv.h"

namespace mailhost {

namespace {

// Maps a non-mail item kind to the class that OtherItemObject reports from Class. makeItemObject
// calls this only when the kind is not Mail, so the Mail case just falls through to the default
// olMail.
LONG otherItemClass(ItemKind kind) {
    switch (kind) {
    case ItemKind::MeetingRequest:
        return olMeetingRequest;
    case ItemKind::Report:
        return olReport;
    case ItemKind::DistributionList:
        return olDistributionList;
    case ItemKind::Contact:
        return olContact;
    case ItemKind::Mail:
        break;
    }
    return olMail;
}

} // namespace

// The out pointer is cleared first so every failure path leaves it null. The lookup uses rawId,
// but each object is built with info->entryId, the id as the store reports it, so that is what
// EntryID later returns.
HRESULT makeItemObject(const std::shared_ptr<HostContext>& context, const std::string& rawId,
                       IDispatch** item) {
    *item = nullptr;
    MaildirStore& store = context->store();
    std::optional<ItemInfo> info = store.item(rawId);
    if (!info) {
        return comFailure(MAPI_E_NOT_FOUND, "The item " + rawId + " does not exist.");
    }
    // Contacts are split by their card: a distribution list gets no _ContactItem object here. It
    // becomes an OtherItemObject with class olDistributionList, and passing true keeps
    // modelIsContact true for it.
    if (info->isContact) {
        if (const std::optional<ContactItem> contact = store.contact(info->entryId);
            contact && contact->card.isDistributionList()) {
            *item = static_cast<IDispatch*>(
                MakeComObject<OtherItemObject>(context, info->entryId, olDistributionList, true)
                    .Detach());
            return S_OK;
        }
        *item = static_cast<_ContactItem*>(
            MakeComObject<ContactItemObject>(context, info->entryId).Detach());
        return S_OK;
    }
    ItemKind kind = ItemKind::Mail;
    std::string error;
    // Only non-contact items are classified by itemKind; a failure there is reported as
    // MAPI_E_NOT_FOUND carrying the store's message.
    if (!store.itemKind(info->entryId, &kind, &error)) {
        return comFailure(MAPI_E_NOT_FOUND, error);
    }
    // Mail items get the full _MailItem interface; meeting requests, reports and any other kind
    // get an IDispatch-only OtherItemObject with the class from otherItemClass.
    if (kind == ItemKind::Mail) {
        *item =
            static_cast<_MailItem*>(MakeComObject<MailItemObject>(context, info->entryId).Detach());
    } else {
        *item = static_cast<IDispatch*>(
            MakeComObject<OtherItemObject>(context, info->entryId, otherItemClass(kind), false)
                .Detach());
    }
    return S_OK;
}

// --- FolderObject

FolderObject::FolderObject(std::shared_ptr<HostContext> context, std::string entryId)
    : m_context(std::move(context)), m_entryId(std::move(entryId)) {}

// Checks that the folder exists before handing out an object, so the caller gets MAPI_E_NOT_FOUND
// here rather than on its first property call.
HRESULT FolderObject::create(const std::shared_ptr<HostContext>& context,
                             const std::string& entryId, MAPIFolder** folder) {
    *folder = nullptr;
    std::optional<FolderInfo> info = context->store().folder(entryId);
    if (!info) {
        return comFailure(MAPI_E_NOT_FOUND, "The folder " + entryId + " does not exist.");
    }
    return handOut(MakeComObject<FolderObject>(context, info->entryId), folder);
}

// Late-binding table: each name maps to a getter and no entry has a setter, so every folder member
// is read-only to IDispatch callers.
std::span<const DispMember<FolderObject>> FolderObject::dispMembers() {
    using S = FolderObject;
    static const DispMember<S> members[] = {
        {u"Name", dispGet<S, &S::get_Name>, nullptr},
        {u"EntryID", dispGet<S, &S::get_EntryID>, nullptr},
        {u"DefaultItemType", dispGet<S, &S::get_DefaultItemType>, nullptr},
        {u"Items", dispGet<S, &S::get_Items>, nullptr},
        {u"UnReadItemCount", dispGet<S, &S::get_UnReadItemCount>, nullptr},
        {u"Class", dispGet<S, &S::get_Class>, nullptr},
    };
    return members;
}

HRESULT FolderObject::get_Name(BSTR* name) {
    std::optional<FolderInfo> info = m_context->store().folder(m_entryId);
    if (!info) {
        return comFailure(MAPI_E_NOT_FOUND, "The folder no longer exists.");
    }
    *name = Utf8ToUtf16(info->name);
    return S_OK;
}

// Answers from the id held since construction without asking the store, so it still works after
// the folder is gone.
HRESULT FolderObject::get_EntryID(BSTR* entryId) {
    *entryId = Utf8ToUtf16(m_entryId);
    return S_OK;
}

// A contacts folder reports olContactItem; every other folder reports olMailItem.
HRESULT FolderObject::get_DefaultItemType(LONG* itemType) {
    std::optional<FolderInfo> info = m_context->store().folder(m_entryId);
    if (!info) {
        return comFailure(MAPI_E_NOT_FOUND, "The folder no longer exists.");
    }
    *itemType = info->isContacts ? olContactItem : olMailItem;
    return S_OK;
}

HRESULT FolderObject::get_Items(_Items** items) {
    *items = nullptr;
    MaildirStore& store = m_context->store();
    std::optional<FolderInfo> info = store.folder(m_entryId);
    if (!info) {
        return comFailure(MAPI_E_NOT_FOUND, "The folder no longer exists.");
    }
    std::vector<std::string> ids;
    // A contacts folder is filled from every contact of the store rather than from a message
    // directory.
    if (info->isContacts) {
        for (const ContactItem& contact : store.contacts()) {
            ids.push_back(contact.entryId);
        }
    } else {
        // The folder's directory is all a collection needs: an item is read
        // when it is asked for (Item), so listing a folder of any size
        // opens no message. One that goes meanwhile fails there.
        std::vector<MessageEntry> entries;
        std::string error;
        if (!store.messageEntries(m_entryId, &entries, &error)) {
            return comFailure(MAPI_E_CALL_FAILED, error);
        }
        ids.reserve(entries.size());
        for (MessageEntry& entry : entries) {
            ids.push_back(std::move(entry.entryId));
        }
    }
    *items = static_cast<_Items*>(
        MakeComObject<ItemsObject>(m_context, std::move(ids), olItems).Detach());
    return S_OK;
}

// Counts unread messages by walking each message summary of the folder at call time; nothing is
// cached. If the walk fails, *count stays 0 and the store's error is returned.
HRESULT FolderObject::get_UnReadItemCount(LONG* count) {
    *count = 0;
    std::string error;
    LONG n = 0;
    if (!m_context->store().forEachMessage(
            m_entryId, [&](const MessageSummary& m) { n += m.unread ? 1 : 0; }, &error)) {
        return comFailure(MAPI_E_CALL_FAILED, error);
    }
    *count = n;
    return S_OK;
}

HRESULT FolderObject::get_Class(LONG* objectClass) {
    *objectClass = olFolder;
    return S_OK;
}

// --- ItemsObject

ItemsObject::ItemsObject(std::shared_ptr<HostContext> context, std::vector<std::string> entryIds,
                         LONG objectClass)
    : m_context(std::move(context)), m_entryIds(std::move(entryIds)), m_class(objectClass) {}

// Item goes through dispItem so it takes an index; Count and Class are read-only.
std::span<const DispMember<ItemsObject>> ItemsObject::dispMembers() {
    using S = ItemsObject;
    static const DispMember<S> members[] = {
        {u"Count", dispGet<S, &S::get_Count>, nullptr},
        {u"Item", dispItem<S, &S::Item>, nullptr},
        {u"Class", dispGet<S, &S::get_Class>, nullptr},
    };
    return members;
}

// The count is fixed when the collection is made: items added to or removed from the folder later
// do not change it.
HRESULT ItemsObject::get_Count(LONG* count) {
    *count = static_cast<LONG>(m_entryIds.size());
    return S_OK;
}

// Indices are 1-based: with three ids, Item(1) gives m_entryIds[0] and Item(3) gives
// m_entryIds[2], while 0 or 4 fail with DISP_E_BADINDEX. An index that fromVariant cannot turn
// into a LONG gives DISP_E_TYPEMISMATCH.
HRESULT ItemsObject::Item(VARIANT index, IDispatch** item) {
    *item = nullptr;
    LONG number = 0;
    if (FAILED(fromVariant(index, &number))) {
        return DISP_E_TYPEMISMATCH;
    }
    // The cast to size_t happens only after number >= 1 is known, so a negative index cannot wrap
    // into a large value.
    if (number < 1 || static_cast<std::size_t>(number) > m_entryIds.size()) {
        return comFailure(DISP_E_BADINDEX, "Array index out of bounds.");
    }
    // Each call makes a new item object, so asking twice for the same index gives two distinct
    // objects over the same EntryID.
    return makeItemObject(m_context, m_entryIds[static_cast<std::size_t>(number - 1)], item);
}

// Reports the class given at construction; get_Items passes olItems.
HRESULT ItemsObject::get_Class(LONG* objectClass) {
    *objectClass = m_class;
    return S_OK;
}

} // namespace mailhost
