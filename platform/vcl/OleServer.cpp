/*
 * Connects a component to one automation object and routes that object's events into InvokeEvent.
 * TOleServer finds the object through GetServer or receives it through ConnectTo. ConnectEvents
 * then advises the sink, a dispatch object created in the constructor, on the object's connection
 * point for the event interface id, and records the source and cookie; DisconnectEvents reverses
 * that. The sink keeps a raw back-pointer to the server and turns each incoming Invoke into an
 * argument array in declared order. It passes that array through DispatchEvent and writes
 * by-reference arguments back. The destructor unadvises the sink and detaches it, so calls that
 * arrive later are dropped.
 */
#include "vcl/OleServer.h"

// The event sink: a dispatch object that answers the server's event
// interface id and hands every call to its server. It may outlive the
// server (the source may still hold it); then calls are ignored.
class TServerEventDispatch final : public ComObject<IDispatch> {
public:
    // The pointer is not counted, so Detach must run before the server goes away; the server's
    // destructor does this.
    explicit TServerEventDispatch(TOleServer* server) : FServer(server) {}

    void Detach() { FServer = nullptr; }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) {
            *info = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        // After Detach the event is dropped but still reported as delivered, so a source that
        // keeps the sink gets no error.
        if (FServer == nullptr) {
            return S_OK;
        }
        try {
            Deliver(member, params);
        } catch (...) {
            // An exception of a handler must not cross the COM call; the
            // source is told the event was delivered.
        }
        return S_OK;
    }

protected:
    // A connection point asks the sink for the event interface before it accepts it, so that id is
    // answered with this IDispatch. The id comes from ServerData, which ConnectEvents fills before
    // advising.
    bool QueryExtraInterface(REFIID iid, void** object) override {
        if (FServer != nullptr && iid == FServer->ServerData().EventIID) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return false;
    }

private:
    void Deliver(DISPID member, DISPPARAMS* params) {
        // A null params is treated as an event with no arguments, and Params is then empty.
        const UINT count = params != nullptr ? params->cArgs : 0;
        const UINT named = params != nullptr ? params->cNamedArgs : 0;
        // Position in Params of each rgvarg entry.
        std::vector<std::size_t> position(count);
        std::size_t size = count;
        for (UINT i = 0; i < count; ++i) {
            // A named argument goes to the slot of its dispatch id and may widen Params: with 3
            // arguments, the first named with id 5, position[0] is 5 and size becomes 6. A
            // negative id falls back to the positional slot. Without named arguments, rgvarg[0]
            // goes to Params[2] and rgvarg[2] to Params[0].
            if (i < named && params->rgdispidNamedArgs != nullptr &&
                params->rgdispidNamedArgs[i] >= 0) {
                position[i] = static_cast<std::size_t>(params->rgdispidNamedArgs[i]);
            } else {
                position[i] = count - 1 - i;
            }
            size = std::max(size, position[i] + 1);
        }
        TVariantArray values(size);
        for (UINT i = 0; i < count; ++i) {
            VARIANT value;
            // VariantCopyInd reads through a by-reference argument, so the handler sees the value
            // itself; if the copy fails, that slot keeps its default-constructed value.
            if (SUCCEEDED(VariantCopyInd(&value, &params->rgvarg[i]))) {
                values[position[i]] = OleVariant(std::move(value));
            }
        }
        FServer->DispatchEvent(member, values);
        // Only by-reference arguments are written back; a handler's changes to other entries of
        // Params are discarded.
        for (UINT i = 0; i < count; ++i) {
            const VARIANT& arg = params->rgvarg[i];
            if ((arg.vt & VT_BYREF) != 0) {
                VariantStoreByRef(&arg, &values[position[i]].Var());
            }
        }
    }

    TOleServer* FServer; // not counted: the server owns this sink
};

VCL_PUBLISHED(TOleServer, p) {
    p.Boolean("AutoConnect", &TOleServer::AutoConnect, &TOleServer::SetAutoConnect);
    p.Enumeration("ConnectKind", ckAttachToInterface, &TOleServer::ConnectKind,
                  &TOleServer::SetConnectKind);
    p.String("RemoteMachineName", &TOleServer::RemoteMachineName,
             &TOleServer::SetRemoteMachineName);
}

// The sink lives as long as the component, attached or not, so ConnectEvents can advise it at any
// time.
TOleServer::TOleServer(TComponent* owner)
    : TComponent(owner), FEventDispatch(MakeComObject<TServerEventDispatch>(this)) {}

// Unadvising first stops the source from calling; Detach then turns any call that still arrives
// from a source that kept the sink into a no-op.
TOleServer::~TOleServer() {
    if (FEventsSource) {
        DisconnectEvents(FEventsSource.Get());
    }
    FEventDispatch->Detach();
}

const TServerData& TOleServer::ServerData() {
    // Filled lazily on first use and not in the constructor, because during construction the
    // subclass's InitServerData override is not yet reachable.
    if (!FServerDataReady) {
        InitServerData(FServerData);
        FServerDataReady = true;
    }
    return FServerData;
}

IDispatch* TOleServer::EventDispatch() const {
    return FEventDispatch.Get();
}

void TOleServer::ConnectTo(IUnknown* intf) {
    Disconnect();
    // Attached only once the sink is advised: a failed attach leaves none.
    if (intf != nullptr) {
        ConnectEvents(intf);
    }
    FIntf = intf;
}

// If GetServer throws, or ConnectEvents throws for the new object, FIntf stays null and the
// component remains detached.
void TOleServer::Connect() {
    if (!FIntf) {
        ComPtr<IUnknown> server = GetServer();
        ConnectEvents(server.Get());
        FIntf = server;
    }
}

// DisconnectEvents acts only when FIntf is the advised source; otherwise only the reference is
// dropped.
void TOleServer::Disconnect() {
    if (FIntf) {
        DisconnectEvents(FIntf.Get());
        FIntf = nullptr;
    }
}

ComPtr<IUnknown> TOleServer::GetServer() {
    const CLSID clsid = ServerData().ClassID;
    ComPtr<IUnknown> server;
    // True only when the call succeeds and yields a non-null object; ReleaseAndGetAddressOf drops
    // any pointer held before.
    auto running = [&]() {
        return SUCCEEDED(GetActiveObject(clsid, nullptr, server.ReleaseAndGetAddressOf())) &&
               server;
    };
    // The error text prefers the thread's last COM error description and falls back to the
    // HRESULT's message.
    auto create = [&]() {
        const HRESULT hr =
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                             IID_IUnknown, server.ReleaseAndGetVoidAddressOf());
        if (FAILED(hr)) {
            const std::string why = ComLastErrorText();
            throw EOleSysError(why.empty() ? OleErrorMessage(hr) : why, hr);
        }
    };
    // Here ckRemote takes the same path as ckNewInstance, and ckAttachToInterface never yields a
    // server from this method.
    switch (FConnectKind) {
    case ckRunningInstance:
        if (!running()) {
            throw EOleSysError(OleErrorMessage(MK_E_UNAVAILABLE), MK_E_UNAVAILABLE);
        }
        break;
    case ckRunningOrNew:
        if (!running()) {
            create();
        }
        break;
    case ckNewInstance:
    case ckRemote:
        create();
        break;
    case ckAttachToInterface:
        throw EOleError("No interface to attach to: use ConnectTo");
    }
    return server;
}

void TOleServer::ConnectEvents(IUnknown* obj) {
    if (obj == nullptr) {
        return;
    }
    // Only one source is advised at a time, so the old source is unadvised before a new advise.
    if (FEventsSource) {
        DisconnectEvents(FEventsSource.Get());
    }
    DWORD cookie = 0;
    // Ensure the event id is known before the source asks the sink for it.
    ServerData();
    // Source and cookie are recorded only after OleCheck succeeds, so a failed advise leaves no
    // advised source.
    OleCheck(ComAdvise(obj, FServerData.EventIID, FEventDispatch->GetUnknown(), &cookie));
    FEventsSource = obj;
    FEventsConnection = cookie;
}

void TOleServer::DisconnectEvents(IUnknown* obj) {
    // A zero cookie makes a repeated call a no-op; an obj other than the advised source is
    // ignored.
    if (FEventsConnection != 0 && obj != nullptr && IsSameComObject(obj, FEventsSource.Get())) {
        ComUnadvise(obj, FServerData.EventIID, FEventsConnection);
        FEventsConnection = 0;
        FEventsSource = nullptr;
    }
}

// The sink reaches the protected InvokeEvent through this private bridge, as a friend.
void TOleServer::DispatchEvent(DISPID dispId, TVariantArray& params) {
    InvokeEvent(dispId, params);
}
