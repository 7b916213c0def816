#pragma once

// The interface through which an Office application connects its COM
// add-ins. The host creates the add-in's class, asks it for
// IDTExtensibility2 and calls, on its user-interface thread:
//   OnConnection -> OnStartupComplete -> ... -> OnBeginShutdown ->
//   OnDisconnection(ext_dm_HostShutdown)
// or, when the user removes the add-in while the host runs, only
// OnDisconnection(ext_dm_UserClosed). The custom arrays are in/out and may be
// null; no caller here uses them.

#include "com/Com.h"

enum ext_ConnectMode : LONG {
    ext_cm_AfterStartup = 0,
    ext_cm_Startup = 1,
    ext_cm_External = 2,
    ext_cm_CommandLine = 3,
};

enum ext_DisconnectMode : LONG {
    ext_dm_HostShutdown = 0,
    ext_dm_UserClosed = 1,
};

struct IDTExtensibility2 : IDispatch {
    COM_INTERFACE(IDTExtensibility2, IDispatch, "{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}")
    virtual HRESULT OnConnection(IDispatch* application, ext_ConnectMode connectMode,
                                 IDispatch* addInInst, SAFEARRAY** custom) = 0;
    virtual HRESULT OnDisconnection(ext_DisconnectMode removeMode, SAFEARRAY** custom) = 0;
    virtual HRESULT OnAddInsUpdate(SAFEARRAY** custom) = 0;
    virtual HRESULT OnStartupComplete(SAFEARRAY** custom) = 0;
    virtual HRESULT OnBeginShutdown(SAFEARRAY** custom) = 0;
};

inline constexpr IID IID_IDTExtensibility2 = IDTExtensibility2::InterfaceIid;
