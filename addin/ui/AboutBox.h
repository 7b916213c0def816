#pragma once

// TAboutBox: the modal information window of the toolbar's About command.
// It shows the product name with a drop shadow, the add-in's version, the
// engine's version, the author line, the legal notice and the maker's mail
// and web links (TUrlLabel). Its design values are the text resource
// "TABOUTBOX" of the module; the logo is the module's bitmap "LOGO".
//
// The add-in object creates it once, sets the three texts and the links
// before each showing and frees it at disconnection. Main thread only.
// Errors: the constructor raises when the description or the logo is
// missing from the module.

#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/StdCtrls.h"
#include "ui/UrlLabel.h"

#include <string>

class TAboutBox : public TForm {
    VCL_CLASS(TAboutBox, TForm)
public:
    explicit TAboutBox(TComponent* AOwner = nullptr);

    std::string ProductNameText;
    std::string EngineVersionText;
    std::string VersionText;

    // Fills the labels from the three texts, then shows the window modally.
    void ShowAbout();
    void OKButtonClick(TObject* Sender);

    TPanel* Panel1 = nullptr;
    TImage* ProgramIcon = nullptr;
    TLabel* Shadow = nullptr;
    TLabel* ProductName = nullptr;
    TLabel* Version = nullptr;
    TLabel* LSAVersion = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Copyright = nullptr;
    TLabel* Label3 = nullptr;
    TUrlLabel* Mail = nullptr;
    TLabel* Label2 = nullptr;
    TUrlLabel* Homepage = nullptr;
    TButton* OKButton = nullptr;
};
