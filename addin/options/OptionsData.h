#pragma once

// TOptionsData: the one persisted set of user choices of the add-in. The
// published properties live in the registry (TVekGlobalOptions, key
// HKEY_CURRENT_USER\Software\VEK Software\<application title>); the
// address lists, the trusted words and the Bayes switches live in the
// SpamAssassin preferences file, through the owned ConfigFile. One Load
// reads both stores, one Save writes both.
//
// Ownership: the object owns ConfigFile and holds a counted reference on
// SpamFolder. Whitelist and Blacklist return ConfigFile's lists, which stay
// owned by it.
// Thread: the add-in's main thread only.
// Errors: the registry's, the preferences file reader's and Outlook's
// errors reach the caller. Save raises Exception "Could not write to
// local.cf. Maybe you do not have the permissions" when the preferences file
// cannot be written (after writing the registry all the same). A list entry
// with a control character or a blank is refused with EConfigFileEntryError
// naming it, when the list is set and again when it is saved.

#include "lib/Outlook.h"
#include "prefs/SAConfigFile.h"
#include "util/VekGlobalOptions.h"

#include "com/ComPtr.h"

#include <cstdint>
#include <memory>
#include <string>

// Which messages a scan checks.
enum TScanMode : std::uint8_t { smALL, smNOT_SCANED_AT_ALL, smNOT_MORAVELIX_SCANED };

class TOptionsData : public TVekGlobalOptions {
    VCL_CLASS(TOptionsData, TVekGlobalOptions)
public:
    // Sets the defaults, then loads both stores (a missing preferences file
    // is created with its defaults).
    explicit TOptionsData(TComponent* Owner);
    ~TOptionsData() override;

    void Load() override;
    void Save() override;

    // Published, in this order: MarkSpam, MarkString, SpamFolderID,
    // Threshold, ScanNumber, ScanMode, AddRecipient, MarkRead, Local.
    bool MarkSpam() const { return FMarkSpam; }
    void SetMarkSpam(bool Value) { FMarkSpam = Value; }
    const std::string& MarkString() const { return FMarkString; }
    void SetMarkString(const std::string& Value) { FMarkString = Value; }
    const std::u16string& SpamFolderID() const { return FSpamFolderID; }
    void SetSpamFolderID(const std::u16string& Value) { FSpamFolderID = Value; }
    // Tenths of a SpamAssassin point; the required score follows it.
    int Threshold() const { return FThreshold; }
    void SetThreshold(int Value);
    int ScanNumber() const { return FScanNumber; }
    void SetScanNumber(int Value) { FScanNumber = Value; }
    TScanMode ScanMode() const { return FScanMode; }
    void SetScanMode(TScanMode Value) { FScanMode = Value; }
    bool AddRecipient() const { return FAddRecipient; }
    void SetAddRecipient(bool Value) { FAddRecipient = Value; }
    bool MarkRead() const { return FMarkRead; }
    void SetMarkRead(bool Value) { FMarkRead = Value; }
    bool Local() const { return FLocal; }
    void SetLocal(bool Value) { FLocal = Value; }

    // The folder spam is moved to; not persisted itself (SpamFolderID is).
    MAPIFolder* SpamFolder() const { return FSpamFolder.Get(); }
    // Replaces the folder; for a folder (not nullptr) SpamFolderID becomes
    // its EntryID. Outlook's failure to give the EntryID raises (OleCheck)
    // and changes nothing.
    void SetSpamFolder(MAPIFolder* Value);

    TSpamAssassinConfigFile* ConfigFile() const { return FConfigFile.get(); }

    // The preferences file's lists. Setting one copies the lines of Value
    // into it (sorted, without repeats), after checking every line.
    TStringList* Whitelist() const { return FConfigFile->Whitelist.get(); }
    void SetWhitelist(const TStrings* Value);
    TStringList* Blacklist() const { return FConfigFile->Blacklist.get(); }
    void SetBlacklist(const TStrings* Value);
    // Trusted words, one a line; setting them also sets the rule's level 2.
    const std::string& Words() const { return FConfigFile->Words; }
    void SetWords(const std::string& Value);
    bool AutoLearn() const { return FConfigFile->BayesAutoLearn != 0; }
    void SetAutoLearn(bool Value) { FConfigFile->BayesAutoLearn = Value ? 1 : 0; }
    bool UseBayes() const { return FConfigFile->UseBayes != 0; }
    void SetUseBayes(bool Value) { FConfigFile->UseBayes = Value ? 1 : 0; }

private:
    static void AssignList(TStringList* List, const TStrings* Value, const std::string& What);

    ComPtr<MAPIFolder> FSpamFolder;
    std::u16string FSpamFolderID;
    bool FMarkSpam = true;
    std::string FMarkString;
    bool FMarkRead = true;
    int FThreshold = 0;
    int FScanNumber = 0;
    bool FAddRecipient = false;
    TScanMode FScanMode = smNOT_SCANED_AT_ALL;
    std::unique_ptr<TSpamAssassinConfigFile> FConfigFile;
    bool FLocal = false;
};
