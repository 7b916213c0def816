/*
 * Makes a label act as a link: it shows a hand cursor and blue underlined text. A click opens URL,
 * or the caption when URL is blank, through the shell. While the left button is held, the text
 * turns to ActiveColor. A right-click offers a Copy command that copies the caption to the
 * clipboard.
 */
#include "ui/UrlLabel.h"

#include "forms/Forms.h"
#include "vcl/Clipbrd.h"
#include "win/ShellApi.h"

VCL_PUBLISHED(TUrlLabel, p) {
    p.String("URL", &TUrlLabel::URL, &TUrlLabel::SetURL);
    p.Integer("ActiveColor", &TUrlLabel::ActiveColor, &TUrlLabel::SetActiveColor)
        .Idents(ColorIdents());
}

namespace {

// The screen cursor the label registers its hand under.
constexpr TCursor kHandCursor = 5;

// Only the space character counts as blank here. A text made of tabs counts as holding more than
// blanks.
bool HoldsMoreThanBlanks(const std::string& text) {
    return text.find_first_not_of(' ') != std::string::npos;
}

} // namespace

TUrlLabel::TUrlLabel(TComponent* AOwner) : TLabel(AOwner) {
    Screen()->SetCursors(kHandCursor,
                         LoadCursorA(FindClassHInstance(TUrlLabel::StaticClass()), "HAND"));
    SetCursor(kHandCursor);
    FActiveColor = clPurple;
    Font()->SetColor(clBlue);
    Font()->SetStyle(FontStyle(fsUnderline));
    // Owned by this label. The destructor also deletes it explicitly.
    FLinkMenu = new TPopupMenu(this);
    FCopyItem = new TMenuItem(FLinkMenu);
    FCopyItem->SetCaption("Copy");
    FCopyItem->OnClick = [this](TObject* Sender) { CopyCaption(Sender); };
    FLinkMenu->Items()->Add(FCopyItem);
}

TUrlLabel::~TUrlLabel() {
    delete FLinkMenu;
}

void TUrlLabel::CopyCaption(TObject*) {
    Clipboard()->SetAsText(Caption());
}

void TUrlLabel::Click() {
    TLabel::Click();
    // For example, with URL empty and a caption holding a web address, the caption is opened.
    const std::string target = HoldsMoreThanBlanks(FURL) ? FURL : Caption();
    if (HoldsMoreThanBlanks(target))
        ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TUrlLabel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // The menu is attached only while the base class handles the press, and detached afterwards.
    SetPopupMenu(FLinkMenu);
    if (Button == mbLeft) {
        // Saved so that MouseUp can restore the color from before the press.
        FSavedColor = Font()->Color();
        Font()->SetColor(FActiveColor);
    }
    TLabel::MouseDown(Button, Shift, X, Y);
    SetPopupMenu(nullptr);
}

void TUrlLabel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft)
        Font()->SetColor(FSavedColor);
    TLabel::MouseUp(Button, Shift, X, Y);
}
