/*
 * Builds the standard controls (label, button, check box, radio button, edit, memo and group box)
 * over Qt widgets. Each constructor makes its widget, hands it to SetWidget, and connects the
 * widget's Qt signals to the control's Click or Changed through Guarded, so that a handler's error
 * reaches the application. Captions reach the widgets through each control's CaptionChanged. Edit
 * and memo text pass through the platform's ANSI and wide conversion both ways. The memo keeps its
 * lines in a TStrings subclass that caches the widget's text as lines and batches edits made
 * during an update into one widget write.
 */
#include "forms/StdCtrls.h"

#include "forms/ControlWidgets.h"
#include "forms/Forms.h"
#include "win/TextConv.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

// Lets ModalResult be streamed and shown by these names rather than by bare numbers.
const std::vector<TIdentMapEntry>& ModalResultIdents() {
    static const std::vector<TIdentMapEntry> idents = {
        {"mrNone", mrNone},   {"mrOk", mrOk},         {"mrCancel", mrCancel}, {"mrAbort", mrAbort},
        {"mrRetry", mrRetry}, {"mrIgnore", mrIgnore}, {"mrYes", mrYes},       {"mrNo", mrNo},
    };
    return idents;
}

// A caption with the forms' accelerator marks: "&&" is one "&", a single
// "&" marks the next letter and is not shown.
QString WithoutAccelerators(const std::string& caption) {
    // Example: "Save && &Quit" gives "Save & Quit". The "&&" adds one "&" and skips the second;
    // "&Q" drops the "&" and keeps the "Q". A lone "&" at the very end is dropped.
    QString text;
    const QString source = QString::fromStdString(caption);
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] == QLatin1Char('&')) {
            if (i + 1 < source.size() && source[i + 1] == QLatin1Char('&'))
                text += QLatin1Char('&');
            ++i;
            if (i < source.size() && source[i] != QLatin1Char('&'))
                text += source[i];
            continue;
        }
        text += source[i];
    }
    return text;
}

// The text of an edit or memo, to the widget and back, through the
// platform's conversion: a byte that is no UTF-8 (a Latin-1 umlaut in a
// hand-edited preferences file) comes back as that byte, not as U+FFFD.
QString ToWidgetText(const std::string& text) {
    return QString::fromStdU16String(AnsiToWide(text));
}

std::string FromWidgetText(const QString& text) {
    return WideToAnsi(text.toStdU16String());
}

// Runs a handler from a Qt signal: its error cannot travel through Qt.
template <class F> void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Application()->HandleException(e);
    }
}

} // namespace

VCL_PUBLISHED(TCustomLabel, p) {
    p.Enumeration("Alignment", taCenter, &TCustomLabel::Alignment, &TCustomLabel::SetAlignment)
        .Names({"taLeftJustify", "taRightJustify", "taCenter"});
    p.Enumeration("Layout", tlBottom, &TCustomLabel::Layout, &TCustomLabel::SetLayout)
        .Names({"tlTop", "tlCenter", "tlBottom"});
    p.Boolean("AutoSize", &TCustomLabel::AutoSize, &TCustomLabel::SetAutoSize);
    p.Boolean("WordWrap", &TCustomLabel::WordWrap, &TCustomLabel::SetWordWrap);
    p.Boolean("Transparent", &TCustomLabel::Transparent, &TCustomLabel::SetTransparent);
    p.Boolean("ShowAccelChar", &TCustomLabel::ShowAccelChar, &TCustomLabel::SetShowAccelChar);
}

VCL_IMPLEMENT_CLASS(TLabel)

VCL_PUBLISHED(TButton, p) {
    p.Boolean("Default", &TButton::Default, &TButton::SetDefault);
    p.Boolean("Cancel", &TButton::Cancel, &TButton::SetCancel);
    p.Integer("ModalResult", &TButton::ModalResult, &TButton::SetModalResult)
        .Idents(ModalResultIdents());
    p.Boolean("WordWrap", &TButton::WordWrap, &TButton::SetWordWrap);
}

VCL_PUBLISHED(TButtonControl, p) {
    p.Boolean("Checked", &TButtonControl::Checked, &TButtonControl::SetChecked);
    p.Boolean("WordWrap", &TButtonControl::WordWrap, &TButtonControl::SetWordWrap);
    p.Enumeration("Alignment", taCenter, &TButtonControl::Alignment, &TButtonControl::SetAlignment)
        .Names({"taLeftJustify", "taRightJustify", "taCenter"});
}

VCL_PUBLISHED(TCheckBox, p) {
    p.Enumeration("State", cbGrayed, &TCheckBox::State, &TCheckBox::SetState)
        .Names({"cbUnchecked", "cbChecked", "cbGrayed"});
    p.Boolean("AllowGrayed", &TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed);
}

VCL_IMPLEMENT_CLASS(TRadioButton)

VCL_PUBLISHED(TCustomEdit, p) {
    p.String("Text", &TCustomEdit::Text, &TCustomEdit::SetText);
    p.Boolean("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly);
    p.Event("OnChange", &TCustomEdit::OnChange);
}

VCL_PUBLISHED(TEdit, p) {
    p.Integer("MaxLength", &TEdit::MaxLength, &TEdit::SetMaxLength);
}

VCL_PUBLISHED(TMemo, p) {
    p.Object<TStrings>("Lines", &TMemo::Lines, &TMemo::SetLines);
    p.Enumeration("ScrollBars", ssBoth, &TMemo::ScrollBars, &TMemo::SetScrollBars)
        .Names({"ssNone", "ssHorizontal", "ssVertical", "ssBoth"});
    p.Boolean("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap);
    p.Boolean("WantReturns", &TMemo::WantReturns, &TMemo::SetWantReturns);
}

VCL_IMPLEMENT_CLASS(TGroupBox)

// --- TCustomLabel

TCustomLabel::TCustomLabel(TComponent* AOwner) : TControl(AOwner) {
    // Plain text, so a caption with "<" shows as typed, not as markup.
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->setContentsMargins(0, 0, 0, 0);
    SetWidget(label);
    // Applied at once, so the widget starts out with the control's default alignment and layout.
    ApplyAlignment();
}

QLabel* TCustomLabel::Label() const {
    return static_cast<QLabel*>(Widget());
}

void TCustomLabel::CaptionChanged() {
    // Without a widget the caption is only stored; nothing is shown or resized.
    if (!Label())
        return;
    // With ShowAccelChar the marks are taken out; without it, the caption shows with every "&" as
    // written.
    Label()->setText(m_showAccelChar ? WithoutAccelerators(m_caption)
                                     : QString::fromStdString(m_caption));
    AdjustBounds();
}

void TCustomLabel::SetAlignment(TAlignment value) {
    m_alignment = value;
    ApplyAlignment();
}

void TCustomLabel::SetLayout(TTextLayout value) {
    m_layout = value;
    ApplyAlignment();
}

void TCustomLabel::ApplyAlignment() {
    if (!Label())
        return;
    Qt::Alignment alignment = m_alignment == taCenter         ? Qt::AlignHCenter
                              : m_alignment == taRightJustify ? Qt::AlignRight
                                                              : Qt::AlignLeft;
    alignment |= m_layout == tlCenter   ? Qt::AlignVCenter
                 : m_layout == tlBottom ? Qt::AlignBottom
                                        : Qt::AlignTop;
    Label()->setAlignment(alignment);
}

void TCustomLabel::SetAutoSize(bool value) {
    m_autoSize = value;
    AdjustBounds();
}

void TCustomLabel::SetWordWrap(bool value) {
    m_wordWrap = value;
    if (Label())
        Label()->setWordWrap(value);
    AdjustBounds();
}

void TCustomLabel::SetTransparent(bool value) {
    m_transparent = value;
    ApplyColor();
}

void TCustomLabel::SetShowAccelChar(bool value) {
    m_showAccelChar = value;
    CaptionChanged();
}

void TCustomLabel::ApplyFont() {
    TControl::ApplyFont();
    AdjustBounds();
}

void TCustomLabel::ApplyColor() {
    TControl::ApplyColor();
    // The label fills its own background only when it is opaque and does not take its parent's
    // colour.
    if (Widget())
        Widget()->setAutoFillBackground(!m_transparent && !ParentColor());
}

// After streaming every property is set, so the automatic size is worked out once from all of
// them.
void TCustomLabel::Loaded() {
    AdjustBounds();
}

void TCustomLabel::AdjustBounds() {
    // With AutoSize off the bounds stay as they were set.
    if (!m_autoSize || !Label())
        return;
    const QFontMetrics metrics(Label()->font());
    const QString text = Label()->text();
    int width = Width();
    int height = 0;
    // Word wrap keeps the current width and fits the height to the wrapped text in a very tall
    // box. A width of at least 1 and a space standing for empty text keep the measure valid and
    // give one line's height.
    if (m_wordWrap) {
        const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000),
                                                  Qt::TextWordWrap, text.isEmpty() ? " " : text);
        height = bounds.height();
    } else {
        // Without wrapping, the label takes the width of the text on one line and the height of
        // one line.
        width = metrics.horizontalAdvance(text);
        height = metrics.height();
    }
    // Example: a right-justified label shrinking from 100 to 60 wide moves its left edge by 40,
    // and a centred one by 20.
    int left = Left();
    // A right-aligned label keeps its right edge, a centred one its centre.
    if (!m_wordWrap && m_alignment == taRightJustify)
        left += Width() - width;
    else if (!m_wordWrap && m_alignment == taCenter)
        left += (Width() - width) / 2;
    // SetBounds runs only on a real change of size or position.
    if (width != Width() || height != Height() || left != Left())
        SetBounds(left, Top(), width, height);
}

TLabel::TLabel(TComponent* AOwner) : TCustomLabel(AOwner) {}

// --- TButton

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
    auto* button = new TWrapPushButton;
    // With auto-default off, a focused button does not become the dialog's default; only the
    // Default property decides which button Enter presses.
    button->setAutoDefault(false);
    SetWidget(button);
    // Buttons, check boxes, radio buttons, edits and memos take part in tab order; labels and
    // group boxes do not.
    SetTabStop(true);
    QObject::connect(button, &QPushButton::clicked, button,
                     [this] { Guarded([this] { Click(); }); });
}

void TButton::SetDefault(bool value) {
    m_default = value;
    static_cast<QPushButton*>(Widget())->setDefault(value);
}

void TButton::SetWordWrap(bool value) {
    m_wordWrap = value;
    static_cast<TWrapPushButton*>(Widget())->setWordWrap(value);
}

void TButton::CaptionChanged() {
    // The caption goes to Qt unchanged, where "&" marks the button's shortcut letter.
    static_cast<QPushButton*>(Widget())->setText(QString::fromStdString(m_caption));
}

void TButton::Click() {
    // The modal result is set on the parent form before the base Click runs; a control on no form
    // just clicks.
    if (TCustomForm* form = ParentForm())
        form->SetModalResult(m_modalResult);
    TWinControl::Click();
}

// --- TButtonControl, TCheckBox, TRadioButton

TButtonControl::TButtonControl(TComponent* AOwner) : TWinControl(AOwner) {}

bool TButtonControl::Checked() const {
    return static_cast<QAbstractButton*>(Widget())->isChecked();
}

void TButtonControl::SetWordWrap(bool value) {
    m_wordWrap = value;
    // Only the wrapping widget types take the setting; with any other widget only the flag is
    // stored.
    if (auto* box = dynamic_cast<TWrapCheckBox*>(Widget()))
        box->setWordWrap(value);
    else if (auto* radio = dynamic_cast<TWrapRadioButton*>(Widget()))
        radio->setWordWrap(value);
}

void TButtonControl::SetAlignment(TAlignment value) {
    m_alignment = value;
    // The caption on the left: the mark goes to the right.
    Widget()->setLayoutDirection(value == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

void TButtonControl::CaptionChanged() {
    static_cast<QAbstractButton*>(Widget())->setText(QString::fromStdString(m_caption));
}

TCheckBox::TCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
    auto* box = new TWrapCheckBox;
    SetWidget(box);
    SetTabStop(true);
    // Every change of the state is a click, by the user or from code.
    QObject::connect(box, &QCheckBox::stateChanged, box, [this](int) {
        // While m_clicksDisabled is set, state changes run no Click.
        if (!m_clicksDisabled)
            Guarded([this] { Click(); });
    });
}

void TCheckBox::SetChecked(bool value) {
    SetState(value ? cbChecked : cbUnchecked);
}

TCheckBoxState TCheckBox::State() const {
    switch (static_cast<QCheckBox*>(Widget())->checkState()) {
    case Qt::Checked:
        return cbChecked;
    case Qt::PartiallyChecked:
        return cbGrayed;
    default:
        return cbUnchecked;
    }
}

void TCheckBox::SetState(TCheckBoxState value) {
    auto* box = static_cast<QCheckBox*>(Widget());
    // Grayed turns tristate on so that Qt accepts the partial state; the other states leave
    // tristate as it is.
    if (value == cbGrayed)
        box->setTristate(true);
    // Example: cbGrayed on a box with AllowGrayed off still shows partially checked, and State
    // then reads back cbGrayed.
    box->setCheckState(value == cbChecked  ? Qt::Checked
                       : value == cbGrayed ? Qt::PartiallyChecked
                                           : Qt::Unchecked);
}

void TCheckBox::SetAllowGrayed(bool value) {
    m_allowGrayed = value;
    static_cast<QCheckBox*>(Widget())->setTristate(value);
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
    auto* radio = new TWrapRadioButton;
    SetWidget(radio);
    SetTabStop(true);
    // Becoming checked is a click, by the user or from code; the buttons
    // it turns off do not click.
    QObject::connect(radio, &QRadioButton::toggled, radio, [this](bool checked) {
        if (checked && !m_clicksDisabled)
            Guarded([this] { Click(); });
    });
}

void TRadioButton::SetChecked(bool value) {
    auto* radio = static_cast<QRadioButton*>(Widget());
    // An unchanged state sends no signal and so runs no click.
    if (value == radio->isChecked())
        return;
    if (value) {
        // Qt unchecks the group's other buttons; only this one gets toggled(true) and clicks.
        radio->setChecked(true);
        return;
    }
    // Qt keeps one button of an exclusive group checked; the forms allow
    // none.
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    // Exclusivity is turned back on, so that checking another button of the group later still
    // turns the others off.
    radio->setAutoExclusive(true);
}

// --- TCustomEdit, TEdit, TMemo

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {}

void TCustomEdit::ApplyColor() {
    if (!Widget())
        return;
    QPalette palette = Widget()->palette();
    // Only Base, the text area, takes the control's colour.
    palette.setColor(QPalette::Base, QColor::fromRgb(ColorToQRgb(Color())));
    Widget()->setPalette(palette);
}

void TCustomEdit::Changed() {
    if (OnChange)
        OnChange(this);
}

TEdit::TEdit(TComponent* AOwner) : TCustomEdit(AOwner) {
    auto* edit = new QLineEdit;
    SetWidget(edit);
    SetColor(clWindow);
    SetTabStop(true);
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [this](const QString&) { Guarded([this] { Changed(); }); });
}

QLineEdit* TEdit::LineEdit() const {
    return static_cast<QLineEdit*>(Widget());
}

std::string TEdit::Caption() const {
    // With a widget, the text is read from it on each call, so Caption follows typing; m_caption
    // holds only what was last set.
    return LineEdit() ? FromWidgetText(LineEdit()->text()) : m_caption;
}

void TEdit::CaptionChanged() {
    if (LineEdit())
        LineEdit()->setText(ToWidgetText(m_caption));
}

bool TEdit::ReadOnly() const {
    return LineEdit()->isReadOnly();
}

void TEdit::SetReadOnly(bool value) {
    LineEdit()->setReadOnly(value);
}

int TEdit::MaxLength() const {
    const int length = LineEdit()->maxLength();
    // Qt's default maximum of 32767 reads as 0, meaning no limit; a value of 0 or less sets that
    // default back.
    return length == 32767 ? 0 : length;
}

void TEdit::SetMaxLength(int value) {
    LineEdit()->setMaxLength(value <= 0 ? 32767 : value);
}

void TEdit::SelectAll() {
    LineEdit()->selectAll();
}

// The memo's lines, kept in the widget itself. Reading them parses the
// widget's text once and keeps the lines until the text changes; changes
// between BeginUpdate and EndUpdate (Assign, AddStrings, SetText) go to
// those lines and reach the widget once, at the end, so that a list of
// thousands of addresses fills the memo in one step, not one a line.
class TMemo::TMemoStrings : public TStrings {
public:
    // The memo owns these strings through m_lines, so the pointer back to it is not owned.
    explicit TMemoStrings(TMemo* memo) : m_memo(memo) {}

    int Count() const override { return static_cast<int>(Lines().size()); }
    void Put(int index, const std::string& s) override {
        // Edit loads the lines from the widget first, so the change applies to the current text.
        std::vector<std::string>& lines = Edit();
        Check(index, lines.size());
        lines[static_cast<std::size_t>(index)] = s;
        Store();
    }
    void Insert(int index, const std::string& s) override {
        std::vector<std::string>& lines = Edit();
        // An index equal to Count appends.
        if (index < 0 || index > static_cast<int>(lines.size()))
            IndexError(index);
        lines.insert(lines.begin() + index, s);
        Store();
    }
    void Delete(int index) override {
        std::vector<std::string>& lines = Edit();
        Check(index, lines.size());
        lines.erase(lines.begin() + index);
        Store();
    }
    void Clear() override {
        Edit().clear();
        Store();
    }
    void SetText(const std::string& text) override {
        // CR LF and a lone CR both become LF. Example: "a\r\nb\rc" becomes "a\nb\nc".
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                plain += '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else {
                plain += text[i];
            }
        }
        // The whole text replaces whatever was waiting.
        m_pending = false;
        m_valid = false;
        // Written straight to the widget even during an update; textChanged then marks the cache
        // stale again.
        m_memo->SetWidgetText(plain);
    }

    // The widget's text changed (by the user, or by Flush).
    void TextChanged() { m_valid = false; }

    // Hands lines changed during an update to the widget.
    void Flush() {
        if (!m_pending)
            return;
        m_pending = false;
        std::string text;
        // Every line, the last one too, ends in '\n'; Lines() starts no line after a final break,
        // so reading back gives the same lines.
        for (const std::string& line : m_lines) {
            text += line;
            text += '\n';
        }
        m_memo->SetWidgetText(text);
        // Read back from the widget next time: it is the memo's truth.
        m_valid = false;
    }

protected:
    std::string Get(int index) const override {
        const std::vector<std::string>& lines = Lines();
        Check(index, lines.size());
        return lines[static_cast<std::size_t>(index)];
    }
    void SetUpdateState(bool updating) override {
        // Leaving the update state hands any waiting lines to the widget.
        m_updating = updating;
        if (!updating)
            Flush();
    }

private:
    static void Check(int index, std::size_t size) {
        if (index < 0 || index >= static_cast<int>(size))
            IndexError(index);
    }
    // A line break at the very end starts no line of its own.
    const std::vector<std::string>& Lines() const {
        // The cache is rebuilt from the widget only when stale; lines waiting in an update keep it
        // valid until Flush.
        if (m_valid)
            return m_lines;
        m_lines.clear();
        const std::string text = m_memo->WidgetText();
        std::size_t start = 0;
        // Example: "a\n\nb\n" gives "a", "" and "b"; an empty text gives no lines.
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                m_lines.push_back(text.substr(start));
                break;
            }
            m_lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        m_valid = true;
        return m_lines;
    }
    std::vector<std::string>& Edit() {
        // Makes sure m_lines is current before the caller changes it in place.
        Lines();
        return m_lines;
    }
    void Store() {
        // Outside an update every change reaches the widget at once; during one it waits for
        // Flush.
        m_pending = true;
        if (!m_updating)
            Flush();
    }

    TMemo* m_memo;
    mutable std::vector<std::string> m_lines;
    // m_lines holds the widget's lines (or lines waiting for it).
    mutable bool m_valid = false;
    // m_lines holds changes the widget has not got yet.
    bool m_pending = false;
    bool m_updating = false;
};

TMemo::TMemo(TComponent* AOwner)
    : TCustomEdit(AOwner), m_lines(std::make_unique<TMemoStrings>(this)) {
    auto* edit = new QPlainTextEdit;
    // Tab moves the focus on rather than typing a tab character.
    edit->setTabChangesFocus(true);
    SetWidget(edit);
    SetColor(clWindow);
    SetTabStop(true);
    // Starts with no scroll bars; this call also applies the wrap mode.
    SetScrollBars(ssNone);
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this] {
        // The cache is dropped before OnChange, so a handler that reads Lines sees the new text.
        MemoStrings()->TextChanged();
        Guarded([this] { Changed(); });
    });
}

TMemo::~TMemo() = default;

TMemo::TMemoStrings* TMemo::MemoStrings() const {
    return static_cast<TMemoStrings*>(m_lines.get());
}

QPlainTextEdit* TMemo::TextEdit() const {
    return static_cast<QPlainTextEdit*>(Widget());
}

std::string TMemo::WidgetText() const {
    if (!TextEdit())
        return std::string();
    // The document's own characters: toPlainText() would turn no-break
    // spaces into blanks, and a word or address typed with one would come
    // back changed.
    QString text = TextEdit()->document()->toRawText();
    for (QChar& c : text) {
        // Qt's document keeps paragraph and line separators of its own; both become '\n' for the
        // lines.
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return FromWidgetText(text);
}

void TMemo::SetWidgetText(const std::string& text) {
    // setPlainText sends textChanged, which marks the lines stale.
    TextEdit()->setPlainText(ToWidgetText(text));
}

std::string TMemo::PlainText() const {
    // Waiting lines are handed over first, so the text includes changes made during an update.
    MemoStrings()->Flush();
    return WidgetText();
}

void TMemo::SetPlainText(const std::string& text) {
    m_lines->SetText(text);
}

std::string TMemo::Caption() const {
    std::string text;
    for (char c : PlainText()) {
        // Line breaks come back as CR LF; SetText turns them back into LF when the caption is set
        // again.
        if (c == '\n')
            text += "\r\n";
        else
            text += c;
    }
    return text;
}

void TMemo::CaptionChanged() {
    m_lines->SetText(m_caption);
}

bool TMemo::ReadOnly() const {
    return TextEdit()->isReadOnly();
}

void TMemo::SetReadOnly(bool value) {
    TextEdit()->setReadOnly(value);
}

void TMemo::SetScrollBars(TScrollStyle value) {
    m_scrollBars = value;
    const bool vertical = value == ssVertical || value == ssBoth;
    const bool horizontal = value == ssHorizontal || value == ssBoth;
    TextEdit()->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAlwaysOff);
    TextEdit()->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn
                                                        : Qt::ScrollBarAlwaysOff);
    // Reapplied because the wrap mode depends on whether there is a horizontal scroll bar.
    SetWordWrap(m_wordWrap);
}

void TMemo::SetWordWrap(bool value) {
    m_wordWrap = value;
    // A horizontal scroll bar means the lines do not wrap.
    const bool wrap = value && m_scrollBars != ssHorizontal && m_scrollBars != ssBoth;
    TextEdit()->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// --- TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) {
    auto* box = new TFrameGroupBox;
    // The group box itself takes no focus; the controls inside it do.
    box->setFocusPolicy(Qt::NoFocus);
    SetWidget(box);
}

void TGroupBox::CaptionChanged() {
    static_cast<QGroupBox*>(Widget())->setTitle(QString::fromStdString(m_caption));
}
