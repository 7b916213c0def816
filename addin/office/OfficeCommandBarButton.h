#pragma once

// TOfficeCommandBarButton: the event sink of one command bar button. A
// click on the button (its Click event) calls OnClick with the clicked
// button and CancelDefault; a handler that sets CancelDefault passes it
// back to the button. A click without a handler, and every other event, is
// ignored.
//
// Made attached by TOfficeAppServer::Create<TOfficeCommandBarButton>
// (the toolbar helper AddCommandBarButton does that); the caller owns it.
// Host thread only. Errors: SetStyle and PasteFace raise the button's
// error (EOleException); SetVisible swallows every error.

#include "office/OfficeAppServer.h"

#include "lib/Office.h"

#include <functional>

class TOfficeCommandBarButton;

using TCommandBarButtonClick = std::function<void(TOfficeCommandBarButton* Sender,
                                                  _CommandBarButton* Ctrl, bool& CancelDefault)>;

class TOfficeCommandBarButton : public TOfficeAppServer {
    VCL_CLASS(TOfficeCommandBarButton, TOfficeAppServer)
public:
    TCommandBarButtonClick OnClick;
    ComPtr<_CommandBarButton> Button;

    void SetVisible(bool Value);
    void SetStyle(int Style);
    // The button takes its picture from the bitmap on the clipboard.
    void PasteFace();

protected:
    friend class TOfficeAppServer;
    TOfficeCommandBarButton() = default;

    void InitServerData(TServerData& data) override;
    void InvokeEvent(DISPID DispID, TVariantArray& Params) override;
};
