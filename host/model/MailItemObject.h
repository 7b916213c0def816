#pragma once

#include "host/model/AutoDispatch.h"
#include "host/model/ModelItem.h"

#include "lib/Outlook.h"
#include "lib/Redemption.h"

#include "host/store/StoreTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mailhost {

class HostContext;

// A message of the store as the object model's mail item. Changes of
// Subject, UnRead and user properties are kept in the object until Save (or
// Move, which saves first), as the mail program does; reads see them. The
// item is found by its EntryID at each call, so a message that other
// programs rename meanwhile stays reachable; one that is gone fails with
// MAPI_E_NOT_FOUND. The mail program's own properties (HostProperties) are
// not among its user properties, and Save leaves them as they are. Host
// thread only.
class MailItemObject final
    : public AutoDispatch<MailItemObject, _MailItem, IMessageItem, IModelItem> {
public:
    MailItemObject(std::shared_ptr<HostContext> context, std::string entryId);

    static std::span<const DispMember<MailItemObject>> dispMembers();

    HRESULT get_Class(LONG* objectClass) override;
    HRESULT get_EntryID(BSTR* entryId) override;
    HRESULT get_Subject(BSTR* subject) override;
    HRESULT put_Subject(BSTR subject) override;
    HRESULT get_UnRead(VARIANT_BOOL* unread) override;
    HRESULT put_UnRead(VARIANT_BOOL unread) override;
    HRESULT get_Body(BSTR* body) override;
    HRESULT get_SenderName(BSTR* name) override;
    HRESULT get_To(BSTR* to) override;
    HRESULT get_UserProperties(UserProperties** properties) override;
    HRESULT get_Parent(IDispatch** folder) override;
    HRESULT get_Saved(VARIANT_BOOL* saved) override;
    HRESULT Save() override;
    HRESULT Move(MAPIFolder* destination, IDispatch** moved) override;
    HRESULT Delete() override;

    const std::string& modelEntryId() const override { return m_entryId; }
    bool modelIsContact() const override { return false; }
    HRESULT modelFlush() override { return Save(); }

    // The user properties as the item holds them now (loaded on first use).
    std::vector<UserProperty>& userProperties();
    void markPropertiesChanged() { m_propertiesChanged = true; }
    HostContext& context() { return *m_context; }

private:
    HRESULT checkExists();

    std::shared_ptr<HostContext> m_context;
    std::string m_entryId;
    std::optional<std::string> m_subject;
    std::optional<bool> m_unread;
    std::optional<std::vector<UserProperty>> m_properties;
    bool m_propertiesChanged = false;
};

// The user properties of one mail item (a view of it; changes go into the
// item and reach the store with its Save).
class UserPropertiesObject final : public AutoDispatch<UserPropertiesObject, UserProperties> {
public:
    explicit UserPropertiesObject(ComPtr<MailItemObject> item);
    static std::span<const DispMember<UserPropertiesObject>> dispMembers();

    HRESULT get_Count(LONG* count) override;
    HRESULT Item(VARIANT index, ::UserProperty** property) override;
    HRESULT Add(BSTR name, LONG type, VARIANT addToFolderFields, VARIANT displayFormat,
                ::UserProperty** property) override;
    HRESULT Find(BSTR name, VARIANT custom, ::UserProperty** property) override;
    HRESULT Remove(LONG index) override;

private:
    ComPtr<MailItemObject> m_item;
};

class UserPropertyObject final : public AutoDispatch<UserPropertyObject, ::UserProperty> {
public:
    UserPropertyObject(ComPtr<MailItemObject> item, std::string name);
    static std::span<const DispMember<UserPropertyObject>> dispMembers();

    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Type(LONG* type) override;
    HRESULT get_Value(VARIANT* value) override;
    HRESULT put_Value(VARIANT value) override;

private:
    mailhost::UserProperty* find();

    ComPtr<MailItemObject> m_item;
    std::string m_name;
};

} // namespace mailhost
