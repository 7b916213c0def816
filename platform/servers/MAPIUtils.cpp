/*
 * Binds the MAPIUtils object to a server component: InitServerData names its class and interfaces,
 * every call goes through DefaultInterface, which connects on first use, and InvokeEvent hands the
 * new-mail event to OnNewMail.
 */
#include "servers/MAPIUtils.h"

VCL_PUBLISHED(TMAPIUtils, p) {}

TMAPIUtils::TMAPIUtils(TComponent* owner) : TOleServer(owner) {}

void TMAPIUtils::InitServerData(TServerData& data) {
    data.ClassID = CLSID_MAPIUtils;
    data.IntfIID = IID_IMAPIUtils;
    data.EventIID = DIID_IMAPIUtilsEvents;
    data.Version = 500;
}

ComPtr<IMAPIUtils> TMAPIUtils::DefaultInterface() {
    if (TOleServer::DefaultInterface() == nullptr) {
        Connect();
    }
    ComPtr<IMAPIUtils> utils;
    // The stored interface is queried for IMAPIUtils on each call, and a failing query raises
    // through OleCheck.
    OleCheck(ComPtr<IUnknown>(TOleServer::DefaultInterface()).As(&utils));
    return utils;
}

ComPtr<ISafeRecipient> TMAPIUtils::CreateRecipient(const std::u16string& Name,
                                                   const OleVariant& ShowDialog,
                                                   const OleVariant& ParentWnd) {
    ComPtr<ISafeRecipient> recipient;
    OleCheck(DefaultInterface()->CreateRecipient(Name, ShowDialog.Var(), ParentWnd.Var(),
                                                 recipient.GetAddressOf()));
    return recipient;
}

void TMAPIUtils::Cleanup() {
    OleCheck(DefaultInterface()->Cleanup());
}

void TMAPIUtils::InvokeEvent(DISPID DispID, TVariantArray& Params) {
    if (DispID == DISPID_MAPIUtilsEvents_NewMail && OnNewMail) {
        // A new-mail event raised without arguments reaches the handler with a null item instead
        // of reading past the list.
        ComPtr<IDispatch> item = Params.empty() ? ComPtr<IDispatch>() : Params[0].AsDispatch();
        OnNewMail(this, item.Get());
    }
}
