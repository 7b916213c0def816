#include "Plugin.h"

#include "office/OfficeRegistryFactory.h"

HRESULT TPlugin::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT TPlugin::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT TPlugin::GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT TPlugin::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

HRESULT TPlugin::OnConnection(IDispatch*, ext_ConnectMode, IDispatch*, SAFEARRAY**) {
    return SafeCall([] {});
}

HRESULT TPlugin::OnDisconnection(ext_DisconnectMode, SAFEARRAY**) {
    return SafeCall([] {});
}

HRESULT TPlugin::OnAddInsUpdate(SAFEARRAY**) {
    return S_OK;
}

HRESULT TPlugin::OnStartupComplete(SAFEARRAY**) {
    return S_OK;
}

HRESULT TPlugin::OnBeginShutdown(SAFEARRAY**) {
    return SafeCall([] {});
}

namespace {

// The class registration at load: the module's type library names its COM
// server (so the ProgID is "Moravelix.Plugin"), and the one factory of the
// add-in class writes the class keys and the mail program's add-in entry.
// The server owns the factory.
const bool g_classRegistered = [] {
    TComServer& server = ComServer();
    server.SetTypeLibrary(MoravelixTypeLibrary());
    new TOfficeRegistryFactory(server, ComClassOf<TPlugin>("Plugin"), CLASS_Plugin, " Moravelix ",
                               "Plugin", "Spamfilter by Vek-Software", 3, oaOutlook,
                               HKEY_LOCAL_MACHINE);
    return true;
}();

} // namespace

COM_SERVER_EXPORTS()
