/*
 * Publishes the dialog's controls and handlers by name so that the form description can bind them,
 * and loads that description in the constructor. Every user action is then relayed to the handler
 * the owning controller set. SetLanguage reads the bound controls, so it can only run after
 * construction; it adds the five tab pictures to ImageList1, fills every caption from the text
 * table and points the help router at the help file. Help always opens the topic of the page
 * shown, from the Help button or from F1.
 */
#include "options/OptionsForm.h"

#include "util/VekUtils.h"

#include <memory>

// The published name is the member's own name turned into a string, so renaming a member also
// renames what the description must refer to.
#define OPTIONS_FIELD(Class, Name) p.Object<Class>(#Name, &TOptionsForm::Name, &TOptionsForm::Name)
// Handlers are published the same way: the description names the method text exactly as it is
// written here.
#define OPTIONS_METHOD(Name) p.Method(#Name, &TOptionsForm::Name)

VCL_PUBLISHED(TOptionsForm, p) {
    OPTIONS_FIELD(TPageControl, PageControl);
    OPTIONS_FIELD(TTabSheet, Scanning);
    OPTIONS_FIELD(TGroupBox, GBThreshold);
    OPTIONS_FIELD(TTrackBar, TBThreshold);
    OPTIONS_FIELD(TEdit, EThresValue);
    OPTIONS_FIELD(TLabel, LThresholdMin);
    OPTIONS_FIELD(TLabel, LThresholdMax);
    OPTIONS_FIELD(TGroupBox, GBBehavior);
    OPTIONS_FIELD(TRadioButton, RBMark);
    OPTIONS_FIELD(TEdit, EMarkText);
    OPTIONS_FIELD(TRadioButton, RBMove);
    OPTIONS_FIELD(TEdit, ESpamFolder);
    OPTIONS_FIELD(TButton, BSpamFolderSel);
    OPTIONS_FIELD(TCheckBox, CBmarkread);
    OPTIONS_FIELD(TTabSheet, Performance);
    OPTIONS_FIELD(TGroupBox, GBThreads);
    OPTIONS_FIELD(TLabel, LScanNumber);
    OPTIONS_FIELD(TTrackBar, TBScanNumber);
    OPTIONS_FIELD(TLabel, LPerformanceMin);
    OPTIONS_FIELD(TLabel, LPerformmenceMid);
    OPTIONS_FIELD(TLabel, LPerformenceMax);
    OPTIONS_FIELD(TLabel, LWarning);
    OPTIONS_FIELD(TGroupBox, GBScan);
    OPTIONS_FIELD(TRadioButton, RBScanAll);
    OPTIONS_FIELD(TRadioButton, RBNoCheck);
    OPTIONS_FIELD(TRadioButton, RBNoMoravelix);
    OPTIONS_FIELD(TLabel, LReadNotScanned);
    OPTIONS_FIELD(TTabSheet, White);
    OPTIONS_FIELD(TGroupBox, GBWhitelist);
    OPTIONS_FIELD(TLabel, LWAddrs);
    OPTIONS_FIELD(TMemo, MWhitelist);
    OPTIONS_FIELD(TCheckBox, CBAddOutgoing);
    OPTIONS_FIELD(TButton, BAddAddBook);
    OPTIONS_FIELD(TLabel, LWWords);
    OPTIONS_FIELD(TMemo, MWWords);
    OPTIONS_FIELD(TTabSheet, Black);
    OPTIONS_FIELD(TGroupBox, GBBlacklist);
    OPTIONS_FIELD(TLabel, LBAddrs);
    OPTIONS_FIELD(TMemo, MBlacklist);
    OPTIONS_FIELD(TTabSheet, SpamAssassin);
    OPTIONS_FIELD(TGroupBox, GBSAopt);
    OPTIONS_FIELD(TCheckBox, CBUseBayes);
    OPTIONS_FIELD(TCheckBox, CBAutoLearn);
    OPTIONS_FIELD(TCheckBox, cblocal);
    OPTIONS_FIELD(TButton, BOK);
    OPTIONS_FIELD(TButton, BCancel);
    OPTIONS_FIELD(TButton, BHelp);
    OPTIONS_FIELD(THelpRouter, HelpRouter1);
    OPTIONS_FIELD(TImageList, ImageList1);
    OPTIONS_FIELD(TXPManifest, XPManifest1);
    OPTIONS_METHOD(BSpamFolderSelClick);
    OPTIONS_METHOD(RBSpamMarkClick);
    OPTIONS_METHOD(FormClose);
    OPTIONS_METHOD(TBThresholdChange);
    OPTIONS_METHOD(RBscanClick);
    OPTIONS_METHOD(TBScanNumberChange);
    OPTIONS_METHOD(BOKClick);
    OPTIONS_METHOD(BCancelClick);
    OPTIONS_METHOD(EMarkTextKeyPress);
    OPTIONS_METHOD(CBmarkreadClick);
    OPTIONS_METHOD(BHelpClick);
    OPTIONS_METHOD(FormKeyDown);
}

TOptionsForm::TOptionsForm(TComponent* AOwner) : TForm(AOwner) {
    // Until this returns, every control member is still nullptr, so no code in the constructor may
    // use a control before this call.
    ReadFormResource();
}

void TOptionsForm::SetLanguage(const TLanguage* TextTable) {
    // The tab pictures, one after the other through one bitmap, each with
    // its own transparent colour.
    const HMODULE module = FindClassHInstance(TOptionsForm::StaticClass());
    TBitmap bitmap;
    // The pictures take consecutive indexes in page order: SCAN at the list's current count, then
    // PERF, and so on up to SA four places later.
    for (const char* name : {"SCAN", "PERF", "WHITE", "BLACK", "SA"}) {
        bitmap.LoadFromResourceName(module, name);
        ImageList1->AddMasked(&bitmap, bitmap.TransparentColor());
    }

    SetCaption(TextTable->OptionsFormCaption);
    BOK->SetCaption(TextTable->OKCaption);
    BCancel->SetCaption(TextTable->CancelCaption);
    BHelp->SetCaption(TextTable->HelpButtonCaption);
    Scanning->SetCaption(TextTable->ScanPageCaption);
    GBThreshold->SetCaption(TextTable->ThresholdGroupCaption);
    GBBehavior->SetCaption(TextTable->BehaviorGroupCaption);
    RBMark->SetCaption(TextTable->MarkSpamCaption);
    RBMove->SetCaption(TextTable->MoveSpamCaption);
    BSpamFolderSel->SetCaption(TextTable->SelectCaption);
    CBmarkread->SetCaption(TextTable->MarkReadCaption);
    Performance->SetCaption(TextTable->PerformancePageCaption);
    LScanNumber->SetCaption(TextTable->ScanNumberCaption);
    LWarning->SetCaption(TextTable->ScanNumberWarning);
    GBThreads->SetCaption(TextTable->ThreadsGroupCaption);
    GBScan->SetCaption(TextTable->ScanGroupCaption);
    RBScanAll->SetCaption(TextTable->ScanAllCaption);
    RBNoCheck->SetCaption(TextTable->ScanNeverCheckedCaption);
    RBNoMoravelix->SetCaption(TextTable->ScanNotOwnCheckedCaption);
    LReadNotScanned->SetCaption(TextTable->ReadNotScannedNote);
    White->SetCaption(TextTable->WhitePageCaption);
    LWAddrs->SetCaption(TextTable->SenderAddressesCaption);
    LWWords->SetCaption(TextTable->WhiteWordsCaption);
    GBWhitelist->SetCaption(TextTable->WhitelistGroupCaption);
    CBAddOutgoing->SetCaption(TextTable->AddOutgoingCaption);
    BAddAddBook->SetCaption(TextTable->AddAddressBookCaption);
    GBBlacklist->SetCaption(TextTable->BlacklistGroupCaption);
    Black->SetCaption(TextTable->BlackPageCaption);
    LBAddrs->SetCaption(TextTable->BlackAddressesCaption);
    SpamAssassin->SetCaption(TextTable->SpamAssassinPageCaption);
    GBSAopt->SetCaption(TextTable->SAOptionsGroupCaption);
    CBAutoLearn->SetCaption(TextTable->AutoLearnCaption);
    CBUseBayes->SetCaption(TextTable->UseBayesCaption);
    cblocal->SetCaption(TextTable->LocalTestsCaption);

    // The trailing '/' is added only when the module path lacks it, so the folder and the file
    // name are joined by exactly one separator, e.g. "/x/addin" + "help.hlp" gives
    // "/x/addin/help.hlp".
    HelpRouter1->SetHelpFile(AddTrailingChar(GetModulePath(), '/') + TextTable->HelpFileName);
}

void TOptionsForm::BSpamFolderSelClick(TObject* Sender) {
    // This handler and the ones below up to CBmarkreadClick forward Sender unchanged, so the
    // controller can tell which control fired; an unset event makes the action a no-op.
    if (OnSpamFolderSelect)
        OnSpamFolderSelect(Sender);
}

void TOptionsForm::RBSpamMarkClick(TObject* Sender) {
    if (OnSpamMarkClick)
        OnSpamMarkClick(Sender);
}

void TOptionsForm::FormClose(TObject* Sender, TCloseAction& Action) {
    // Action is passed by reference, so the controller's handler decides what closing does to the
    // form (hide, free or stay open).
    if (OnFormClose)
        OnFormClose(Sender, Action);
}

void TOptionsForm::TBThresholdChange(TObject* Sender) {
    if (OnThresholdChange)
        OnThresholdChange(Sender);
}

void TOptionsForm::RBscanClick(TObject* Sender) {
    if (OnScanModeClick)
        OnScanModeClick(Sender);
}

void TOptionsForm::TBScanNumberChange(TObject* Sender) {
    if (OnScanNumberChange)
        OnScanNumberChange(Sender);
}

void TOptionsForm::BOKClick(TObject* Sender) {
    if (OnOKClick)
        OnOKClick(Sender);
}

void TOptionsForm::BCancelClick(TObject* Sender) {
    if (OnCancelClick)
        OnCancelClick(Sender);
}

void TOptionsForm::EMarkTextKeyPress(TObject* Sender, char16_t& Key) {
    // Key is passed by reference, so the controller can replace the typed character or set it to 0
    // to keep it out of the mark text.
    if (OnMarkTextKeyPress)
        OnMarkTextKeyPress(Sender, Key);
}

void TOptionsForm::CBmarkreadClick(TObject* Sender) {
    if (OnMarkReadClick)
        OnMarkReadClick(Sender);
}

void TOptionsForm::BHelpClick(TObject*) {
    // The topic comes from the active page's HelpContext, so each page carries its own help topic
    // and the button shows whichever page is open.
    Application()->HelpContext(PageControl->ActivePage()->HelpContext());
}

void TOptionsForm::FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    // Only a plain F1 is taken; with Shift, Ctrl or Alt held the key goes on untouched.
    if (Key == VK_F1 && Shift == 0) {
        BHelpClick(Sender);
        // Clearing Key marks F1 as handled, so it is not processed a second time further down.
        Key = 0;
    }
}
