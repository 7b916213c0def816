/*
 * Holds the add-in's options on top of TVekGlobalOptions, with the SpamAssassin preferences
 * (required score, word rules, list checks) kept in a TSpamAssassinConfigFile it owns. The
 * published table names the stored properties with their read and write methods. Load and Save run
 * the inherited store together with the preferences file.
 */
#include "options/OptionsData.h"

#include "vcl/ComObj.h"

#include <exception>

VCL_PUBLISHED(TOptionsData, p) {
    p.Boolean("MarkSpam", &TOptionsData::MarkSpam, &TOptionsData::SetMarkSpam)
        .String("MarkString", &TOptionsData::MarkString, &TOptionsData::SetMarkString)
        .WideString("SpamFolderID", &TOptionsData::SpamFolderID, &TOptionsData::SetSpamFolderID)
        .Integer("Threshold", &TOptionsData::Threshold, &TOptionsData::SetThreshold)
        .Integer("ScanNumber", &TOptionsData::ScanNumber, &TOptionsData::SetScanNumber)
        .Enumeration("ScanMode", smNOT_MORAVELIX_SCANED, &TOptionsData::ScanMode,
                     &TOptionsData::SetScanMode)
        .Boolean("AddRecipient", &TOptionsData::AddRecipient, &TOptionsData::SetAddRecipient)
        .Boolean("MarkRead", &TOptionsData::MarkRead, &TOptionsData::SetMarkRead)
        .Boolean("Local", &TOptionsData::Local, &TOptionsData::SetLocal);
}

namespace {

const char* const kFileWriteError =
    "Could not write to local.cf. Maybe you do not have the permissions";

} // namespace

TOptionsData::TOptionsData(TComponent* Owner)
    : TVekGlobalOptions(Owner), FConfigFile(std::make_unique<TSpamAssassinConfigFile>()) {
    FSpamFolderID.clear();
    FMarkSpam = true;
    FMarkString = "{***SPAM***}";
    // SetThreshold is used rather than the field, so the preferences file's required score starts
    // in step at 5.0.
    SetThreshold(50);
    FScanNumber = 2;
    FScanMode = smNOT_SCANED_AT_ALL;
    FMarkRead = true;
    // The values above stay wherever the stores hold none.
    Load();
}

TOptionsData::~TOptionsData() = default;

void TOptionsData::SetThreshold(int Value) {
    FThreshold = Value;
    // Ten steps make one score point: 50 gives 5.0 and 47 gives 4.7.
    FConfigFile->RequiredScore = static_cast<double>(Value) / 10.0;
}

void TOptionsData::SetSpamFolder(MAPIFolder* Value) {
    // A null folder keeps the old entry id; only the pointer is cleared.
    if (Value) {
        BSTR entryId;
        OleCheck(Value->get_EntryID(&entryId));
        FSpamFolderID = entryId;
    }
    FSpamFolder = Value;
}

void TOptionsData::AssignList(TStringList* List, const TStrings* Value, const std::string& What) {
    if (Value == List)
        return;
    // Every entry is checked before the list is touched, so a refused entry leaves the list as it
    // was. A null value empties it.
    if (Value)
        for (int i = 0; i < Value->Count(); ++i)
            TSpamAssassinConfigFile::CheckListEntry((*Value)[i], What);
    if (Value)
        List->Assign(Value);
    else
        List->Clear();
}

void TOptionsData::SetWhitelist(const TStrings* Value) {
    AssignList(Whitelist(), Value, "whitelist entry");
}

void TOptionsData::SetBlacklist(const TStrings* Value) {
    AssignList(Blacklist(), Value, "blacklist entry");
}

void TOptionsData::SetWords(const std::string& Value) {
    FConfigFile->Words = Value;
    FConfigFile->SetWordRuleLevel(2);
}

void TOptionsData::Load() {
    inherited::Load();
    FConfigFile->Load();
}

void TOptionsData::Save() {
    // The registry is written even when the preferences file is not, so
    // that the dialog's other choices are kept.
    bool fileFailed = false;
    std::string refusedEntry; // the message naming an entry the user has to correct
    // A refused entry is caught on its own, ahead of the general handler, so its message reaches
    // the user instead of the write error.
    try {
        FConfigFile->Save();
    } catch (const EConfigFileEntryError& e) {
        refusedEntry = e.Message();
    } catch (const std::exception&) {
        fileFailed = true;
    }
    inherited::Save();
    // A refused entry and a failed write both raise only after the registry is written.
    if (!refusedEntry.empty())
        throw EConfigFileEntryError(refusedEntry);
    if (fileFailed)
        throw Exception(kFileWriteError);
}
