/*
 * Gives each form a top-level Qt window and a nested event loop for modal showing, and provides
 * the screen cursor and the application's help and message boxes. A form's constructor creates its
 * TFormWidget, and ReadFormResource fills the form from its resource through TReader. ShowModal
 * runs a QEventLoop that stays open until SetModalResult stores a result other than mrNone and
 * quits it; the close box, Close and buttons all end up there. m_modalLoop is shared by ShowModal,
 * SetModalResult and the destructor, and is non-null only while ShowModal runs. Window flags are
 * applied only while the window is hidden.
 */
#include "forms/Forms.h"

#include "forms/ComCtrls.h"
#include "forms/Dialogs.h"
#include "forms/ExtCtrls.h"
#include "forms/HelpRouter.h"
#include "forms/HtmlHelp.h"
#include "forms/ImgList.h"
#include "forms/Menus.h"
#include "forms/StdCtrls.h"
#include "forms/XPMan.h"
#include "vcl/Reader.h"
#include "win/Resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

#include <algorithm>

// Each Names list is in enum order, so the n-th name stands for value n; ModalResult is published
// but marked Stored(false).
VCL_PUBLISHED(TCustomForm, p) {
    p.Enumeration("BorderStyle", bsSizeToolWin, &TCustomForm::BorderStyle,
                  &TCustomForm::SetBorderStyle)
        .Names({"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"});
    p.Set<TBorderIcons>("BorderIcons", &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons)
        .Names({"biSystemMenu", "biMinimize", "biMaximize", "biHelp"});
    p.Enumeration("Position", poOwnerFormCenter, &TCustomForm::Position, &TCustomForm::SetPosition)
        .Names({"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                "poScreenCenter", "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"});
    p.Boolean("KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview);
    p.Object<TWinControl>("ActiveControl", &TCustomForm::ActiveControl,
                          &TCustomForm::SetActiveControl);
    p.Integer("ModalResult", &TCustomForm::ModalResult, &TCustomForm::SetModalResult).Stored(false);
    p.Event("OnShow", &TCustomForm::OnShow);
    p.Event("OnHide", &TCustomForm::OnHide);
    p.Event("OnClose", &TCustomForm::OnClose);
    p.Event("OnCloseQuery", &TCustomForm::OnCloseQuery);
}

VCL_IMPLEMENT_CLASS(TForm)
VCL_IMPLEMENT_CLASS(TScreen)
VCL_IMPLEMENT_CLASS(TApplication)

namespace {

// The controls a stored form description may name. They are taken out of
// the class registry again when this library is unloaded.
std::vector<TClass> FormsClassList() {
    // A description may name only these classes, plus the ones the caller passes to
    // ReadFormResource.
    return {TForm::StaticClass(),     TLabel::StaticClass(),       TButton::StaticClass(),
            TCheckBox::StaticClass(), TRadioButton::StaticClass(), TEdit::StaticClass(),
            TMemo::StaticClass(),     TGroupBox::StaticClass(),    TPageControl::StaticClass(),
            TTabSheet::StaticClass(), TTrackBar::StaticClass(),    TPanel::StaticClass(),
            TImage::StaticClass(),    TImageList::StaticClass(),   TPopupMenu::StaticClass(),
            TMenuItem::StaticClass(), THelpRouter::StaticClass(),  TXPManifest::StaticClass()};
}

// A static instance registers the list when this library is loaded, and its destructor unregisters
// the same list when it is unloaded.
struct FormsClasses {
    FormsClasses() {
        for (TClass cls : FormsClassList())
            RegisterClass(cls);
    }
    ~FormsClasses() {
        for (TClass cls : FormsClassList())
            UnRegisterClass(cls);
    }
} g_formsClasses;

// The visible controls of a parent in tab order, depth first.
void CollectTabChain(const TWinControl* parent, std::vector<TWinControl*>& chain) {
    // Only TWinControl children are ordered; other controls have no tab position.
    std::vector<TWinControl*> children;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        if (auto* w = dynamic_cast<TWinControl*>(parent->Controls(i)))
            children.push_back(w);
    }
    // The sort is stable, so children with equal TabOrder keep their order in Controls.
    std::stable_sort(
        children.begin(), children.end(),
        [](const TWinControl* a, const TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TWinControl* child : children) {
        // A child without a widget or with Qt::NoFocus is left out of the chain but still recursed
        // into. A NoFocus panel holding two edits therefore contributes only the two edits.
        if (child->Widget() && child->Widget()->focusPolicy() != Qt::NoFocus)
            chain.push_back(child);
        CollectTabChain(child, chain);
    }
}

// Gathers every TButton depth first in Controls order, whatever its state; FindButton filters them
// afterwards.
void CollectButtons(const TWinControl* parent, std::vector<TButton*>& buttons) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* child = parent->Controls(i);
        if (auto* button = dynamic_cast<TButton*>(child))
            buttons.push_back(button);
        if (auto* w = dynamic_cast<TWinControl*>(child))
            CollectButtons(w, buttons);
    }
}

// Walks up to the top parent, so a button inside a hidden or disabled panel, or on a hidden form,
// does not count as showing.
bool Showing(const TControl* control) {
    for (const TControl* c = control; c; c = c->Parent()) {
        if (!c->Visible() || !c->Enabled())
            return false;
    }
    return true;
}

} // namespace

// The top-level window of a form: the close box closes the form as the
// form says.
class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TCustomForm* form) : m_form(form) {}

protected:
    // The event is ignored so Qt does not close the widget by itself; the form decides through
    // Close. An exception must not leave a Qt event handler, so it is shown here instead.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        try {
            m_form->CloseBox();
        } catch (const std::exception& e) {
            Application()->HandleException(e);
        }
    }

private:
    TCustomForm* m_form;
};

HMODULE FindClassHInstance(TClass cls) {
    return ModuleFromAddress(cls);
}

// The form starts hidden. WA_QuitOnClose is off, so closing any form does not end the application.
TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
    SetVisible(false);
    auto* widget = new TFormWidget(this);
    widget->setAttribute(Qt::WA_QuitOnClose, false);
    SetWidget(widget);
    SetColor(clBtnFace);
    ApplyWindowFlags();
}

TCustomForm::~TCustomForm() {
    // If the form is destroyed while ShowModal is waiting, this makes its loop.exec() return.
    if (m_modalLoop)
        m_modalLoop->exit();
}

void TCustomForm::ReadFormResource(std::initializer_list<TClass> classes) {
    // The resource is named after the upper-cased class name and looked up in the module that
    // holds the class's code; the bytes are copied into the reader's string.
    const HMODULE module = FindClassHInstance(ClassType());
    const std::string name = UpperCase(ClassName());
    HRSRC resource = FindResourceA(module, name.c_str(), RT_RCDATA);
    if (!resource)
        throw EResNotFound("Resource " + name + " not found");
    const void* data = LockResource(LoadResource(module, resource));
    TReader reader(std::string(static_cast<const char*>(data), SizeofResource(module, resource)),
                   name);
    for (TClass cls : classes)
        reader.AddClass(cls);
    reader.ReadRootComponent(this);
    // Loaded runs for each created control in creation order, then for the form itself; the tab
    // order is built last, once the whole tree exists.
    for (TComponent* component : reader.Created()) {
        if (auto* control = dynamic_cast<TControl*>(component))
            control->Loaded();
    }
    Loaded();
    UpdateTabOrder();
}

void TCustomForm::UpdateTabOrder() {
    std::vector<TWinControl*> chain;
    CollectTabChain(this, chain);
    // Links consecutive pairs: n focusable controls give n-1 calls, and zero or one give none.
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1]->Widget(), chain[i]->Widget());
}

void TCustomForm::SetVisible(bool value) {
    TControl::SetVisible(value);
}

void TCustomForm::ApplyVisible() {
    if (!Widget())
        return;
    // Acts only when Visible and the widget's state differ, so repeated calls do not fire OnShow
    // or OnHide again. Flags are applied before show() because they can change only while the
    // window is hidden.
    if (Visible() && !Widget()->isVisible()) {
        ApplyWindowFlags();
        PlaceOnScreen();
        Widget()->show();
        FocusFirst();
        if (OnShow)
            OnShow(this);
    } else if (!Visible() && Widget()->isVisible()) {
        Widget()->hide();
        if (OnHide)
            OnHide(this);
    }
}

void TCustomForm::SetBounds(int left, int top, int width, int height) {
    // Width and height are the client size, clamped at zero (-5 becomes 0); TControl::SetBounds
    // still receives the values unclamped.
    m_clientWidth = std::max(width, 0);
    m_clientHeight = std::max(height, 0);
    TControl::SetBounds(left, top, width, height);
}

void TCustomForm::ApplyBounds() {
    if (!Widget())
        return;
    Widget()->move(Left(), Top());
    // Moves the window, then ApplyWindowFlags resizes it to the stored client size.
    ApplyWindowFlags();
}

int TCustomForm::ClientWidth() const {
    return m_clientWidth;
}

// Keeps the position and the other dimension; the same holds for SetClientHeight.
void TCustomForm::SetClientWidth(int value) {
    SetBounds(Left(), Top(), value, m_clientHeight);
}

int TCustomForm::ClientHeight() const {
    return m_clientHeight;
}

void TCustomForm::SetClientHeight(int value) {
    SetBounds(Left(), Top(), m_clientWidth, value);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
    m_borderStyle = value;
    // The size constraints change at once; the new flags take effect only once the window is
    // hidden.
    ApplyWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons value) {
    m_borderIcons = value;
    ApplyWindowFlags();
}

void TCustomForm::ApplyWindowFlags() {
    QWidget* widget = Widget();
    if (!widget)
        return;
    // bsNone, bsSingle, bsDialog and bsToolWindow get a fixed size. The resizable branch first
    // clears the minimum and maximum that setFixedSize may have left.
    const bool fixed = m_borderStyle != bsSizeable && m_borderStyle != bsSizeToolWin;
    if (fixed)
        widget->setFixedSize(m_clientWidth, m_clientHeight);
    else {
        widget->setMinimumSize(0, 0);
        widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        widget->resize(m_clientWidth, m_clientHeight);
    }
    // Changing the flags hides a window: only while it is hidden.
    if (widget->isVisible())
        return;
    Qt::WindowFlags flags;
    switch (m_borderStyle) {
    case bsNone:
        flags = Qt::Window | Qt::FramelessWindowHint;
        break;
    case bsDialog:
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        break;
    case bsToolWindow:
    case bsSizeToolWin:
        flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        break;
    // Only bsSingle and bsSizeable reach this branch, so only they can get minimize and maximize
    // buttons.
    default:
        flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (m_borderIcons & (1u << biMinimize))
            flags |= Qt::WindowMinimizeButtonHint;
        if (m_borderIcons & (1u << biMaximize))
            flags |= Qt::WindowMaximizeButtonHint;
        break;
    }
    // The close button and system menu need biSystemMenu and a frame. Example of the help rule
    // below: bsSingle with biSystemMenu and biHelp shows help, but adding biMinimize removes it;
    // bsDialog always shows it when biHelp is set.
    if (m_borderStyle != bsNone && (m_borderIcons & (1u << biSystemMenu)))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // The help button shows only where no minimize or maximize button is.
    if ((m_borderIcons & (1u << biHelp)) &&
        (m_borderStyle == bsDialog ||
         (m_borderIcons & ((1u << biMinimize) | (1u << biMaximize))) == 0))
        flags |= Qt::WindowContextHelpButtonHint;
    widget->setWindowFlags(flags);
}

void TCustomForm::PlaceOnScreen() {
    QWidget* widget = Widget();
    // Every position other than poDesigned centres the window on the primary screen's available
    // area.
    if (m_position == poDesigned || !widget)
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The client size is used, not the frame. With area 0,0 1920x1040 and client 400x300 the
    // window goes to 760,370; a window larger than the area is pinned to the area's top-left.
    const int left = area.x() + (area.width() - m_clientWidth) / 2;
    const int top = area.y() + (area.height() - m_clientHeight) / 2;
    widget->move(std::max(left, area.x()), std::max(top, area.y()));
}

void TCustomForm::CaptionChanged() {
    if (Widget())
        Widget()->setWindowTitle(QString::fromStdString(m_caption));
}

void TCustomForm::ApplyColor() {
    if (!Widget())
        return;
    QPalette palette = Widget()->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(ColorToQRgb(Color())));
    Widget()->setPalette(palette);
    // Without autoFillBackground the Window colour of the palette is not painted.
    Widget()->setAutoFillBackground(true);
}

TWinControl* TCustomForm::ActiveControl() const {
    // The focused control of this form, else the one it will focus first.
    for (QWidget* w = QApplication::focusWidget(); w && Widget() && Widget()->isAncestorOf(w);
         w = w->parentWidget()) {
        if (auto* control = dynamic_cast<TWinControl*>(ControlOfWidget(w)))
            return control;
    }
    return m_activeControl;
}

void TCustomForm::SetActiveControl(TWinControl* value) {
    m_activeControl = value;
    // Focus moves at once only while the form is shown; otherwise FocusFirst uses the stored
    // control at the next showing.
    if (value && Widget() && Widget()->isVisible() && value->CanFocus())
        value->SetFocus();
}

void TCustomForm::FocusFirst() {
    if (m_activeControl && m_activeControl->CanFocus()) {
        m_activeControl->SetFocus();
        return;
    }
    std::vector<TWinControl*> chain;
    CollectTabChain(this, chain);
    // Falls back to the first control in tab order that has TabStop and can take focus; if none
    // does, focus is left as it is.
    for (TWinControl* control : chain) {
        if (control->TabStop() && control->CanFocus()) {
            control->SetFocus();
            return;
        }
    }
}

void TCustomForm::SetModalResult(TModalResult value) {
    m_modalResult = value;
    // Tells those who watch the window (a script driving it) that it is
    // about to close.
    if (Widget())
        Widget()->setProperty("modalResult", value);
    // Only a result other than mrNone ends the loop; m_modalLoop is set only while ShowModal runs.
    if (value != mrNone && m_modalLoop)
        m_modalLoop->quit();
}

TModalResult TCustomForm::ShowModal() {
    QWidget* widget = Widget();
    // Also refuses a form that is already modal, so ShowModal cannot be nested on the same form.
    if (m_modal || widget->isVisible())
        throw EInvalidOperation("Cannot make a visible window modal");
    // Clearing the result first lets OnShow set it during showing; the loop then skips exec() and
    // goes straight to the close questions.
    SetModalResult(mrNone);
    m_modal = true;
    UpdateTabOrder();
    ApplyWindowFlags();
    // Modality is set before the window is shown and reset only after it is hidden.
    widget->setWindowModality(Qt::ApplicationModal);
    PlaceOnScreen();
    TControl::SetVisible(true);
    // Windows without a screen have no stacking order (and Qt would say
    // so on every showing).
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        widget->raise();
    widget->activateWindow();

    QEventLoop loop;
    m_modalLoop = &loop;
    for (;;) {
        if (m_modalResult == mrNone) {
            loop.exec();
            // The application ends its event loops: the form gives up.
            if (m_modalResult == mrNone)
                m_modalResult = mrCancel;
        }
        // OnClose starts from caHide and may change the action. Any action other than caNone ends
        // the modal showing, caFree and caMinimize included.
        TCloseAction action = caNone;
        if (CloseQuery()) {
            action = caHide;
            DoClose(action);
        }
        if (action != caNone)
            break;
        // A refused close clears the result and waits again. For example, OnCloseQuery setting
        // false after an OK click keeps the dialog open with mrNone.
        SetModalResult(mrNone);
    }
    m_modalLoop = nullptr;
    // The result is copied before hiding, so nothing that runs during the hide can change what is
    // returned.
    const TModalResult result = m_modalResult;
    widget->setProperty("modalResult", mrNone);
    m_modal = false;
    TControl::SetVisible(false);
    widget->setWindowModality(Qt::NonModal);
    return result;
}

bool TCustomForm::CloseQuery() {
    // With no OnCloseQuery handler, the form may always close.
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::DoClose(TCloseAction& Action) {
    if (OnClose)
        OnClose(this, Action);
}

void TCustomForm::Close() {
    // A modal form only sets mrCancel; the ShowModal loop then asks OnCloseQuery and OnClose.
    if (m_modal) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    DoClose(action);
    // Any action other than caNone, caFree and caMinimize included, just hides the form.
    if (action != caNone)
        Hide();
}

void TCustomForm::CloseBox() {
    Close();
}

TButton* TCustomForm::FindButton(bool defaultButton) const {
    std::vector<TButton*> buttons;
    CollectButtons(this, buttons);
    // Returns the first match in depth-first control order whose Default (or Cancel) flag is set
    // and which is showing.
    for (TButton* button : buttons) {
        if ((defaultButton ? button->Default() : button->Cancel()) && Showing(button))
            return button;
    }
    return nullptr;
}

bool TCustomForm::DialogKey(WORD key, TWinControl* focused) {
    if (key == VK_RETURN) {
        // Enter clicks a focused showing button even when it is not the default button. Only when
        // none is focused does it fall back to the default button.
        if (auto* button = dynamic_cast<TButton*>(focused); button && Showing(button)) {
            button->Click();
            return true;
        }
        if (TButton* button = FindButton(true)) {
            button->Click();
            return true;
        }
        return false;
    }
    // Esc goes only to a cancel button. Other keys, or no matching button, return false, leaving
    // the key to the caller.
    if (key == VK_ESCAPE) {
        if (TButton* button = FindButton(false)) {
            button->Click();
            return true;
        }
    }
    return false;
}

TForm::TForm(TComponent* AOwner) : TCustomForm(AOwner) {}

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

TScreen::~TScreen() = default;

void TScreen::SetCursor(TCursor value) {
    if (value == m_cursor)
        return;
    m_cursor = value;
    // The value is stored even without a GUI application, but no cursor is shown then.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // Qt keeps override cursors on a stack; m_overriding keeps at most one of this object's
    // entries on it. crHourGlass pushes one, crIBeam then replaces it, and crDefault pops it.
    if (value == crDefault) {
        if (m_overriding)
            QGuiApplication::restoreOverrideCursor();
        m_overriding = false;
    } else if (m_overriding) {
        QGuiApplication::changeOverrideCursor(CursorShape(value));
    } else {
        QGuiApplication::setOverrideCursor(CursorShape(value));
        m_overriding = true;
    }
}

HCURSOR TScreen::Cursors(int index) const {
    const auto found = m_cursors.find(index);
    // An index never set gives nullptr.
    return found == m_cursors.end() ? nullptr : found->second;
}

void TScreen::SetCursors(int index, HCURSOR cursor) {
    m_cursors[index] = cursor;
}

QCursor TScreen::CursorShape(TCursor cursor) const {
    // Positive numbers are the application's own cursors from SetCursors; zero and negative
    // numbers map to Qt shapes.
    if (cursor > 0)
        return CursorFromHandle(Cursors(cursor));
    switch (cursor) {
    case crNone:
        return QCursor(Qt::BlankCursor);
    case crCross:
        return QCursor(Qt::CrossCursor);
    case crIBeam:
        return QCursor(Qt::IBeamCursor);
    case crSizeAll:
        return QCursor(Qt::SizeAllCursor);
    case crHourGlass:
        return QCursor(Qt::WaitCursor);
    case crNo:
        return QCursor(Qt::ForbiddenCursor);
    case crAppStart:
        return QCursor(Qt::BusyCursor);
    case crHelp:
        return QCursor(Qt::WhatsThisCursor);
    case crHandPoint:
        return QCursor(Qt::PointingHandCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

int TScreen::Width() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The full screen geometry, not the available area; 0 when there is no screen.
    return screen ? screen->geometry().width() : 0;
}

int TScreen::Height() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

TCustomForm* TScreen::ActiveForm() const {
    QWidget* active = QApplication::activeWindow();
    if (!active)
        return nullptr;
    // nullptr when the active window is not a form's widget.
    return dynamic_cast<TCustomForm*>(ControlOfWidget(active));
}

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

bool TApplication::HelpContext(THelpContext Context) {
    return HelpCommand(HELP_CONTEXT, Context);
}

bool TApplication::HelpCommand(WORD Command, std::intptr_t Data) {
    // OnHelp runs first and may clear callHelp to keep its own answer; otherwise HelpFile is
    // checked.
    bool callHelp = true;
    bool result = false;
    if (OnHelp)
        result = OnHelp(Command, Data, callHelp);
    if (!callHelp)
        return result;
    const std::string file = m_helpFile;
    // HelpFile must end in ".chm", compared with SameText, so "app.CHM" qualifies; a name shorter
    // than four characters never does.
    if (file.size() < 4 || !SameText(file.substr(file.size() - 4), ".chm"))
        return result;
    switch (Command) {
    case HELP_CONTEXT:
        // Success means HtmlHelpA returned a window. HELP_CONTENTS and HELP_FINDER both show the
        // default topic; other commands return OnHelp's answer.
        return HtmlHelpA(nullptr, file.c_str(), HH_HELP_CONTEXT,
                         static_cast<std::uintptr_t>(Data)) != nullptr;
    case HELP_CONTENTS:
    case HELP_FINDER:
        return HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TOPIC, 0) != nullptr;
    default:
        return result;
    }
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, UINT Flags) {
    TMsgDlgType type = mtCustom;
    // The icon bits choose the dialog type, and an unknown icon gives mtCustom. The button bits
    // choose the buttons, and an unknown set gives OK alone.
    switch (Flags & 0xF0) {
    case MB_ICONERROR:
        type = mtError;
        break;
    case MB_ICONQUESTION:
        type = mtConfirmation;
        break;
    case MB_ICONWARNING:
        type = mtWarning;
        break;
    case MB_ICONINFORMATION:
        type = mtInformation;
        break;
    default:
        break;
    }
    TMsgDlgButtons buttons = MsgDlgButtonsOf({mbOK});
    switch (Flags & 0x0F) {
    case MB_OKCANCEL:
        buttons = MsgDlgButtonsOf({mbOK, mbCancel});
        break;
    case MB_YESNOCANCEL:
        buttons = MsgDlgButtonsOf({mbYes, mbNo, mbCancel});
        break;
    case MB_YESNO:
        buttons = MsgDlgButtonsOf({mbYes, mbNo});
        break;
    default:
        break;
    }
    // The dialog is freed when the unique_ptr goes out of scope after ShowModal returns; an empty
    // Caption falls back to Title.
    std::unique_ptr<TForm> dialog(CreateMessageDialog(Text, type, buttons));
    dialog->SetCaption(Caption.empty() ? Title() : Caption);
    switch (dialog->ShowModal()) {
    case mrOk:
        return IDOK;
    case mrYes:
        return IDYES;
    case mrNo:
        return IDNO;
    // Any other result, mrCancel from the close box or Esc included, reports IDCANCEL.
    default:
        return IDCANCEL;
    }
}

std::string TApplication::Title() const {
    // Uses the Qt application name only when no title is set and an application object exists;
    // otherwise the stored title, possibly empty.
    if (!m_title.empty() || !QCoreApplication::instance())
        return m_title;
    return QCoreApplication::applicationName().toStdString();
}

void TApplication::HandleException(const std::exception& E) {
    // The exception's text is shown as an error box with OK only, captioned with the title.
    MessageBox(E.what(), Title(), MB_OK | MB_ICONERROR);
}

void TApplication::ProcessMessages() {
    // Handles the events already pending once and returns; it does not wait for new ones.
    QCoreApplication::processEvents();
}

TScreen* Screen() {
    // Never freed: cursors and the override cursor may be asked for until
    // the very end of the process.
    static TScreen* screen = new TScreen(nullptr);
    return screen;
}

TApplication* Application() {
    // Like Screen, made on the first call and never freed.
    static TApplication* application = new TApplication(nullptr);
    return application;
}
