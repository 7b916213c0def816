#pragma once

// TOfficeAppServer: the base of an object that attaches to one existing
// Office automation object (a command bar button, the mail program's
// application) and receives that object's events through its connection
// point, by way of the OLE server component's event sink: a subclass names
// the event interface in InitServerData and handles the events in
// InvokeEvent.
//
// The protected constructor attaches nothing, so that a subclass can be
// complete before its sink is advised; Create<T>(Intf) makes an object of
// a subclass and attaches it to Intf. While attached, the sink is advised
// at the object's connection point; Disconnect (and the destructor) unadvise
// it and drop the object. The caller of Create owns the result. Host thread
// only (events arrive there). Errors: attaching to an object without a
// connection point for the event interface raises EOleSysError, and Create
// then makes nothing.

#include "vcl/OleServer.h"

#include <memory>

class TOfficeAppServer : public TOleServer {
    VCL_CLASS(TOfficeAppServer, TOleServer)
public:
    ~TOfficeAppServer() override;

    // A new T attached to Intf.
    template <class T> static std::unique_ptr<T> Create(IUnknown* Intf) {
        std::unique_ptr<T> server(new T());
        server->ConnectTo(Intf);
        return server;
    }

    // Connect (attach through GetServer unless attached), Disconnect and
    // ConnectTo (Disconnect, then attach to the given object) are the OLE
    // server component's; the attached object is its DefaultInterface.

protected:
    // No owner, AutoConnect off, ConnectKind ckAttachToInterface; not
    // attached.
    TOfficeAppServer();
};
