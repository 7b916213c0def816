#pragma once

#include "host/model/AutoDispatch.h"

#include "lib/Outlook.h"

#include <memory>
#include <string>
#include <vector>

namespace mailhost {

class HostContext;

// The object model's item of any kind for an EntryID: a mail item
// (_MailItem), a contact (_ContactItem) or another item that answers only
// late binding (meeting request, report, distribution list).
// MAPI_E_NOT_FOUND when the store has no such item.
HRESULT makeItemObject(const std::shared_ptr<HostContext>& context, const std::string& entryId,
                       IDispatch** item);

// A folder of the store. Host thread only.
class FolderObject final : public AutoDispatch<FolderObject, MAPIFolder> {
public:
    FolderObject(std::shared_ptr<HostContext> context, std::string entryId);
    static std::span<const DispMember<FolderObject>> dispMembers();
    // MAPI_E_NOT_FOUND when the store has no such folder.
    static HRESULT create(const std::shared_ptr<HostContext>& context, const std::string& entryId,
                          MAPIFolder** folder);

    HRESULT get_Name(BSTR* name) override;
    HRESULT get_EntryID(BSTR* entryId) override;
    HRESULT get_DefaultItemType(LONG* itemType) override;
    HRESULT get_Items(_Items** items) override;
    HRESULT get_UnReadItemCount(LONG* count) override;
    HRESULT get_Class(LONG* objectClass) override;

    const std::string& entryId() const { return m_entryId; }

private:
    std::shared_ptr<HostContext> m_context;
    std::string m_entryId;
};

// A fixed list of items (a folder's items when asked, or the explorer's
// selection), each made anew as an object when asked for.
class ItemsObject final : public AutoDispatch<ItemsObject, _Items, ::Selection> {
public:
    ItemsObject(std::shared_ptr<HostContext> context, std::vector<std::string> entryIds,
                LONG objectClass);
    static std::span<const DispMember<ItemsObject>> dispMembers();

    HRESULT get_Count(LONG* count) override;
    HRESULT Item(VARIANT index, IDispatch** item) override;
    HRESULT get_Class(LONG* objectClass) override;

private:
    std::shared_ptr<HostContext> m_context;
    std::vector<std::string> m_entryIds;
    LONG m_class;
};

} // namespace mailhost
