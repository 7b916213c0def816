/*
 * Builds the About window from its form resource and binds its controls by name. The add-in sets
 * the three text fields and then calls ShowAbout, which copies them into the labels and runs the
 * window modally until the OK button closes it.
 */
#include "ui/AboutBox.h"

// The names given here must match the component and handler names in the form resource, or reading
// it cannot bind them to these fields.
VCL_PUBLISHED(TAboutBox, p) {
    p.Object<TPanel>("Panel1", &TAboutBox::Panel1, &TAboutBox::Panel1);
    p.Object<TImage>("ProgramIcon", &TAboutBox::ProgramIcon, &TAboutBox::ProgramIcon);
    p.Object<TLabel>("Shadow", &TAboutBox::Shadow, &TAboutBox::Shadow);
    p.Object<TLabel>("ProductName", &TAboutBox::ProductName, &TAboutBox::ProductName);
    p.Object<TLabel>("Version", &TAboutBox::Version, &TAboutBox::Version);
    p.Object<TLabel>("LSAVersion", &TAboutBox::LSAVersion, &TAboutBox::LSAVersion);
    p.Object<TLabel>("Label1", &TAboutBox::Label1, &TAboutBox::Label1);
    p.Object<TLabel>("Copyright", &TAboutBox::Copyright, &TAboutBox::Copyright);
    p.Object<TLabel>("Label3", &TAboutBox::Label3, &TAboutBox::Label3);
    p.Object<TUrlLabel>("Mail", &TAboutBox::Mail, &TAboutBox::Mail);
    p.Object<TLabel>("Label2", &TAboutBox::Label2, &TAboutBox::Label2);
    p.Object<TUrlLabel>("Homepage", &TAboutBox::Homepage, &TAboutBox::Homepage);
    p.Object<TButton>("OKButton", &TAboutBox::OKButton, &TAboutBox::OKButton);
    p.Method("OKButtonClick", &TAboutBox::OKButtonClick);
}

TAboutBox::TAboutBox(TComponent* AOwner) : TForm(AOwner) {
    // TUrlLabel is named here so that the resource reader can create the two link labels.
    ReadFormResource({TUrlLabel::StaticClass()});
    ProgramIcon->Picture()->LoadFromResourceName(FindClassHInstance(TAboutBox::StaticClass()),
                                                 "LOGO");
}

void TAboutBox::ShowAbout() {
    ProductName->SetCaption(ProductNameText);
    // The shadow label gets the same text as the product name, so the two stay identical.
    Shadow->SetCaption(ProductName->Caption());
    Version->SetCaption("Version: " + VersionText);
    LSAVersion->SetCaption("SpamAssassin Version: " + EngineVersionText);
    ShowModal();
}

void TAboutBox::OKButtonClick(TObject*) {
    Close();
}
