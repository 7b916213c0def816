#pragma once

// TOutlookApplicationServer: the server component of the mail program's
// Application class (lib/Outlook.h), as the type library's import gives it.
//
// The first use of its interface (DefaultInterface and the calls below)
// connects it, unless it is attached already: with ConnectKind
// ckRunningOrNew (the default) to the running mail program, else a new
// one, and its event sink to the application's events. The events are
// delivered to the On... handlers on the thread that raises them (the mail
// program's user-interface thread); an unassigned handler is skipped. A
// handler's change of ItemSend's Cancel reaches the mail program.
//
// Errors: failing to connect raises EOleSysError; a failing call raises
// the mail program's error (EOleException). Owned like any component; the
// thread that created it uses it.

#include "lib/Outlook.h"
#include "vcl/OleServer.h"

#include <functional>

class TOutlookApplicationServer : public TOleServer {
    VCL_CLASS(TOutlookApplicationServer, TOleServer)
public:
    using TItemSendEvent =
        std::function<void(TObject* Sender, IDispatch* Item, VARIANT_BOOL& Cancel)>;
    using TItemEvent = std::function<void(TObject* Sender, IDispatch* Item)>;

    explicit TOutlookApplicationServer(TComponent* owner);

    // The application; connects first when not connected.
    ComPtr<_Application> DefaultInterface();

    ComPtr<_NameSpace> GetNamespace(const std::u16string& Type);
    // Null when the mail program shows no explorer window.
    ComPtr<_Explorer> ActiveExplorer();

    TItemSendEvent OnItemSend;
    TNotifyEvent OnNewMail;
    TItemEvent OnReminder;
    TItemEvent OnOptionsPagesAdd;
    TNotifyEvent OnStartup;
    TNotifyEvent OnQuit;

protected:
    void InitServerData(TServerData& data) override;
    void InvokeEvent(DISPID DispID, TVariantArray& Params) override;
};
