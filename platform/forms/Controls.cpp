/*
 * Implements the base controls: TControl keeps a form's view of a control (bounds, caption,
 * colour, font, hint, cursor, events) and mirrors it onto its Qt widget, and TWinControl adds
 * child controls, tab order, focus and keys. A TControlEvents filter installed by SetWidget turns
 * the widget's Qt events into MouseDown, Click, MouseUp, HandleKey, OnEnter and OnExit, and writes
 * resizes and moves back into the stored bounds. Each Apply method does nothing while no widget is
 * set; SetWidget applies font and colour, InsertWidget the bounds and visibility. Colour and font
 * flow from parent to children while ParentColor or ParentFont is set.
 */
#include "forms/Controls.h"

#include "forms/Forms.h"
#include "forms/Menus.h"
#include "forms/WinUser.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>

// ClientWidth and ClientHeight are published but not stored, so a stored form keeps its size only
// through Width and Height.
VCL_PUBLISHED(TControl, p) {
    p.Integer("Left", &TControl::Left, &TControl::SetLeft);
    p.Integer("Top", &TControl::Top, &TControl::SetTop);
    p.Integer("Width", &TControl::Width, &TControl::SetWidth);
    p.Integer("Height", &TControl::Height, &TControl::SetHeight);
    p.Integer("ClientWidth", &TControl::ClientWidth, &TControl::SetClientWidth).Stored(false);
    p.Integer("ClientHeight", &TControl::ClientHeight, &TControl::SetClientHeight).Stored(false);
    p.Set<TAnchors>("Anchors", &TControl::Anchors, &TControl::SetAnchors)
        .Names({"akLeft", "akTop", "akRight", "akBottom"});
    p.Enumeration("Align", alClient, &TControl::Align, &TControl::SetAlign)
        .Names({"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"});
    p.String("Caption", &TControl::Caption, &TControl::SetCaption);
    p.Integer("Color", &TControl::Color, &TControl::SetColor).Idents(ColorIdents());
    p.Boolean("ParentColor", &TControl::ParentColor, &TControl::SetParentColor);
    p.Object<TFont>("Font", &TControl::Font, &TControl::SetFont);
    p.Boolean("ParentFont", &TControl::ParentFont, &TControl::SetParentFont);
    p.Boolean("Visible", &TControl::Visible, &TControl::SetVisible);
    p.Boolean("Enabled", &TControl::Enabled, &TControl::SetEnabled);
    p.String("Hint", &TControl::Hint, &TControl::SetHint);
    p.Boolean("ShowHint", &TControl::ShowHint, &TControl::SetShowHint);
    p.Integer("Cursor", &TControl::Cursor, &TControl::SetCursor)
        .Idents({{"crDefault", crDefault},
                 {"crNone", crNone},
                 {"crArrow", crArrow},
                 {"crCross", crCross},
                 {"crIBeam", crIBeam},
                 {"crSizeAll", crSizeAll},
                 {"crHourGlass", crHourGlass},
                 {"crNo", crNo},
                 {"crAppStart", crAppStart},
                 {"crHelp", crHelp},
                 {"crHandPoint", crHandPoint}});
    p.Integer("HelpContext", &TControl::HelpContext, &TControl::SetHelpContext);
    p.Object<TPopupMenu>("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu);
    p.Event("OnClick", &TControl::OnClick);
    p.Event("OnMouseDown", &TControl::OnMouseDown);
    p.Event("OnMouseUp", &TControl::OnMouseUp);
}

VCL_PUBLISHED(TWinControl, p) {
    p.Integer("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder);
    p.Boolean("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop);
    p.Event("OnKeyDown", &TWinControl::OnKeyDown);
    p.Event("OnKeyPress", &TWinControl::OnKeyPress);
    p.Event("OnEnter", &TWinControl::OnEnter);
    p.Event("OnExit", &TWinControl::OnExit);
}

namespace {

// The widget's property that leads back to its control.
constexpr const char* kControlProperty = "vclControl";

} // namespace

// Hands the widget's events to its control. It lives as a child of the
// widget; the control deletes it first when it goes.
class TControlEvents : public QObject {
public:
    // Parented to the widget, so Qt would free it with the widget; the control frees it earlier in
    // DetachEvents.
    TControlEvents(TControl* control, QWidget* widget) : QObject(widget), m_control(control) {}

    // An exception from a handler is reported through Application and the event counts as handled,
    // so it never leaves this filter into Qt's event loop.
    bool eventFilter(QObject* watched, QEvent* event) override {
        bool used = false;
        try {
            used = Handle(watched, event);
        } catch (const std::exception& e) {
            Application()->HandleException(e);
            used = true;
        }
        return used;
    }

private:
    // Positions on a child widget, such as a scroll area's viewport, are mapped into the control's
    // own widget, so X and Y are relative to the control.
    QPoint ControlPos(QObject* watched, const QPointF& pos) const {
        auto* from = qobject_cast<QWidget*>(watched);
        QWidget* widget = m_control->Widget();
        if (!from || from == widget)
            return pos.toPoint();
        return from->mapTo(widget, pos.toPoint());
    }

    // Every button other than right and middle, extra buttons included, counts as mbLeft.
    static TMouseButton ButtonOf(Qt::MouseButton button) {
        if (button == Qt::RightButton)
            return mbRight;
        if (button == Qt::MiddleButton)
            return mbMiddle;
        return mbLeft;
    }

    // The help context of the control or of its nearest parent that has
    // one.
    THelpContext ContextOf() const {
        // For example a button with context 0 on a panel with context 12 yields 12; 0 from the
        // whole chain means none.
        for (const TControl* c = m_control; c; c = c->Parent()) {
            if (c->HelpContext() != 0)
                return c->HelpContext();
        }
        return 0;
    }

    bool Handle(QObject* watched, QEvent* event) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A disabled control gets no MouseDown, and the press goes on to the widget untouched.
            if (!m_control->Enabled())
                return false;
            const QPoint pos = ControlPos(watched, mouse->position());
            TShiftState shift = ShiftStateOf(mouse->modifiers(), mouse->buttons());
            if (event->type() == QEvent::MouseButtonDblClick)
                shift |= ssDouble;
            const TMouseButton button = ButtonOf(mouse->button());
            // Only a single press starts a click: the second press of a
            // double click is the double click, and its release clicks
            // nothing (a link opens once).
            if (button == mbLeft)
                m_control->m_leftPressed = event->type() == QEvent::MouseButtonPress;
            m_control->MouseDown(button, shift, pos.x(), pos.y());
            // False lets the widget handle the press as well, so a native button still goes down.
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint pos = ControlPos(watched, mouse->position());
            const TMouseButton button = ButtonOf(mouse->button());
            // A click needs a left press that started on this control, a control that clicks on
            // release, and a release inside the widget; letting go outside cancels it.
            const bool clicked = button == mbLeft && m_control->m_leftPressed &&
                                 m_control->ClicksOnRelease() && m_control->Widget() &&
                                 m_control->Widget()->rect().contains(pos);
            if (button == mbLeft)
                m_control->m_leftPressed = false;
            // The click comes first, then the release (a link shows its
            // active colour while it opens).
            if (clicked) {
                // The guard follows this filter, which the control deletes when it goes, so it
                // tells whether OnClick freed the control before MouseUp would touch it.
                const QPointer<TControlEvents> self(this);
                m_control->Click();
                if (!self)
                    return true; // the click freed the control
            }
            // The shift state here is taken after the release, so it no longer holds the released
            // button.
            m_control->MouseUp(button, ShiftStateOf(mouse->modifiers(), mouse->buttons()), pos.x(),
                               pos.y());
            return false;
        }
        case QEvent::KeyPress: {
            // Only windowed controls take keys; m_replaying keeps the replacement event sent below
            // from running the handlers a second time.
            auto* winControl = dynamic_cast<TWinControl*>(m_control);
            if (!winControl || m_replaying)
                return false;
            auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            // Only text of one UTF-16 unit is a character; empty text, as from arrows or function
            // keys, and longer text give 0, so KeyPress is skipped.
            char16_t character = text.size() == 1 ? static_cast<char16_t>(text.at(0).unicode()) : 0;
            // Tab moves the focus; it is no character for the control.
            if (character == u'\t')
                character = 0;
            const char16_t typed = character;
            if (winControl->HandleKey(VirtualKeyOf(key->key()), ShiftStateOf(key->modifiers()),
                                      character))
                return true;
            // For example OnKeyPress turning 'a' into 'A' sends a fresh key event carrying A and
            // eats the first; a character turned into '\r' gets Key_Return so the widget acts on
            // it as Enter.
            if (character != typed) {
                // The handler changed the key: the widget gets the new one.
                QKeyEvent replaced(QEvent::KeyPress, character == u'\r' ? int(Qt::Key_Return) : 0,
                                   key->modifiers(), QString(QChar(character)));
                m_replaying = true;
                QCoreApplication::sendEvent(watched, &replaced);
                m_replaying = false;
                return true;
            }
            return false;
        }
        case QEvent::QueryWhatsThis:
            // What's This is claimed only where a help context exists up the parent chain;
            // elsewhere the query passes on.
            if (ContextOf() == 0)
                return false;
            event->accept();
            return true;
        case QEvent::WhatsThis: {
            const THelpContext context = ContextOf();
            if (context == 0)
                return false;
            Application()->HelpCommand(HELP_CONTEXTPOPUP, context);
            event->accept();
            return true;
        }
        case QEvent::FocusIn:
            if (auto* winControl = dynamic_cast<TWinControl*>(m_control);
                winControl && winControl->OnEnter)
                winControl->OnEnter(winControl);
            return false;
        case QEvent::FocusOut:
            if (auto* winControl = dynamic_cast<TWinControl*>(m_control);
                winControl && winControl->OnExit)
                winControl->OnExit(winControl);
            return false;
        case QEvent::Resize:
            // Only the control's own widget updates Width and Height, never its viewport; they are
            // stored before ParentResized, which takes the delta from Width and Height. The first
            // resize has no valid old size and moves no children.
            if (watched == m_control->Widget()) {
                auto* resize = static_cast<QResizeEvent*>(event);
                m_control->m_width = resize->size().width();
                m_control->m_height = resize->size().height();
                if (auto* winControl = dynamic_cast<TWinControl*>(m_control);
                    winControl && resize->oldSize().isValid())
                    winControl->ParentResized(resize->oldSize().width(),
                                              resize->oldSize().height());
            }
            return false;
        case QEvent::Move:
            // A parentless widget's position is not written back, so Left and Top of a top-level
            // control keep their set values.
            if (watched == m_control->Widget() && m_control->Parent()) {
                m_control->m_left = m_control->Widget()->x();
                m_control->m_top = m_control->Widget()->y();
            }
            return false;
        default:
            return false;
        }
    }

    TControl* m_control;
    bool m_replaying = false;
};

// Every font change, an Assign from the parent included, reaches FontChanged through this handler.
TControl::TControl(TComponent* AOwner) : TComponent(AOwner), m_font(std::make_unique<TFont>()) {
    m_font->OnChange = [this](TObject*) { FontChanged(); };
}

// The parent's list is edited directly, so RemoveWidget is not called during destruction; the
// widget is deleted below in any case.
TControl::~TControl() {
    if (m_parent) {
        auto& siblings = m_parent->m_controls;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        m_parent = nullptr;
    }
    DetachEvents();
    // The property is cleared first, so ControlOfWidget on the dying widget yields null instead of
    // this control.
    if (m_widget)
        m_widget->setProperty(kControlProperty, QVariant());
    // data() is null when the widget is already gone, and the delete then does nothing.
    delete m_widget.data();
}

// After this the control's widgets hand it no more events, so events raised while widgets and
// children are taken apart never reach a half-destroyed control.
void TControl::DetachEvents() {
    delete m_events.data();
    delete m_viewportEvents.data();
}

// WA_DeleteOnClose is turned off so closing the widget never frees it under the control. The
// object name follows Name, here and in SetName.
void TControl::SetWidget(QWidget* widget) {
    m_widget = widget;
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    widget->setObjectName(QString::fromStdString(Name()));
    widget->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    m_events = new TControlEvents(this, widget);
    widget->installEventFilter(m_events);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
        // Mouse events of a scroll area go to its viewport.
        m_viewportEvents = new TControlEvents(this, area->viewport());
        area->viewport()->installEventFilter(m_viewportEvents);
    }
    ApplyFont();
    ApplyColor();
}

void TControl::SetName(const std::string& name) {
    TComponent::SetName(name);
    if (m_widget)
        m_widget->setObjectName(QString::fromStdString(name));
}

// A component that is not a windowed control leaves the parent unchanged.
void TControl::SetParentComponent(TComponent* value) {
    if (auto* parent = dynamic_cast<TWinControl*>(value))
        SetParent(parent);
}

// Leaving the old parent runs its RemoveControl and RemoveWidget; joining the new one runs
// InsertControl, which may assign a tab order, and then takes the parent's font and colour where
// ParentFont or ParentColor is set. A null value only detaches.
void TControl::SetParent(TWinControl* value) {
    if (value == m_parent)
        return;
    if (value == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    if (m_parent)
        m_parent->RemoveControl(this);
    m_parent = value;
    if (m_parent) {
        m_parent->InsertControl(this);
        ParentFontChanged();
        ParentColorChanged();
    }
}

// Negative sizes clamp to 0; left and top may be negative.
void TControl::SetBounds(int left, int top, int width, int height) {
    m_left = left;
    m_top = top;
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    ApplyBounds();
}

void TControl::ApplyBounds() {
    if (!m_widget)
        return;
    // alClient fills the parent's client area from 0,0 and ignores the stored bounds, which keep
    // their values for a later alNone; every other Align value uses the stored bounds.
    if (m_align == alClient && m_parent) {
        m_widget->setGeometry(0, 0, m_parent->ClientWidth(), m_parent->ClientHeight());
        return;
    }
    m_widget->setGeometry(m_left, m_top, m_width, m_height);
}

void TControl::SetAlign(TAlign value) {
    m_align = value;
    ApplyBounds();
}

void TControl::SetVisible(bool value) {
    if (value == m_visible)
        return;
    m_visible = value;
    ApplyVisible();
}

void TControl::ApplyVisible() {
    // A parentless widget is never shown or hidden here, so Visible alone does not show a
    // top-level control.
    if (m_widget && m_parent)
        m_widget->setVisible(m_visible);
}

void TControl::SetEnabled(bool value) {
    m_enabled = value;
    if (m_widget)
        m_widget->setEnabled(value);
}

void TControl::SetCaption(const std::string& value) {
    m_caption = value;
    CaptionChanged();
}

void TControl::SetColor(TColor value) {
    // Any explicit colour ends ParentColor, even one equal to the current colour. A new colour is
    // passed down to the children that take their parent's.
    m_parentColor = false;
    if (value == m_color)
        return;
    m_color = value;
    ApplyColor();
    if (auto* self = dynamic_cast<TWinControl*>(this)) {
        for (TControl* child : self->m_controls)
            child->ParentColorChanged();
    }
}

void TControl::SetParentColor(bool value) {
    m_parentColor = value;
    // For a control with its own colour, true copies the parent's colour and ApplyColor then stops
    // painting its background.
    ParentColorChanged();
    ApplyColor();
}

void TControl::ParentColorChanged() {
    if (!m_parentColor || !m_parent)
        return;
    // SetColor clears m_parentColor and passes the colour on to the children; the flag is then set
    // back and ApplyColor run again, since SetColor returns early when the colour is already
    // equal.
    SetColor(m_parent->Color());
    m_parentColor = true;
    ApplyColor();
}

void TControl::SetParentFont(bool value) {
    m_parentFont = value;
    ParentFontChanged();
}

void TControl::ParentFontChanged() {
    if (!m_parentFont || !m_parent)
        return;
    // The flag tells FontChanged that the change comes from the parent, so ParentFont stays on; it
    // is reset even when Assign throws.
    m_takingParentFont = true;
    try {
        m_font->Assign(m_parent->Font());
    } catch (...) {
        m_takingParentFont = false;
        throw;
    }
    m_takingParentFont = false;
}

void TControl::FontChanged() {
    // A change from any other source ends ParentFont. Either way the children that take their
    // parent's font copy the new one, so a change runs down the whole tree.
    if (!m_takingParentFont)
        m_parentFont = false;
    ApplyFont();
    if (auto* self = dynamic_cast<TWinControl*>(this)) {
        for (TControl* child : self->m_controls)
            child->ParentFontChanged();
    }
}

void TControl::ApplyFont() {
    if (!m_widget)
        return;
    m_widget->setFont(m_font->ToQFont());
    QPalette palette = m_widget->palette();
    const QColor text = QColor::fromRgb(ColorToQRgb(m_font->Color()));
    // The font colour becomes the text colour of the three text roles for the active and inactive
    // groups only; the disabled group keeps the style's own text colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, text);
        palette.setColor(QPalette::Inactive, role, text);
    }
    m_widget->setPalette(palette);
}

void TControl::ApplyColor() {
    if (!m_widget)
        return;
    QPalette palette = m_widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(ColorToQRgb(m_color)));
    m_widget->setPalette(palette);
    // An inherited colour leaves the background unpainted, so the parent shows through; an own
    // colour is filled in.
    m_widget->setAutoFillBackground(!m_parentColor);
}

void TControl::SetHint(const std::string& value) {
    m_hint = value;
    ApplyHint();
}

void TControl::SetShowHint(bool value) {
    m_showHint = value;
    ApplyHint();
}

void TControl::ApplyHint() {
    // With ShowHint off the tooltip is emptied, but Hint keeps its text for a later ShowHint.
    if (m_widget)
        m_widget->setToolTip(m_showHint ? QString::fromStdString(m_hint) : QString());
}

void TControl::SetCursor(TCursor value) {
    m_cursor = value;
    ApplyCursor();
}

void TControl::ApplyCursor() {
    if (!m_widget)
        return;
    // crDefault removes the widget's own cursor, so it shows its parent's.
    if (m_cursor == crDefault)
        m_widget->unsetCursor();
    else
        m_widget->setCursor(Screen()->CursorShape(m_cursor));
}

void TControl::SetPopupMenu(TPopupMenu* value) {
    m_popupMenu = value;
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
    // The popup menu is offered while the press is handled.
    if (Button == mbRight && m_popupMenu && m_widget) {
        // X and Y are control coordinates, mapped to the screen for Popup; the menu learns which
        // control it was opened on.
        const QPoint global = m_widget->mapToGlobal(QPoint(X, Y));
        m_popupMenu->SetPopupComponent(this);
        m_popupMenu->Popup(global.x(), global.y());
    }
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

TCustomForm* TControl::ParentForm() const {
    return GetParentForm(this);
}

TControl* ControlOfWidget(const QWidget* widget) {
    if (!widget)
        return nullptr;
    // A widget without the property yields null.
    return static_cast<TControl*>(widget->property(kControlProperty).value<void*>());
}

TCustomForm* GetParentForm(const TControl* control) {
    for (const TControl* c = control; c; c = c->Parent()) {
        if (auto* form = dynamic_cast<const TCustomForm*>(c))
            return const_cast<TCustomForm*>(form);
    }
    return nullptr;
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // The filters go before the children, so events sent while their widgets are taken apart do
    // not reach this control. Each child's destructor erases it from m_controls, which is what
    // ends the loop.
    DetachEvents();
    // The controls it shows go first, each leaving its owner's list.
    while (!m_controls.empty())
        delete m_controls.back();
}

TControl* TWinControl::Controls(int index) const {
    // Out of range, negative included, throws EListError naming the index.
    if (index < 0 || index >= ControlCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_controls[static_cast<std::size_t>(index)];
}

void TWinControl::InsertControl(TControl* control) {
    m_controls.push_back(control);
    // A windowed control without a tab order (negative) gets one more than the highest among its
    // windowed siblings: with siblings at 0 and 2 it gets 3, with none 0. An order set before
    // parenting is kept.
    if (auto* winControl = dynamic_cast<TWinControl*>(control);
        winControl && winControl->m_tabOrder < 0) {
        int order = 0;
        for (TControl* sibling : m_controls) {
            if (auto* w = dynamic_cast<TWinControl*>(sibling); w && w != winControl)
                order = std::max(order, w->m_tabOrder + 1);
        }
        winControl->m_tabOrder = order;
    }
    // InsertWidget is virtual; a page control, for one, overrides it to place its pages.
    InsertWidget(control);
}

void TWinControl::InsertWidget(TControl* control) {
    if (QWidget* widget = control->Widget()) {
        // The widget goes under ClientWidget, and bounds and visibility are applied only now that
        // it has a parent; alClient needs the parent's client size.
        widget->setParent(ClientWidget());
        control->ApplyBounds();
        control->ApplyVisible();
    }
}

void TWinControl::RemoveControl(TControl* control) {
    m_controls.erase(std::remove(m_controls.begin(), m_controls.end(), control), m_controls.end());
    RemoveWidget(control);
}

void TWinControl::RemoveWidget(TControl* control) {
    if (QWidget* widget = control->Widget()) {
        widget->hide();
        widget->setParent(nullptr);
    }
}

// After this control was resized, refits alClient children and moves or stretches the rest by
// their anchors. For example with dw = 30 a child anchored left and right grows 30 wider, one
// anchored right only moves 30 right, and one anchored left only stays. SetBounds stores the new
// bounds, so the next resize starts from them.
void TWinControl::ParentResized(int oldWidth, int oldHeight) {
    const int dw = Width() - oldWidth;
    const int dh = Height() - oldHeight;
    if (dw == 0 && dh == 0)
        return;
    for (TControl* child : m_controls) {
        if (child->Align() == alClient) {
            child->ApplyBounds();
            continue;
        }
        const TAnchors anchors = child->Anchors();
        int left = child->Left(), top = child->Top();
        int width = child->Width(), height = child->Height();
        const bool l = anchors & (1u << akLeft), r = anchors & (1u << akRight);
        const bool t = anchors & (1u << akTop), b = anchors & (1u << akBottom);
        if (l && r)
            width += dw;
        else if (r)
            left += dw;
        if (t && b)
            height += dh;
        else if (b)
            top += dh;
        child->SetBounds(left, top, width, height);
    }
}

void TWinControl::SetTabOrder(int value) {
    m_tabOrder = value;
}

void TWinControl::SetTabStop(bool value) {
    m_tabStop = value;
    ApplyFocusPolicy();
}

void TWinControl::ApplyFocusPolicy() {
    // Controls that are not focusable, such as tab sheets, keep the widget's own policy.
    if (!Widget() || !Focusable())
        return;
    // Without a tab stop the control is still focused by a click.
    Widget()->setFocusPolicy(m_tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TWinControl::CanFocus() const {
    // Every control up the parent chain must be visible and enabled.
    for (const TControl* c = this; c; c = c->Parent()) {
        if (!c->Visible() || !c->Enabled())
            return false;
    }
    return Focusable() && Widget() != nullptr;
}

bool TWinControl::Focused() const {
    return Widget() && Widget()->hasFocus();
}

void TWinControl::SetFocus() {
    if (!CanFocus())
        throw EInvalidOperation("Cannot focus a disabled or invisible window");
    Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift) {
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyPress(char16_t& Key) {
    if (OnKeyPress)
        OnKeyPress(this, Key);
}

bool TWinControl::HandleKey(WORD key, TShiftState shift, char16_t& character) {
    TCustomForm* form = ParentForm();
    // KeyPreview lets the form see keys first, except when the form is itself the control.
    const bool preview = form && form != this && form->KeyPreview();
    // A handler ends a key by setting it to 0, which stops the later steps and swallows the event.
    // The order is the form's KeyDown, the control's KeyDown, then Escape, or Return where the
    // control wants no Returns, without modifiers to the form's DialogKey, then F1 help.
    if (key != 0) {
        if (preview) {
            form->KeyDown(key, shift);
            if (key == 0)
                return true;
        }
        KeyDown(key, shift);
        if (key == 0)
            return true;
        if (form && shift == 0 && ((key == VK_RETURN && !WantsReturns()) || key == VK_ESCAPE) &&
            form->DialogKey(key, this))
            return true;
        // Shift+F1 shows the nearest nonzero help context up the parent chain as a popup, plain F1
        // opens its topic; with no context F1 passes on like any key.
        if (key == VK_F1 && (shift & (ssCtrl | ssAlt)) == 0) {
            THelpContext context = 0;
            for (const TControl* c = this; c && context == 0; c = c->Parent())
                context = c->HelpContext();
            if (context != 0) {
                if (shift & ssShift)
                    Application()->HelpCommand(HELP_CONTEXTPOPUP, context);
                else
                    Application()->HelpContext(context);
                return true;
            }
        }
    }
    // The character is handled after a KeyDown that left the key alone; a changed character
    // reaches the caller through the reference.
    if (character != 0) {
        if (preview) {
            form->KeyPress(character);
            if (character == 0)
                return true;
        }
        KeyPress(character);
        if (character == 0)
            return true;
    }
    return false;
}

// Letters and digits map to their ASCII codes, F1 to F24 run on from VK_F1; the keypad's Enter
// joins Return and Backtab joins Tab. Unlisted keys give 0, so HandleKey skips the KeyDown steps.
WORD VirtualKeyOf(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return static_cast<WORD>('A' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<WORD>('0' + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<WORD>(VK_F1 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

// Only Shift, Alt and Ctrl and the left, right and middle buttons count; ssDouble is added by the
// caller.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= ssShift;
    if (modifiers & Qt::AltModifier)
        shift |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        shift |= ssCtrl;
    if (buttons & Qt::LeftButton)
        shift |= ssLeft;
    if (buttons & Qt::RightButton)
        shift |= ssRight;
    if (buttons & Qt::MiddleButton)
        shift |= ssMiddle;
    return shift;
}
