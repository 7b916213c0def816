#pragma once

// TOleServer: the base of a component attached to one automation object
// whose events it receives.
//
// A subclass fills the server data (class id, interface id, event
// interface id, version) in InitServerData and handles events in
// InvokeEvent. The component's event sink (a dispatch object it creates
// and owns) is advised on the attached object's connection point for the
// event interface while attached. The sink's Invoke builds Params, the
// event's arguments in declared order (a named argument at the position of
// its dispatch id, a by-reference argument as its value), calls
// InvokeEvent(DispID, Params), copies every by-reference argument back
// from Params so that a handler's change reaches the event's source, and
// answers S_OK in every case: an exception of a handler is swallowed there,
// as it must not cross the COM call.
//
// ConnectKind says how Connect finds the object: a running instance
// (GetActiveObject), a new one (CoCreateInstance), either, or an interface
// handed over with ConnectTo. Runs on the thread that owns the component;
// events arrive on the thread that raises them.

#include "com/Com.h"
#include "vcl/Component.h"
#include "vcl/OleVariant.h"

#include <vector>

using TVariantArray = std::vector<OleVariant>;

enum TConnectKind {
    ckRunningOrNew,
    ckNewInstance,
    ckRunningInstance,
    ckRemote,
    ckAttachToInterface
};

struct TServerData {
    CLSID ClassID = GUID_NULL;
    IID IntfIID = IID_NULL;
    IID EventIID = IID_NULL;
    std::u16string LicenseKey;
    int Version = 0;
};

class TServerEventDispatch;

class TOleServer : public TComponent {
    VCL_CLASS(TOleServer, TComponent)
public:
    explicit TOleServer(TComponent* owner);
    // Unadvises the sink if it is still advised and detaches it.
    ~TOleServer() override;

    bool AutoConnect() const { return FAutoConnect; }
    void SetAutoConnect(bool value) { FAutoConnect = value; }
    TConnectKind ConnectKind() const { return FConnectKind; }
    void SetConnectKind(TConnectKind value) { FConnectKind = value; }
    const std::string& RemoteMachineName() const { return FRemoteMachineName; }
    void SetRemoteMachineName(const std::string& value) { FRemoteMachineName = value; }

    // Attaches to intf: Disconnect, advise the sink on intf, keep intf.
    // Raises EOleSysError when the object has no connection point for the
    // event interface; nothing is attached then.
    void ConnectTo(IUnknown* intf);
    // Attaches through GetServer unless already attached.
    virtual void Connect();
    // Unadvises and drops the attached object, if any.
    virtual void Disconnect();
    // The attached object (null while not attached).
    IUnknown* DefaultInterface() const { return FIntf.Get(); }

    // Filled by InitServerData on first use.
    const TServerData& ServerData();
    DWORD EventsConnection() const { return FEventsConnection; }
    // The sink object (for tests and subclasses that advise elsewhere).
    IDispatch* EventDispatch() const;

protected:
    virtual void InitServerData(TServerData& data) = 0;
    // A server object according to ConnectKind; raises EOleSysError.
    virtual ComPtr<IUnknown> GetServer();
    // One event; Params may be changed where the source passed by reference.
    virtual void InvokeEvent(DISPID DispID, TVariantArray& Params) {}

    // Advise/unadvise the sink on obj's connection point for the event
    // interface. ConnectEvents raises on failure; DisconnectEvents never
    // raises.
    void ConnectEvents(IUnknown* obj);
    void DisconnectEvents(IUnknown* obj);

private:
    friend class TServerEventDispatch;
    void DispatchEvent(DISPID dispId, TVariantArray& params);

    bool FAutoConnect = false;
    TConnectKind FConnectKind = ckRunningOrNew;
    std::string FRemoteMachineName;
    bool FServerDataReady = false;
    TServerData FServerData;
    ComPtr<TServerEventDispatch> FEventDispatch;
    ComPtr<IUnknown> FIntf;
    ComPtr<IUnknown> FEventsSource;
    DWORD FEventsConnection = 0;
};
