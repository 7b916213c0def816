/*
 * Connects the options dialog to the option set. The constructor creates the set, which loads
 * itself, picks the spam folder and wires every dialog event to a private handler. ShowOptions
 * reloads the set and copies it into the controls before showing the dialog modally. The radio,
 * slider, check and mark-text handlers write into the set as the user acts, while OKClick copies
 * the lists, words and switches, saves, and re-initialises the spam engine. AddToWhitelist and
 * AddToBlacklist work on the stored set without the dialog.
 */
#include "options/OptionsControll.h"

#include "engine/SpamUtils.h"
#include "win/DebugApi.h"
#include "win/TextConv.h"

#include <exception>

namespace {

// Raises through OleCheck when the folder will not give its name, so each caller decides what that
// failure means.
std::string FolderName(MAPIFolder* Folder) {
    BSTR name;
    OleCheck(Folder->get_Name(&name));
    return WideToAnsi(name);
}

} // namespace

TOptionsControll::TOptionsControll(TOutlookApplication* OutlookApp, const TLanguage* TextTable) {
    FOutlookApp = OutlookApp;
    FOptionSet = std::make_unique<TOptionsData>(nullptr);
    // The option set has loaded itself by now. With no stored folder id the junk folder is used,
    // which falls back to Deleted Items. A stored id that no longer resolves raises out of the
    // constructor.
    if (!FOptionSet->SpamFolderID().empty())
        FOptionSet->SetSpamFolder(FOutlookApp->GetFolderFromID(FOptionSet->SpamFolderID()).Get());
    else
        FOptionSet->SetSpamFolder(FOutlookApp->GetJunkFolder().Get());

    FForm = std::make_unique<TOptionsForm>(nullptr);
    FForm->OnSpamFolderSelect = [this](TObject* Sender) { SpamFolderSelect(Sender); };
    FForm->OnSpamMarkClick = [this](TObject* Sender) { SpamMarkClick(Sender); };
    FForm->OnFormClose = [this](TObject* Sender, TCloseAction& Action) {
        FormClosed(Sender, Action);
    };
    FForm->OnThresholdChange = [this](TObject* Sender) { ThresholdChange(Sender); };
    FForm->OnScanModeClick = [this](TObject* Sender) { ScanModeClick(Sender); };
    FForm->OnScanNumberChange = [this](TObject* Sender) { ScanNumberChange(Sender); };
    FForm->OnOKClick = [this](TObject* Sender) { OKClick(Sender); };
    FForm->OnCancelClick = [this](TObject* Sender) { CancelClick(Sender); };
    FForm->OnMarkTextKeyPress = [this](TObject* Sender, char16_t& Key) {
        MarkTextKeyPress(Sender, Key);
    };
    FForm->OnMarkReadClick = [this](TObject* Sender) { MarkReadClick(Sender); };
    FForm->BAddAddBook->OnClick = [this](TObject* Sender) { AddAddressBook(Sender); };

    FForm->SetLanguage(TextTable);
    FTextTable = TextTable;
}

// The option set goes first, then the form (members in reverse order).
TOptionsControll::~TOptionsControll() = default;

void TOptionsControll::ShowOptions() {
    try {
        // With no store to read, the values already in memory stay, so the dialog still opens with
        // the defaults or the last loaded values.
        FOptionSet->Load();
    } catch (const std::exception&) {
        OutputDebugStringA("Options:Showoptions: no options saved yet");
    }
    TOptionsForm& form = *FForm;
    form.RBMark->SetChecked(FOptionSet->MarkSpam());
    form.RBMove->SetChecked(!FOptionSet->MarkSpam());
    form.EMarkText->SetText(FOptionSet->MarkString());
    form.TBThreshold->SetPosition(FOptionSet->Threshold());
    form.EThresValue->SetText(IntToStr(FOptionSet->Threshold()));
    // Without a spam folder, the folder field keeps whatever text it had.
    if (FOptionSet->SpamFolder())
        form.ESpamFolder->SetText(FolderName(FOptionSet->SpamFolder()));
    form.TBScanNumber->SetPosition(FOptionSet->ScanNumber());
    switch (FOptionSet->ScanMode()) {
    case smALL:
        form.RBScanAll->SetChecked(true);
        break;
    case smNOT_SCANED_AT_ALL:
        form.RBNoCheck->SetChecked(true);
        break;
    case smNOT_MORAVELIX_SCANED:
        form.RBNoMoravelix->SetChecked(true);
        break;
    }
    form.PageControl->SetActivePage(form.Scanning);
    form.CBmarkread->SetChecked(FOptionSet->MarkRead());
    form.MBlacklist->Lines()->Assign(FOptionSet->Blacklist());
    form.MWhitelist->Lines()->Assign(FOptionSet->Whitelist());
    form.MWWords->SetText(FOptionSet->Words());
    form.cblocal->SetChecked(FOptionSet->Local());
    form.CBAddOutgoing->SetChecked(FOptionSet->AddRecipient());
    form.CBAutoLearn->SetChecked(FOptionSet->AutoLearn());
    form.CBUseBayes->SetChecked(FOptionSet->UseBayes());
    // Auto-learn can be toggled only while Use Bayes is checked, as loaded.
    form.CBAutoLearn->SetEnabled(form.CBUseBayes->Checked());
    form.ShowModal();
}

bool TOptionsControll::GetMarkSpam() const {
    return FOptionSet->MarkSpam();
}

std::string TOptionsControll::GetMarkString() const {
    return FOptionSet->MarkString();
}

ComPtr<MAPIFolder> TOptionsControll::GetSpamFolder() const {
    return ComPtr<MAPIFolder>(FOptionSet->SpamFolder());
}

int TOptionsControll::GetThreshold() const {
    return FOptionSet->Threshold();
}

int TOptionsControll::GetScanNumber() const {
    return FOptionSet->ScanNumber();
}

TScanMode TOptionsControll::GetScanMode() const {
    return FOptionSet->ScanMode();
}

bool TOptionsControll::GetAddRecipient() const {
    return FOptionSet->AddRecipient();
}

bool TOptionsControll::GetMarkRead() const {
    return FOptionSet->MarkRead();
}

bool TOptionsControll::GetLocal() const {
    return FOptionSet->Local();
}

void TOptionsControll::AddToWhitelist(const TStrings* List) {
    // Loading first makes the merge start from the stored list. It also replaces any unsaved
    // values in memory with the stored ones.
    FOptionSet->Load();
    TStringList merged;
    // Sorted with dupIgnore, an address in both lists appears once: stored {b, a} plus {a, c}
    // becomes {a, b, c}.
    merged.SetSorted(true);
    merged.SetDuplicates(dupIgnore);
    merged.AddStrings(FOptionSet->Whitelist());
    merged.AddStrings(List);
    // SetWhitelist checks every entry and raises before changing anything if one is refused, so
    // the save is then skipped.
    FOptionSet->SetWhitelist(&merged);
    FOptionSet->Save();
}

void TOptionsControll::AddToBlacklist(const TStrings* List) {
    FOptionSet->Load();
    TStringList merged;
    merged.SetSorted(true);
    merged.SetDuplicates(dupIgnore);
    merged.AddStrings(FOptionSet->Blacklist());
    merged.AddStrings(List);
    FOptionSet->SetBlacklist(&merged);
    FOptionSet->Save();
}

void TOptionsControll::SpamFolderSelect(TObject*) {
    // The current folder is held as a counted reference, so it can be put back when the user
    // cancels or the pick fails.
    ComPtr<MAPIFolder> kept(FOptionSet->SpamFolder());
    try {
        ComPtr<MAPIFolder> picked = FOutlookApp->PickFolder();
        if (!picked) {
            FOptionSet->SetSpamFolder(kept.Get());
            return;
        }
        // The name is read before the folder is stored, so a folder whose name cannot be read is
        // never taken.
        const std::string name = FolderName(picked.Get());
        FOptionSet->SetSpamFolder(picked.Get());
        FForm->ESpamFolder->SetText(name);
    } catch (const std::exception&) {
        // The error is swallowed: the previous folder stays and the field keeps its text.
        FOptionSet->SetSpamFolder(kept.Get());
    }
}

void TOptionsControll::SpamMarkClick(TObject*) {
    FOptionSet->SetMarkSpam(FForm->RBMark->Checked());
}

void TOptionsControll::FormClosed(TObject*, TCloseAction&) {}

void TOptionsControll::ThresholdChange(TObject*) {
    // The option set turns the position into a score of a tenth of it, but the label shows the raw
    // position, for example 50 for a score of 5.0.
    FOptionSet->SetThreshold(FForm->TBThreshold->Position());
    FForm->EThresValue->SetText(IntToStr(FOptionSet->Threshold()));
}

void TOptionsControll::ScanModeClick(TObject*) {
    // When neither of the first two buttons is checked, the mode becomes not scanned at all.
    if (FForm->RBScanAll->Checked())
        FOptionSet->SetScanMode(smALL);
    else if (FForm->RBNoMoravelix->Checked())
        FOptionSet->SetScanMode(smNOT_MORAVELIX_SCANED);
    else
        FOptionSet->SetScanMode(smNOT_SCANED_AT_ALL);
}

void TOptionsControll::ScanNumberChange(TObject*) {
    FOptionSet->SetScanNumber(FForm->TBScanNumber->Position());
}

void TOptionsControll::OKClick(TObject*) {
    try {
        // Any setter or the save may raise, for example on a refused list entry. The engine is
        // then not re-initialised and the dialog stays open, but the values set before the error
        // stay in the option set.
        FOptionSet->SetMarkString(FForm->EMarkText->Text());
        FOptionSet->SetBlacklist(FForm->MBlacklist->Lines());
        FOptionSet->SetWhitelist(FForm->MWhitelist->Lines());
        FOptionSet->SetWords(FForm->MWWords->Text());
        FOptionSet->SetUseBayes(FForm->CBUseBayes->Checked());
        FOptionSet->SetAutoLearn(FForm->CBAutoLearn->Checked());
        FOptionSet->SetLocal(FForm->cblocal->Checked());
        FOptionSet->SetAddRecipient(FForm->CBAddOutgoing->Checked());
        FOptionSet->Save();
        // The engine gets the Local choice before Initialize, so initialisation runs with it.
        TVekSpamAssassin* engine = TVekSpamAssassin::GetInstance();
        engine->SetLocalTestsOnly(FOptionSet->Local());
        engine->Initialize();
        FForm->Close();
    } catch (const std::exception& e) {
        // The dialog stays open; the user learns why.
        Application()->MessageBox(e.what(), FForm->Caption(), MB_OK | MB_ICONERROR);
    }
}

void TOptionsControll::CancelClick(TObject*) {
    try {
        FForm->Close();
    } catch (const std::exception&) {
        // Closing only hides the dialog; nothing of it matters here.
    }
}

void TOptionsControll::MarkTextKeyPress(TObject*, char16_t& Key) {
    // The mark text is taken on every key press. Enter (13) confirms the dialog as a click on the
    // OK button would.
    FOptionSet->SetMarkString(FForm->EMarkText->Text());
    if (Key == 13)
        FForm->BOK->Click();
}

void TOptionsControll::MarkReadClick(TObject*) {
    FOptionSet->SetMarkRead(FForm->CBmarkread->Checked());
}

void TOptionsControll::AddAddressBook(TObject*) {
    // The hourglass shows while the contacts folder is read. It is reset on the error path as well
    // as the normal one, and the error is passed on.
    Screen()->SetCursor(crHourGlass);
    try {
        TStringList merged;
        merged.SetSorted(true);
        merged.SetDuplicates(dupIgnore);
        // Only the dialog's whitelist field changes; the option set gets the merged list when the
        // user presses OK.
        merged.AddStrings(FForm->MWhitelist->Lines());
        std::unique_ptr<TStringList> addresses = FOutlookApp->GetAddressBookAddresses();
        merged.AddStrings(addresses.get());
        FForm->MWhitelist->Lines()->Assign(&merged);
    } catch (...) {
        Screen()->SetCursor(crDefault);
        throw;
    }
    Screen()->SetCursor(crDefault);
}
