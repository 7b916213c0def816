#pragma once

// TControl and TWinControl: the base of everything a form shows, each over
// one Qt widget.
//
// A control is a component (its owner frees it) with a parent control that
// shows it: Left, Top, Width and Height are in pixels of the parent's client
// area; Visible, Enabled, Caption, Color, Font, Hint, Cursor and
// HelpContext are kept as the forms store them. The control's Name is its
// widget's Qt object name, so tests and scripts find controls by name.
// ParentFont and ParentColor take the parent's font and colour until the
// control gets its own.
//
// The event rules of the forms hold: a left press and release on a control
// that has no click of its own (label, image, panel) is a Click, before
// MouseUp (the second press and release of a double click are none); a right
// press shows the control's PopupMenu from within MouseDown; a key goes
// first to the form when its KeyPreview is set, then to the control's
// OnKeyDown; Enter and Esc are then the form's dialog keys (Enter presses
// the focused or the default button, Esc the cancel button) unless the
// control wants them (a memo keeps Enter); what is left reaches OnKeyPress
// as a character, before the control applies it, and the handler may
// change or drop it. F1 asks the application's help for the topic of the
// focused control (its HelpContext or its nearest parent's), and the
// window's "What's this?" mode for the popup topic.
//
// Ownership: a control owns its widget. A windowed control frees the
// controls it shows when it is freed (they leave their owner's list), as
// the forms do, so a widget is never freed behind its control's back.
// Threads: the main thread only, with a QApplication.

#include "forms/Font.h"
#include "vcl/Component.h"
#include "win/WinTypes.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class TWinControl;
class TCustomForm;
class TPopupMenu;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
// A set of TAnchorKind, bit n for value n.
using TAnchors = unsigned;
constexpr TAnchors AnchorsOf(std::initializer_list<TAnchorKind> kinds) {
    TAnchors anchors = 0;
    for (TAnchorKind kind : kinds)
        anchors |= 1u << kind;
    return anchors;
}
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TMouseButton { mbLeft, mbRight, mbMiddle };

// A set of shift keys and mouse buttons held.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;
constexpr TShiftState ssDouble = 64;

// Cursors: the screen's own (negative, 0 the control's default) and those
// an application adds (positive, TScreen::SetCursors).
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeAll = -22;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

using THelpContext = int;

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
// The character of a key; 8-bit text being UTF-8 here, a character is one
// UTF-16 code unit. 0 drops the key.
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;

class TControl : public TComponent {
    VCL_CLASS(TControl, TComponent)
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    void SetName(const std::string& name) override;
    void SetParentComponent(TComponent* value) override;

    TWinControl* Parent() const { return m_parent; }
    virtual void SetParent(TWinControl* value);

    int Left() const { return m_left; }
    void SetLeft(int value) { SetBounds(value, m_top, m_width, m_height); }
    int Top() const { return m_top; }
    void SetTop(int value) { SetBounds(m_left, value, m_width, m_height); }
    int Width() const { return m_width; }
    void SetWidth(int value) { SetBounds(m_left, m_top, value, m_height); }
    int Height() const { return m_height; }
    void SetHeight(int value) { SetBounds(m_left, m_top, m_width, value); }
    virtual void SetBounds(int left, int top, int width, int height);
    // The client area's size (the control's size for most controls).
    virtual int ClientWidth() const { return m_width; }
    virtual void SetClientWidth(int value) { SetWidth(value); }
    virtual int ClientHeight() const { return m_height; }
    virtual void SetClientHeight(int value) { SetHeight(value); }

    TAnchors Anchors() const { return m_anchors; }
    void SetAnchors(TAnchors value) { m_anchors = value; }
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign value);

    bool Visible() const { return m_visible; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return m_enabled; }
    virtual void SetEnabled(bool value);

    // The caption or text (a label's caption, an edit's text).
    virtual std::string Caption() const { return m_caption; }
    virtual void SetCaption(const std::string& value);

    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool value);
    TFont* Font() const { return m_font.get(); }
    void SetFont(TFont* value) { m_font->Assign(value); }
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool value);

    const std::string& Hint() const { return m_hint; }
    void SetHint(const std::string& value);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool value);
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor value);
    THelpContext HelpContext() const { return m_helpContext; }
    void SetHelpContext(THelpContext value) { m_helpContext = value; }
    TPopupMenu* PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(TPopupMenu* value);

    // The click of the control: OnClick. Controls that click by themselves
    // (buttons, check boxes) do more.
    virtual void Click();

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    // The widget (null only while the control is being freed).
    QWidget* Widget() const { return m_widget; }
    // The form the control is on (itself for a form); nullptr when none.
    TCustomForm* ParentForm() const;

    // The mouse, as the window system reports it (also used by tests and
    // scripts that click like a user).
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

    // Forms machinery: the parent's font and colour changed.
    void ParentFontChanged();
    void ParentColorChanged();
    // Called once the form's description has been read.
    virtual void Loaded() {}

protected:
    // Subclasses give the control its widget in their constructor.
    void SetWidget(QWidget* widget);
    // Whether a left press and release on the control is its click (true
    // for controls without a click of their own).
    virtual bool ClicksOnRelease() const { return false; }
    // Applies font and colour to the widget; subclasses choose the palette
    // roles.
    virtual void ApplyFont();
    virtual void ApplyColor();
    virtual void CaptionChanged() {}
    // The widget shows m_visible and the bounds, depending on the kind of
    // control.
    virtual void ApplyVisible();
    virtual void ApplyBounds();
    // Whether the control wants Enter for itself (a memo does).
    virtual bool WantsReturns() const { return false; }

    std::string m_caption;

private:
    friend class TWinControl;
    friend class TControlEvents;
    void FontChanged();
    void ApplyCursor();
    void ApplyHint();
    // Stops the widget's events reaching the control (while it goes).
    void DetachEvents();

    QPointer<QWidget> m_widget;
    QPointer<QObject> m_events;
    QPointer<QObject> m_viewportEvents;
    TWinControl* m_parent = nullptr;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    TAnchors m_anchors = AnchorsOf({akLeft, akTop});
    TAlign m_align = alNone;
    bool m_visible = true;
    bool m_enabled = true;
    TColor m_color = clBtnFace;
    bool m_parentColor = true;
    std::unique_ptr<TFont> m_font;
    bool m_parentFont = true;
    bool m_takingParentFont = false;
    std::string m_hint;
    bool m_showHint = false;
    TCursor m_cursor = crDefault;
    THelpContext m_helpContext = 0;
    TPopupMenu* m_popupMenu = nullptr;
    bool m_leftPressed = false;
};

class TWinControl : public TControl {
    VCL_CLASS(TWinControl, TControl)
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(m_controls.size()); }
    TControl* Controls(int index) const;

    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int value);
    bool TabStop() const { return m_tabStop; }
    void SetTabStop(bool value);

    bool CanFocus() const;
    bool Focused() const;
    virtual void SetFocus();

    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    // The key handling of the forms (see the top of this file); true when
    // the key was used up. Widgets of the control hand their keys here.
    // character is 0 for a key without one; a handler may change it.
    bool HandleKey(WORD key, TShiftState shift, char16_t& character);

protected:
    friend class TControl;
    // A child joins or leaves the controls this control shows.
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    // Shows the child's widget in this control (the default puts it into
    // ours); a page control puts its pages into its tabs.
    virtual void InsertWidget(TControl* control);
    virtual void RemoveWidget(TControl* control);
    // The widget that child widgets go into.
    virtual QWidget* ClientWidget() const { return Widget(); }

    virtual void KeyDown(WORD& Key, TShiftState Shift);
    virtual void KeyPress(char16_t& Key);
    void ApplyFocusPolicy();
    // Whether the control can take the focus at all (labels and group
    // boxes cannot).
    virtual bool Focusable() const { return true; }

private:
    friend class TCustomForm;
    friend class TControlEvents;
    void ParentResized(int oldWidth, int oldHeight);

    std::vector<TControl*> m_controls;
    int m_tabOrder = -1;
    bool m_tabStop = false;
};

// The first parent of control that is a form (the control itself when it
// is one); nullptr when it is on no form.
TCustomForm* GetParentForm(const TControl* control);

// The control a widget belongs to (the widget a control made), or nullptr.
TControl* ControlOfWidget(const QWidget* widget);

// Qt key and modifiers as virtual key and shift state.
WORD VirtualKeyOf(int qtKey);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = {});
