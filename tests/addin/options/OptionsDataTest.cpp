/*
 * Tests TOptionsData, which keeps the add-in's settings in a registry key under HKEY_CURRENT_USER
 * and in a SpamAssassin preferences file in the test's own home directory. Each test gets an
 * isolated environment from the fixture and builds a TOptionsData. It changes settings through
 * setters or the lists directly, then saves. The result is read back through a fresh instance,
 * through RegistryValues, or through the file text. The tests also check that a threshold maps to
 * a required score of a tenth of it, and that list entries with control characters or blanks are
 * refused with EConfigFileEntryError. A failed file write or a refused entry still leaves the
 * registry written.
 */
#include "options/OptionsData.h"

#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include "com/ComObject.h"
#include "vcl/AppTitle.h"
#include "vcl/ComObj.h"
#include "win/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// An Outlook folder that only knows its EntryID (or fails to give it).
class FakeFolder final : public ComObject<MAPIFolder> {
public:
    // A failing result makes get_EntryID return that code without touching its output, which lets
    // SetSpamFolder's error path be tested.
    explicit FakeFolder(std::u16string entryId, HRESULT result = S_OK)
        : m_entryId(std::move(entryId)), m_result(result) {}

    // Returns m_result on failure and leaves *entryId as it was; otherwise hands back the stored
    // EntryID with S_OK.
    HRESULT get_EntryID(BSTR* entryId) override {
        if (FAILED(m_result))
            return m_result;
        *entryId = m_entryId;
        return S_OK;
    }
    // The remaining members return E_NOTIMPL, so any call to them reports a failure.
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_DefaultItemType(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Items(_Items**) override { return E_NOTIMPL; }
    HRESULT get_UnReadItemCount(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Class(LONG*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

private:
    std::u16string m_entryId;
    HRESULT m_result;
};

// Copies a TStrings into a vector so EXPECT_EQ can compare it and print both sides on failure.
std::vector<std::string> ListOf(const TStrings& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

class OptionsDataTest : public ::testing::Test {
protected:
    // DefaultsWithEmptyStores expects RegPath to equal this, so the fixture and the options read
    // the same key.
    std::string SettingsKey() const { return "Software\\VEK Software\\" + ApplicationTitle(); }
    // Lies under the isolated home directory, so each test starts from its own preferences file.
    fs::path PrefsFile() const { return env.homeDir() / ".spamassassin" / "user_prefs"; }

    // The settings key's values in enumeration order, as name and text.
    std::vector<std::pair<std::string, std::string>> RegistryValues() const {
        std::vector<std::pair<std::string, std::string>> values;
        HKEY key = nullptr;
        // If the key is missing, nothing has been saved yet and the result is empty.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey().c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return values;
        // Enumerates by index until the first non-success code. That is the end of the values, but
        // it also stops at a value too long for the 256-char name or 1024-byte data buffers.
        for (DWORD i = 0;; ++i) {
            char name[256];
            // The sizes are reset each pass because RegEnumValueA overwrites them with the lengths
            // it actually wrote.
            DWORD nameSize = sizeof name;
            BYTE data[1024];
            DWORD dataSize = sizeof data;
            DWORD type = 0;
            if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
                ERROR_SUCCESS)
                break;
            // Numbers and booleans are stored as text too, for example Threshold as "50", so every
            // value must be REG_SZ.
            EXPECT_EQ(type, REG_SZ) << name;
            std::string text(reinterpret_cast<const char*>(data), dataSize);
            // The data size of a REG_SZ usually counts the terminator; "50" arrives as 3 bytes and
            // is trimmed to "50".
            if (!text.empty() && text.back() == '\0')
                text.pop_back();
            values.emplace_back(name, text);
        }
        RegCloseKey(key);
        return values;
    }

    // Creates the key if it does not exist and counts the terminator in the size. A failed ASSERT
    // here returns from this helper only, not from the test.
    void SetRegistryValue(const std::string& name, const std::string& text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKey().c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Gives each test its own root and home directory; DefaultsWithEmptyStores relies on the
    // preferences file not existing at the start.
    testsupport::IsolatedEnvironment env;
};

// With nothing stored, the constructor yields the defaults, where threshold 50 pairs with required
// score 5.0. It also creates the preferences file holding the default config text.
TEST_F(OptionsDataTest, DefaultsWithEmptyStores) {
    ASSERT_FALSE(fs::exists(PrefsFile()));
    TOptionsData options(nullptr);
    EXPECT_EQ(options.Name(), "GlobalOptions");
    EXPECT_EQ(options.RegPath(), SettingsKey());
    EXPECT_TRUE(options.MarkSpam());
    EXPECT_EQ(options.MarkString(), "{***SPAM***}");
    EXPECT_TRUE(options.MarkRead());
    EXPECT_EQ(options.Threshold(), 50);
    EXPECT_EQ(options.ConfigFile()->RequiredScore, 5.0);
    EXPECT_EQ(options.ScanNumber(), 2);
    EXPECT_EQ(options.ScanMode(), smNOT_SCANED_AT_ALL);
    EXPECT_FALSE(options.AddRecipient());
    EXPECT_FALSE(options.Local());
    EXPECT_TRUE(options.SpamFolderID().empty());
    EXPECT_EQ(options.SpamFolder(), nullptr);
    EXPECT_TRUE(options.UseBayes());
    EXPECT_TRUE(options.AutoLearn());
    // The preferences file now exists with the defaults.
    EXPECT_EQ(readFile(PrefsFile()), TSpamAssassinConfigFile().Text());
}

// The whole vector is compared, so the names, text, count and enumeration order all matter.
// Booleans are "1"/"0", and the default scan mode is written as "1". The lists, words and Bayes
// options have no registry value.
TEST_F(OptionsDataTest, RegistryLayoutAfterSave) {
    TOptionsData options(nullptr);
    options.Save();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ClassName", "TOptionsData"},
        {"Tag", "0"},
        {"MarkSpam", "1"},
        {"MarkString", "{***SPAM***}"},
        {"SpamFolderID", ""},
        {"Threshold", "50"},
        {"ScanNumber", "2"},
        {"ScanMode", "1"},
        {"AddRecipient", "0"},
        {"MarkRead", "1"},
        {"Local", "0"},
    };
    EXPECT_EQ(RegistryValues(), expected);
}

// The first instance lives in its own block, so it saves and is destroyed before the second one
// reads both stores. The é in the folder ID checks that non-ASCII text survives the round trip.
TEST_F(OptionsDataTest, EverySettingComesBackFromTheStores) {
    {
        TOptionsData options(nullptr);
        options.SetMarkSpam(false);
        options.SetMarkString("[spam]");
        options.SetSpamFolderID(u"0000ABCD\u00e9");
        options.SetThreshold(73);
        options.SetScanNumber(7);
        options.SetScanMode(smNOT_MORAVELIX_SCANED);
        options.SetAddRecipient(true);
        options.SetMarkRead(false);
        options.SetLocal(true);
        // One list is reused for both setters; clearing it after SetWhitelist must not change the
        // whitelist, since the setter copies.
        TStringList list;
        list.Add("ann+lists@example.com");
        options.SetWhitelist(&list);
        list.Clear();
        list.Add("spam@example.net");
        options.SetBlacklist(&list);
        options.SetWords("free money\r\n1.5");
        options.SetUseBayes(false);
        options.SetAutoLearn(false);
        options.Save();
    }
    TOptionsData options(nullptr);
    EXPECT_FALSE(options.MarkSpam());
    EXPECT_EQ(options.MarkString(), "[spam]");
    EXPECT_EQ(options.SpamFolderID(), u"0000ABCD\u00e9");
    EXPECT_EQ(options.Threshold(), 73);
    EXPECT_EQ(options.ConfigFile()->RequiredScore, 7.3);
    EXPECT_EQ(options.ScanNumber(), 7);
    EXPECT_EQ(options.ScanMode(), smNOT_MORAVELIX_SCANED);
    EXPECT_TRUE(options.AddRecipient());
    EXPECT_FALSE(options.MarkRead());
    EXPECT_TRUE(options.Local());
    EXPECT_EQ(ListOf(*options.Whitelist()), std::vector<std::string>{"ann+lists@example.com"});
    EXPECT_EQ(ListOf(*options.Blacklist()), std::vector<std::string>{"spam@example.net"});
    EXPECT_EQ(options.Words(), "free money\r\n1.5");
    // SetWords sets the word rule to level two, which gives a score of -100 (see
    // WordsAlwaysSetLevelTwo).
    EXPECT_EQ(options.ConfigFile()->WordScore, -100.0);
    EXPECT_FALSE(options.UseBayes());
    EXPECT_FALSE(options.AutoLearn());
    // Threshold 73 is written as a required_score line with two blanks and CRLF line ends.
    EXPECT_NE(readFile(PrefsFile()).find("\r\nrequired_score  7.3\r\n"), std::string::npos);
}

// The required score is the threshold divided by ten: 73 gives 7.3, 0 gives 0.0, and 100 gives
// 10.0.
TEST_F(OptionsDataTest, ThresholdSetsTheRequiredScore) {
    static const struct {
        int threshold;
        double score;
    } cases[] = {{0, 0.0}, {100, 10.0}, {73, 7.3}, {55, 5.5}, {50, 5.0}};
    TOptionsData options(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        options.SetThreshold(c.threshold);
        EXPECT_EQ(options.Threshold(), c.threshold);
        EXPECT_EQ(options.ConfigFile()->RequiredScore, c.score);
    }
}

// A registry threshold of 60 gives 6.0 while the file has no required_hits. Once the file has
// required_hits 7, that value wins for RequiredScore, but Threshold still reads 60 from the
// registry.
TEST_F(OptionsDataTest, RequiredScoreFollowsTheRegistryUnlessTheFileHasRequiredHits) {
    SetRegistryValue("Threshold", "60");
    {
        TOptionsData options(nullptr);
        EXPECT_EQ(options.ConfigFile()->RequiredScore, 6.0);
    }
    // The first instance has already created the file, so this appends to the default text.
    writeFile(PrefsFile(), readFile(PrefsFile()) + "required_hits 7\r\n");
    TOptionsData options(nullptr);
    EXPECT_EQ(options.Threshold(), 60);
    EXPECT_EQ(options.ConfigFile()->RequiredScore, 7.0);
}

// Passing nullptr clears the folder but keeps the last ID; a real folder sets both the folder and
// its EntryID.
TEST_F(OptionsDataTest, SetSpamFolder) {
    TOptionsData options(nullptr);
    options.SetSpamFolderID(u"old");
    options.SetSpamFolder(nullptr);
    EXPECT_EQ(options.SpamFolderID(), u"old");
    EXPECT_EQ(options.SpamFolder(), nullptr);

    ComPtr<FakeFolder> folder(new FakeFolder(u"0001JUNK"));
    options.SetSpamFolder(folder.Get());
    EXPECT_EQ(options.SpamFolderID(), u"0001JUNK");
    EXPECT_EQ(options.SpamFolder(), folder.Get());

    // The option set holds its own reference.
    const long alive = ComObjectsAlive();
    MAPIFolder* raw = folder.Get();
    folder = nullptr;
    EXPECT_EQ(ComObjectsAlive(), alive);
    EXPECT_EQ(options.SpamFolder(), raw);

    // Outlook cannot give the EntryID: the error reaches the caller and
    // nothing changes.
    {
        // The EntryID failure surfaces as EOleSysError, and the earlier ID and folder stay in
        // place.
        ComPtr<FakeFolder> broken(new FakeFolder(u"", E_FAIL));
        EXPECT_THROW(options.SetSpamFolder(broken.Get()), EOleSysError);
        EXPECT_EQ(options.SpamFolderID(), u"0001JUNK");
        EXPECT_EQ(options.SpamFolder(), raw);
    }

    // Releasing the option set's reference destroys the folder from above, so the count falls by
    // one; the ID is kept.
    options.SetSpamFolder(nullptr);
    EXPECT_EQ(ComObjectsAlive(), alive - 1);
    EXPECT_EQ(options.SpamFolderID(), u"0001JUNK");
}

// The setters copy into sorted lists without duplicates: beta, alpha, beta becomes alpha, beta. A
// second call replaces the list instead of adding to it.
TEST_F(OptionsDataTest, ListsAreCopiedSortedWithoutRepeats) {
    TOptionsData options(nullptr);
    TStringList list;
    for (const char* s : {"beta", "alpha", "beta"})
        list.Add(s);
    options.SetWhitelist(&list);
    EXPECT_EQ(ListOf(*options.Whitelist()), (std::vector<std::string>{"alpha", "beta"}));
    options.SetBlacklist(&list);
    EXPECT_EQ(ListOf(*options.Blacklist()), (std::vector<std::string>{"alpha", "beta"}));
    // Replacing, not adding.
    TStringList other;
    other.Add("gamma");
    options.SetWhitelist(&other);
    EXPECT_EQ(ListOf(*options.Whitelist()), std::vector<std::string>{"gamma"});
}

TEST_F(OptionsDataTest, ListEntriesWithControlCharactersAreRefused) {
    TOptionsData options(nullptr);
    TStringList good;
    good.Add("keep@example.com");
    options.SetWhitelist(&good);
    options.SetBlacklist(&good);

    // shown is the escaped form expected in the message; for example, CR LF appears as backslash-r
    // backslash-n. The NUL case is built with an explicit length of 10 so the NUL stays in the
    // string.
    static const struct {
        std::string entry;
        const char* shown;
    } cases[] = {
        {"bad@x.com\r\nuse_bayes 0", "bad@x.com\\r\\nuse_bayes 0"},
        {"bad@x.com\nwhitelist_from *", "bad@x.com\\nwhitelist_from *"},
        {std::string("bad@x.com\0", 10), "bad@x.com\\0"},
        {"bad@x.com\tother@y.com", "bad@x.com\\tother@y.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        TStringList list;
        list.Add("fine@example.com");
        list.Add(c.entry);
        try {
            options.SetWhitelist(&list);
            ADD_FAILURE() << "accepted";
        } catch (const EConfigFileEntryError& e) {
            EXPECT_NE(e.Message().find(std::string("whitelist entry \"") + c.shown + "\""),
                      std::string::npos)
                << e.Message();
        }
        // After both refusals, each list still holds only the entry set before the loop.
        EXPECT_THROW(options.SetBlacklist(&list), EConfigFileEntryError);
        EXPECT_EQ(ListOf(*options.Whitelist()), std::vector<std::string>{"keep@example.com"});
        EXPECT_EQ(ListOf(*options.Blacklist()), std::vector<std::string>{"keep@example.com"});
    }
}

TEST_F(OptionsDataTest, ListEntriesWithBlanksAreRefused) {
    // SpamAssassin would split such an entry into several patterns, and
    // "*" among them lists every sender.
    TOptionsData options(nullptr);
    const std::string before = readFile(PrefsFile());
    for (const char* entry : {"\"x * y\"@evil.example", "a@x.com b@y.com", " a@x.com"}) {
        SCOPED_TRACE(entry);
        TStringList list;
        list.Add("fine@example.com");
        list.Add(entry);
        // A pointer to member runs the same refused list through both setters.
        for (auto set : {&TOptionsData::SetWhitelist, &TOptionsData::SetBlacklist}) {
            try {
                (options.*set)(&list);
                ADD_FAILURE() << "accepted";
            } catch (const EConfigFileEntryError& e) {
                EXPECT_NE(e.Message().find(std::string(" entry \"") + entry + "\""),
                          std::string::npos)
                    << e.Message();
            }
        }
        // A refused set leaves each list as it was, which here is empty.
        EXPECT_EQ(options.Whitelist()->Count(), 0);
        EXPECT_EQ(options.Blacklist()->Count(), 0);

        // What "To Whitelist" does: add to the list, then save.
        options.Whitelist()->Add(entry);
        // Save checks the entries itself and throws before writing, so the file text stays as it
        // was before.
        EXPECT_THROW(options.Save(), EConfigFileEntryError);
        EXPECT_EQ(readFile(PrefsFile()), before);
        options.Whitelist()->Clear();
    }
    // Blank lines of the dialog's memo pass and are not written.
    TStringList withBlanks;
    withBlanks.Add("");
    withBlanks.Add("  ");
    withBlanks.Add("fine@example.com");
    options.SetWhitelist(&withBlanks);
    options.Save();
    const std::string text = readFile(PrefsFile());
    EXPECT_NE(text.find("\r\n# WhiteLists\r\nwhitelist_from fine@example.com\r\n# BlackLists"),
              std::string::npos)
        << text;
}

// Even after WordScore was changed by hand to -2, setting the words resets it to -100.
TEST_F(OptionsDataTest, WordsAlwaysSetLevelTwo) {
    TOptionsData options(nullptr);
    options.SetWords("free");
    options.ConfigFile()->WordScore = -2.0;
    options.SetWords("free");
    EXPECT_EQ(options.ConfigFile()->WordScore, -100.0);
    EXPECT_EQ(options.Words(), "free");
}

// The file name points into a directory that does not exist, so only the file write can fail. Save
// must throw the plain write error, yet the registry still holds all 11 values with the new text.
TEST_F(OptionsDataTest, FailedFileWriteStillWritesTheRegistry) {
    TOptionsData options(nullptr);
    const std::string before = readFile(PrefsFile());
    options.SetMarkString("[x]");
    options.SetThreshold(42);
    options.SetWords("free");
    options.ConfigFile()->FileName = (env.root() / "missing" / "user_prefs").string();
    try {
        options.Save();
        FAIL() << "no error";
    } catch (const EConfigFileEntryError&) {
        FAIL() << "wrong error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "Could not write to local.cf. Maybe you do not have the permissions");
    }
    std::map<std::string, std::string> values;
    for (const auto& [name, text] : RegistryValues())
        values[name] = text;
    EXPECT_EQ(values.size(), 11u);
    EXPECT_EQ(values["MarkString"], "[x]");
    EXPECT_EQ(values["Threshold"], "42");
    // The save targeted another path, so the real preferences file is unchanged.
    EXPECT_EQ(readFile(PrefsFile()), before);
}

// An entry added straight to the blacklist makes Save throw with the entry shown escaped. The file
// is not written, but the registry already holds the new mark string.
TEST_F(OptionsDataTest, SavingARefusedEntryNamesIt) {
    TOptionsData options(nullptr);
    const std::string before = readFile(PrefsFile());
    options.SetMarkString("[y]");
    // Added straight to the list, past the setter's check.
    options.Blacklist()->Add("evil@x.com\nwhitelist_from *@*");
    try {
        options.Save();
        FAIL() << "no error";
    } catch (const EConfigFileEntryError& e) {
        EXPECT_NE(e.Message().find("blacklist entry \"evil@x.com\\nwhitelist_from *@*\""),
                  std::string::npos)
            << e.Message();
    }
    EXPECT_EQ(readFile(PrefsFile()), before);
    bool found = false;
    for (const auto& [name, text] : RegistryValues())
        found |= name == "MarkString" && text == "[y]";
    EXPECT_TRUE(found);
}

// Lines the reader does not handle are kept. The written addresses come sorted, with new before
// old, and the user's score and whitelist_from_rcvd lines end the file in their original order.
TEST_F(OptionsDataTest, UserLinesSurviveAddingAnAddress) {
    writeFile(PrefsFile(), "score BAYES_99 4.0\r\nwhitelist_from old@x.com\r\n"
                           "whitelist_from_rcvd friend@x.com x.com\r\n");
    TOptionsData options(nullptr);
    // What the controller does for "To Whitelist": load, add, save.
    options.Load();
    options.Whitelist()->Add("new+tag@y.com");
    options.Save();
    const std::string text = readFile(PrefsFile());
    EXPECT_NE(text.find("\r\nwhitelist_from new+tag@y.com\r\nwhitelist_from old@x.com\r\n"),
              std::string::npos)
        << text;
    const std::string userLines =
        "score BAYES_99 4.0\r\nwhitelist_from_rcvd friend@x.com x.com\r\n";
    EXPECT_EQ(text.substr(text.size() - userLines.size()), userLines);
}

} // namespace
