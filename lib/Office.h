#pragma once

// Office's command bars as the mail program offers them to add-ins: the
// collection of an explorer's bars, a bar, its controls, drop-down (pop-up)
// controls and buttons, and the button's Click event.
//
// Every object also answers IDispatch late binding by the member names used
// here (Count, Item, Add, Name, NameLocal, Visible, Controls, Caption, Tag,
// TooltipText, BeginGroup, Style, PasteFace, ...), with property get/put and
// optional arguments passed as VT_ERROR DISP_E_PARAMNOTFOUND.
//
// Indexes are 1-based. Texts are wide (BSTR). Booleans are VARIANT_BOOL
// (VARIANT_TRUE = -1). Methods return HRESULTs and never throw; a failing
// call leaves its error text with SetErrorInfo.

#include "com/Com.h"

enum MsoBarPosition : LONG {
    msoBarLeft = 0,
    msoBarTop = 1,
    msoBarRight = 2,
    msoBarBottom = 3,
    msoBarFloating = 4,
    msoBarPopup = 5,
    msoBarMenuBar = 6,
};

enum MsoControlType : LONG {
    msoControlCustom = 0,
    msoControlButton = 1,
    msoControlEdit = 2,
    msoControlDropdown = 3,
    msoControlComboBox = 4,
    msoControlPopup = 10,
};

enum MsoButtonStyle : LONG {
    msoButtonAutomatic = 0,
    msoButtonIcon = 1,
    msoButtonCaption = 2,
    msoButtonIconAndCaption = 3,
};

struct CommandBar;
struct CommandBarControl;
struct CommandBarControls;
struct _CommandBarButton;

// The command bars of one explorer window.
struct _CommandBars : IDispatch {
    COM_INTERFACE(_CommandBars, IDispatch, "{000C0302-0000-0000-C000-000000000046}")
    virtual HRESULT get_Count(LONG* count) = 0;
    // index: a 1-based number, or a bar's Name (exact comparison).
    virtual HRESULT get_Item(VARIANT index, CommandBar** bar) = 0;
    // All arguments optional. Temporary bars vanish when the host closes;
    // permanent ones (the default) come back at its next start.
    virtual HRESULT Add(VARIANT name, VARIANT position, VARIANT menuBar, VARIANT temporary,
                        CommandBar** bar) = 0;
};

struct CommandBar : IDispatch {
    COM_INTERFACE(CommandBar, IDispatch, "{000C0304-0000-0000-C000-000000000046}")
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_NameLocal(BSTR* name) = 0;
    virtual HRESULT put_NameLocal(BSTR name) = 0;
    virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
    virtual HRESULT get_Position(LONG* position) = 0;
    virtual HRESULT get_Index(LONG* index) = 0;
    virtual HRESULT get_Controls(CommandBarControls** controls) = 0;
    // Removes the bar (and its controls) from the collection.
    virtual HRESULT Delete() = 0;
};

struct CommandBarControls : IDispatch {
    COM_INTERFACE(CommandBarControls, IDispatch, "{000C0306-0000-0000-C000-000000000046}")
    virtual HRESULT get_Count(LONG* count) = 0;
    // index: a 1-based number, or a control's Caption.
    virtual HRESULT get_Item(VARIANT index, CommandBarControl** control) = 0;
    // type: msoControlButton (default) or msoControlPopup; id, parameter
    // optional and ignored; before: 1-based position, default at the end;
    // temporary: default false.
    virtual HRESULT Add(VARIANT type, VARIANT id, VARIANT parameter, VARIANT before,
                        VARIANT temporary, CommandBarControl** control) = 0;
};

struct CommandBarControl : IDispatch {
    COM_INTERFACE(CommandBarControl, IDispatch, "{000C0308-0000-0000-C000-000000000046}")
    virtual HRESULT get_Type(LONG* type) = 0;
    virtual HRESULT get_Caption(BSTR* caption) = 0;
    virtual HRESULT put_Caption(BSTR caption) = 0;
    virtual HRESULT get_Tag(BSTR* tag) = 0;
    virtual HRESULT put_Tag(BSTR tag) = 0;
    virtual HRESULT get_TooltipText(BSTR* text) = 0;
    virtual HRESULT put_TooltipText(BSTR text) = 0;
    virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;
    virtual HRESULT get_BeginGroup(VARIANT_BOOL* beginGroup) = 0;
    virtual HRESULT put_BeginGroup(VARIANT_BOOL beginGroup) = 0;
    // The bar the control sits on (for a control in a drop-down, the
    // drop-down's own bar).
    virtual HRESULT get_Parent(CommandBar** bar) = 0;
    virtual HRESULT Delete(VARIANT temporary) = 0;
    // Acts as if the user clicked the control (a button raises Click).
    virtual HRESULT Execute() = 0;
};

// A drop-down control: a control that holds further controls.
struct CommandBarPopup : CommandBarControl {
    COM_INTERFACE(CommandBarPopup, CommandBarControl, "{000C030A-0000-0000-C000-000000000046}")
    virtual HRESULT get_Controls(CommandBarControls** controls) = 0;
    // The bar that holds the drop-down's controls.
    virtual HRESULT get_CommandBar(CommandBar** bar) = 0;
};

struct _CommandBarButton : CommandBarControl {
    COM_INTERFACE(_CommandBarButton, CommandBarControl, "{000C030E-0000-0000-C000-000000000046}")
    virtual HRESULT get_Style(LONG* style) = 0;
    virtual HRESULT put_Style(LONG style) = 0;
    // Takes the button's picture from the bitmap on the clipboard; fails
    // (and keeps the old picture) when the clipboard holds no bitmap.
    virtual HRESULT PasteFace() = 0;
    // Puts the button's picture on the clipboard.
    virtual HRESULT CopyFace() = 0;
    virtual HRESULT get_FaceId(LONG* faceId) = 0;
    virtual HRESULT put_FaceId(LONG faceId) = 0;
};

// CommandBarButton class (the button's creatable class and server data id).
inline constexpr CLSID CLSID_CommandBarButton =
    GuidFromString("{55F88891-7708-11D1-ACEB-006008961DA5}");
// Event interface of a button: a dispatch interface advised at the button's
// connection point. Click (DISPID 1) passes Ctrl (the button,
// _CommandBarButton as VT_DISPATCH) and CancelDefault (VT_BOOL | VT_BYREF)
// in this order; a sink that sets CancelDefault to VARIANT_TRUE stops the
// control's built-in action.
inline constexpr IID DIID__CommandBarButtonEvents =
    GuidFromString("{000C0351-0000-0000-C000-000000000046}");
constexpr DISPID DISPID_CommandBarButtonEvents_Click = 1;

inline constexpr IID IID__CommandBars = _CommandBars::InterfaceIid;
inline constexpr IID IID_CommandBar = CommandBar::InterfaceIid;
inline constexpr IID IID_CommandBarControls = CommandBarControls::InterfaceIid;
inline constexpr IID IID_CommandBarControl = CommandBarControl::InterfaceIid;
inline constexpr IID IID_CommandBarPopup = CommandBarPopup::InterfaceIid;
inline constexpr IID IID__CommandBarButton = _CommandBarButton::InterfaceIid;
