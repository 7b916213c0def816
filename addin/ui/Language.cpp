/*
 * Holds the text tables: TLanguage's constructor fills every field with English text.
 * TLanguageDE's constructor runs after it and overwrites a subset with German. TSelectLanguage
 * keeps a language identifier and, on each GetLanguage call, builds a new table of the matching
 * class. Each table is filled completely during construction and only read afterwards.
 */
#include "ui/Language.h"

namespace {

// The Windows primary language identifier of German (LANG_GERMAN). Only this value selects the
// German table.
constexpr int kLangGerman = 7;

} // namespace

// Every field gets a value here. So any field that a derived table leaves alone keeps the English
// text given below.
TLanguage::TLanguage() {
    HelpFileName = "MoravelixHelp.chm";
    ToBlacklistCaption = "To Blacklist";
    ToBlacklistHint = "Add Selection to Blacklist";
    ToWhitelistCaption = "To Whitelist";
    ToWhitelistHint = "Add Selection to Whitelist";
    ToolbarName = " Moravelix ";
    MenuHint = "Moravelix Options";
    ScanningHint = "Moravelix is Scanning";
    ScanFolderCaption = "Scan active folder";
    CancelScanCaption = "Cancel Scan";
    OptionsCaption = "Options";
    HelpCaption = "Help";
    InfoCaption = "Info";
    OptionsTitle = " Moravelix - Options";

    OKCaption = "OK";
    CancelCaption = "Cancel";
    HelpButtonCaption = "Help";
    OptionsFormCaption = " Moravelix - Options";
    ScanPageCaption = "Scan";
    ThresholdGroupCaption = " Threshold for spam detection ";
    BehaviorGroupCaption = " Behavior on spam detection ";
    MarkSpamCaption = "Mark spam with text in Subject:";
    MoveSpamCaption = "Move to folder:";
    SelectCaption = "Select";
    MarkReadCaption = "Mark spam as read";
    PerformancePageCaption = "Performance";
    ScanNumberCaption = "Number of mails to be scanned simultanious:";
    ScanNumberWarning =
        "(Attention: increasing the number too much may slow down your system while scanning)";
    ThreadsGroupCaption = " Threads ";
    ScanGroupCaption = " Scan ";
    ScanAllCaption = "Scan all mails";
    ScanNeverCheckedCaption = "Scan never checked mails";
    ScanNotOwnCheckedCaption = "Scan mail not checked by Moravelix";
    ReadNotScannedNote = "Red mails will not be scanned";
    WhitePageCaption = "Whitelist";
    SenderAddressesCaption = "Mail addresses of sender:";
    // This copies the text. It must come after SenderAddressesCaption is set, or it would copy an
    // empty string.
    BlackAddressesCaption = SenderAddressesCaption;
    WhiteWordsCaption = "Words within mails:";
    WhitelistGroupCaption = " Whitelist ";
    AddOutgoingCaption = "Add recipients of outgoing mails automatically to the whitelist";
    AddAddressBookCaption = "Add addressbook to whitelist";
    BlacklistGroupCaption = " Blacklist ";
    BlackPageCaption = "Blacklist";
    SpamAssassinPageCaption = "SpamAssassin";
    SAOptionsGroupCaption = " Options ";
    AutoLearnCaption = "make Bayes learn automatically";
    UseBayesCaption = "Use Bayes";
    LocalTestsCaption = "Use local tests only";

    MailLinkText = "info@vek-software.example";
    MailLinkURL = "https://www.vek-software.example/contact.html";
    HomepageText = "https://www.vek-software.example/";
    HomepageURL = "https://www.vek-software.example/";
}

// The base constructor has already run, so each assignment here replaces English text.
// ToolbarName, InfoCaption, OptionsTitle, OKCaption, ThreadsGroupCaption, WhitePageCaption,
// WhitelistGroupCaption, BlacklistGroupCaption, BlackPageCaption and SpamAssassinPageCaption are
// not assigned and stay English.
TLanguageDE::TLanguageDE() {
    HelpFileName = "MoravelixHilfe.chm";
    ToBlacklistCaption = "Zur Blacklist";
    ToBlacklistHint = "Auswahl zur Blacklist hinzufügen";
    ToWhitelistCaption = "Zur Whitelist";
    ToWhitelistHint = "Auswahl zur Whitelist hinzufügen";
    MenuHint = "Moravelix Optionen";
    ScanningHint = "Moravelix scannt gerade";
    ScanFolderCaption = "Aktiven Ordner scannen";
    CancelScanCaption = "Scan abbrechen";
    OptionsCaption = "Optionen";
    HelpCaption = "Hilfe";

    CancelCaption = "Abbrechen";
    HelpButtonCaption = "Hilfe";
    OptionsFormCaption = " Moravelix - Optionen";
    ScanPageCaption = "Scannen";
    ThresholdGroupCaption = " Schwellwert für Spam-Erkennung ";
    BehaviorGroupCaption = " Verhalten bei Spam-Erkennung ";
    MarkSpamCaption = "Im Betreff markieren mit Text:";
    MoveSpamCaption = "Verschieben in Ordner:";
    SelectCaption = "Auswählen";
    MarkReadCaption = "Spam als gelesen markieren";
    PerformancePageCaption = "Leistung";
    ScanNumberCaption = "Anzahl der E-Mails, die gleichzeitig gescannt werden:";
    ScanNumberWarning = "(Achtung: Das übermäßige Erhöhen kann Ihr System verlangsamen)";
    ScanGroupCaption = " Scan ";
    ScanAllCaption = "Untersuche alle E-Mails";
    ScanNeverCheckedCaption = "Nur noch nicht auf Spam untersuchte E-Mails";
    ScanNotOwnCheckedCaption = "Nur von Moravelix nocht nicht untersuchte E-Mails";
    ReadNotScannedNote = "Gelesene E-Mails werden nicht gescannt";
    SenderAddressesCaption = "E-Mail Adressen von Absendern:";
    // Copied again because the base constructor copied the English sender caption. Without this
    // line the blacklist label would stay English while the whitelist label is German.
    BlackAddressesCaption = SenderAddressesCaption;
    WhiteWordsCaption = "Wörter innerhalb der E-Mails:";
    AddOutgoingCaption = "Empfänger abgehender E-Mails automatisch zur Whitelist hinzufügen";
    AddAddressBookCaption = "Outlook Adressbuch zur Whitelist hinzufügen";
    SAOptionsGroupCaption = " Optionen ";
    AutoLearnCaption = "Bayes Filter automatisch lernen lassen";
    UseBayesCaption = "verwende Bayes zum filtern";
    LocalTestsCaption = "Benutze nur lokale Tests";

    MailLinkText = "info@vek-software.example";
    MailLinkURL = "https://www.vek-software.example/de/kontakt.html";
    HomepageText = "https://www.vek-software.example/de/";
    HomepageURL = "https://www.vek-software.example/de/";
}

// Only the identifier is stored. The table is built later, in GetLanguage.
TSelectLanguage::TSelectLanguage(int LangID) : FLangID(LangID) {}

// Each call returns a new heap object that the caller must free. A full language identifier that
// carries a sublanguage would not equal 7, so it gets English.
TLanguage* TSelectLanguage::GetLanguage() const {
    if (FLangID == kLangGerman) {
        return new TLanguageDE();
    }
    return new TLanguage();
}
