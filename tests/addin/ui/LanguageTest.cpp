/*
 * Checks the language tables. For a German primary language TSelectLanguage returns the German
 * table, and for any other language the English one. Texts are pinned exactly, blanks included.
 * Ten listed fields read the same in both languages, and all other fields differ, apart from two
 * that happen to read alike. Both tables must point their links at the maker's domain. Member
 * pointers gathered in kAllFields let one loop compare every string field of the two tables.
 */
#include "ui/Language.h"

#include "util/VekUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Field = std::string TLanguage::*;

// Pairs a field's name, used in traces, with its member pointer. A field that is left out of
// kAllFields escapes the emptiness and difference checks.
struct NamedField {
    const char* name;
    Field field;
};

// Stringizes the field name and takes its member pointer, so each field is written only once in
// the tables below.
#define FIELD(f)                                                                                   \
    NamedField {                                                                                   \
#f, &TLanguage::f                                                                          \
    }

// Every field of the table, in declaration order.
const NamedField kAllFields[] = {
    FIELD(HelpFileName),
    FIELD(ToBlacklistCaption),
    FIELD(ToBlacklistHint),
    FIELD(ToWhitelistCaption),
    FIELD(ToWhitelistHint),
    FIELD(ToolbarName),
    FIELD(MenuHint),
    FIELD(ScanningHint),
    FIELD(ScanFolderCaption),
    FIELD(CancelScanCaption),
    FIELD(OptionsCaption),
    FIELD(HelpCaption),
    FIELD(InfoCaption),
    FIELD(OptionsTitle),
    FIELD(OKCaption),
    FIELD(CancelCaption),
    FIELD(HelpButtonCaption),
    FIELD(OptionsFormCaption),
    FIELD(ScanPageCaption),
    FIELD(ThresholdGroupCaption),
    FIELD(BehaviorGroupCaption),
    FIELD(MarkSpamCaption),
    FIELD(MoveSpamCaption),
    FIELD(SelectCaption),
    FIELD(MarkReadCaption),
    FIELD(PerformancePageCaption),
    FIELD(ScanNumberCaption),
    FIELD(ScanNumberWarning),
    FIELD(ThreadsGroupCaption),
    FIELD(ScanGroupCaption),
    FIELD(ScanAllCaption),
    FIELD(ScanNeverCheckedCaption),
    FIELD(ScanNotOwnCheckedCaption),
    FIELD(ReadNotScannedNote),
    FIELD(WhitePageCaption),
    FIELD(SenderAddressesCaption),
    FIELD(WhiteWordsCaption),
    FIELD(WhitelistGroupCaption),
    FIELD(AddOutgoingCaption),
    FIELD(AddAddressBookCaption),
    FIELD(BlacklistGroupCaption),
    FIELD(BlackPageCaption),
    FIELD(BlackAddressesCaption),
    FIELD(SpamAssassinPageCaption),
    FIELD(SAOptionsGroupCaption),
    FIELD(AutoLearnCaption),
    FIELD(UseBayesCaption),
    FIELD(LocalTestsCaption),
    FIELD(MailLinkText),
    FIELD(MailLinkURL),
    FIELD(HomepageText),
    FIELD(HomepageURL),
};

// The fields the German table leaves in English.
const NamedField kSameInGerman[] = {
    FIELD(ToolbarName),           FIELD(InfoCaption),
    FIELD(OptionsTitle),          FIELD(OKCaption),
    FIELD(ThreadsGroupCaption),   FIELD(WhitePageCaption),
    FIELD(WhitelistGroupCaption), FIELD(BlacklistGroupCaption),
    FIELD(BlackPageCaption),      FIELD(SpamAssassinPageCaption),
};

#undef FIELD

// A linear search that compares member pointers; two pointers are equal only when they name the
// same member.
bool IsSameInGerman(Field field) {
    for (const NamedField& same : kSameInGerman) {
        if (same.field == field) {
            return true;
        }
    }
    return false;
}

// The test takes ownership of the table that GetLanguage returns and frees it at the end of its
// scope.
std::unique_ptr<TLanguage> TableFor(int langId) {
    return std::unique_ptr<TLanguage>(TSelectLanguage(langId).GetLanguage());
}

TEST(LanguageTest, TheUsersPrimaryLanguageChoosesTheTable) {
    struct Case {
        LANGID langId;
        bool german;
    } const cases[] = {
        {0x0407, true},  // German (Germany)
        {0x0C07, true},  // German (Austria)
        {0x0807, true},  // German (Switzerland)
        {0x1007, true},  // German (Luxembourg)
        {0x0409, false}, // English (United States)
        {0x0809, false}, // English (United Kingdom)
        {0x040C, false}, // French
        {0x0000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.langId);
        // All four German regional ids must land on the German table, so only the primary part of
        // the id may decide the choice. The zero id falls to English.
        std::unique_ptr<TLanguage> table = TableFor(PrimaryLangID(c.langId));
        // The dynamic_cast tells the German subclass from the base table. The help file name must
        // match the files that the help test opens.
        EXPECT_EQ(dynamic_cast<TLanguageDE*>(table.get()) != nullptr, c.german);
        EXPECT_EQ(table->HelpFileName, c.german ? "MoravelixHilfe.chm" : "MoravelixHelp.chm");
    }
}

// Texts are compared verbatim, leading and trailing blanks and wording included, so any change to
// a text must be made here too.
TEST(LanguageTest, TextsKeepTheirBlanks) {
    TLanguage en;
    TLanguageDE de;
    EXPECT_EQ(en.ToolbarName, " Moravelix ");
    EXPECT_EQ(de.ToolbarName, " Moravelix ");
    EXPECT_EQ(en.OptionsFormCaption, " Moravelix - Options");
    EXPECT_EQ(de.OptionsFormCaption, " Moravelix - Optionen");
    EXPECT_EQ(en.ThreadsGroupCaption, " Threads ");
    EXPECT_EQ(en.ScanGroupCaption, " Scan ");
    EXPECT_EQ(de.ScanGroupCaption, " Scan ");
    EXPECT_EQ(en.ThresholdGroupCaption, " Threshold for spam detection ");
    EXPECT_EQ(de.ThresholdGroupCaption, " Schwellwert für Spam-Erkennung ");
    EXPECT_EQ(de.SAOptionsGroupCaption, " Optionen ");
    EXPECT_EQ(en.ScanNumberCaption, "Number of mails to be scanned simultanious:");
    EXPECT_EQ(de.ScanNotOwnCheckedCaption, "Nur von Moravelix nocht nicht untersuchte E-Mails");
    EXPECT_EQ(en.ReadNotScannedNote, "Red mails will not be scanned");
}

TEST(LanguageTest, TenFieldsStayEnglishInGermanAndTheOthersAreGerman) {
    TLanguage en;
    TLanguageDE de;
    for (const NamedField& f : kAllFields) {
        SCOPED_TRACE(f.name);
        // Every English field must be set; an empty one would also make the German comparison
        // meaningless.
        EXPECT_FALSE((en.*f.field).empty());
        if (IsSameInGerman(f.field)) {
            EXPECT_EQ(de.*f.field, en.*f.field);
        } else if (f.field != &TLanguage::MailLinkText && f.field != &TLanguage::ScanGroupCaption) {
            // The mail address and " Scan " read the same in German,
            // though the German table sets them anew.
            EXPECT_NE(de.*f.field, en.*f.field);
        }
    }
    EXPECT_EQ(de.OKCaption, "OK");
    EXPECT_EQ(de.WhitePageCaption, "Whitelist");
    EXPECT_EQ(de.BlackPageCaption, "Blacklist");
    EXPECT_EQ(de.SpamAssassinPageCaption, "SpamAssassin");
    // Checked directly because the loop above skips this field in both directions.
    EXPECT_EQ(de.MailLinkText, en.MailLinkText);
}

TEST(LanguageTest, BlackAddressesCaptionCopiesTheSenderCaption) {
    TLanguage en;
    TLanguageDE de;
    EXPECT_EQ(en.BlackAddressesCaption, "Mail addresses of sender:");
    EXPECT_EQ(de.BlackAddressesCaption, "E-Mail Adressen von Absendern:");
    // In both tables the blacklist caption must keep the same text as the sender caption.
    EXPECT_EQ(en.BlackAddressesCaption, en.SenderAddressesCaption);
    EXPECT_EQ(de.BlackAddressesCaption, de.SenderAddressesCaption);
}

TEST(LanguageTest, LinksPointToTheMakersReservedDomain) {
    // Two primary language ids, passed straight to TSelectLanguage.
    for (int langId : {7, 9}) {
        SCOPED_TRACE(langId);
        std::unique_ptr<TLanguage> table = TableFor(langId);
        for (const std::string* link : {&table->MailLinkText, &table->MailLinkURL,
                                        &table->HomepageText, &table->HomepageURL}) {
            // All four link fields must contain the domain, the visible texts as well as the URLs.
            EXPECT_NE(link->find("vek-software.example"), std::string::npos) << *link;
        }
        // The homepage link shows its own URL as its text.
        EXPECT_EQ(table->HomepageText, table->HomepageURL);
    }
}

} // namespace
