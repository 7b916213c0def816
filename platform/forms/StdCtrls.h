#pragma once

// The standard controls: label, button, check box, radio button, edit,
// memo and group box.
//
// The forms' rules: setting Checked from code clicks like the user does
// (OnClick when a check box changes, when a radio button becomes checked);
// radio buttons in one parent exclude each other; OnChange of an edit
// follows every change of its text, also from code. A button's click sets
// its form's ModalResult to its own (before OnClick), Default makes it the
// button Enter presses, Cancel the one Esc presses. A label sizes itself to
// its caption while AutoSize is set (its height only, with WordWrap). A
// memo's Lines are its text, line by line; a memo keeps Enter for itself.
// An edit or memo gives back every byte of the text it was given, also
// bytes that are no UTF-8 (shown as unknown characters). Main thread only.

#include "forms/Controls.h"
#include "vcl/StringList.h"

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCustomLabel : public TControl {
    VCL_CLASS(TCustomLabel, TControl)
public:
    explicit TCustomLabel(TComponent* AOwner);

    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment value);
    TTextLayout Layout() const { return m_layout; }
    void SetLayout(TTextLayout value);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool value);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);
    bool ShowAccelChar() const { return m_showAccelChar; }
    void SetShowAccelChar(bool value);

    void Loaded() override;

protected:
    bool ClicksOnRelease() const override { return true; }
    void CaptionChanged() override;
    void ApplyFont() override;
    void ApplyColor() override;
    void AdjustBounds();

private:
    void ApplyAlignment();
    QLabel* Label() const;

    TAlignment m_alignment = taLeftJustify;
    TTextLayout m_layout = tlTop;
    bool m_autoSize = true;
    bool m_wordWrap = false;
    bool m_transparent = false;
    bool m_showAccelChar = true;
};

class TLabel : public TCustomLabel {
    VCL_CLASS(TLabel, TCustomLabel)
public:
    explicit TLabel(TComponent* AOwner);
};

class TButton : public TWinControl {
    VCL_CLASS(TButton, TWinControl)
public:
    explicit TButton(TComponent* AOwner);

    bool Default() const { return m_default; }
    void SetDefault(bool value);
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool value) { m_cancel = value; }
    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult value) { m_modalResult = value; }
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool value);

    void Click() override;

protected:
    void CaptionChanged() override;

private:
    bool m_default = false;
    bool m_cancel = false;
    TModalResult m_modalResult = mrNone;
    bool m_wordWrap = false;
};

// The base of check boxes and radio buttons.
class TButtonControl : public TWinControl {
    VCL_CLASS(TButtonControl, TWinControl)
public:
    explicit TButtonControl(TComponent* AOwner);

    virtual bool Checked() const;
    virtual void SetChecked(bool value) = 0;
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool value);
    // taRightJustify: the caption to the right of the box (the default).
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment value);

protected:
    void CaptionChanged() override;
    // While set, changes of the check state from inside raise no click.
    bool m_clicksDisabled = false;

private:
    bool m_wordWrap = false;
    TAlignment m_alignment = taRightJustify;
};

class TCheckBox : public TButtonControl {
    VCL_CLASS(TCheckBox, TButtonControl)
public:
    explicit TCheckBox(TComponent* AOwner);

    void SetChecked(bool value) override;
    TCheckBoxState State() const;
    void SetState(TCheckBoxState value);
    bool AllowGrayed() const { return m_allowGrayed; }
    void SetAllowGrayed(bool value);

private:
    bool m_allowGrayed = false;
};

class TRadioButton : public TButtonControl {
    VCL_CLASS(TRadioButton, TButtonControl)
public:
    explicit TRadioButton(TComponent* AOwner);

    void SetChecked(bool value) override;
};

class TCustomEdit : public TWinControl {
    VCL_CLASS(TCustomEdit, TWinControl)
public:
    explicit TCustomEdit(TComponent* AOwner);

    // The text (the control's caption).
    std::string Text() const { return Caption(); }
    void SetText(const std::string& value) { SetCaption(value); }
    virtual bool ReadOnly() const = 0;
    virtual void SetReadOnly(bool value) = 0;

    TNotifyEvent OnChange;

protected:
    void ApplyColor() override;
    void Changed();
};

class TEdit : public TCustomEdit {
    VCL_CLASS(TEdit, TCustomEdit)
public:
    explicit TEdit(TComponent* AOwner);

    std::string Caption() const override;
    bool ReadOnly() const override;
    void SetReadOnly(bool value) override;
    int MaxLength() const;
    void SetMaxLength(int value);
    void SelectAll();

protected:
    void CaptionChanged() override;

private:
    QLineEdit* LineEdit() const;
};

class TMemo : public TCustomEdit {
    VCL_CLASS(TMemo, TCustomEdit)
public:
    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;

    // The text, its lines ended by CR LF as the platform's edit controls
    // give it (no line end after the last line unless it is empty).
    std::string Caption() const override;
    bool ReadOnly() const override;
    void SetReadOnly(bool value) override;
    // The lines, read from and written to the memo itself; changes between
    // BeginUpdate and EndUpdate reach the widget at EndUpdate.
    TStrings* Lines() const { return m_lines.get(); }
    void SetLines(TStrings* value) { m_lines->Assign(value); }
    TScrollStyle ScrollBars() const { return m_scrollBars; }
    void SetScrollBars(TScrollStyle value);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool value);
    bool WantReturns() const { return m_wantReturns; }
    void SetWantReturns(bool value) { m_wantReturns = value; }

    // The plain text with "\n" between lines (the widget's own form), every
    // other character as it was typed or given (no-break spaces too).
    std::string PlainText() const;
    void SetPlainText(const std::string& text);

protected:
    void CaptionChanged() override;
    bool WantsReturns() const override { return m_wantReturns; }

private:
    class TMemoStrings;
    TMemoStrings* MemoStrings() const;
    QPlainTextEdit* TextEdit() const;
    // The widget's text as it stands, and a new one for it.
    std::string WidgetText() const;
    void SetWidgetText(const std::string& text);

    std::unique_ptr<TStrings> m_lines;
    TScrollStyle m_scrollBars = ssNone;
    bool m_wordWrap = true;
    bool m_wantReturns = true;
};

class TGroupBox : public TWinControl {
    VCL_CLASS(TGroupBox, TWinControl)
public:
    explicit TGroupBox(TComponent* AOwner);

protected:
    void CaptionChanged() override;
    bool ClicksOnRelease() const override { return true; }
    bool Focusable() const override { return false; }
};
