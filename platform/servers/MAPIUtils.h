#pragma once

// TMAPIUtils: the server component of the safe-item library's MAPIUtils
// class (lib/Redemption.h), as the type library's import gives it.
//
// Connect (or the first use of its interface) creates a MAPIUtils object
// and connects the event sink to its new-mail event, which is delivered to
// OnNewMail with the new message, on the thread that raises it (the mail
// program's user-interface thread); without a handler it is skipped. Call
// Cleanup before the component goes: the object then raises no more events.
//
// Errors: failing to create the object raises EOleSysError; a failing call
// raises the object's error (EOleException). The thread that created it
// uses it.

#include "lib/Redemption.h"
#include "vcl/OleServer.h"

#include <functional>

class TMAPIUtils : public TOleServer {
    VCL_CLASS(TMAPIUtils, TOleServer)
public:
    using TNewMailEvent = std::function<void(TObject* Sender, IDispatch* Item)>;

    explicit TMAPIUtils(TComponent* owner);

    // The object; connects first when not connected.
    ComPtr<IMAPIUtils> DefaultInterface();

    // A recipient for Name, resolved against the address book; ShowDialog
    // and ParentWnd may be left out (OleVariant::Missing()).
    ComPtr<ISafeRecipient> CreateRecipient(const std::u16string& Name,
                                           const OleVariant& ShowDialog = OleVariant::Missing(),
                                           const OleVariant& ParentWnd = OleVariant::Missing());
    void Cleanup();

    TNewMailEvent OnNewMail;

protected:
    void InitServerData(TServerData& data) override;
    void InvokeEvent(DISPID DispID, TVariantArray& Params) override;
};
