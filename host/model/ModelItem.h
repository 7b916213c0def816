#pragma once

#include "com/Com.h"

#include <string>

namespace mailhost {

class HostContext;

// The host's own view of any item object it hands out (mail, contact or
// other), so that the safe items can find the stored item behind an
// IDispatch. Never offered outside this process's object model.
struct IModelItem : IUnknown {
    COM_INTERFACE(IModelItem, IUnknown, "{8E0F3C61-2A7B-4D5E-9C1A-6B7D2E4F5A90}")
    virtual const std::string& modelEntryId() const = 0;
    virtual bool modelIsContact() const = 0;
    // Writes what the item holds unsaved (subject, read state, user
    // properties) into the store.
    virtual HRESULT modelFlush() = 0;
};

} // namespace mailhost
