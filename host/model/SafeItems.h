#pragma once

#include "host/model/AutoDispatch.h"
#include "host/model/ModelItem.h"

#include "lib/Redemption.h"

#include "host/store/ContactCard.h"

#include <memory>
#include <string>
#include <vector>

namespace mailhost {

class HostContext;

// One recipient address as the safe items see it: a display name and an
// address; an address that starts with '/' is an X.500 (Exchange) address.
struct RecipientAddress {
    std::string name;
    std::string address;
    LONG type = olTo;
    bool resolved = true;
};

// The address book entry of one recipient: "SMTP" or "EX"; an EX entry
// finds its SMTP address through the contact that carries its X.500
// address.
class AddressEntryObject final : public AutoDispatch<AddressEntryObject, IAddressEntry> {
public:
    AddressEntryObject(std::shared_ptr<HostContext> context, RecipientAddress address);
    static std::span<const DispMember<AddressEntryObject>> dispMembers();

    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Address(BSTR* address) override;
    HRESULT get_Type(BSTR* type) override;
    HRESULT get_Fields(LONG propTag, VARIANT* value) override;

private:
    std::shared_ptr<HostContext> m_context;
    RecipientAddress m_address;
};

class SafeRecipientObject final : public AutoDispatch<SafeRecipientObject, ISafeRecipient> {
public:
    SafeRecipientObject(std::shared_ptr<HostContext> context, RecipientAddress address);
    static std::span<const DispMember<SafeRecipientObject>> dispMembers();

    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Address(BSTR* address) override;
    HRESULT get_Type(LONG* type) override;
    HRESULT get_Resolved(VARIANT_BOOL* resolved) override;
    HRESULT get_AddressEntry(IAddressEntry** entry) override;
    HRESULT get_Fields(LONG propTag, VARIANT* value) override;

private:
    std::shared_ptr<HostContext> m_context;
    RecipientAddress m_address;
};

class SafeRecipientsObject final : public AutoDispatch<SafeRecipientsObject, ISafeRecipients> {
public:
    SafeRecipientsObject(std::shared_ptr<HostContext> context,
                         std::vector<RecipientAddress> addresses);
    static std::span<const DispMember<SafeRecipientsObject>> dispMembers();

    HRESULT get_Count(LONG* count) override;
    HRESULT Item(VARIANT index, ISafeRecipient** recipient) override;

private:
    std::shared_ptr<HostContext> m_context;
    std::vector<RecipientAddress> m_addresses;
};

// The safe mail item over an item of this host's object model.
class SafeMailItemObject final : public AutoDispatch<SafeMailItemObject, ISafeMailItem> {
public:
    explicit SafeMailItemObject(std::shared_ptr<HostContext> context);
    static std::span<const DispMember<SafeMailItemObject>> dispMembers();

    HRESULT get_Item(IDispatch** item) override;
    HRESULT put_Item(IDispatch* item) override;
    HRESULT get_Fields(LONG propTag, VARIANT* value) override;
    HRESULT put_Fields(LONG propTag, VARIANT value) override;
    HRESULT get_Recipients(ISafeRecipients** recipients) override;
    HRESULT get_SenderName(BSTR* name) override;
    HRESULT get_SenderEmailAddress(BSTR* address) override;
    HRESULT get_SenderEmailType(BSTR* type) override;
    HRESULT get_Body(BSTR* body) override;
    HRESULT get_RawMessage(BSTR* raw) override;

private:
    HRESULT bound(std::string* entryId);
    // The store's header section is the message's own: a block that is no
    // header block is refused (the message stays as it was), the MIME
    // structure fields the new block lacks are kept (see TransportHeaders),
    // and an empty block leaves the message as it is and records in the
    // store that it has no transport headers (HostProperties).
    HRESULT putTransportHeaders(const std::string& entryId, const std::string& block);

    std::shared_ptr<HostContext> m_context;
    ComPtr<IDispatch> m_item;
    ComPtr<IModelItem> m_model;
};

class SafeContactItemObject final : public AutoDispatch<SafeContactItemObject, ISafeContactItem> {
public:
    explicit SafeContactItemObject(std::shared_ptr<HostContext> context);
    static std::span<const DispMember<SafeContactItemObject>> dispMembers();

    HRESULT get_Item(IDispatch** item) override;
    HRESULT put_Item(IDispatch* item) override;
    HRESULT get_Fields(LONG propTag, VARIANT* value) override;
    HRESULT get_Email1Address(BSTR* address) override;
    HRESULT get_Email1AddressType(BSTR* type) override;

private:
    HRESULT card(ContactCard* card);

    std::shared_ptr<HostContext> m_context;
    ComPtr<IDispatch> m_item;
    ComPtr<IModelItem> m_model;
};

// MAPIUtils: recipient creation and the new-mail event (raised by the host
// through fireNewMail while the object is alive and not cleaned up).
class MapiUtilsObject final
    : public AutoDispatch<MapiUtilsObject, IMAPIUtils, IConnectionPointContainer> {
public:
    explicit MapiUtilsObject(std::shared_ptr<HostContext> context);
    ~MapiUtilsObject() override;
    static std::span<const DispMember<MapiUtilsObject>> dispMembers();

    HRESULT CreateRecipient(BSTR name, VARIANT showDialog, VARIANT parentWindow,
                            ISafeRecipient** recipient) override;
    HRESULT Cleanup() override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    void fireNewMail(IDispatch* item);

private:
    std::shared_ptr<HostContext> m_context;
    bool m_registered = false;
    ConnectionPointList m_points{this};
    ConnectionPoint* m_events = m_points.Add(DIID_IMAPIUtilsEvents);
};

// Resolves a name (an address, an X.500 address or a contact's display
// name) against the contacts.
RecipientAddress resolveRecipient(HostContext& context, const std::string& name);

} // namespace mailhost
