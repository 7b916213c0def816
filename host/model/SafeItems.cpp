/*
 * Implements the safe-item layer: recipient and address-entry objects built from RecipientAddress
 * values, safe mail and contact items that wrap an item of this host's object model, and the
 * MAPIUtils object. A safe item must first receive its item through put_Item, which checks through
 * IModelItem that the dispatch is one of this host's items of the right kind. Every later call
 * looks the item up again in the store by its entry id, so a vanished item fails with
 * MAPI_E_NOT_FOUND. Field reads are keyed by MAPI property tags. Each dispMembers table maps
 * dispatch names to these methods for late-bound callers.
 */
#include "host/model/SafeItems.h"

#include "host/model/HostContext.h"
#include "host/model/HostProperties.h"
#include "host/model/TransportHeaders.h"

#include "lib/Outlook.h"

#include "win/TextConv.h"

#include <strings.h>

namespace mailhost {

namespace {

// The read bit of PR_MESSAGE_FLAGS as get_Fields reports it; no other flag bit is ever set here.
constexpr LONG kMsgFlagRead = 0x1;

// An X.500 address is recognised only by its leading slash; an empty string is never one.
bool isX500(const std::string& address) {
    return !address.empty() && address[0] == '/';
}

// Anything not X.500 is reported as SMTP, including a bare name that resolveRecipient could not
// resolve.
std::string addressType(const std::string& address) {
    return isX500(address) ? "EX" : "SMTP";
}

// Always succeeds; it converts the UTF-8 text into a UTF-16 string VARIANT.
HRESULT textField(const std::string& text, VARIANT* value) {
    *value = VariantFromString(Utf8ToUtf16(text));
    return S_OK;
}

// Shared by AddressEntryObject and SafeRecipientObject so that both report the same fields. The
// value is cleared first, so a tag that falls through to default leaves it empty and returns S_OK.
HRESULT fieldsOfAddress(HostContext& context, const RecipientAddress& a, LONG propTag,
                        VARIANT* value) {
    VariantClear(value);
    switch (propTag) {
    case PR_DISPLAY_NAME:
        return textField(a.name.empty() ? a.address : a.name, value);
    case PR_EMAIL_ADDRESS:
        return textField(a.address, value);
    case PR_ADDRTYPE:
        return textField(addressType(a.address), value);
    case PR_SMTP_ADDRESS:
    // The SMTP tags need a resolved recipient. An SMTP address comes back as it is, and an X.500
    // one is looked up through the store's contacts.
    case PR_SMTP_ADDRESS_W: {
        if (!a.resolved) {
            return comFailure(MAPI_E_NOT_FOUND, "\"" + a.address + "\" is not resolved.");
        }
        if (!isX500(a.address)) {
            return textField(a.address, value);
        }
        std::optional<std::string> smtp = context.store().smtpAddressForX500(a.address);
        if (!smtp) {
            return comFailure(MAPI_E_NOT_FOUND,
                              "No contact carries the address \"" + a.address + "\".");
        }
        return textField(*smtp, value);
    }
    default:
        return S_OK;
    }
}

// Stores both the dispatch and its IModelItem so that later calls can reach the entry id. On
// failure neither output is touched, so a safe item keeps any item it had bound before.
HRESULT bindModelItem(IDispatch* item, bool wantContact, ComPtr<IDispatch>* outItem,
                      ComPtr<IModelItem>* outModel) {
    ComPtr<IModelItem> model = ComPtr<IModelItem>::QueryFrom(item);
    if (!model) {
        return comFailure(E_INVALIDARG, "The object is no item of this mail program.");
    }
    // Refuses a contact given to a safe mail item and a message given to a safe contact item.
    if (model->modelIsContact() != wantContact) {
        return comFailure(E_INVALIDARG,
                          wantContact ? "The item is no contact." : "The item is no message.");
    }
    *outItem = item;
    *outModel = std::move(model);
    return S_OK;
}

} // namespace

// Name and address start out equal and resolved, from RecipientAddress's default. Anything
// containing '@' or starting with '/' is taken as an address as it is.
RecipientAddress resolveRecipient(HostContext& context, const std::string& name) {
    RecipientAddress result;
    result.name = name;
    result.address = name;
    if (name.find('@') != std::string::npos || isX500(name)) {
        return result;
    }
    // The first contact that has an email and whose full name equals the name, ignoring ASCII
    // case, wins; "jane doe" matches a contact named "Jane Doe". The size check comes first so
    // that strncasecmp compares whole strings rather than a prefix.
    for (const ContactItem& contact : context.store().contacts()) {
        const std::string& full = contact.card.fullName();
        if (!contact.card.firstEmail().empty() && full.size() == name.size() &&
            strncasecmp(full.c_str(), name.c_str(), name.size()) == 0) {
            result.address = contact.card.firstEmail();
            return result;
        }
    }
    // When no contact matches, the name stays as the address and the recipient is marked
    // unresolved, so later SMTP field reads on it fail.
    result.resolved = false;
    return result;
}

// --- AddressEntryObject

AddressEntryObject::AddressEntryObject(std::shared_ptr<HostContext> context,
                                       RecipientAddress address)
    : m_context(std::move(context)), m_address(std::move(address)) {}

std::span<const DispMember<AddressEntryObject>> AddressEntryObject::dispMembers() {
    using S = AddressEntryObject;
    static const DispMember<S> members[] = {
        {u"Name", dispGet<S, &S::get_Name>, nullptr},
        {u"Address", dispGet<S, &S::get_Address>, nullptr},
        {u"Type", dispGet<S, &S::get_Type>, nullptr},
        {u"Fields",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             // Fields takes the property tag as its required first argument; a missing or
             // unconvertible argument returns requiredArg's error.
             LONG tag = 0;
             HRESULT hr = requiredArg(args, 0, &tag);
             return FAILED(hr) ? hr : self.get_Fields(tag, result);
         },
         nullptr},
    };
    return members;
}

// Unlike SafeRecipientObject::get_Name, an empty display name stays empty here.
HRESULT AddressEntryObject::get_Name(BSTR* name) {
    *name = Utf8ToUtf16(m_address.name);
    return S_OK;
}

HRESULT AddressEntryObject::get_Address(BSTR* address) {
    *address = Utf8ToUtf16(m_address.address);
    return S_OK;
}

// Type here is the string "EX" or "SMTP", while SafeRecipientObject::get_Type returns the
// recipient type number held in RecipientAddress.
HRESULT AddressEntryObject::get_Type(BSTR* type) {
    *type = Utf8ToUtf16(addressType(m_address.address));
    return S_OK;
}

HRESULT AddressEntryObject::get_Fields(LONG propTag, VARIANT* value) {
    return fieldsOfAddress(*m_context, m_address, propTag, value);
}

// --- SafeRecipientObject

SafeRecipientObject::SafeRecipientObject(std::shared_ptr<HostContext> context,
                                         RecipientAddress address)
    : m_context(std::move(context)), m_address(std::move(address)) {}

std::span<const DispMember<SafeRecipientObject>> SafeRecipientObject::dispMembers() {
    using S = SafeRecipientObject;
    static const DispMember<S> members[] = {
        {u"Name", dispGet<S, &S::get_Name>, nullptr},
        {u"Address", dispGet<S, &S::get_Address>, nullptr},
        {u"Type", dispGet<S, &S::get_Type>, nullptr},
        {u"Resolved", dispGet<S, &S::get_Resolved>, nullptr},
        {u"AddressEntry", dispGet<S, &S::get_AddressEntry>, nullptr},
        {u"Fields",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             LONG tag = 0;
             HRESULT hr = requiredArg(args, 0, &tag);
             return FAILED(hr) ? hr : self.get_Fields(tag, result);
         },
         nullptr},
    };
    return members;
}

HRESULT SafeRecipientObject::get_Name(BSTR* name) {
    *name = Utf8ToUtf16(m_address.name.empty() ? m_address.address : m_address.name);
    return S_OK;
}

HRESULT SafeRecipientObject::get_Address(BSTR* address) {
    *address = Utf8ToUtf16(m_address.address);
    return S_OK;
}

HRESULT SafeRecipientObject::get_Type(LONG* type) {
    *type = m_address.type;
    return S_OK;
}

HRESULT SafeRecipientObject::get_Resolved(VARIANT_BOOL* resolved) {
    *resolved = m_address.resolved ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Each call makes a new entry object holding its own copy of this recipient's address.
HRESULT SafeRecipientObject::get_AddressEntry(IAddressEntry** entry) {
    return handOut(MakeComObject<AddressEntryObject>(m_context, m_address), entry);
}

HRESULT SafeRecipientObject::get_Fields(LONG propTag, VARIANT* value) {
    return fieldsOfAddress(*m_context, m_address, propTag, value);
}

// --- SafeRecipientsObject

SafeRecipientsObject::SafeRecipientsObject(std::shared_ptr<HostContext> context,
                                           std::vector<RecipientAddress> addresses)
    : m_context(std::move(context)), m_addresses(std::move(addresses)) {}

std::span<const DispMember<SafeRecipientsObject>> SafeRecipientsObject::dispMembers() {
    using S = SafeRecipientsObject;
    static const DispMember<S> members[] = {
        {u"Count", dispGet<S, &S::get_Count>, nullptr},
        {u"Item", dispItem<S, &S::Item>, nullptr},
    };
    return members;
}

HRESULT SafeRecipientsObject::get_Count(LONG* count) {
    *count = static_cast<LONG>(m_addresses.size());
    return S_OK;
}

// The index is 1-based, as in the object model. An index of 0 or one past Count gives
// DISP_E_BADINDEX, and a non-numeric index gives DISP_E_TYPEMISMATCH.
HRESULT SafeRecipientsObject::Item(VARIANT index, ISafeRecipient** recipient) {
    *recipient = nullptr;
    LONG number = 0;
    if (FAILED(fromVariant(index, &number))) {
        return DISP_E_TYPEMISMATCH;
    }
    if (number < 1 || static_cast<std::size_t>(number) > m_addresses.size()) {
        return comFailure(DISP_E_BADINDEX, "Array index out of bounds.");
    }
    return handOut(MakeComObject<SafeRecipientObject>(
                       m_context, m_addresses[static_cast<std::size_t>(number - 1)]),
                   recipient);
}

// --- SafeMailItemObject

SafeMailItemObject::SafeMailItemObject(std::shared_ptr<HostContext> context)
    : m_context(std::move(context)) {}

std::span<const DispMember<SafeMailItemObject>> SafeMailItemObject::dispMembers() {
    using S = SafeMailItemObject;
    static const DispMember<S> members[] = {
        {u"Item", dispGet<S, &S::get_Item>, dispPut<S, &S::put_Item>},
        {u"Fields",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             LONG tag = 0;
             HRESULT hr = requiredArg(args, 0, &tag);
             return FAILED(hr) ? hr : self.get_Fields(tag, result);
         },
         [](S& self, const DispArgs& args, const VARIANT& value) -> HRESULT {
             // The put side of Fields takes the tag as its first argument and the value to write
             // separately.
             LONG tag = 0;
             HRESULT hr = requiredArg(args, 0, &tag);
             return FAILED(hr) ? hr : self.put_Fields(tag, value);
         }},
        {u"Recipients", dispGet<S, &S::get_Recipients>, nullptr},
        {u"SenderName", dispGet<S, &S::get_SenderName>, nullptr},
        {u"SenderEmailAddress", dispGet<S, &S::get_SenderEmailAddress>, nullptr},
        {u"SenderEmailType", dispGet<S, &S::get_SenderEmailType>, nullptr},
        {u"Body", dispGet<S, &S::get_Body>, nullptr},
        {u"RawMessage", dispGet<S, &S::get_RawMessage>, nullptr},
    };
    return members;
}

// Checks on each call that an item is bound and that the store still holds it, so every
// store-backed member fails with a clear error once the message is gone.
HRESULT SafeMailItemObject::bound(std::string* entryId) {
    if (!m_model) {
        return comFailure(E_UNEXPECTED, "The safe item has no item yet.");
    }
    *entryId = m_model->modelEntryId();
    if (!m_context->store().item(*entryId)) {
        return comFailure(MAPI_E_NOT_FOUND, "The item " + *entryId + " no longer exists.");
    }
    return S_OK;
}

// Returns the bound dispatch with an added reference, or null with S_OK before put_Item has been
// called.
HRESULT SafeMailItemObject::get_Item(IDispatch** item) {
    *item = m_item.Get();
    if (*item != nullptr) {
        (*item)->AddRef();
    }
    return S_OK;
}

HRESULT SafeMailItemObject::put_Item(IDispatch* item) {
    return bindModelItem(item, false, &m_item, &m_model);
}

// Values are read from the store itself, not from the bound item object.
HRESULT SafeMailItemObject::get_Fields(LONG propTag, VARIANT* value) {
    VariantClear(value);
    std::string id, text, error;
    HRESULT hr = bound(&id);
    if (FAILED(hr)) {
        return hr;
    }
    MaildirStore& store = m_context->store();
    bool ok = true;
    switch (propTag) {
    case PR_TRANSPORT_MESSAGE_HEADERS:
    case PR_TRANSPORT_MESSAGE_HEADERS_W:
        // A message whose transport headers were emptied keeps its header
        // section (its identity lives there) but reports none.
        if (store.userProperty(id, std::string(HostProperties::kNoTransportHeaders))) {
            break;
        }
        ok = store.transportHeaders(id, &text, &error);
        break;
    case PR_BODY:
    case PR_BODY_W:
        ok = store.plainBody(id, &text, &error);
        break;
    case PR_SUBJECT:
    case PR_SUBJECT_W:
        ok = store.subject(id, &text, &error);
        break;
    case PR_SENDER_NAME:
    case PR_SENDER_EMAIL_ADDRESS:
    case PR_SENDER_ADDRTYPE: {
        MailAddress sender;
        ok = store.sender(id, &sender, &error);
        // One store call serves all three sender tags; the address type is derived from the
        // sender's address through addressType.
        text = propTag == PR_SENDER_NAME            ? sender.name
               : propTag == PR_SENDER_EMAIL_ADDRESS ? sender.address
                                                    : addressType(sender.address);
        break;
    }
    // Read state maps to flags: unread gives 0 and read gives kMsgFlagRead (1). A store failure
    // here reports MAPI_E_NOT_FOUND, not MAPI_E_CALL_FAILED.
    case PR_MESSAGE_FLAGS: {
        bool unread = true;
        if (!store.isUnread(id, &unread, &error)) {
            return comFailure(MAPI_E_NOT_FOUND, error);
        }
        *value = VariantFromInt(unread ? 0 : kMsgFlagRead);
        return S_OK;
    }
    // Unknown tags yield an empty value and S_OK, as in fieldsOfAddress.
    default:
        return S_OK;
    }
    if (!ok) {
        return comFailure(MAPI_E_CALL_FAILED, error);
    }
    return textField(text, value);
}

// Only the transport headers and the subject can be written, and the value must convert to a
// string. The subject goes straight into the store.
HRESULT SafeMailItemObject::put_Fields(LONG propTag, VARIANT value) {
    std::string id, error;
    HRESULT hr = bound(&id);
    if (FAILED(hr)) {
        return hr;
    }
    BSTR text;
    if (FAILED(fromVariant(value, &text))) {
        return DISP_E_TYPEMISMATCH;
    }
    MaildirStore& store = m_context->store();
    bool ok;
    switch (propTag) {
    case PR_TRANSPORT_MESSAGE_HEADERS:
    case PR_TRANSPORT_MESSAGE_HEADERS_W:
        return putTransportHeaders(id, Utf16ToUtf8(text));
    case PR_SUBJECT:
    case PR_SUBJECT_W:
        ok = store.setSubject(id, Utf16ToUtf8(text), &error);
        break;
    default:
        // Any other tag is refused with E_NOTIMPL, and the tag is shown in hex in the message.
        return comFailure(E_NOTIMPL, "The property " + HResultHex(propTag) + " cannot be written.");
    }
    return ok ? S_OK : comFailure(MAPI_E_CALL_FAILED, error);
}

HRESULT SafeMailItemObject::putTransportHeaders(const std::string& id, const std::string& block) {
    MaildirStore& store = m_context->store();
    std::string old, error;
    // The current headers are read first, both to fail early for a missing message and to check
    // the new block against them.
    if (!store.transportHeaders(id, &old, &error)) {
        return comFailure(MAPI_E_CALL_FAILED, error);
    }
    const std::string emptied(HostProperties::kNoTransportHeaders);
    // An empty block sets the marker and returns without changing the message's headers.
    if (TransportHeaders::isEmpty(block)) {
        // Recorded in the store's index, not in the message: a header a
        // sender wrote into the message must never make it look emptied.
        if (!store.setUserProperty(id, UserProperty{emptied, olText, "1"}, &error)) {
            return comFailure(MAPI_E_CALL_FAILED, error);
        }
        return S_OK;
    }
    // A malformed block is refused before anything is written, so the message stays as it was.
    if (const std::optional<std::string> fault = TransportHeaders::fault(block, old)) {
        return comFailure(E_INVALIDARG, "The header block is not well formed: " + *fault + ".");
    }
    // The new section keeps the MIME structure fields of the old section that the block lacks.
    const std::string section = TransportHeaders::keepingStructure(block, old);
    if (!store.setTransportHeaders(id, section, &error)) {
        return comFailure(MAPI_E_CALL_FAILED, error);
    }
    // Writing real headers clears an earlier emptied marker so that reads report them again; the
    // marker is removed only when it is present.
    if (store.userProperty(id, emptied) && !store.removeUserProperty(id, emptied, &error)) {
        return comFailure(MAPI_E_CALL_FAILED, error);
    }
    return S_OK;
}

// The recipients are copied at the time of the call, so later store changes do not alter the
// returned collection. Every stored recipient is marked resolved.
HRESULT SafeMailItemObject::get_Recipients(ISafeRecipients** recipients) {
    *recipients = nullptr;
    std::string id, error;
    HRESULT hr = bound(&id);
    if (FAILED(hr)) {
        return hr;
    }
    std::vector<Recipient> stored;
    if (!m_context->store().recipients(id, &stored, &error)) {
        return comFailure(MAPI_E_CALL_FAILED, error);
    }
    std::vector<RecipientAddress> addresses;
    for (const Recipient& r : stored) {
        addresses.push_back(
            RecipientAddress{r.mailbox.name, r.mailbox.address, static_cast<LONG>(r.type), true});
    }
    return handOut(MakeComObject<SafeRecipientsObject>(m_context, std::move(addresses)),
                   recipients);
}

// The Sender and Body getters reuse get_Fields and pass its string out; Body asks for PR_BODY_W,
// which takes the same path as PR_BODY.
HRESULT SafeMailItemObject::get_SenderName(BSTR* name) {
    VARIANT v;
    HRESULT hr = get_Fields(PR_SENDER_NAME, &v);
    *name = v.bstrVal;
    return hr;
}

HRESULT SafeMailItemObject::get_SenderEmailAddress(BSTR* address) {
    VARIANT v;
    HRESULT hr = get_Fields(PR_SENDER_EMAIL_ADDRESS, &v);
    *address = v.bstrVal;
    return hr;
}

HRESULT SafeMailItemObject::get_SenderEmailType(BSTR* type) {
    VARIANT v;
    HRESULT hr = get_Fields(PR_SENDER_ADDRTYPE, &v);
    *type = v.bstrVal;
    return hr;
}

HRESULT SafeMailItemObject::get_Body(BSTR* body) {
    VARIANT v;
    HRESULT hr = get_Fields(PR_BODY_W, &v);
    *body = v.bstrVal;
    return hr;
}

// Each raw byte is widened to one UTF-16 unit, so byte 0xE9 becomes U+00E9 and the length equals
// the byte count.
HRESULT SafeMailItemObject::get_RawMessage(BSTR* raw) {
    std::string id, bytes, error;
    HRESULT hr = bound(&id);
    if (FAILED(hr)) {
        return hr;
    }
    if (!m_context->store().readMessage(id, &bytes, &error)) {
        return comFailure(MAPI_E_CALL_FAILED, error);
    }
    raw->clear();
    raw->reserve(bytes.size());
    for (char c : bytes) {
        raw->push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return S_OK;
}

// --- SafeContactItemObject

SafeContactItemObject::SafeContactItemObject(std::shared_ptr<HostContext> context)
    : m_context(std::move(context)) {}

std::span<const DispMember<SafeContactItemObject>> SafeContactItemObject::dispMembers() {
    using S = SafeContactItemObject;
    static const DispMember<S> members[] = {
        {u"Item", dispGet<S, &S::get_Item>, dispPut<S, &S::put_Item>},
        {u"Fields",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             LONG tag = 0;
             HRESULT hr = requiredArg(args, 0, &tag);
             return FAILED(hr) ? hr : self.get_Fields(tag, result);
         },
         nullptr},
        {u"Email1Address", dispGet<S, &S::get_Email1Address>, nullptr},
        {u"Email1AddressType", dispGet<S, &S::get_Email1AddressType>, nullptr},
    };
    return members;
}

// Copies the current card from the store on each call, with the same not-bound and not-found
// errors as SafeMailItemObject::bound.
HRESULT SafeContactItemObject::card(ContactCard* card) {
    if (!m_model) {
        return comFailure(E_UNEXPECTED, "The safe item has no item yet.");
    }
    if (std::optional<ContactItem> contact = m_context->store().contact(m_model->modelEntryId())) {
        *card = std::move(contact->card);
        return S_OK;
    }
    return comFailure(MAPI_E_NOT_FOUND, "The contact no longer exists.");
}

HRESULT SafeContactItemObject::get_Item(IDispatch** item) {
    *item = m_item.Get();
    if (*item != nullptr) {
        (*item)->AddRef();
    }
    return S_OK;
}

HRESULT SafeContactItemObject::put_Item(IDispatch* item) {
    return bindModelItem(item, true, &m_item, &m_model);
}

HRESULT SafeContactItemObject::get_Fields(LONG propTag, VARIANT* value) {
    VariantClear(value);
    ContactCard c;
    HRESULT hr = card(&c);
    if (FAILED(hr)) {
        return hr;
    }
    // Reports the full name, the first email and its address type; any other tag gives an empty
    // value.
    switch (propTag) {
    case PR_DISPLAY_NAME:
        return textField(c.fullName(), value);
    case PR_EMAIL_ADDRESS:
        return textField(c.firstEmail(), value);
    case PR_ADDRTYPE:
        return textField(c.firstEmailAddressType(), value);
    default:
        return S_OK;
    }
}

// On failure the output is left untouched and the error from card is returned.
HRESULT SafeContactItemObject::get_Email1Address(BSTR* address) {
    ContactCard c;
    HRESULT hr = card(&c);
    if (SUCCEEDED(hr)) {
        *address = Utf8ToUtf16(c.firstEmail());
    }
    return hr;
}

HRESULT SafeContactItemObject::get_Email1AddressType(BSTR* type) {
    ContactCard c;
    HRESULT hr = card(&c);
    if (SUCCEEDED(hr)) {
        *type = Utf8ToUtf16(c.firstEmailAddressType());
    }
    return hr;
}

// --- MapiUtilsObject

MapiUtilsObject::MapiUtilsObject(std::shared_ptr<HostContext> context)
    : m_context(std::move(context)) {
    // Registers with the context on construction so that the host can reach this object for
    // new-mail events. m_registered tracks whether it is still registered.
    m_context->addMapiUtils(this);
    m_registered = true;
}

MapiUtilsObject::~MapiUtilsObject() {
    // Cleanup may already have unregistered the object; the flag keeps destruction from removing
    // it a second time.
    if (m_registered) {
        m_context->removeMapiUtils(this);
    }
}

std::span<const DispMember<MapiUtilsObject>> MapiUtilsObject::dispMembers() {
    using S = MapiUtilsObject;
    static const DispMember<S> members[] = {
        {u"CreateRecipient",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             BSTR name;
             // Only the name is required. ShowDialog and ParentWnd are optional, arrive as missing
             // when absent, and CreateRecipient ignores them.
             HRESULT hr = requiredArg(args, 0, &name);
             if (FAILED(hr)) {
                 return hr;
             }
             ComPtr<ISafeRecipient> recipient;
             hr = self.CreateRecipient(name, args.orMissing(1), args.orMissing(2),
                                       recipient.ReleaseAndGetAddressOf());
             return FAILED(hr) ? hr : interfaceToVariant(recipient.Get(), result);
         },
         nullptr,
         {u"Name", u"ShowDialog", u"ParentWnd"}},
        {u"Cleanup", dispCall<S, &S::Cleanup>, nullptr},
    };
    return members;
}

HRESULT MapiUtilsObject::CreateRecipient(BSTR name, VARIANT, VARIANT, ISafeRecipient** recipient) {
    *recipient = nullptr;
    const std::string text = Utf16ToUtf8(name);
    // An empty name is refused. Any other name is resolved against the contacts through
    // resolveRecipient.
    if (text.empty()) {
        return comFailure(E_INVALIDARG, "A recipient needs a name.");
    }
    return handOut(
        MakeComObject<SafeRecipientObject>(m_context, resolveRecipient(*m_context, text)),
        recipient);
}

HRESULT MapiUtilsObject::Cleanup() {
    // Calling Cleanup more than once is harmless, because only the first call unregisters.
    if (m_registered) {
        m_context->removeMapiUtils(this);
        m_registered = false;
    }
    return S_OK;
}

HRESULT MapiUtilsObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return m_points.EnumConnectionPoints(points);
}

HRESULT MapiUtilsObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return m_points.FindConnectionPoint(iid, point);
}

void MapiUtilsObject::fireNewMail(IDispatch* item) {
    // After Cleanup no NewMail event is fired, even while the object is still alive; the new item
    // is passed as the only argument.
    if (m_registered) {
        m_events->Fire(DISPID_MAPIUtilsEvents_NewMail, {VariantFromDispatch(item)});
    }
}

} // namespace mailhost
