#pragma once

// The text tables: every caption, hint and file name that the add-in shows
// in its toolbar, its options dialog and its About box, in English
// (TLanguage) or German (TLanguageDE). TSelectLanguage picks the table from
// a primary language identifier once, when the add-in connects.
//
// The texts are fixed in the program and used exactly as they stand,
// leading and trailing blanks included; 8-bit text is UTF-8 here. The
// add-in object owns the table it gets from GetLanguage for the whole
// connection; the options controller only refers to it. Any thread may read
// a table; nothing changes it after construction.

#include "vcl/TypInfo.h"

#include <string>

class TLanguage : public TObject {
public:
    // Fills every field with its English text.
    TLanguage();

    // Toolbar and menu.
    std::string HelpFileName;
    std::string ToBlacklistCaption;
    std::string ToBlacklistHint;
    std::string ToWhitelistCaption;
    std::string ToWhitelistHint;
    std::string ToolbarName;
    std::string MenuHint;
    std::string ScanningHint;
    std::string ScanFolderCaption;
    std::string CancelScanCaption;
    std::string OptionsCaption;
    std::string HelpCaption;
    std::string InfoCaption;
    std::string OptionsTitle;

    // Options dialog.
    std::string OKCaption;
    std::string CancelCaption;
    std::string HelpButtonCaption;
    std::string OptionsFormCaption;
    std::string ScanPageCaption;
    std::string ThresholdGroupCaption;
    std::string BehaviorGroupCaption;
    std::string MarkSpamCaption;
    std::string MoveSpamCaption;
    std::string SelectCaption;
    std::string MarkReadCaption;
    std::string PerformancePageCaption;
    std::string ScanNumberCaption;
    std::string ScanNumberWarning;
    std::string ThreadsGroupCaption;
    std::string ScanGroupCaption;
    std::string ScanAllCaption;
    std::string ScanNeverCheckedCaption;
    std::string ScanNotOwnCheckedCaption;
    std::string ReadNotScannedNote;
    std::string WhitePageCaption;
    std::string SenderAddressesCaption;
    std::string WhiteWordsCaption;
    std::string WhitelistGroupCaption;
    std::string AddOutgoingCaption;
    std::string AddAddressBookCaption;
    std::string BlacklistGroupCaption;
    std::string BlackPageCaption;
    // Always a copy of SenderAddressesCaption.
    std::string BlackAddressesCaption;
    std::string SpamAssassinPageCaption;
    std::string SAOptionsGroupCaption;
    std::string AutoLearnCaption;
    std::string UseBayesCaption;
    std::string LocalTestsCaption;

    // The About box's links: the maker's mail address and web pages.
    std::string MailLinkText;
    std::string MailLinkURL;
    std::string HomepageText;
    std::string HomepageURL;
};

class TLanguageDE : public TLanguage {
public:
    // The English texts, then the German ones over 42 of them; the other
    // ten stay English.
    TLanguageDE();
};

class TSelectLanguage : public TObject {
public:
    // LangID: a primary language identifier (PrimaryLangID of the user's
    // default language).
    explicit TSelectLanguage(int LangID);

    // A new table, owned by the caller: German for the primary language 7,
    // English for every other.
    TLanguage* GetLanguage() const;

private:
    int FLangID;
};
