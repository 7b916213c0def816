/*
 * Builds message dialogs as ordinary forms laid out in code. CreateMessageDialog measures the
 * message with the form's font, places an optional icon, a word-wrapped label and a centred row of
 * buttons, and sizes the form around them. MessageDlg and ShowMessage hold the new form in a
 * unique_ptr, run it modally and free it when ShowModal returns. The layout uses the fixed pixel
 * sizes below. The button table fixes the left-to-right order of the buttons whatever order the
 * caller names them in.
 */
#include "forms/Dialogs.h"

#include "forms/ExtCtrls.h"
#include "forms/StdCtrls.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <memory>

namespace {

// Pixel sizes of the layout; kMaxTextWidth is the width the message wraps at.
constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kMaxTextWidth = 400;

struct ButtonKind {
    TMsgDlgBtn kind;
    const char* name;
    const char* caption;
    TModalResult result;
};

// Rows are in the order the buttons appear, left to right. CreateMessageDialog falls back to the
// OK row by its index 2, so moving rows changes that fallback.
constexpr ButtonKind kButtons[] = {
    {mbYes, "Yes", "&Yes", mrYes},
    {mbNo, "No", "&No", mrNo},
    {mbOK, "OK", "OK", mrOk},
    {mbCancel, "Cancel", "Cancel", mrCancel},
};

const char* CaptionOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return "Warning";
    case mtError:
        return "Error";
    case mtInformation:
        return "Information";
    case mtConfirmation:
        return "Confirm";
    default:
        return "";
    }
}

QStyle::StandardPixmap IconOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case mtError:
        return QStyle::SP_MessageBoxCritical;
    case mtConfirmation:
        return QStyle::SP_MessageBoxQuestion;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

// The height the message may take: what the screen leaves beside the
// title bar, the margins and the buttons.
int MaxTextHeight() {
    // With no primary screen a height of 600 is assumed: 600 - 40 - 48 - 25 leaves 487 pixels for
    // text. The result never drops below the icon's height.
    constexpr int kTitleBar = 40;
    QScreen* screen = QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() : 600;
    return std::max(kIconSize, available - kTitleBar - 3 * kMargin - kButtonHeight);
}

} // namespace

TForm* CreateMessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetName("MessageDialog");
    form->SetBorderStyle(bsDialog);
    form->SetBorderIcons(BorderIconsOf({biSystemMenu}));
    form->SetPosition(poScreenCenter);
    form->SetCaption(DlgType == mtCustom ? Application()->Title() : CaptionOf(DlgType));

    const bool withIcon = DlgType != mtCustom;
    const int textLeft = kMargin + (withIcon ? kIconSize + kMargin : 0);
    // The dialog stays on the screen whatever the message: a word wider than
    // the text's room is cut at its edge, lines below the room the screen
    // leaves are cut off, and the buttons are always there to answer.
    const QFontMetrics metrics(form->Font()->ToQFont());
    // Measures against a very tall box so that only the width wraps; the height is clamped on the
    // next line.
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, kMaxTextWidth, 100000), Qt::TextWordWrap,
                                               QString::fromStdString(Msg));
    const QSize textBounds(std::min(wrapped.width(), kMaxTextWidth),
                           std::min(wrapped.height(), MaxTextHeight()));

    if (withIcon) {
        auto* image = new TImage(form.get());
        image->SetName("Image");
        image->SetParent(form.get());
        image->SetBounds(kMargin, kMargin, kIconSize, kIconSize);
        const QPixmap icon = QApplication::style()->standardIcon(IconOf(DlgType)).pixmap(kIconSize);
        TBitmap bitmap;
        bitmap.SetImage(icon.toImage());
        image->Picture()->SetBitmap(&bitmap);
    }

    auto* message = new TLabel(form.get());
    message->SetName("Message");
    message->SetParent(form.get());
    message->SetAutoSize(false);
    message->SetWordWrap(true);
    message->SetCaption(Msg);
    message->SetShowAccelChar(false);
    // With an icon the label is at least as tall as the icon, so the buttons sit below both.
    const int textHeight = std::max(textBounds.height(), withIcon ? kIconSize : 0);
    message->SetBounds(textLeft, kMargin, textBounds.width() + 2, textHeight);

    std::vector<const ButtonKind*> kinds;
    for (const ButtonKind& kind : kButtons) {
        // Buttons is a bit set built as MsgDlgButtonsOf does, with bit n for button kind n.
        if (Buttons & (1u << kind.kind))
            kinds.push_back(&kind);
    }
    // An empty set still gives one OK button, so the dialog can always be answered.
    if (kinds.empty())
        kinds.push_back(&kButtons[2]);
    // E.g. two buttons: 2 * (75 + 8) - 8 = 158. With an icon and text 300 wide: width = max(64 +
    // 300 + 16, 158 + 32) = 380, and the row starts at (380 - 158) / 2 = 111.
    const int rowWidth = static_cast<int>(kinds.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    const int width = std::max(textLeft + textBounds.width() + kMargin, rowWidth + 2 * kMargin);
    const int top = kMargin + textHeight + kMargin;
    int left = (width - rowWidth) / 2;
    TButton* first = nullptr;
    for (const ButtonKind* kind : kinds) {
        auto* button = new TButton(form.get());
        button->SetName(kind->name);
        button->SetParent(form.get());
        button->SetCaption(kind->caption);
        button->SetModalResult(kind->result);
        button->SetBounds(left, top, kButtonWidth, kButtonHeight);
        // The first button in table order is the default one, which Enter presses.
        if (!first) {
            first = button;
            button->SetDefault(true);
        }
        // Esc presses the Cancel button, or the only button when there is just one.
        if (kind->kind == mbCancel || (kinds.size() == 1))
            button->SetCancel(true);
        left += kButtonWidth + kButtonGap;
    }
    form->SetClientWidth(width);
    form->SetClientHeight(top + kButtonHeight + kMargin);
    // Ownership passes to the caller through release; the form frees the controls it owns.
    form->SetActiveControl(first);
    return form.release();
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
               THelpContext HelpCtx) {
    // The unique_ptr frees the dialog and its controls once ShowModal returns.
    std::unique_ptr<TForm> dialog(CreateMessageDialog(Msg, DlgType, Buttons));
    // Set on the form, which is the parent of every control in the dialog, so F1 can reach this
    // topic through their nearest parent.
    dialog->SetHelpContext(HelpCtx);
    return dialog->ShowModal();
}

void ShowMessage(const std::string& Msg) {
    // mtCustom gives the application's title as the caption and no icon; the modal result is not
    // needed.
    std::unique_ptr<TForm> dialog(CreateMessageDialog(Msg, mtCustom, MsgDlgButtonsOf({mbOK})));
    dialog->ShowModal();
}
