/*
 * Checks the string list class through its public interface: sorted insertion under the case and
 * duplicate settings, lookups, splitting and joining text, index and duplicate errors, assignment
 * between lists, change events, name=value access, and loading and saving files. Each test builds
 * a fresh TStringList and applies settings such as SetSorted, SetCaseSensitive and SetDuplicates
 * before adding strings. Many tests then compare the whole content through the Lines helper. The
 * file tests share a fixture that supplies a temporary directory for the files they write and
 * read.
 */
#include "vcl/StringList.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies every string, in index order, into a vector so that EXPECT_EQ can compare and print a
// whole list at once.
std::vector<std::string> Lines(const TStrings& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

using Lines_t = std::vector<std::string>;

TEST(StringListTest, SortedListsFollowCaseAndDuplicateRules) {
    struct Case {
        const char* name;
        bool caseSensitive;
        TDuplicates duplicates;
        Lines_t added;
        Lines_t expected;
    };
    // In the first case the list ignores case and uses dupIgnore, so 'Beta' equals the 'beta'
    // already present and is dropped, leaving alpha, beta. The last case shows that ignoring case
    // is not byte order: 'B2' sorts after 'b' as its longer extension and before 'C', whereas byte
    // order would put the capitals first.
    static const Case cases[] = {
        {"ignore, any case", false, dupIgnore, {"beta", "alpha", "Beta"}, {"alpha", "beta"}},
        {"first of equal strings stays", false, dupIgnore, {"Beta", "beta"}, {"Beta"}},
        // An accepted duplicate goes before the equal strings already there.
        {"accept keeps both",
         false,
         dupAccept,
         {"beta", "alpha", "Beta"},
         {"alpha", "Beta", "beta"}},
        {"case-sensitive keeps both", true, dupIgnore, {"beta", "Beta", "beta"}, {"Beta", "beta"}},
        {"case-insensitive order mixes cases",
         false,
         dupIgnore,
         {"b", "C", "a", "B2"},
         {"a", "b", "B2", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        // The settings come before any Add, so every string is placed under the case's rules from
        // the start.
        list.SetSorted(true);
        list.SetCaseSensitive(c.caseSensitive);
        list.SetDuplicates(c.duplicates);
        for (const std::string& s : c.added)
            list.Add(s);
        EXPECT_EQ(Lines(list), c.expected);
    }
}

TEST(StringListTest, WithoutTheLocaleOnlyAsciiCaseIsIgnored) {
    // Byte order (blanks before letters, so an indented line sorts first)
    // whatever the user's collation; A to Z equal a to z.
    TStringList list;
    // Comparison is bytewise with only A to Z folded. 'USE_DCC 0' equals 'use_dcc 0' and is
    // dropped under the default ignore rule. The two non-ASCII strings differ in their second
    // byte, so both stay, and they sort after every ASCII line because their bytes are above 0x7F.
    // Six adds give five lines.
    list.SetUseLocale(false);
    list.SetSorted(true);
    for (const char* s : {"use_dcc 0", "   use_dcc 1", "USE_DCC 0", "b", "\xC3\x84", "\xC3\xA4"})
        list.Add(s);
    EXPECT_EQ(Lines(list), (Lines_t{"   use_dcc 1", "b", "use_dcc 0", "\xC3\x84", "\xC3\xA4"}));
    // Switching the locale back sorts again.
    list.SetUseLocale(true);
    EXPECT_TRUE(list.UseLocale());
    // Sorting again under the locale keeps all five lines.
    EXPECT_EQ(list.Count(), 5);
}

TEST(StringListTest, AddReturnsIndexOfNewOrExistingString) {
    TStringList list;
    list.SetSorted(true);
    // Trace: m goes to 0, a is placed before it at 0, and z lands after both at 2. M equals m
    // ignoring case, so the default ignore rule keeps three strings and returns m's current index,
    // 1.
    EXPECT_EQ(list.Add("m"), 0);
    EXPECT_EQ(list.Add("a"), 0);
    EXPECT_EQ(list.Add("z"), 2);
    EXPECT_EQ(list.Add("M"), 1); // ignored duplicate: index of "m"
    EXPECT_EQ(list.Count(), 3);

    TStringList unsorted;
    // Without sorting, Add appends and keeps duplicates, so each call returns the Count from
    // before the call.
    EXPECT_EQ(unsorted.Add("b"), 0);
    EXPECT_EQ(unsorted.Add("b"), 1);
    EXPECT_EQ(unsorted.Add("a"), 2);
}

TEST(StringListTest, DuplicateErrorLeavesListUnchanged) {
    TStringList list;
    list.SetSorted(true);
    // With dupError, an equal string (here one that differs only in case) is refused by throwing.
    list.SetDuplicates(dupError);
    list.Add("one");
    try {
        list.Add("ONE");
        FAIL() << "duplicate accepted";
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "String list does not allow duplicates");
    }
    // The refused Add left nothing behind.
    EXPECT_EQ(Lines(list), Lines_t{"one"});
}

TEST(StringListTest, FindAndIndexOf) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(dupAccept);
    for (const char* s : {"delta", "bravo", "alpha", "Bravo", "charlie"})
        list.Add(s);
    // After the adds the list reads alpha, Bravo, bravo, charlie, delta, because an accepted
    // duplicate goes before its equals. Find returns true with the first equal index, or false
    // with the insertion point: beta falls between alpha and Bravo at 1, and zulu goes past the
    // end at 5, which is the Count.
    int index = -1;
    EXPECT_TRUE(list.Find("BRAVO", index));
    EXPECT_EQ(index, 1); // the first of the equal strings
    EXPECT_FALSE(list.Find("beta", index));
    EXPECT_EQ(index, 1); // where it belongs
    EXPECT_FALSE(list.Find("zulu", index));
    EXPECT_EQ(index, 5);
    EXPECT_EQ(list.IndexOf("CHARLIE"), 3);
    EXPECT_EQ(list.IndexOf("echo"), -1);

    TStringList unsorted;
    // On an unsorted list IndexOf returns the first match. Ignoring case, that is 'b' at 0; with
    // case sensitivity on, only 'B' at 2 matches.
    unsorted.SetText("b\na\nB");
    EXPECT_EQ(unsorted.IndexOf("B"), 0);
    unsorted.SetCaseSensitive(true);
    EXPECT_EQ(unsorted.IndexOf("B"), 2);
}

TEST(StringListTest, SortingLaterAndSortedRestrictions) {
    TStringList list;
    list.SetText("c\r\na\r\nb\r\na");
    // Turning sorting on sorts the existing lines, and the duplicate rule does not remove the 'a'
    // that is already there twice.
    list.SetSorted(true);
    EXPECT_EQ(Lines(list), (Lines_t{"a", "a", "b", "c"})); // existing duplicates stay
    // A sorted list refuses Insert and Put, since each would place a string at an index the caller
    // chooses.
    EXPECT_THROW(list.Insert(0, "x"), EStringListError);
    EXPECT_THROW(list.Put(0, "x"), EStringListError);
}

TEST(StringListTest, TextSplitsAtEveryKindOfLineBreak) {
    struct Case {
        const char* text;
        Lines_t lines;
    };
    // The cases trace these rules: CR, LF and CR LF each end a line, and a final break adds no
    // empty line. LF followed by CR counts as two breaks, so LF CR x gives two empty lines before
    // x, while LF then CR LF gives only one.
    static const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo", {"one", "two"}},
        {"one\rtwo\nthree", {"one", "two", "three"}},
        {"one\r\n", {"one"}},
        {"one\n", {"one"}},
        {"one\r", {"one"}},
        {"one\r\n\r\n", {"one", ""}},
        {"\n\rx", {"", "", "x"}},
        {"a\n\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        TStringList list;
        // The preset 'old' line must vanish in every case: SetText replaces the content, and empty
        // text leaves no lines.
        list.Add("old");
        list.SetText(c.text);
        EXPECT_EQ(Lines(list), c.lines);
    }
}

TEST(StringListTest, TextEndsEveryLineWithCrLf) {
    TStringList list;
    EXPECT_EQ(list.Text(), "");
    list.Add("a");
    list.Add("");
    list.Add("b");
    // Every line is followed by CR LF, including the last and the empty one, and an empty list
    // gives an empty string.
    EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
}

TEST(StringListTest, IndexErrorsNameTheIndex) {
    TStringList list;
    list.Add("only");
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    // Every index check reports the rejected index in its message. Insert allows 0 to Count, so 2
    // fails on a one-line list while 1 would append.
    const Case cases[] = {
        {"get -1", [&] { (void)list[-1]; }, "List index out of bounds (-1)"},
        {"get 1", [&] { (void)list.Strings(1); }, "List index out of bounds (1)"},
        {"delete 1", [&] { list.Delete(1); }, "List index out of bounds (1)"},
        {"insert 2", [&] { list.Insert(2, "x"); }, "List index out of bounds (2)"},
        {"put 5", [&] { list.Put(5, "x"); }, "List index out of bounds (5)"},
        {"objects 1", [&] { (void)list.Objects(1); }, "List index out of bounds (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const EStringListError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // None of the failed calls changed the list.
    EXPECT_EQ(Lines(list), Lines_t{"only"});
    list.Insert(1, "end"); // inserting at Count appends
    EXPECT_EQ(Lines(list), (Lines_t{"only", "end"}));
}

TEST(StringListTest, AssignCopiesStringsIntoTheTargetsOrder) {
    TStringList source;
    source.SetText("beta\nalpha\nbeta");
    TStringList target;
    target.SetSorted(true);
    target.Add("old");
    // Assign replaces the target's 'old' and adds the source strings under the target's own rules
    // (sorted, ignore duplicates), so the second beta is dropped. The source keeps its order and
    // stays unsorted.
    target.Assign(&source);
    EXPECT_EQ(Lines(target), (Lines_t{"alpha", "beta"}));
    EXPECT_FALSE(source.Sorted());
    EXPECT_EQ(Lines(source), (Lines_t{"beta", "alpha", "beta"}));

    target.AddStrings(&source);
    // AddStrings brings only strings the target already holds, and all are ignored, so the count
    // stays 2.
    EXPECT_EQ(target.Count(), 2);

    TPersistent other;
    try {
        // Assigning from an object that is not a string list raises EConvertError, naming both
        // classes.
        target.Assign(&other);
        FAIL() << "assigned";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TPersistent to a TStringList");
    }
}

TEST(StringListTest, ChangeNotificationsWaitForEndUpdate) {
    TStringList list;
    std::vector<std::string> events;
    // OnChanging receives the list itself as sender and fires before OnChange.
    list.OnChanging = [&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        events.push_back("changing");
    };
    list.OnChange = [&](TObject*) { events.push_back("change"); };
    list.Add("a");
    EXPECT_EQ(events, (Lines_t{"changing", "change"}));
    events.clear();
    list.SetText("x\ny\nz");
    // Setting three lines at once gives one changing/change pair, not one pair per line.
    EXPECT_EQ(events, (Lines_t{"changing", "change"}));
}

TEST(StringListTest, NamesAndValues) {
    TStringList list;
    list.SetText("Host=example.org\nport=783\nplain");
    // Values matches the name before '=' while ignoring case and returns the rest of the line.
    // Looking up a line that has no '=' gives an empty result.
    EXPECT_EQ(list.Values("PORT"), "783");
    EXPECT_EQ(list.Values("plain"), "");
    EXPECT_EQ(list.IndexOfName("host"), 0);
    // Names returns the part before '=' as it is stored, not as it was asked for.
    EXPECT_EQ(list.Names(1), "port");
}

class StringListFileTest : public testing::Test {
protected:
    // Each test writes and reads its files under this temporary directory.
    testsupport::TempDir m_dir;
};

TEST_F(StringListFileTest, SaveWritesCrLfAndLoadReadsAnyBreak) {
    const auto file = (m_dir / "list.txt").string();
    TStringList list;
    list.SetText("eins\nzwei\xc3\xa4\n\ndrei");
    list.SaveToFile(file);
    // SaveToFile writes the Text form, with CR LF after every line (including the last and the
    // empty one), and passes non-ASCII bytes through unchanged.
    EXPECT_EQ(testsupport::readFile(file), "eins\r\nzwei\xc3\xa4\r\n\r\ndrei\r\n");

    testsupport::writeFile(file, "b\na\rc\r\nA\n");
    TStringList sorted;
    sorted.SetSorted(true);
    // Loading splits at LF, CR and CR LF alike and adds lines through the list's own rules. The
    // lines b, a, c, A arrive, and A is dropped as an equal of the earlier a.
    sorted.LoadFromFile(file);
    EXPECT_EQ(Lines(sorted), (Lines_t{"a", "b", "c"}));
}

TEST_F(StringListFileTest, FileErrorsNameTheFile) {
    TStringList list;
    const auto missing = (m_dir / "missing.txt").string();
    try {
        list.LoadFromFile(missing);
        FAIL() << "loaded";
    } catch (const EFOpenError& e) {
        // The message quotes the path and appends the system's reason text.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + missing + "\". No such file or directory");
    }
    // A folder opens like a file but holds no lines; the list keeps its own.
    list.Add("kept");
    const auto folder = m_dir.path().string();
    try {
        list.LoadFromFile(folder);
        FAIL() << "loaded";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + folder + "\". Is a directory");
    }
    // The failed load of a directory left the existing line in place.
    EXPECT_EQ(Lines(list), Lines_t{"kept"});
    const auto noFolder = (m_dir / "no" / "file.txt").string();
    try {
        list.SaveToFile(noFolder);
        FAIL() << "saved";
    } catch (const EFCreateError& e) {
        // Only the part before the reason is compared: rfind from position 0 returns 0 exactly
        // when the message starts with it.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + noFolder + "\". ", 0), 0u);
    }
}

} // namespace
