/*
 * Implements the mail item as a write-back cache: Subject, UnRead and user-property edits are held
 * in the object and reach the store only on Save, while reads with no pending edit go to the store
 * each time. UserPropertiesObject and UserPropertyObject hold a ComPtr to their MailItemObject and
 * work by name on its single cached property list, so an edit through any of them marks the item
 * changed and shows in Saved. The mail program's own properties are filtered out of that list and
 * left untouched on save. Move saves before moving, and Delete moves to Deleted Items or removes.
 */
#include "host/model/MailItemObject.h"

#include "host/model/FolderObject.h"
#include "host/model/HostContext.h"
#include "host/model/HostProperties.h"

#include "win/TextConv.h"

#include <algorithm>
#include <strings.h>

namespace mailhost {

namespace {

// Case-insensitive equality for user property names: equal length plus strncasecmp over that
// length, so "Tag" matches "TAG" but not "Tags".
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

HRESULT notFound(const std::string& entryId) {
    return comFailure(MAPI_E_NOT_FOUND, "The item " + entryId + " no longer exists.");
}

} // namespace

MailItemObject::MailItemObject(std::shared_ptr<HostContext> context, std::string entryId)
    : m_context(std::move(context)), m_entryId(std::move(entryId)) {}

// Subject and UnRead are the only writable properties. Move has its own entry because its folder
// argument must be fetched as an interface and its result turned back into a VARIANT; DestFldr is
// that argument's name.
std::span<const DispMember<MailItemObject>> MailItemObject::dispMembers() {
    using S = MailItemObject;
    static const DispMember<S> members[] = {
        {u"Class", dispGet<S, &S::get_Class>, nullptr},
        {u"EntryID", dispGet<S, &S::get_EntryID>, nullptr},
        {u"Subject", dispGet<S, &S::get_Subject>, dispPut<S, &S::put_Subject>},
        {u"UnRead", dispGet<S, &S::get_UnRead>, dispPut<S, &S::put_UnRead>},
        {u"Body", dispGet<S, &S::get_Body>, nullptr},
        {u"SenderName", dispGet<S, &S::get_SenderName>, nullptr},
        {u"To", dispGet<S, &S::get_To>, nullptr},
        {u"UserProperties", dispGet<S, &S::get_UserProperties>, nullptr},
        {u"Parent", dispGet<S, &S::get_Parent>, nullptr},
        {u"Saved", dispGet<S, &S::get_Saved>, nullptr},
        {u"Save", dispCall<S, &S::Save>, nullptr},
        {u"Move",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             ComPtr<MAPIFolder> folder;
             // A missing or unusable first argument returns requiredArg's failure before Move
             // runs.
             HRESULT hr = requiredArg(args, 0, &folder);
             if (FAILED(hr)) {
                 return hr;
             }
             ComPtr<IDispatch> moved;
             hr = self.Move(folder.Get(), moved.ReleaseAndGetAddressOf());
             return FAILED(hr) ? hr : interfaceToVariant(moved.Get(), result);
         },
         nullptr,
         {u"DestFldr"}},
        {u"Delete", dispCall<S, &S::Delete>, nullptr},
    };
    return members;
}

// Setters that do not read the store themselves call this so that an edit to a vanished item fails
// at once rather than only at Save.
HRESULT MailItemObject::checkExists() {
    return m_context->store().item(m_entryId) ? S_OK : notFound(m_entryId);
}

HRESULT MailItemObject::get_Class(LONG* objectClass) {
    *objectClass = olMail;
    return S_OK;
}

HRESULT MailItemObject::get_EntryID(BSTR* entryId) {
    *entryId = Utf8ToUtf16(m_entryId);
    return S_OK;
}

// A pending subject wins over the stored one, so reading after put_Subject shows the unsaved text.
HRESULT MailItemObject::get_Subject(BSTR* subject) {
    if (m_subject) {
        *subject = Utf8ToUtf16(*m_subject);
        return S_OK;
    }
    std::string text, error;
    if (!m_context->store().subject(m_entryId, &text, &error)) {
        return comFailure(MAPI_E_NOT_FOUND, error);
    }
    *subject = Utf8ToUtf16(text);
    return S_OK;
}

// Reads the stored subject both to confirm that the item exists and to compare. Example: with a
// stored subject "Hi", putting "Hello" makes Saved false; putting "Hi" again clears the pending
// edit, so Saved is true again unless another edit is pending.
HRESULT MailItemObject::put_Subject(BSTR subject) {
    std::string text = Utf16ToUtf8(subject), stored, error;
    if (!m_context->store().subject(m_entryId, &stored, &error)) {
        return comFailure(MAPI_E_NOT_FOUND, error);
    }
    // Writing back the stored subject changes nothing and costs no rewrite.
    if (text == stored) {
        m_subject.reset();
    } else {
        m_subject = std::move(text);
    }
    return S_OK;
}

HRESULT MailItemObject::get_UnRead(VARIANT_BOOL* unread) {
    bool value = false;
    if (m_unread) {
        value = *m_unread;
    } else {
        std::string error;
        if (!m_context->store().isUnread(m_entryId, &value, &error)) {
            return comFailure(MAPI_E_NOT_FOUND, error);
        }
    }
    *unread = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The flag becomes a pending edit even when it equals the stored value, unlike Subject, so any put
// makes Saved false.
HRESULT MailItemObject::put_UnRead(VARIANT_BOOL unread) {
    HRESULT hr = checkExists();
    if (SUCCEEDED(hr)) {
        m_unread = unread != VARIANT_FALSE;
    }
    return hr;
}

HRESULT MailItemObject::get_Body(BSTR* body) {
    std::string text, error;
    if (!m_context->store().plainBody(m_entryId, &text, &error)) {
        return comFailure(MAPI_E_NOT_FOUND, error);
    }
    *body = Utf8ToUtf16(text);
    return S_OK;
}

// Falls back to the bare address when the sender has no display name.
HRESULT MailItemObject::get_SenderName(BSTR* name) {
    MailAddress sender;
    std::string error;
    if (!m_context->store().sender(m_entryId, &sender, &error)) {
        return comFailure(MAPI_E_NOT_FOUND, error);
    }
    *name = Utf8ToUtf16(sender.name.empty() ? sender.address : sender.name);
    return S_OK;
}

// Joins only To recipients, each by name or else address, with "; " between them: a recipient
// named Ann followed by an unnamed one gives "Ann; " plus the second's address. Cc and other types
// are skipped.
HRESULT MailItemObject::get_To(BSTR* to) {
    std::vector<Recipient> recipients;
    std::string error, text;
    if (!m_context->store().recipients(m_entryId, &recipients, &error)) {
        return comFailure(MAPI_E_NOT_FOUND, error);
    }
    for (const Recipient& r : recipients) {
        if (r.type == RecipientType::To) {
            if (!text.empty()) {
                text += "; ";
            }
            text += r.mailbox.name.empty() ? r.mailbox.address : r.mailbox.name;
        }
    }
    *to = Utf8ToUtf16(text);
    return S_OK;
}

// Loads once per MailItemObject and drops host properties, so the list that add-ins see and edit
// never holds them. Later edits change only this cached copy until Save.
std::vector<UserProperty>& MailItemObject::userProperties() {
    if (!m_properties) {
        m_properties = m_context->store().userProperties(m_entryId);
        std::erase_if(*m_properties,
                      [](const UserProperty& p) { return HostProperties::isHostProperty(p.name); });
    }
    return *m_properties;
}

// The collection keeps a reference to this item, so every collection from it shares one cached
// list and one set of pending changes.
HRESULT MailItemObject::get_UserProperties(UserProperties** properties) {
    HRESULT hr = checkExists();
    if (FAILED(hr)) {
        return hr;
    }
    return handOut(MakeComObject<UserPropertiesObject>(ComPtr<MailItemObject>(this)), properties);
}

// Looks up the item's current folder on each call, so after a Move it reports the destination.
HRESULT MailItemObject::get_Parent(IDispatch** folder) {
    *folder = nullptr;
    std::optional<ItemInfo> info = m_context->store().item(m_entryId);
    if (!info) {
        return notFound(m_entryId);
    }
    ComPtr<MAPIFolder> result;
    HRESULT hr = FolderObject::create(m_context->shared_from_this(), info->folderEntryId,
                                      result.GetAddressOf());
    if (SUCCEEDED(hr)) {
        *folder = result.Detach();
    }
    return hr;
}

// Saved is true only when no subject, unread or property edit is pending.
HRESULT MailItemObject::get_Saved(VARIANT_BOOL* saved) {
    *saved = (m_subject || m_unread || m_propertiesChanged) ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

// Writes subject and unread in one update, then the properties. Pending fields clear only after
// their write succeeds, so a failed Save keeps them and a later Save tries again.
HRESULT MailItemObject::Save() {
    MaildirStore& store = m_context->store();
    std::string error;
    if (m_subject || m_unread) {
        MessageUpdate change;
        change.subject = m_subject;
        change.unread = m_unread;
        if (!store.update(m_entryId, change, &error)) {
            // The follow-up lookup tells a vanished item (MAPI_E_NOT_FOUND) apart from a failed
            // write (MAPI_E_CALL_FAILED).
            return comFailure(store.item(m_entryId) ? MAPI_E_CALL_FAILED : MAPI_E_NOT_FOUND, error);
        }
        m_subject.reset();
        m_unread.reset();
    }
    // Stored properties missing from the cached list are removed first, then every cached one is
    // written. Example: stored A, B and [mailhost]X with cached A and C removes B, keeps X, and
    // writes A and C.
    if (m_propertiesChanged && m_properties) {
        const std::vector<UserProperty> stored = store.userProperties(m_entryId);
        for (const UserProperty& old : stored) {
            // The mail program's own properties are not the item's to drop.
            const bool kept =
                HostProperties::isHostProperty(old.name) ||
                std::any_of(m_properties->begin(), m_properties->end(),
                            [&](const UserProperty& p) { return p.name == old.name; });
            if (!kept && !store.removeUserProperty(m_entryId, old.name, &error)) {
                return comFailure(MAPI_E_CALL_FAILED, error);
            }
        }
        for (const UserProperty& property : *m_properties) {
            if (!store.setUserProperty(m_entryId, property, &error)) {
                return comFailure(MAPI_E_CALL_FAILED, error);
            }
        }
        m_propertiesChanged = false;
    }
    return S_OK;
}

// Pending edits are saved before the move, and a failed save stops the move.
HRESULT MailItemObject::Move(MAPIFolder* destination, IDispatch** moved) {
    if (moved != nullptr) {
        *moved = nullptr;
    }
    if (destination == nullptr) {
        return comFailure(E_INVALIDARG, "No folder to move the item to.");
    }
    BSTR folderId;
    // The destination is identified only by its EntryID.
    HRESULT hr = destination->get_EntryID(&folderId);
    if (FAILED(hr)) {
        return hr;
    }
    hr = Save();
    if (FAILED(hr)) {
        return hr;
    }
    std::string error;
    if (!m_context->store().move(m_entryId, Utf16ToUtf8(folderId), &error)) {
        return comFailure(
            m_context->store().item(m_entryId) ? MAPI_E_CALL_FAILED : MAPI_E_NOT_FOUND, error);
    }
    // Hands back this same object with an extra reference for the caller rather than a new item
    // object.
    if (moved != nullptr) {
        *moved = static_cast<_MailItem*>(this);
        AddRef();
    }
    return S_OK;
}

// An item outside Deleted Items is moved there; one already in it, or any item when the store has
// no such folder, is removed.
HRESULT MailItemObject::Delete() {
    std::optional<FolderInfo> trash = m_context->store().defaultFolder(DefaultFolder::DeletedItems);
    std::optional<ItemInfo> info = m_context->store().item(m_entryId);
    if (!info) {
        return notFound(m_entryId);
    }
    std::string error;
    bool ok = (trash && info->folderEntryId != trash->entryId)
                  ? m_context->store().move(m_entryId, trash->entryId, &error)
                  : m_context->store().remove(m_entryId, &error);
    return ok ? S_OK : comFailure(MAPI_E_CALL_FAILED, error);
}

// --- UserPropertiesObject

UserPropertiesObject::UserPropertiesObject(ComPtr<MailItemObject> item) : m_item(std::move(item)) {}

// Add, Find and Remove have their own entries so they can read optional arguments: Add's Type
// defaults to olText when absent, and AddToFolderFields and DisplayFormat pass through as missing
// when not given.
std::span<const DispMember<UserPropertiesObject>> UserPropertiesObject::dispMembers() {
    using S = UserPropertiesObject;
    static const DispMember<S> members[] = {
        {u"Count", dispGet<S, &S::get_Count>, nullptr},
        {u"Item", dispItem<S, &S::Item>, nullptr},
        {u"Add",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             BSTR name;
             LONG type = olText;
             HRESULT hr = requiredArg(args, 0, &name);
             if (SUCCEEDED(hr) && args.has(1)) {
                 hr = requiredArg(args, 1, &type);
             }
             if (FAILED(hr)) {
                 return hr;
             }
             ComPtr<::UserProperty> property;
             hr = self.Add(name, type, args.orMissing(2), args.orMissing(3),
                           property.ReleaseAndGetAddressOf());
             return FAILED(hr) ? hr : interfaceToVariant(property.Get(), result);
         },
         nullptr,
         {u"Name", u"Type", u"AddToFolderFields", u"DisplayFormat"}},
        {u"Find",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             BSTR name;
             HRESULT hr = requiredArg(args, 0, &name);
             if (FAILED(hr)) {
                 return hr;
             }
             ComPtr<::UserProperty> property;
             hr = self.Find(name, args.orMissing(1), property.ReleaseAndGetAddressOf());
             return FAILED(hr) ? hr : interfaceToVariant(property.Get(), result);
         },
         nullptr,
         {u"Name", u"Custom"}},
        {u"Remove",
         [](S& self, const DispArgs& args, VARIANT*) -> HRESULT {
             LONG index = 0;
             HRESULT hr = requiredArg(args, 0, &index);
             return FAILED(hr) ? hr : self.Remove(index);
         },
         nullptr},
    };
    return members;
}

// Counts the filtered list, so host properties are never counted.
HRESULT UserPropertiesObject::get_Count(LONG* count) {
    *count = static_cast<LONG>(m_item->userProperties().size());
    return S_OK;
}

// Accepts a name, matched without regard to case, or a 1-based number. VariantCopyInd first
// follows a by-reference argument, so either form works when passed ByRef. A name match hands back
// the stored spelling: Item("tag") on a property named Tag yields an object named Tag.
HRESULT UserPropertiesObject::Item(VARIANT index, ::UserProperty** property) {
    *property = nullptr;
    std::vector<UserProperty>& list = m_item->userProperties();
    std::string name;
    VARIANT plain;
    VariantCopyInd(&plain, &index);
    if (plain.vt == VT_BSTR) {
        name = Utf16ToUtf8(plain.bstrVal);
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const UserProperty& p) { return sameText(p.name, name); });
        if (it == list.end()) {
            return comFailure(DISP_E_BADINDEX, "The item has no user property \"" + name + "\".");
        }
        name = it->name;
    } else {
        LONG number = 0;
        if (FAILED(fromVariant(plain, &number))) {
            return DISP_E_TYPEMISMATCH;
        }
        // Example: with two properties, 1 and 2 are valid, while 0 and 3 give DISP_E_BADINDEX.
        if (number < 1 || static_cast<std::size_t>(number) > list.size()) {
            return comFailure(DISP_E_BADINDEX, "Array index out of bounds.");
        }
        name = list[static_cast<std::size_t>(number - 1)].name;
    }
    return handOut(MakeComObject<UserPropertyObject>(m_item, name), property);
    return S_OK;
}

// Adding a name that already exists, in any case, returns that property unchanged and marks
// nothing; only a new name is appended, with an empty value, and marks the item changed. The type
// is narrowed to int, and the last two arguments are ignored.
HRESULT UserPropertiesObject::Add(BSTR name, LONG type, VARIANT, VARIANT,
                                  ::UserProperty** property) {
    *property = nullptr;
    const std::string text = Utf16ToUtf8(name);
    if (text.empty()) {
        return comFailure(E_INVALIDARG, "A user property needs a name.");
    }
    // Host property names are refused, so an add-in cannot put one into the cached list for Save
    // to write.
    if (HostProperties::isHostProperty(text)) {
        return comFailure(E_INVALIDARG, "The user property name \"" + text +
                                            "\" is reserved for the mail program.");
    }
    std::vector<UserProperty>& list = m_item->userProperties();
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const UserProperty& p) { return sameText(p.name, text); });
    if (it == list.end()) {
        list.push_back(UserProperty{text, static_cast<int>(type), std::string()});
        m_item->markPropertiesChanged();
        it = list.end() - 1;
    }
    return handOut(MakeComObject<UserPropertyObject>(m_item, it->name), property);
    return S_OK;
}

// When no name matches, this returns S_OK with a null property rather than an error.
HRESULT UserPropertiesObject::Find(BSTR name, VARIANT, ::UserProperty** property) {
    *property = nullptr;
    const std::string text = Utf16ToUtf8(name);
    for (const UserProperty& p : m_item->userProperties()) {
        if (sameText(p.name, text)) {
            return handOut(MakeComObject<UserPropertyObject>(m_item, p.name), property);
            break;
        }
    }
    return S_OK;
}

// Removal is by 1-based position only, and later entries shift down: removing 1 twice drops the
// first two properties.
HRESULT UserPropertiesObject::Remove(LONG index) {
    std::vector<UserProperty>& list = m_item->userProperties();
    if (index < 1 || static_cast<std::size_t>(index) > list.size()) {
        return comFailure(DISP_E_BADINDEX, "Array index out of bounds.");
    }
    list.erase(list.begin() + (index - 1));
    m_item->markPropertiesChanged();
    return S_OK;
}

// --- UserPropertyObject

UserPropertyObject::UserPropertyObject(ComPtr<MailItemObject> item, std::string name)
    : m_item(std::move(item)), m_name(std::move(name)) {}

std::span<const DispMember<UserPropertyObject>> UserPropertyObject::dispMembers() {
    using S = UserPropertyObject;
    static const DispMember<S> members[] = {
        {u"Name", dispGet<S, &S::get_Name>, nullptr},
        {u"Type", dispGet<S, &S::get_Type>, nullptr},
        {u"Value", dispGet<S, &S::get_Value>, dispPut<S, &S::put_Value>},
    };
    return members;
}

// Searches the item's cached list by exact stored name on each call, so once the property is
// removed every accessor reports MAPI_E_NOT_FOUND. The returned pointer is valid only until the
// list next changes.
mailhost::UserProperty* UserPropertyObject::find() {
    for (mailhost::UserProperty& p : m_item->userProperties()) {
        if (p.name == m_name) {
            return &p;
        }
    }
    return nullptr;
}

HRESULT UserPropertyObject::get_Name(BSTR* name) {
    *name = Utf8ToUtf16(m_name);
    return S_OK;
}

HRESULT UserPropertyObject::get_Type(LONG* type) {
    mailhost::UserProperty* p = find();
    if (p == nullptr) {
        return comFailure(MAPI_E_NOT_FOUND, "The user property was removed.");
    }
    *type = p->type;
    return S_OK;
}

// Values are kept as text, so every property reads back as a string VARIANT whatever its type.
HRESULT UserPropertyObject::get_Value(VARIANT* value) {
    mailhost::UserProperty* p = find();
    if (p == nullptr) {
        return comFailure(MAPI_E_NOT_FOUND, "The user property was removed.");
    }
    *value = VariantFromString(Utf8ToUtf16(p->value));
    return S_OK;
}

// Any VARIANT that fromVariant can turn into a BSTR is stored as text; the type recorded at Add is
// not checked.
HRESULT UserPropertyObject::put_Value(VARIANT value) {
    mailhost::UserProperty* p = find();
    if (p == nullptr) {
        return comFailure(MAPI_E_NOT_FOUND, "The user property was removed.");
    }
    BSTR text;
    HRESULT hr = fromVariant(value, &text);
    if (FAILED(hr)) {
        return hr;
    }
    p->value = Utf16ToUtf8(text);
    m_item->markPropertiesChanged();
    return S_OK;
}

} // namespace mailhost
