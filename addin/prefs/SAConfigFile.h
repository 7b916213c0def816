#pragma once

// TSpamAssassinConfigFile: the settings the add-in keeps in SpamAssassin's
// user preferences file (~/.spamassassin/user_prefs), and the reader and
// writer of that file.
//
// The file belongs to SpamAssassin, and users keep settings of their own in
// it. The model manages only the lines it writes (required score, the
// network-check and Bayes switches, the DNS setting, the white- and
// blacklist and the four lines of the trusted-word rule, plus its own
// comment lines) and the required_hits line, whose value it writes as
// required_score; every other line of the file is kept, in file order, in
// OtherLines and written back after the model's lines.
//
// Keys are recognised the way SpamAssassin recognises them: the first word
// of a line (after blanks), without regard to letter case, "-" counting as
// "_". A longer word that merely begins with a key (whitelist_from_rcvd,
// use_bayes_rules) is not that key.
//
// Numbers in the file are SpamAssassin's and always use "." as decimal
// separator, whatever the user's locale.
//
// Ownership: the object owns both lists; callers may change them in place.
// Thread: the add-in's main thread only.
// Errors are exceptions: EFOpenError when the file cannot be read,
// EConvertError when a value of the file is not a number, EFCreateError /
// EWriteError when the file cannot be written, and EConfigFileEntryError
// when an entry would change the file's structure. A failed write leaves
// the file as it was (it is replaced atomically) and the object unchanged.

#include "vcl/StringList.h"
#include "vcl/SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An entry (address, DNS setting, kept line) that holds a character that
// would break a line of the file or start a new setting there.
VCL_DECLARE_EXCEPTION(EConfigFileEntryError, Exception)

class TSpamAssassinConfigFile : public TObject {
    VCL_CLASS(TSpamAssassinConfigFile, TObject)
public:
    TSpamAssassinConfigFile();
    ~TSpamAssassinConfigFile() override;

    // Path of the file last given to LoadFromFile; Save writes there.
    std::string FileName;
    // Flags: 0 is off, anything else on; the reader keeps the low 8 bits.
    std::uint8_t BayesAutoLearn = 1;
    // Sorted, case-insensitive in the user's locale, duplicates ignored.
    const std::unique_ptr<TStringList> Blacklist;
    // Passed through as text, never interpreted.
    std::string DnsAvailable = "test";
    std::uint8_t UseBayes = 1;
    std::uint8_t UseDcc = 0;
    std::uint8_t UsePyzor = 0;
    std::uint8_t UseRazor2 = 0;
    // Written as required_score; read only from a required_hits line.
    double RequiredScore = 5.0;
    const std::unique_ptr<TStringList> Whitelist;
    // Trusted words or phrases, one a line, lines separated by CR LF.
    std::string Words;
    double WordScore = -2.0;
    // The lines of the file that the model does not manage, in file order.
    std::vector<std::string> OtherLines;

    // Makes sure the file exists at its place below the user's home folder
    // (writing the current settings there if not), then reads it.
    void Load();
    // FileName := fileName (also when reading fails), then reads the file.
    void LoadFromFile(const std::string& fileName);
    // Sets the fields from the lines of a file; the lists are only added to.
    // The lines are looked at in the order given (LoadFromFile passes them
    // sorted): the first line with a value key gives its value.
    void ParseLines(const TStrings& lines);

    void Save();
    // Replaces the file with Text(). The folder must exist.
    void SaveToFile(const std::string& fileName) const;
    // The whole text of the file, every line followed by CR LF. Blank list
    // entries are left out. Raises EConfigFileEntryError for a list entry
    // that CheckListEntry refuses, or another entry holding a line break.
    std::string Text() const;

    // 0: -2, 1: -5, 2: -100; any other level: -2.
    void SetWordRuleLevel(int level);

    // The folder above the user's application-data folder, with a trailing
    // "/"; empty if there is none.
    static std::string UserHomeFolder();
    // UserHomeFolder() + ".spamassassin/user_prefs".
    static std::string DefaultFileName();

    // "/\b(?:" + one alternative per line of words + ")\b/i". Control
    // characters are dropped, runs of spaces become one space, and lines
    // that are empty or only spaces give no alternative.
    static std::string BuildWordRegex(const std::string& words);
    // A backslash before each of ^ $ . [ ( ) | ? + * \ { ] } and before the
    // rule's delimiter "/" and SpamAssassin's comment sign "#".
    static std::string EscapeRegexChars(const std::string& text);
    // The words of a rule value that BuildWordRegex made, one a line
    // (separated by CR LF), with the escapes undone; empty when there is no
    // group.
    static std::string ParseWordRegex(const std::string& value);
    // Whether words give a rule at all: some character other than spaces and
    // control characters.
    static bool HasWords(const std::string& words);
    // Raises EConfigFileEntryError, naming the entry as what (for example
    // "whitelist entry") with its control characters shown as escapes, when
    // entry holds a character below 32: in the file it would end the line or
    // split the entry.
    static void CheckEntry(const std::string& entry, const std::string& what);
    // CheckEntry for an entry of the white- or blacklist, which must also be
    // free of white space (ASCII blanks and the Unicode spaces of UTF-8
    // text): SpamAssassin splits an address line at every blank, so
    // "x * y"@evil.example would list the pattern "*", that is, everybody.
    // A blank entry (nothing but white space, or empty) passes: the writer
    // leaves it out.
    static void CheckListEntry(const std::string& entry, const std::string& what);
    // Whether a list entry is empty or nothing but white space.
    static bool IsBlankEntry(const std::string& entry);
    // Whether a line of the file is one the model writes or takes over (and
    // so replaces).
    static bool IsManagedLine(const std::string& line);

protected:
    // The value of the first of the lines that holds key: the text after the
    // key and the blanks that follow it, up to the first control character.
    // False when no line holds the key.
    static bool ReadValue(const TStrings& lines, std::string_view key, std::string& value);
    // Every address of every line that holds key, in line order.
    static void ReadAddresses(const TStrings& lines, std::string_view key, TStrings& list);
};
