#pragma once

// Forms, the screen and the application object.
//
// TCustomForm is a top-level window whose design values come from its
// description, a text resource named after its class (TOptionsForm ->
// "TOPTIONSFORM") in the module that holds the class; a form's constructor
// reads it with ReadFormResource (see vcl/Reader.h for the text). ShowModal
// shows the form modally and runs the event loop until ModalResult is set
// (a button with a ModalResult, Close, the close box); then OnCloseQuery
// and OnClose decide, as the forms do, and the form is hidden again. The
// form is application-modal, so QApplication::activeModalWidget() finds it;
// while its modal result is set and it is about to close, its widget's
// property "modalResult" holds that result.
//
// TScreen holds the cursors (the screen cursor overrides every control's,
// crHourGlass while the add-in works) and the cursors an application adds
// by number. TApplication routes help requests (HelpContext, HelpCommand)
// to its OnHelp handler (a help router installs itself there) and shows
// errors and message boxes. Screen and Application exist once per process.
//
// Errors: ShowModal on a visible form raises EInvalidOperation "Cannot make
// a visible window modal"; a missing description EResNotFound "Resource
// <NAME> not found"; a faulty one EReadError naming the line. An exception
// that leaves an event handler is shown by Application->HandleException.
// Threads: the main thread only, with a QApplication.

#include "forms/Controls.h"
#include "forms/WinUser.h"

#include <QEventLoop>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

class TButton;
class TScreen;
class TApplication;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
// A set of TBorderIcon, bit n for value n.
using TBorderIcons = unsigned;
constexpr TBorderIcons BorderIconsOf(std::initializer_list<TBorderIcon> icons) {
    TBorderIcons set = 0;
    for (TBorderIcon icon : icons)
        set |= 1u << icon;
    return set;
}
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using THelpEvent = std::function<bool(WORD Command, std::intptr_t Data, bool& CallHelp)>;

// The module that holds a class's code: where its form description and
// resources are.
HMODULE FindClassHInstance(TClass cls);

class TCustomForm : public TWinControl {
    VCL_CLASS(TCustomForm, TWinControl)
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;

    // Reads the form's description (see the top of this file). classes are
    // control classes of the caller's own that the description may name.
    void ReadFormResource(std::initializer_list<TClass> classes = {});

    void SetVisible(bool value) override;
    void SetBounds(int left, int top, int width, int height) override;
    int ClientWidth() const override;
    void SetClientWidth(int value) override;
    int ClientHeight() const override;
    void SetClientHeight(int value) override;

    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle value);
    TBorderIcons BorderIcons() const { return m_borderIcons; }
    void SetBorderIcons(TBorderIcons value);
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition value) { m_position = value; }
    bool KeyPreview() const { return m_keyPreview; }
    void SetKeyPreview(bool value) { m_keyPreview = value; }
    TWinControl* ActiveControl() const;
    void SetActiveControl(TWinControl* value);

    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult value);
    // Shows the form modally; the modal result once it closes.
    virtual TModalResult ShowModal();
    bool Modal() const { return m_modal; }
    // A modal form gets the modal result mrCancel; another form asks
    // OnCloseQuery and OnClose and hides.
    void Close();
    bool CloseQuery();

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // The dialog keys: Enter presses the focused button or the default
    // button, Esc the cancel button. True when a button took the key.
    bool DialogKey(WORD key, TWinControl* focused);

protected:
    void DoClose(TCloseAction& Action);
    void ApplyVisible() override;
    void ApplyBounds() override;
    void CaptionChanged() override;
    void ApplyColor() override;
    bool Focusable() const override { return false; }
    TButton* FindButton(bool defaultButton) const;

private:
    friend class TFormWidget;
    void ApplyWindowFlags();
    void PlaceOnScreen();
    void FocusFirst();
    void CloseBox();
    void UpdateTabOrder();

    TFormBorderStyle m_borderStyle = bsSizeable;
    TBorderIcons m_borderIcons = BorderIconsOf({biSystemMenu, biMinimize, biMaximize});
    TPosition m_position = poDesigned;
    bool m_keyPreview = false;
    TWinControl* m_activeControl = nullptr;
    TModalResult m_modalResult = mrNone;
    bool m_modal = false;
    QEventLoop* m_modalLoop = nullptr;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
};

class TForm : public TCustomForm {
    VCL_CLASS(TForm, TCustomForm)
public:
    explicit TForm(TComponent* AOwner);
};

class TScreen : public TComponent {
    VCL_CLASS(TScreen, TComponent)
public:
    explicit TScreen(TComponent* AOwner);
    ~TScreen() override;

    // crDefault lets each control show its own cursor.
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor value);
    HCURSOR Cursors(int index) const;
    void SetCursors(int index, HCURSOR cursor);
    // The Qt cursor of a cursor number (the arrow for an unknown one).
    QCursor CursorShape(TCursor cursor) const;

    int PixelsPerInch() const { return 96; }
    int Width() const;
    int Height() const;
    // The form that has the focus, or nullptr.
    TCustomForm* ActiveForm() const;

private:
    TCursor m_cursor = crDefault;
    bool m_overriding = false;
    std::map<int, HCURSOR> m_cursors;
};

class TApplication : public TComponent {
    VCL_CLASS(TApplication, TComponent)
public:
    explicit TApplication(TComponent* AOwner);

    // The program's name unless set.
    std::string Title() const;
    void SetTitle(const std::string& value) { m_title = value; }
    const std::string& HelpFile() const { return m_helpFile; }
    void SetHelpFile(const std::string& value) { m_helpFile = value; }

    // Help for a context number (HELP_CONTEXT); false when nothing could
    // show it.
    bool HelpContext(THelpContext Context);
    // OnHelp first; when it leaves CallHelp set, a compiled HTML help file
    // (HelpFile ending in ".chm") is asked directly.
    bool HelpCommand(WORD Command, std::intptr_t Data);
    THelpEvent OnHelp;

    // A modal message box: the answer (IDOK, IDCANCEL, IDYES, IDNO).
    int MessageBox(const std::string& Text, const std::string& Caption, UINT Flags);
    // Shows an error that left an event handler.
    void HandleException(const std::exception& E);
    void ProcessMessages();

private:
    std::string m_title;
    std::string m_helpFile;
};

// The process's screen and application objects (made on first use).
TScreen* Screen();
TApplication* Application();
