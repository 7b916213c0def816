#pragma once

#include "host/model/AutoDispatch.h"
#include "host/model/ModelItem.h"

#include "lib/Outlook.h"

#include <memory>
#include <string>

namespace mailhost {

class HostContext;

// A contact (a vCard of the contacts folder) as the object model's contact
// item. Read-only. Host thread only.
class ContactItemObject final : public AutoDispatch<ContactItemObject, _ContactItem, IModelItem> {
public:
    ContactItemObject(std::shared_ptr<HostContext> context, std::string entryId);
    static std::span<const DispMember<ContactItemObject>> dispMembers();

    HRESULT get_Class(LONG* objectClass) override;
    HRESULT get_EntryID(BSTR* entryId) override;
    HRESULT get_FullName(BSTR* name) override;
    HRESULT get_Email1Address(BSTR* address) override;
    HRESULT get_Email1AddressType(BSTR* type) override;
    HRESULT get_Parent(IDispatch** folder) override;

    const std::string& modelEntryId() const override { return m_entryId; }
    bool modelIsContact() const override { return true; }
    HRESULT modelFlush() override { return S_OK; }

private:
    std::shared_ptr<HostContext> m_context;
    std::string m_entryId;
};

// An item that is neither mail nor contact (meeting request, report,
// distribution list): late binding only (Class, EntryID, Subject, UnRead,
// Parent), so asking it for _MailItem fails as it should.
class OtherItemObject final : public AutoDispatch<OtherItemObject, IDispatch, IModelItem> {
public:
    OtherItemObject(std::shared_ptr<HostContext> context, std::string entryId, LONG objectClass,
                    bool isContact);
    static std::span<const DispMember<OtherItemObject>> dispMembers();

    HRESULT getClass(LONG* objectClass);
    HRESULT getEntryID(BSTR* entryId);
    HRESULT getSubject(BSTR* subject);
    HRESULT getUnRead(VARIANT_BOOL* unread);
    HRESULT getParent(IDispatch** folder);

    const std::string& modelEntryId() const override { return m_entryId; }
    bool modelIsContact() const override { return m_isContact; }
    HRESULT modelFlush() override { return S_OK; }

private:
    std::shared_ptr<HostContext> m_context;
    std::string m_entryId;
    LONG m_class;
    bool m_isContact;
};

} // namespace mailhost
