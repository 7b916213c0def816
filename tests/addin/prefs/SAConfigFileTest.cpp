/*
 * Checks how TSpamAssassinConfigFile turns its fields into a preferences text and how it reads
 * such a text back. The fields are the score threshold, four flags, the DNS mode, the white and
 * black lists and the word rule. Each fixture test runs inside an isolated environment with a
 * preferences file under its root. LoadText and SaveAndRead move text between that file and the
 * object, so a case can pin exact bytes or a field's value after a load. The cases cover number
 * format, building and parsing the word regex, the reader's key and value rules, refused list
 * entries that leave the file as it was, user lines kept after the model's lines, and file-system
 * cases (folders, links, read-only files, permissions, the home folder).
 */
#include "prefs/SAConfigFile.h"

#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The address lists sort in the user's collation; the cases below that
// compare list orders assume the code-point order of C.UTF-8, fixed here
// before the first comparison makes the collation locale. (Which of two
// lines counts does not depend on it: SAConfigFileLocaleTest.)
const bool kCollationFixed = [] {
    // The third argument 1 overwrites any LC_ALL already set in the environment. The lambda runs
    // once during static initialisation, so the setting is in place before main hands control to
    // the test runner.
    setenv("LC_ALL", "C.UTF-8", 1);
    return true;
}();

using testsupport::readFile;
using testsupport::writeFile;

// Appends CR LF after every line, the last one included, as the writer ends its lines. For example
// {"a", "b"} gives "a\r\nb\r\n", and an empty vector gives "".
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Copies the list in index order, so the list's own sorting and dropping of duplicates can be
// compared with one EXPECT_EQ.
std::vector<std::string> ListOf(const TStrings& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

// The lines a new object writes, up to the trusted-word comment.
const std::vector<std::string> kDefaultLines = {
    "#ConfigFile",
    " ",
    "#hits threshold",
    "required_score  5",
    "#disable razor2/pyzor and dcc",
    "use_dcc    0",
    "use_pyzor    0",
    "use_razor2 0",
    "# Bayes on/off ",
    "use_bayes 1",
    "# Auto Learn feature on/off",
    "bayes_auto_learn 1",
    "# DNS on/off/test",
    "dns_available test",
    "# WhiteLists",
    "# BlackLists",
    "# WordRule white",
};

// Restores the user's decimal separator after a test changed it.
struct DecimalSeparatorGuard {
    // The value is captured at construction, so the guard must be declared before the test changes
    // the separator. The destructor restores it on any exit from the test body.
    char saved = FormatSettings.DecimalSeparator;
    ~DecimalSeparatorGuard() { FormatSettings.DecimalSeparator = saved; }
};

class SAConfigFileTest : public ::testing::Test {
protected:
    // This path differs from the home-folder path that Load and Save use by default, so tests
    // using it leave that file alone.
    fs::path FilePath() const { return env.root() / "prefs" / "user_prefs"; }

    // Writes text as the preferences file and loads it into config.
    void LoadText(const std::string& text) {
        writeFile(FilePath(), text);
        config.LoadFromFile(FilePath().string());
    }

    // SaveToFile does not create folders (see WriteFailures), so a test calling this on a fresh
    // root must create the "prefs" folder first.
    std::string SaveAndRead() {
        config.SaveToFile(FilePath().string());
        return readFile(FilePath());
    }

    // Members are built in declaration order, so the isolated environment exists before config is
    // constructed and is torn down after it.
    testsupport::IsolatedEnvironment env;
    TSpamAssassinConfigFile config;
};

TEST_F(SAConfigFileTest, NewObjectWritesTheDefaultLines) {
    fs::create_directories(FilePath().parent_path());
    // A new object has no list entries and no words, so its output ends at the word-rule comment
    // with no rule lines.
    EXPECT_EQ(SaveAndRead(), Lines(kDefaultLines));
}

TEST_F(SAConfigFileTest, WorkedExampleByteForByte) {
    config.RequiredScore = 4.5;
    config.UseDcc = 0;
    config.UsePyzor = 0;
    config.UseRazor2 = 0;
    config.BayesAutoLearn = 0;
    config.UseBayes = 1;
    config.DnsAvailable = "test";
    config.Whitelist->Add("ann@example.com");
    config.Whitelist->Add("bob@example.com");
    config.Blacklist->Add("spam@example.org");
    config.Words = "free money\r\n1.5";
    config.WordScore = -100.0;

    // BuildWordRegex makes this from the two words: the CR LF between them becomes "|" and the
    // point in 1.5 is escaped. The size check pins the C++ escaping: the text is 26 characters
    // once each doubled backslash in the literal counts as one.
    const std::string r = "/\\b(?:free money|1\\.5)\\b/i";
    ASSERT_EQ(r.size(), 26u);
    // Each list entry gets its own line in list order under its header. The words give four rule
    // lines: body, Subject header, a meta rule joining both, and its score written as -100 with no
    // fraction.
    const std::string expected = Lines({
        "#ConfigFile",
        " ",
        "#hits threshold",
        "required_score  4.5",
        "#disable razor2/pyzor and dcc",
        "use_dcc    0",
        "use_pyzor    0",
        "use_razor2 0",
        "# Bayes on/off ",
        "use_bayes 1",
        "# Auto Learn feature on/off",
        "bayes_auto_learn 0",
        "# DNS on/off/test",
        "dns_available test",
        "# WhiteLists",
        "whitelist_from ann@example.com",
        "whitelist_from bob@example.com",
        "# BlackLists",
        "blacklist_from spam@example.org",
        "# WordRule white",
        "body SP2E_BodyWordWLRule " + r,
        "header SP2E_HeaderWordWLRule Subject =~ " + r,
        "meta SP2E_CompleteWordWLRule  (SP2E_HeaderWordWLRule || SP2E_BodyWordWLRule)",
        "score SP2E_CompleteWordWLRule -100",
    });
    // Text yields the same bytes SaveToFile writes, as the save that follows confirms.
    EXPECT_EQ(config.Text(), expected);

    // A file the system wrote comes back the same through a load and a save.
    fs::create_directories(FilePath().parent_path());
    EXPECT_EQ(SaveAndRead(), expected);
    // A second object starts from defaults, so only what the file holds can make the comparison
    // match.
    TSpamAssassinConfigFile again;
    again.LoadFromFile(FilePath().string());
    again.RequiredScore = 4.5; // not read back: written as required_score
    // Every saved line is either read into a field or recognised as one of the model's lines, so
    // none is kept as a user line.
    EXPECT_TRUE(again.OtherLines.empty());
    EXPECT_EQ(again.Text(), expected);
}

// The threshold is written with a point under either separator, whole numbers without a fraction
// (10 as "10") and 7.3 as "7.3" rather than a longer decimal.
TEST_F(SAConfigFileTest, RequiredScoreInNumberFormA) {
    DecimalSeparatorGuard guard;
    static const struct {
        double score;
        const char* text;
    } cases[] = {{5.0, "5"}, {4.5, "4.5"}, {7.3, "7.3"}, {10.0, "10"}, {0.0, "0"}};
    for (char separator : {'.', ','}) {
        FormatSettings.DecimalSeparator = separator;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " with separator " + separator);
            config.RequiredScore = c.score;
            // Requiring CR LF on both sides makes the value match whole, so "5" cannot match a
            // line holding "5.0" or "55".
            EXPECT_NE(config.Text().find("\r\nrequired_score  " + std::string(c.text) + "\r\n"),
                      std::string::npos);
        }
    }
}

// Words are split only at CR LF pairs. Other control bytes are removed, runs of spaces shrink to
// one, and empty or blank lines are skipped. Regex signs plus "/" and "#" are escaped, and the
// alternatives are joined by "|" inside /\b(?:...)\b/i.
TEST(SAConfigFileWordRule, BuildWordRegex) {
    static const struct {
        const char* name;
        std::string words;
        std::string regex;
    } cases[] = {
        {"two lines", "free money\r\n1.5", "/\\b(?:free money|1\\.5)\\b/i"},
        {"line break at the end gives no empty alternative", "free\r\nmoney\r\n",
         "/\\b(?:free|money)\\b/i"},
        {"empty and blank lines give no alternative", "\r\na\r\n   \r\n\r\nb", "/\\b(?:a|b)\\b/i"},
        {"lone line feed is dropped", "a\nb", "/\\b(?:ab)\\b/i"},
        {"lone carriage return is dropped", "a\rb", "/\\b(?:ab)\\b/i"},
        {"tab is dropped", "fr\tee", "/\\b(?:free)\\b/i"},
        {"NUL is dropped", std::string("fr\0ee", 5), "/\\b(?:free)\\b/i"},
        {"single spaces kept", "win a car", "/\\b(?:win a car)\\b/i"},
        {"run of spaces becomes one", "win   car", "/\\b(?:win car)\\b/i"},
        {"leading space kept", " win", "/\\b(?: win)\\b/i"},
        {"parentheses escaped", "(test)", "/\\b(?:\\(test\\))\\b/i"},
        {"percent unchanged", "50%", "/\\b(?:50%)\\b/i"},
        {"delimiter escaped", "a/b", "/\\b(?:a\\/b)\\b/i"},
        {"comment sign escaped", "C#", "/\\b(?:C\\#)\\b/i"},
        {"vertical bar escaped", "a|b", "/\\b(?:a\\|b)\\b/i"},
        {"non-ASCII unchanged", "gr\xC3\xBC\xC3\x9F", "/\\b(?:gr\xC3\xBC\xC3\x9F)\\b/i"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TSpamAssassinConfigFile::BuildWordRegex(c.words), c.regex);
    }
}

// A backslash goes before each regex metacharacter and before "/" and "#". Every other byte passes
// through as it is, "%", "<", "@", "-", "_", "!" and non-ASCII bytes included.
TEST(SAConfigFileWordRule, EscapeRegexChars) {
    EXPECT_EQ(TSpamAssassinConfigFile::EscapeRegexChars("^$.[()|?+*\\{]}"),
              "\\^\\$\\.\\[\\(\\)\\|\\?\\+\\*\\\\\\{\\]\\}");
    EXPECT_EQ(TSpamAssassinConfigFile::EscapeRegexChars("/#"), "\\/\\#");
    EXPECT_EQ(TSpamAssassinConfigFile::EscapeRegexChars("abc 50% <x@y> \xC3\xA9-_!"),
              "abc 50% <x@y> \xC3\xA9-_!");
}

// The reverse of BuildWordRegex. It takes the group after "(?:", splits it at bars that are not
// escaped, removes the escapes and joins the words with CR LF. A value without the group, or an
// empty group, yields "".
TEST(SAConfigFileWordRule, ParseWordRegex) {
    static const struct {
        const char* value;
        const char* words;
    } cases[] = {
        {"/\\b(?:free|money)\\b/i", "free\r\nmoney"},
        {"no group here", ""},
        {"/\\b(?:1\\.5)\\b/i", "1.5"},
        {"/\\b(?:\\(test\\)|a\\|b)\\b/i", "(test)\r\na|b"},
        {"/\\b(?:C\\#|a\\/b|x\\\\y)\\b/i", "C#\r\na/b\r\nx\\y"},
        {"/\\b(?:a|b", "a\r\n"},
        {"/\\b(?:)\\b/i", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TSpamAssassinConfigFile::ParseWordRegex(c.value), c.words);
    }
}

// Inputs that BuildWordRegex changes (a run of spaces, a trailing CR LF, a lone LF) come back
// changed after the first save. They then stay the same over later rounds.
TEST_F(SAConfigFileTest, WordsSurviveRepeatedLoadAndSave) {
    static const struct {
        const char* words;
        const char* comesBack;
    } cases[] = {
        {"free money\r\n1.5", "free money\r\n1.5"},
        {"(test)\r\na|b\r\nC#\r\nhttp://x.example/\r\n50%",
         "(test)\r\na|b\r\nC#\r\nhttp://x.example/\r\n50%"},
        {"win   car\r\n", "win car"},
        {"a\nb", "ab"},
    };
    fs::create_directories(FilePath().parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        config.Words = c.words;
        for (int round = 0; round < 3; ++round) {
            config.SaveToFile(FilePath().string());
            // Clearing Words before each load makes the checked value come from the file, not from
            // the previous round.
            config.Words.clear();
            config.LoadFromFile(FilePath().string());
            EXPECT_EQ(config.Words, c.comesBack) << "round " << round;
        }
    }
}

// Each input is empty or blank once the tab is removed, so no body, header, meta or score line is
// written. The output equals a new object's.
TEST_F(SAConfigFileTest, BlankWordsGiveNoRule) {
    fs::create_directories(FilePath().parent_path());
    for (const char* words : {"", "   ", "\r\n \r\n\t"}) {
        SCOPED_TRACE(words);
        config.Words = words;
        EXPECT_EQ(SaveAndRead(), Lines(kDefaultLines));
    }
}

// Levels 0, 1 and 2 give -2, -5 and -100. Any other level, 3, 5 and -1 included, gives -2 as level
// 0 does. WordScore is set to 42 before each call, so each checked value comes from that call.
TEST(SAConfigFileWordRule, SetWordRuleLevel) {
    static const struct {
        int level;
        double score;
    } cases[] = {{0, -2.0}, {1, -5.0}, {2, -100.0}, {3, -2.0}, {5, -2.0}, {-1, -2.0}};
    TSpamAssassinConfigFile config;
    EXPECT_EQ(config.WordScore, -2.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        config.WordScore = 42.0;
        config.SetWordRuleLevel(c.level);
        EXPECT_EQ(config.WordScore, c.score);
    }
}

// One line added to a file the system wrote, and what the reader makes of it.
TEST_F(SAConfigFileTest, ReaderKeysAndValues) {
    // The values a new object writes are use_dcc 0, use_bayes 1, bayes_auto_learn 1, use_razor2 0,
    // dns test and score 5. Each case differs from these only where its line takes effect.
    struct Fields {
        int useDcc, useBayes, bayesAutoLearn, useRazor2;
        std::string dns;
        double requiredScore;
    };
    // The rules shown here: a key must start the line after blanks. Key case does not matter. A
    // longer word is another key. Of two lines with one key, the value that sorts first wins (0
    // before 1). Text values keep trailing blanks, while numbers drop blanks and a trailing "#"
    // comment. A flag keeps the low 8 bits, so 256 reads as 0. Only required_hits sets the
    // threshold.
    static const struct {
        const char* name;
        const char* line;
        Fields expected;
    } cases[] = {
        {"blanks before the key", "   use_dcc 1", {1, 1, 1, 0, "test", 5.0}},
        {"comment sign before the key", "#use_dcc 1", {0, 1, 1, 0, "test", 5.0}},
        {"another word before the key", "x use_dcc 1", {0, 1, 1, 0, "test", 5.0}},
        {"second value, the one that sorts first wins", "use_bayes 0", {0, 0, 1, 0, "test", 5.0}},
        {"value with trailing space", "dns_available off ", {0, 1, 1, 0, "off ", 5.0}},
        {"required_hits is read", "required_hits 7", {0, 1, 1, 0, "test", 7.0}},
        {"required_score is not read", "required_score 7", {0, 1, 1, 0, "test", 5.0}},
        {"low 8 bits of a flag", "bayes_auto_learn 0256", {0, 1, 0, 0, "test", 5.0}},
        {"longer word is another setting", "use_bayes_rules 0", {0, 1, 1, 0, "test", 5.0}},
        {"key in capitals, as SpamAssassin reads it", "USE_BAYES 0", {0, 0, 1, 0, "test", 5.0}},
        {"number with blanks after it", "use_bayes 0  ", {0, 0, 1, 0, "test", 5.0}},
        {"flag with a comment", "   use_dcc 1 # on", {1, 1, 1, 0, "test", 5.0}},
        {"score with a comment", "required_hits 6.5\t# mine", {0, 1, 1, 0, "test", 6.5}},
        {"score with blanks and a comment", "required_hits 6.5 # mine", {0, 1, 1, 0, "test", 6.5}},
    };
    fs::create_directories(FilePath().parent_path());
    // Each case appends its one line after a new object's full text, so the line comes after the
    // defaults for every key.
    const std::string written = TSpamAssassinConfigFile().Text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object per case, so no field set by an earlier case's line carries over.
        TSpamAssassinConfigFile fresh;
        writeFile(FilePath(), written + c.line + "\r\n");
        fresh.LoadFromFile(FilePath().string());
        EXPECT_EQ(fresh.UseDcc, c.expected.useDcc);
        EXPECT_EQ(fresh.UseBayes, c.expected.useBayes);
        EXPECT_EQ(fresh.BayesAutoLearn, c.expected.bayesAutoLearn);
        EXPECT_EQ(fresh.UseRazor2, c.expected.useRazor2);
        EXPECT_EQ(fresh.DnsAvailable, c.expected.dns);
        EXPECT_EQ(fresh.RequiredScore, c.expected.requiredScore);
    }
}

TEST_F(SAConfigFileTest, KeysAsSpamAssassinReadsThem) {
    // The first line counts too; a tab separates like a space; "-" stands
    // for "_".
    LoadText("use_dcc 1\nuse_razor2\t1\rUse-Pyzor 1");
    EXPECT_TRUE(kCollationFixed);
    // "use_razor2" follows a lone LF and "Use-Pyzor" a lone CR, so each of these bytes ends a line
    // on its own.
    EXPECT_EQ(config.UseDcc, 1);
    EXPECT_EQ(config.UseRazor2, 1);
    EXPECT_EQ(config.UsePyzor, 1);
}

// Every address of a whitelist_from line comes back whole.
TEST_F(SAConfigFileTest, ReaderAddresses) {
    static const struct {
        const char* name;
        const char* lines;
        std::vector<std::string> whitelist;
    } cases[] = {
        {"plus in the local part",
         "whitelist_from ann+lists@example.com",
         {"ann+lists@example.com"}},
        {"several addresses on a line",
         "whitelist_from b@y.org a@x.com\t*@z.net",
         {"*@z.net", "a@x.com", "b@y.org"}},
        {"nothing after the key", "whitelist_from\r\nwhitelist_from   ", {}},
        {"comment after the address", "whitelist_from a@x.com # my friend", {"a@x.com"}},
        {"escaped comment sign", "whitelist_from a\\#b@x.com", {"a#b@x.com"}},
        {"other characters",
         "whitelist_from <o'brien@x.com> j%k@y.org",
         {"<o'brien@x.com>", "j%k@y.org"}},
        {"same address in capitals",
         "whitelist_from a@x.com\r\nwhitelist_from A@X.COM",
         {"a@x.com"}},
        {"longer setting name is not the key", "whitelist_from_rcvd a@x.com x.com", {}},
        {"blacklist key is not the whitelist", "blacklist_from a@x.com", {}},
    };
    // A stale entry is added before every load. Each expected list lacks it, so a load replaces
    // the whitelist rather than adding to it. The several-address case comes back in code-point
    // order, and the capitalised duplicate is dropped, keeping the first spelling.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.Whitelist->Add("stale@entry.com");
        LoadText(std::string(c.lines) + "\r\n");
        EXPECT_EQ(ListOf(*config.Whitelist), c.whitelist);
    }
}

TEST_F(SAConfigFileTest, AddressesRoundTripWhole) {
    const std::vector<std::string> addresses = {"*@friends.example",     "a#b@x.com",
                                                "ann+lists@example.com", "j%k@y.org",
                                                "o'brien@x.com",         "\xC3\xBC@x.de"};
    for (const std::string& a : addresses) {
        config.Whitelist->Add(a);
        config.Blacklist->Add("bad-" + a);
    }
    fs::create_directories(FilePath().parent_path());
    config.SaveToFile(FilePath().string());
    TSpamAssassinConfigFile back;
    back.LoadFromFile(FilePath().string());
    // Both objects sort their lists the same way, so the loaded lists equal config's lists entry
    // for entry. Characters such as "#", "+", "%" and "'" survive the write and the read.
    EXPECT_EQ(ListOf(*back.Whitelist), ListOf(*config.Whitelist));
    EXPECT_EQ(ListOf(*back.Blacklist), ListOf(*config.Blacklist));
}

// Entries made only of blanks, the multi-byte one included, are dropped without an error. Entries
// with blanks among other characters are refused, as the next test shows.
TEST_F(SAConfigFileTest, BlankListEntriesAreLeftOut) {
    // A line of the key alone makes SpamAssassin refuse the file ("missing
    // value"), so empty and blank entries are not written.
    for (const char* blank : {"", " ", "\t", "  \t ", "\xC2\xA0"}) {
        config.Whitelist->Add(blank);
        config.Blacklist->Add(blank);
    }
    config.Whitelist->Add("a@x.com");
    const std::string text = config.Text();
    // The one real entry sits directly between the two list headers, and the blacklist header is
    // followed straight by the word-rule comment. So neither list wrote a line for a blank entry.
    EXPECT_NE(text.find("\r\n# WhiteLists\r\nwhitelist_from a@x.com\r\n# BlackLists\r\n# WordRule "
                        "white\r\n"),
              std::string::npos)
        << text;
}

TEST_F(SAConfigFileTest, ListEntriesWithBlanksAreRefused) {
    // SpamAssassin splits an address line at its blanks: "x * y"@evil.example
    // would list "*", every sender.
    fs::create_directories(FilePath().parent_path());
    // The bytes of a new object's save, which every refused save must leave as they are.
    const std::string before = SaveAndRead();
    static const struct {
        const char* entry;
        const char* shown;
    } cases[] = {
        {"\"x * y\"@evil.example", "\"x * y\"@evil.example"},
        {" a@x.com", " a@x.com"},
        {"a@x.com ", "a@x.com "},
        {"a@x.com b@y.com", "a@x.com b@y.com"},
        {"a\xC2\xA0"
         "b@x.com",
         "a\\u00A0b@x.com"}, // no-break space
        {"a\xE3\x80\x80"
         "b@x.com",
         "a\\u3000b@x.com"}, // ideographic space
        {"a\xE2\x80\x8A"
         "b@x.com",
         "a\\u200Ab@x.com"}, // hair space
    };
    for (const auto& c : cases) {
        for (const char* what : {"whitelist", "blacklist"}) {
            SCOPED_TRACE(std::string(what) + ": " + c.entry);
            TStringList* list = what[0] == 'w' ? config.Whitelist.get() : config.Blacklist.get();
            // A valid entry goes first, so the refusal shows that one bad entry among good ones is
            // enough.
            list->Add("fine@example.com");
            list->Add(c.entry);
            try {
                config.SaveToFile(FilePath().string());
                ADD_FAILURE() << "entry written";
            } catch (const EConfigFileEntryError& e) {
                EXPECT_NE(e.Message().find(std::string(what) + " entry \"" + c.shown + "\""),
                          std::string::npos)
                    << e.Message();
            }
            // Clearing the list readies it for the next case. The comparison that follows shows
            // the refused save did not touch the file.
            list->Clear();
            EXPECT_EQ(readFile(FilePath()), before);
        }
    }
    // Characters that merely look alike are fine: UTF-8 letters, "+", "*".
    config.Whitelist->Add("*@b\xC3\xBCro.example");
    config.Whitelist->Add("ann+x@y.example");
    EXPECT_NO_THROW(config.SaveToFile(FilePath().string()));
}

TEST_F(SAConfigFileTest, RequiredHitsIsReadThenReplaced) {
    // A hand-written required_hits line kept behind the model's lines would
    // be applied last, and the threshold the user sets would never count.
    LoadText(Lines({"# mine", "required_hits 7", "score BAYES_99 4.0"}));
    // The required_hits line is read into RequiredScore and left out of OtherLines, while the two
    // other lines are kept in order.
    EXPECT_EQ(config.RequiredScore, 7.0);
    EXPECT_EQ(config.OtherLines, (std::vector<std::string>{"# mine", "score BAYES_99 4.0"}));
    config.RequiredScore = 4.5;
    const std::string saved = SaveAndRead();
    EXPECT_NE(saved.find("\r\nrequired_score  4.5\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("required_hits"), std::string::npos) << saved;
    // The saved text must end with the word-rule comment followed by the two user lines, so user
    // lines come after every model line.
    const std::string userLines = "# WordRule white\r\n# mine\r\nscore BAYES_99 4.0\r\n";
    ASSERT_GE(saved.size(), userLines.size());
    EXPECT_EQ(saved.substr(saved.size() - userLines.size()), userLines);

    // Any spelling SpamAssassin takes for the key.
    for (const char* line : {"  REQUIRED_HITS 7", "required-hits\t7 # old"}) {
        SCOPED_TRACE(line);
        LoadText(std::string(line) + "\r\n");
        EXPECT_EQ(config.RequiredScore, 7.0);
        // The only line was the key itself, taken up by RequiredScore, so nothing is left as a
        // user line.
        EXPECT_TRUE(config.OtherLines.empty());
    }
}

TEST_F(SAConfigFileTest, AddressesDifferingInBytesThatAreNoUtf8AreKept) {
    // Latin-1 addresses: the two differ only in a byte that is no UTF-8.
    const std::string a = "ren\xe9@x.example";
    const std::string b = "ren\xe8@x.example";
    config.Whitelist->Add(a);
    config.Whitelist->Add(b);
    config.Whitelist->Add("REN\xe9@X.EXAMPLE"); // the first one again, in capitals
    // The capitalised copy is merged with the first entry, while the two entries that differ in
    // one non-UTF-8 byte both stay. That makes two.
    ASSERT_EQ(config.Whitelist->Count(), 2);
    fs::create_directories(FilePath().parent_path());
    config.SaveToFile(FilePath().string());
    TSpamAssassinConfigFile back;
    back.LoadFromFile(FilePath().string());
    std::vector<std::string> read = ListOf(*back.Whitelist);
    // Sorting makes the comparison independent of the collation; std::sort compares bytes, so b,
    // whose differing byte is lower, comes first.
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (std::vector<std::string>{b, a}));
}

TEST_F(SAConfigFileTest, LoadingAFolderFailsAndKeepsTheLists) {
    config.Whitelist->Add("keep@x.com");
    config.Blacklist->Add("bad@x.com");
    config.UseBayes = 0;
    fs::create_directories(FilePath());
    try {
        // The path names a folder, so opening it fails before anything is cleared. The catch
        // checks that the message quotes the path.
        config.LoadFromFile(FilePath().string());
        FAIL() << "a folder was loaded";
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find("\"" + FilePath().string() + "\""), std::string::npos)
            << e.Message();
    }
    EXPECT_EQ(ListOf(*config.Whitelist), std::vector<std::string>{"keep@x.com"});
    EXPECT_EQ(ListOf(*config.Blacklist), std::vector<std::string>{"bad@x.com"});
    EXPECT_EQ(config.UseBayes, 0);

    // Load at the file's fixed place does the same.
    fs::create_directories(env.homeDir() / ".spamassassin" / "user_prefs");
    // Load uses the home-folder path, here also a folder: it throws the same error and keeps the
    // list.
    EXPECT_THROW(config.Load(), EFOpenError);
    EXPECT_EQ(ListOf(*config.Whitelist), std::vector<std::string>{"keep@x.com"});
}

TEST_F(SAConfigFileTest, DanglingLinkIsFollowedAndItsTargetCreated) {
    // The preferences file kept elsewhere (a dotfiles folder) and linked in
    // before it was ever written.
    const fs::path dotfiles = env.root() / "dotfiles";
    fs::create_directories(dotfiles);
    const fs::path link = env.homeDir() / ".spamassassin" / "user_prefs";
    fs::create_directories(link.parent_path());
    // The relative target is resolved from the link's own folder. The load finds no file there and
    // creates the target through the link, leaving the link itself in place.
    fs::create_symlink("../dotfiles/sa_prefs", link); // relative, as users make them

    config.Load();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(dotfiles / "sa_prefs"), config.Text());

    // A chain of links, the last one dangling, through Save.
    fs::remove(dotfiles / "sa_prefs");
    // The old target is replaced by a second link to a missing "final", so Save must follow two
    // links and create the last file.
    fs::create_symlink(dotfiles / "final", dotfiles / "sa_prefs");
    config.UseBayes = 0;
    config.Save();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(dotfiles / "sa_prefs"));
    EXPECT_EQ(readFile(dotfiles / "final"), config.Text());

    // A link whose target cannot be made fails, naming the target.
    const fs::path nowhere = env.root() / "missing" / "prefs";
    fs::remove(dotfiles / "final");
    fs::remove(dotfiles / "sa_prefs");
    // The target's parent folder does not exist, and Save does not create folders. It throws
    // EFCreateError quoting the resolved target, not the link.
    fs::create_symlink(nowhere, dotfiles / "sa_prefs");
    try {
        config.Save();
        FAIL() << "saved";
    } catch (const EFCreateError& e) {
        EXPECT_NE(e.Message().find("\"" + nowhere.string() + "\""), std::string::npos)
            << e.Message();
    }
    // The failed save leaves the link in place.
    EXPECT_TRUE(fs::is_symlink(dotfiles / "sa_prefs"));
}

TEST_F(SAConfigFileTest, NumbersUseAPointWhateverTheLocale) {
    DecimalSeparatorGuard guard;
    FormatSettings.DecimalSeparator = ',';
    config.Words = "free";
    config.WordScore = -2.5;
    config.RequiredScore = 7.3;
    const std::string text = config.Text();
    EXPECT_NE(text.find("\r\nrequired_score  7.3\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nscore SP2E_CompleteWordWLRule -2.5\r\n"), std::string::npos);

    // The threshold comes from the later required_hits line (4.5). WordScore -2.5 is read back
    // from the word rule's score line, both with a point.
    LoadText(text + "required_hits 4.5\r\n");
    EXPECT_EQ(config.RequiredScore, 4.5);
    EXPECT_EQ(config.WordScore, -2.5);

    // SpamAssassin itself would not take a comma either.
    writeFile(FilePath(), "required_hits 4,5\r\n");
    // A comma in the number makes the load throw EConvertError instead of reading the number some
    // other way.
    EXPECT_THROW(config.LoadFromFile(FilePath().string()), EConvertError);
}

TEST_F(SAConfigFileTest, ConversionErrorStopsReadingAtItsKey) {
    config.Whitelist->Add("old@x.com");
    writeFile(FilePath(), Lines({"bayes_auto_learn 0", "dns_available off", "use_bayes yes",
                                 "use_dcc 1", "whitelist_from new@x.com"}));
    try {
        config.LoadFromFile(FilePath().string());
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        // The exact message quotes the value that failed and names the wanted type.
        EXPECT_EQ(e.Message(), "'yes' is not a valid integer value");
    }
    EXPECT_EQ(config.BayesAutoLearn, 0);
    EXPECT_EQ(config.DnsAvailable, "off");
    EXPECT_EQ(config.UseBayes, 1);
    EXPECT_EQ(config.UseDcc, 0);
    // Keys before use_bayes took their file values, while use_dcc and the whitelist line after it
    // did not. use_bayes keeps its default 1, and the old list entry is gone, so the lists were
    // emptied before reading began.
    EXPECT_EQ(config.Whitelist->Count(), 0);
}

TEST_F(SAConfigFileTest, UnreadableFileLeavesFieldsButTakesTheName) {
    config.Whitelist->Add("keep@x.com");
    const std::string missing = (env.root() / "nowhere" / "user_prefs").string();
    EXPECT_THROW(config.LoadFromFile(missing), EFOpenError);
    // FileName takes the given path even though the open failed, and the lists stay as they were.
    EXPECT_EQ(config.FileName, missing);
    EXPECT_EQ(ListOf(*config.Whitelist), std::vector<std::string>{"keep@x.com"});
}

TEST_F(SAConfigFileTest, UserLinesSurviveASave) {
    const std::vector<std::string> userLines = {
        "# my own settings",
        "score BAYES_99 4.0",
        "",
        "whitelist_from_rcvd friend@x.com x.com",
        "ifplugin Mail::SpamAssassin::Plugin::Razor2",
        "  razor_timeout 10",
        "endif",
        "describe SP2E_CompleteWordWLRule trusted words",
        "\tscore\tLOCAL_RULE\t1.5",
    };
    // The system's lines and the user's, mixed, with the system's comments
    // edited a little (trailing blanks gone).
    LoadText(Lines({"# my own settings", "#ConfigFile", " ", "score BAYES_99 4.0", "",
                    "use_bayes 0", "whitelist_from_rcvd friend@x.com x.com",
                    "ifplugin Mail::SpamAssassin::Plugin::Razor2", "  razor_timeout 10", "endif",
                    "# Bayes on/off", "whitelist_from a@x.com", "required_hits 6",
                    "body SP2E_BodyWordWLRule /\\b(?:free)\\b/i",
                    "header SP2E_HeaderWordWLRule Subject =~ /\\b(?:free)\\b/i",
                    "describe SP2E_CompleteWordWLRule trusted words",
                    "meta SP2E_CompleteWordWLRule  (SP2E_HeaderWordWLRule || SP2E_BodyWordWLRule)",
                    "score SP2E_CompleteWordWLRule -100", "\tscore\tLOCAL_RULE\t1.5"}));
    // The model's lines ("#ConfigFile", " ", the edited Bayes comment) and the keys read into
    // fields are dropped. Everything else is kept in file order, an empty line and the describe
    // line included. Only the four rule lines the writer makes count as the word rule.
    EXPECT_EQ(config.OtherLines, userLines);
    EXPECT_EQ(config.UseBayes, 0);
    EXPECT_EQ(config.RequiredScore, 6.0);
    EXPECT_EQ(config.Words, "free");

    // The model's lines first, as the system always writes them, then the
    // user's in their order.
    const std::string saved = SaveAndRead();
    // The model's lines come first with the loaded values (use_bayes 0, required_score 6, the rule
    // for "free"), then the user lines in the order they were read.
    EXPECT_EQ(saved, Lines({
                         "#ConfigFile",
                         " ",
                         "#hits threshold",
                         "required_score  6",
                         "#disable razor2/pyzor and dcc",
                         "use_dcc    0",
                         "use_pyzor    0",
                         "use_razor2 0",
                         "# Bayes on/off ",
                         "use_bayes 0",
                         "# Auto Learn feature on/off",
                         "bayes_auto_learn 1",
                         "# DNS on/off/test",
                         "dns_available test",
                         "# WhiteLists",
                         "whitelist_from a@x.com",
                         "# BlackLists",
                         "# WordRule white",
                         "body SP2E_BodyWordWLRule /\\b(?:free)\\b/i",
                         "header SP2E_HeaderWordWLRule Subject =~ /\\b(?:free)\\b/i",
                         "meta SP2E_CompleteWordWLRule  (SP2E_HeaderWordWLRule || "
                         "SP2E_BodyWordWLRule)",
                         "score SP2E_CompleteWordWLRule -100",
                     }) + Lines(userLines));

    // A second round changes nothing.
    config.LoadFromFile(FilePath().string());
    // Loading the saved file and saving again gives the same bytes, so user lines are neither
    // doubled nor reordered.
    EXPECT_EQ(SaveAndRead(), saved);
}

TEST_F(SAConfigFileTest, ControlCharactersNeverReachTheFile) {
    fs::create_directories(FilePath().parent_path());
    const std::string before = SaveAndRead();
    static const struct {
        const char* name;
        std::string entry;
        const char* shown;
    } cases[] = {
        {"CR LF", "a@x.com\r\nuse_bayes 0", "a@x.com\\r\\nuse_bayes 0"},
        {"LF", "a@x.com\nuse_bayes 0", "a@x.com\\nuse_bayes 0"},
        {"CR", "a@x.com\ruse_bayes 0", "a@x.com\\ruse_bayes 0"},
        {"NUL", std::string("a@x.com\0b", 9), "a@x.com\\0b"},
        {"tab", "a@x.com\tb@y.com", "a@x.com\\tb@y.com"},
    };
    for (const auto& c : cases) {
        for (TStringList* list : {config.Whitelist.get(), config.Blacklist.get()}) {
            SCOPED_TRACE(c.name);
            list->Add(c.entry);
            try {
                config.SaveToFile(FilePath().string());
                ADD_FAILURE() << "entry written";
            } catch (const EConfigFileEntryError& e) {
                // The message shows each control byte as an escape such as \r, \n, \t or \0, so
                // the entry can be read in one line.
                EXPECT_NE(e.Message().find(std::string("\"") + c.shown + "\""), std::string::npos)
                    << e.Message();
            }
            list->Clear();
            EXPECT_EQ(readFile(FilePath()), before);
        }
    }
    config.DnsAvailable = "test\r\nuse_bayes 0";
    // A control byte in DnsAvailable is refused the same way, and the file keeps its earlier
    // bytes.
    EXPECT_THROW(config.SaveToFile(FilePath().string()), EConfigFileEntryError);
    EXPECT_EQ(readFile(FilePath()), before);
    config.DnsAvailable = "test";

    // Trusted words lose their control characters; no new line appears.
    config.Words = "free\nuse_bayes 0\rscore X 5";
    const std::string text = SaveAndRead();
    EXPECT_EQ(text.find("\r\nuse_bayes 0"), std::string::npos);
    EXPECT_EQ(text.find("\r\nscore X"), std::string::npos);
    // The control bytes are removed rather than splitting a line, so the three pieces join into
    // one alternative inside the body regex.
    EXPECT_NE(text.find("/\\b(?:freeuse_bayes 0score X 5)\\b/i\r\n"), std::string::npos);

    // No temporary file was left behind by the refused saves.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(FilePath().parent_path()))
        ++files;
    // Only user_prefs is in the folder after all the refused saves.
    EXPECT_EQ(files, 1);
}

TEST_F(SAConfigFileTest, WriteFailures) {
    // The folder must exist.
    EXPECT_THROW(config.SaveToFile((env.root() / "missing" / "user_prefs").string()),
                 EFCreateError);
    // Save before any load has no file name.
    EXPECT_TRUE(config.FileName.empty());
    // FileName is empty until a load sets it, so Save has no path and throws EFCreateError.
    EXPECT_THROW(config.Save(), EFCreateError);
}

TEST_F(SAConfigFileTest, ReadOnlyFileIsNotReplaced) {
    // Root ignores file permissions, so the save would succeed and the check would not hold.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    writeFile(FilePath(), "use_bayes 0\r\n");
    ::chmod(FilePath().c_str(), 0444);
    // The save must fail even though the folder is writable, and the old content must stay.
    EXPECT_THROW(config.SaveToFile(FilePath().string()), EFCreateError);
    EXPECT_EQ(readFile(FilePath()), "use_bayes 0\r\n");
}

TEST_F(SAConfigFileTest, SaveKeepsPermissionsAndLinks) {
    const fs::path real = env.root() / "dotfiles" / "user_prefs";
    writeFile(real, "use_bayes 0\r\n");
    ::chmod(real.c_str(), 0600);
    fs::create_directories(FilePath().parent_path());
    fs::create_symlink(real, FilePath());

    config.LoadFromFile(FilePath().string());
    config.Save();
    EXPECT_TRUE(fs::is_symlink(FilePath()));
    EXPECT_EQ(readFile(real), config.Text());
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask keeps the permission bits plus the setuid, setgid and sticky bits. The mode must
    // still be exactly 0600 after saving through the link.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SAConfigFileTest, LoadCreatesTheFileBelowTheHomeFolder) {
    const std::string home = env.homeDir().string() + "/";
    // UserHomeFolder ends with a slash, so file names are made by appending to it.
    EXPECT_EQ(TSpamAssassinConfigFile::UserHomeFolder(), home);
    const fs::path file = env.homeDir() / ".spamassassin" / "user_prefs";
    ASSERT_FALSE(fs::exists(file));

    config.RequiredScore = 4.5;
    config.Load();
    EXPECT_EQ(config.FileName, file.string());
    std::vector<std::string> expected = kDefaultLines;
    // Index 3 is the required_score line, the only one that differs from the defaults.
    expected[3] = "required_score  4.5";
    EXPECT_EQ(readFile(file), Lines(expected));
    // Load wrote the file from the current fields and did not read it back, so the value set
    // before stays.
    EXPECT_EQ(config.RequiredScore, 4.5); // not read back

    // An existing file is only read.
    writeFile(file, "use_bayes 0\r\n");
    config.Load();
    EXPECT_EQ(config.UseBayes, 0);
    EXPECT_EQ(readFile(file), "use_bayes 0\r\n");
}

TEST_F(SAConfigFileTest, LoadReportsAFolderItCannotCreate) {
    writeFile(env.homeDir() / ".spamassassin", "a file where the folder belongs");
    config.UseBayes = 0;
    // A plain file stands where the .spamassassin folder should be, so the folder cannot be made.
    // Load throws EFCreateError before reading anything.
    EXPECT_THROW(config.Load(), EFCreateError);
    EXPECT_EQ(config.UseBayes, 0); // nothing was read
}

TEST(SAConfigFileHome, UserHomeFolderIsTheParentOfTheApplicationDataFolder) {
    static const struct {
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/home/ann/.config", "/elsewhere", "/home/ann/"},
        {"/home/ann/.config/", "/elsewhere", "/home/ann/"},
        {"", "/home/bob", "/home/bob/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        testsupport::ScopedEnv home("HOME", c.home);
        // The home folder is the parent of XDG_CONFIG_HOME, with or without its trailing slash,
        // and HOME is then ignored. An empty XDG_CONFIG_HOME falls back to HOME. DefaultFileName
        // appends ".spamassassin/user_prefs" to the result.
        EXPECT_EQ(TSpamAssassinConfigFile::UserHomeFolder(), c.expected);
        EXPECT_EQ(TSpamAssassinConfigFile::DefaultFileName(),
                  std::string(c.expected) + ".spamassassin/user_prefs");
    }
}

} // namespace
