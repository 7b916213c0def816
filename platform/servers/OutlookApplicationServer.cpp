/*
 * Binds the mail program's Application object to a server component: InitServerData names its
 * class and interfaces, GetNamespace and ActiveExplorer go through DefaultInterface, which
 * connects on first use, and InvokeEvent hands six application events to their handlers, skipping
 * each one that has none. Only ItemSend writes back into the event's arguments.
 */
#include "servers/OutlookApplicationServer.h"

VCL_PUBLISHED(TOutlookApplicationServer, p) {}

TOutlookApplicationServer::TOutlookApplicationServer(TComponent* owner) : TOleServer(owner) {}

void TOutlookApplicationServer::InitServerData(TServerData& data) {
    data.ClassID = CLSID_OutlookApplication;
    data.IntfIID = IID__Application;
    data.EventIID = DIID_ApplicationEvents;
    data.Version = 500;
}

ComPtr<_Application> TOutlookApplicationServer::DefaultInterface() {
    if (TOleServer::DefaultInterface() == nullptr) {
        Connect();
    }
    ComPtr<_Application> application;
    // The stored interface is asked for _Application on every call; OleCheck raises when it is not
    // supported.
    OleCheck(ComPtr<IUnknown>(TOleServer::DefaultInterface()).As(&application));
    return application;
}

ComPtr<_NameSpace> TOutlookApplicationServer::GetNamespace(const std::u16string& Type) {
    ComPtr<_NameSpace> result;
    OleCheck(DefaultInterface()->GetNamespace(Type, result.GetAddressOf()));
    return result;
}

ComPtr<_Explorer> TOutlookApplicationServer::ActiveExplorer() {
    ComPtr<_Explorer> result;
    OleCheck(DefaultInterface()->ActiveExplorer(result.GetAddressOf()));
    return result;
}

void TOutlookApplicationServer::InvokeEvent(DISPID DispID, TVariantArray& Params) {
    // Gives the argument at index as a dispatch pointer, or null when the event brought fewer
    // arguments.
    auto item = [&](std::size_t index) {
        return index < Params.size() ? Params[index].AsDispatch() : ComPtr<IDispatch>();
    };
    switch (DispID) {
    case DISPID_ApplicationEvents_ItemSend:
        if (OnItemSend) {
            // The handler's cancel flag travels in the second argument; growing a shorter list to
            // two keeps the read and the write-back below in range.
            if (Params.size() < 2) {
                Params.resize(2);
            }
            VARIANT_BOOL cancel = Params[1].AsBool() ? VARIANT_TRUE : VARIANT_FALSE;
            OnItemSend(this, item(0).Get(), cancel);
            // The handler's choice in cancel is written back into Params, the only argument this
            // method changes.
            Params[1] = OleVariant(cancel != VARIANT_FALSE);
        }
        break;
    case DISPID_ApplicationEvents_NewMail:
        if (OnNewMail) {
            OnNewMail(this);
        }
        break;
    case DISPID_ApplicationEvents_Reminder:
        if (OnReminder) {
            OnReminder(this, item(0).Get());
        }
        break;
    case DISPID_ApplicationEvents_OptionsPagesAdd:
        if (OnOptionsPagesAdd) {
            OnOptionsPagesAdd(this, item(0).Get());
        }
        break;
    case DISPID_ApplicationEvents_Startup:
        if (OnStartup) {
            OnStartup(this);
        }
        break;
    case DISPID_ApplicationEvents_Quit:
        if (OnQuit) {
            OnQuit(this);
        }
        break;
    default:
        break;
    }
}
