#pragma once

// TPlugin: the add-in object the mail program creates and connects.
//
// This is the shell that the add-in object fills: it answers
// IDTExtensibility2 and IPlugin, and its connection operations do nothing
// yet and report success. The module registers its class when it is
// loaded (Plugin.cpp).
//
// IDispatch of both interfaces is a stub: no type information, and
// GetIDsOfNames and Invoke answer E_NOTIMPL. The mail program's
// user-interface thread calls it.

#include "MoravelixTLB.h"

#include "lib/AddinDesigner.h"
#include "vcl/ComObj.h"

class TPlugin : public TComObject<IDTExtensibility2, IPlugin> {
public:
    TPlugin() = default;

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPCOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;

    // IDTExtensibility2
    HRESULT OnConnection(IDispatch* application, ext_ConnectMode connectMode, IDispatch* addInInst,
                         SAFEARRAY** custom) override;
    HRESULT OnDisconnection(ext_DisconnectMode removeMode, SAFEARRAY** custom) override;
    HRESULT OnAddInsUpdate(SAFEARRAY** custom) override;
    HRESULT OnStartupComplete(SAFEARRAY** custom) override;
    HRESULT OnBeginShutdown(SAFEARRAY** custom) override;
};
