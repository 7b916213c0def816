#pragma once

// TUrlLabel: a label that behaves like a link. It is drawn blue and
// underlined with the hand cursor (the module's cursor "HAND", screen
// cursor 5), shows ActiveColor while the left button is held on it, and a
// click opens its target with the desktop's opener: URL when it holds more
// than blanks, else the caption, exactly as stored (no scheme is added); a
// target of blanks only opens nothing. A right press offers a menu whose
// one entry "Copy" copies the caption (not the URL).
//
// The label owns its menu. Main thread only. Errors of the opener are not
// reported (the desktop shows its own).

#include "forms/Menus.h"
#include "forms/StdCtrls.h"

#include <string>

class TUrlLabel : public TLabel {
    VCL_CLASS(TUrlLabel, TLabel)
public:
    explicit TUrlLabel(TComponent* AOwner);
    ~TUrlLabel() override;

    const std::string& URL() const { return FURL; }
    void SetURL(const std::string& Value) { FURL = Value; }
    TColor ActiveColor() const { return FActiveColor; }
    void SetActiveColor(TColor Value) { FActiveColor = Value; }

    void Click() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    // The click handler of the menu's "Copy".
    void CopyCaption(TObject* Sender);

    TPopupMenu* LinkMenu() const { return FLinkMenu; }
    TMenuItem* CopyItem() const { return FCopyItem; }

private:
    std::string FURL;
    TColor FSavedColor = clBlue;
    TColor FActiveColor = clPurple;
    TPopupMenu* FLinkMenu = nullptr;
    TMenuItem* FCopyItem = nullptr;
};
