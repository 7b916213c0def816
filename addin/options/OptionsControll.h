#pragma once

// TOptionsControll: the options controller. It owns the option set
// (TOptionsData) and the options dialog (TOptionsForm), fills the dialog
// from the options, carries the user's changes into them and saves them,
// and is the one way the rest of the add-in reads the options and adds
// addresses to the white- and blacklists.
//
// While the dialog is open, the mark or move choice, the mark text, the
// threshold, the spam folder, mark-as-read, the scan number and the scan
// mode change the option set at once (the read operations see them at
// once); the lists, the trusted words and the four switches of the
// whitelist and SpamAssassin pages reach it on OK, which saves the set and
// re-initialises the engine. Cancel, Esc and the close box only close the
// dialog: nothing is undone until the next load replaces the values.
//
// Ownership: the add-in object creates and frees it; the Outlook wrapper
// and the text table are only referenced and must outlive it. Threads: the
// main thread, apart from the nine read operations, which read the values
// in memory without a lock. Errors: creation passes on the errors of the
// option set and of looking up the stored spam folder; AddToWhitelist and
// AddToBlacklist pass on the save's error; an error while confirming the
// dialog keeps it open and is shown in a message box.

#include "office/OutlookApplication.h"
#include "options/OptionsData.h"
#include "options/OptionsForm.h"
#include "ui/Language.h"

#include <memory>
#include <string>

class TOptionsControll : public TObject {
public:
    TOptionsControll(TOutlookApplication* OutlookApp, const TLanguage* TextTable);
    ~TOptionsControll() override;

    // Loads the options, fills the dialog and shows it modally.
    void ShowOptions();

    bool GetMarkSpam() const;
    std::string GetMarkString() const;
    // The folder spam is moved to (a counted reference; may be null).
    ComPtr<MAPIFolder> GetSpamFolder() const;
    int GetThreshold() const;
    int GetScanNumber() const;
    TScanMode GetScanMode() const;
    bool GetAddRecipient() const;
    bool GetMarkRead() const;
    bool GetLocal() const;

    // Loads the option set, adds the addresses to the list (sorted, each
    // once) and saves it.
    void AddToWhitelist(const TStrings* List);
    void AddToBlacklist(const TStrings* List);

    TOptionsForm* Form() const { return FForm.get(); }
    TOptionsData* OptionSet() const { return FOptionSet.get(); }

private:
    void SpamFolderSelect(TObject* Sender);
    void SpamMarkClick(TObject* Sender);
    void FormClosed(TObject* Sender, TCloseAction& Action);
    void ThresholdChange(TObject* Sender);
    void ScanModeClick(TObject* Sender);
    void ScanNumberChange(TObject* Sender);
    void OKClick(TObject* Sender);
    void CancelClick(TObject* Sender);
    void MarkTextKeyPress(TObject* Sender, char16_t& Key);
    void MarkReadClick(TObject* Sender);
    void AddAddressBook(TObject* Sender);

    const TLanguage* FTextTable = nullptr;
    TOutlookApplication* FOutlookApp = nullptr;
    std::unique_ptr<TOptionsForm> FForm;
    std::unique_ptr<TOptionsData> FOptionSet;
};
