/*
 * Builds the add-in's toolbar through the mail program's command bars. The active explorer's
 * CommandBars are reached by late binding; a bar is found by name or created, and drop-downs and
 * buttons are added to it as temporary controls. Each button gets an attached event sink.
 * SetButtonFace draws a module resource onto a face-coloured bitmap and pastes it in through the
 * clipboard, saving the user's clipboard first and putting it back afterwards.
 */
#include "office/OfficeToolbar.h"

#include "util/VekClipboard.h"

#include "vcl/Clipbrd.h"
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"
#include "vcl/System.h"
#include "win/LibLoader.h"
#include "win/TextConv.h"

namespace {

template <class T> ComPtr<T> Query(const OleVariant& value) {
    ComPtr<IDispatch> dispatch = value.AsDispatch();
    if (!dispatch) {
        // A variant that holds no object is reported as E_POINTER through OleError and is never
        // queried.
        OleError(E_POINTER);
    }
    ComPtr<T> result;
    OleCheck(dispatch.As(&result));
    return result;
}

ComPtr<_CommandBars> CommandBarsOf(const OleVariant& App) {
    return Query<_CommandBars>(App.Get("ActiveExplorer").Get("CommandBars"));
}

// A control added at the end of Controls: the optional Id, Parameter and
// Before are left out; the control is temporary.
OleVariant AddTemporaryControl(const OleVariant& Controls, MsoControlType Type) {
    return Controls.Call("Add", {static_cast<int>(Type), OleVariant::Missing(),
                                 OleVariant::Missing(), OleVariant::Missing(), true});
}

// The module that holds the add-in's code (this unit is linked into it).
HMODULE AddinModule() {
    return ModuleFromAddress(reinterpret_cast<const void*>(&SetButtonFace));
}

} // namespace

void FindOrCreateCommandBar(const OleVariant& App, const std::u16string& Name,
                            ComPtr<CommandBar>& Bar) {
    Bar = nullptr;
    ComPtr<_CommandBars> bars = CommandBarsOf(App);
    LONG count = 0;
    OleCheck(bars->get_Count(&count));
    // The command bar collection is indexed from 1, so the loop runs from 1 to count.
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<CommandBar> item;
        OleCheck(bars->get_Item(VariantFromInt(i), item.GetAddressOf()));
        BSTR name;
        OleCheck(item->get_Name(&name));
        // No break: of several bars with that name the last one is taken.
        if (name == Name) {
            Bar = item;
        }
    }
    if (!Bar) {
        // The new bar docks at the top; the false argument makes it permanent, so the next start
        // finds it by name instead of creating another.
        OleCheck(bars->Add(VariantFromString(Name), VariantFromInt(msoBarTop), VariantFromInt(0),
                           VariantFromBool(false), Bar.ReleaseAndGetAddressOf()));
        OleCheck(Bar->put_Visible(VARIANT_TRUE));
        OleCheck(Bar->put_NameLocal(Name));
    }
}

void AddPopupControl(const OleVariant& App, const std::u16string& BarName,
                     const std::u16string& Caption, ComPtr<CommandBarPopup>& Popup) {
    Popup = nullptr;
    ComPtr<_CommandBars> bars = CommandBarsOf(App);
    ComPtr<CommandBar> bar;
    // The bar is looked up by name, so the call raises when BarName is not one of the explorer's
    // bars.
    OleCheck(bars->get_Item(VariantFromString(BarName), bar.GetAddressOf()));
    ComPtr<CommandBarControls> controls;
    OleCheck(bar->get_Controls(controls.GetAddressOf()));
    Popup = Query<CommandBarPopup>(AddTemporaryControl(OleVariant(controls), msoControlPopup));
    OleCheck(Popup->put_Caption(Caption));
    OleCheck(Popup->put_Visible(VARIANT_TRUE));
    OleCheck(Popup->put_Tag(Caption));
}

std::unique_ptr<TOfficeCommandBarButton> AddCommandBarButton(const OleVariant& Parent,
                                                             const std::u16string& Caption,
                                                             bool BeginGroup,
                                                             TCommandBarButtonClick OnClick) {
    ComPtr<_CommandBarButton> button =
        Query<_CommandBarButton>(AddTemporaryControl(Parent.Get("Controls"), msoControlButton));
    OleCheck(button->put_Caption(Caption));
    OleCheck(button->put_Visible(VARIANT_TRUE));
    OleCheck(button->put_BeginGroup(BeginGroup ? VARIANT_TRUE : VARIANT_FALSE));
    // The generator is never seeded: the tags come in the same order at
    // every start of the mail program.
    OleCheck(button->put_Tag(Caption + u"_" + AnsiToWide(IntToStr(Random(2147483647)))));
    std::unique_ptr<TOfficeCommandBarButton> sink =
        TOfficeAppServer::Create<TOfficeCommandBarButton>(button.Get());
    // The sink is already attached when OnClick is set; a click in between finds no handler and is
    // ignored.
    sink->OnClick = std::move(OnClick);
    // The sink keeps its own reference to the button for SetVisible, SetStyle and PasteFace.
    sink->Button = button;
    return sink;
}

void SetButtonFace(const std::string& ResourceName, TOfficeCommandBarButton* Button) {
    TBitmap picture;
    TVekClipboard clipboard;
    // The clipboard's current contents are saved before the face overwrites them.
    clipboard.Snapshot();
    try {
        TBitmap face;
        picture.LoadFromResourceName(AddinModule(), ResourceName);
        // The picture is drawn over a face filled with clBtnFace, so its transparent pixels show
        // the button colour.
        picture.SetTransparent(true);
        face.SetSize(picture.Width(), picture.Height());
        face.Canvas()->Brush.Color = clBtnFace;
        face.Canvas()->FillRect(Rect(0, 0, face.Width(), face.Height()));
        face.Canvas()->Draw(0, 0, picture);
        Clipboard()->Assign(&face);
        // Both calls raise through Required when the sink has no Button.
        Button->SetStyle(msoButtonIconAndCaption);
        Button->PasteFace();
        // The face is cleared off the clipboard before the saved contents come back.
        Clipboard()->Clear();
    } catch (...) {
        // The user's clipboard comes back also after a failure; the
        // failure is what the caller hears of.
        try {
            clipboard.Restore();
        } catch (...) {
        }
        throw;
    }
    clipboard.Restore();
}
