/*
 * Sinks one command bar button's events. InitServerData names the button's event interface,
 * InvokeEvent turns a Click into an OnClick call and writes CancelDefault back, and the setters
 * act on the stored Button.
 */
#include "office/OfficeCommandBarButton.h"

VCL_PUBLISHED(TOfficeCommandBarButton, p) {}

void TOfficeCommandBarButton::InitServerData(TServerData& data) {
    data.ClassID = CLSID_CommandBarButton;
    data.IntfIID = IID__CommandBarButton;
    data.EventIID = DIID__CommandBarButtonEvents;
    data.LicenseKey.clear();
    data.Version = 500;
}

void TOfficeCommandBarButton::InvokeEvent(DISPID DispID, TVariantArray& Params) {
    if (DispID != DISPID_CommandBarButtonEvents_Click || !OnClick) {
        return;
    }
    // A short parameter list is padded, so that both indexes used below exist.
    if (Params.size() < 2) {
        Params.resize(2);
    }
    bool cancelDefault = Params[1].AsBool();
    ComPtr<_CommandBarButton> ctrl;
    if (ComPtr<IDispatch> dispatch = Params[0].AsDispatch()) {
        OleCheck(dispatch.As(&ctrl));
    }
    OnClick(this, ctrl.Get(), cancelDefault);
    // The handler's choice is written back into the by-reference parameter, so the button sees the
    // changed CancelDefault.
    Params[1] = OleVariant(cancelDefault);
}

void TOfficeCommandBarButton::SetVisible(bool Value) {
    try {
        if (Button) {
            OleCheck(Button->put_Visible(Value ? VARIANT_TRUE : VARIANT_FALSE));
        }
    } catch (...) {
        // Showing or hiding a button is never worth an error.
    }
}

namespace {

_CommandBarButton* Required(const ComPtr<_CommandBarButton>& button) {
    if (!button) {
        throw EOleError("The button sink has no button.");
    }
    return button.Get();
}

} // namespace

void TOfficeCommandBarButton::SetStyle(int Style) {
    OleCheck(Required(Button)->put_Style(Style));
}

void TOfficeCommandBarButton::PasteFace() {
    OleCheck(Required(Button)->PasteFace());
}
