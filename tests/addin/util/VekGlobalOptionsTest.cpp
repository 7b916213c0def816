/*
 * Tests for TVekGlobalOptions, which stores a component's published properties under a registry
 * key and loads them back. TTestOptions publishes one property of each stored kind, and each of
 * its writers counts its calls in Calls, so tests can see which setters Load invoked. The
 * fixture's isolated environment supplies the registry folder and its file HKEY_CURRENT_USER.reg.
 * Separate TRegistry objects (Key, ValueNames, KeyNames, WriteText) inspect what was written or
 * write values by hand. The tests cover value encodings, exact round trips, malformed input, where
 * a failure stops a load, collections, and when the options object keeps its registry open.
 */
#include "util/VekGlobalOptions.h"

#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "vcl/AppTitle.h"
#include "vcl/Collection.h"
#include "vcl/Registry.h"
#include "vcl/StringList.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

// The settings key every test uses, set through SetRegPath and read back below HKEY_CURRENT_USER.
const char* const kKey = "Software\\VEK Software\\Test";

// mdThird is registered as the highest allowed value, so a stored 7 is out of range.
enum TMode { mdFirst, mdSecond, mdThird };

class TTestItem : public TCollectionItem {
    VCL_CLASS(TTestItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    std::string Value;
};

VCL_PUBLISHED(TTestItem, p) {
    p.String("Value", &TTestItem::Value, &TTestItem::Value);
}

// This class adds no properties; it exists so a ClassName value under an item key can select a
// class other than the collection's default.
class TOtherItem : public TTestItem {
    VCL_CLASS(TOtherItem, TTestItem)
public:
    using TTestItem::TTestItem;
};

VCL_IMPLEMENT_CLASS(TOtherItem)

// An option set with a property of every stored kind. Every writer counts
// its calls.
class TTestOptions : public TVekGlobalOptions {
    VCL_CLASS(TTestOptions, TVekGlobalOptions)
public:
    // The constructor adds one item with a known value, which shows whether Load replaced the
    // collection's items or kept them.
    explicit TTestOptions(TComponent* owner) : TVekGlobalOptions(owner) {
        SetRegPath(kKey);
        Items.Add();
        static_cast<TTestItem*>(Items[0])->Value = "from constructor";
    }
    // List is allocated by the field initializer and owned by this object.
    ~TTestOptions() override { delete List; }

    // The registry object, as the protected interface sees it.
    using TVekGlobalOptions::GetRegistry;
    using TVekGlobalOptions::RegistryOpen;

    bool Flag = true;
    int Count = 5;
    std::int64_t Big = 1;
    TMode Mode = mdFirst;
    unsigned Styles = 0;
    std::string Text = "text";
    std::u16string Wide = u"wide";
    double Ratio = 0.5;
    // Hidden is registered with Stored(false), so Save skips it and Load ignores any hand-written
    // value for it.
    int Hidden = 3;
    TStringList* List = new TStringList();
    TCollection Items{TTestItem::StaticClass()};
    // Number of calls per writer, keyed by property name.
    std::map<std::string, int> Calls;
};

VCL_PUBLISHED(TTestOptions, p) {
    using T = TTestOptions;
    // set turns a member pointer and a name into a writer that assigns the value and counts the
    // call; the generic value parameter lets one helper serve every property type.
    auto set = [](auto field, const char* name) {
        return [field, name](T& o, auto value) {
            o.*field = value;
            ++o.Calls[name];
        };
    };
    p.Boolean("Flag", &T::Flag, set(&T::Flag, "Flag"));
    p.Integer("Count", &T::Count, set(&T::Count, "Count"));
    p.Int64("Big", &T::Big, set(&T::Big, "Big"));
    p.Enumeration("Mode", mdThird, &T::Mode, set(&T::Mode, "Mode"));
    p.Set<unsigned>("Styles", &T::Styles, set(&T::Styles, "Styles"));
    // Same counting as set, but the string is taken by const reference.
    p.String("Text", &T::Text, [](T& o, const std::string& v) {
        o.Text = v;
        ++o.Calls["Text"];
    });
    p.WideString("Wide", &T::Wide, [](T& o, const std::u16string& v) {
        o.Wide = v;
        ++o.Calls["Wide"];
    });
    p.Float("Ratio", &T::Ratio, set(&T::Ratio, "Ratio"));
    // The member pointer serves as both reader and writer, so Hidden's writer is never counted.
    p.Integer("Hidden", &T::Hidden, &T::Hidden).Stored(false);
    // List has a getter only; Save writes it as a sub-key named after the property.
    p.Object<TStringList>("List", &T::List);
    // The getter receives a const object, so the const is cast away to hand back a writable
    // collection.
    p.Object<TCollection>("Items", [](const T& o) { return const_cast<TCollection*>(&o.Items); });
    // A method-kind property; the saved value names show it is not written.
    p.Other("OnChange", tkMethod);
    // Computed has a reader but no writer: Save still writes its text, and Load has nothing to
    // call for it.
    p.String("Computed", [](const T& o) { return o.Text + "!"; });
}

class VekGlobalOptionsTest : public testing::Test {
protected:
    void SetUp() override {
        // Both item classes must be registered so Load can create items by the class name stored
        // in the registry; TNowhere is deliberately never registered.
        RegisterClasses({TTestItem::StaticClass(), TOtherItem::StaticClass()});
    }

    // A registry object on the settings key (or one below it), for looking
    // at what was written and for writing by hand.
    std::unique_ptr<TRegistry> Key(const std::string& sub = "") {
        // OpenKey is called with create set to false, so this returns null when the key does not
        // exist yet.
        auto reg = std::make_unique<TRegistry>();
        reg->SetRootKey(HKEY_CURRENT_USER);
        std::string path = std::string(kKey) + (sub.empty() ? "" : "\\" + sub);
        if (!reg->OpenKey(path, false))
            return nullptr;
        return reg;
    }
    // The names that list (GetValueNames or GetKeyNames) gives for the key.
    std::vector<std::string> ListNames(const std::string& sub, void (TRegistry::*list)(TStrings*)) {
        // A missing key yields an empty name list rather than a failure.
        auto reg = Key(sub);
        TStringList names;
        if (reg)
            (reg.get()->*list)(&names);
        std::vector<std::string> result;
        for (int i = 0; i < names.Count(); ++i)
            result.push_back(names[i]);
        return result;
    }
    std::vector<std::string> ValueNames(const std::string& sub = "") {
        return ListNames(sub, &TRegistry::GetValueNames);
    }
    std::vector<std::string> KeyNames(const std::string& sub = "") {
        return ListNames(sub, &TRegistry::GetKeyNames);
    }
    void WriteText(const std::string& name, const std::string& value, const std::string& sub = "") {
        auto reg = std::make_unique<TRegistry>();
        // Unlike Key, this creates the key when needed; a failed ASSERT returns from this helper
        // only.
        ASSERT_TRUE(reg->OpenKey(std::string(kKey) + (sub.empty() ? "" : "\\" + sub), true));
        reg->WriteString(name, value);
    }

    testsupport::IsolatedEnvironment m_env;
};

using Names = std::vector<std::string>;

TEST(SectionPathTest, JoinsWithOneBackslashExceptBelowTheKeyItself) {
    struct Case {
        const char* section;
        const char* name;
        const char* path;
    };
    // An empty section gives the bare name, and a trailing backslash on the section is not
    // doubled.
    static const Case cases[] = {
        {"", "List", "List"},
        {"Items", "0", "Items\\0"},
        {"Items\\0", "List", "Items\\0\\List"},
        {"Items\\", "1", "Items\\1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SectionPath(c.section, c.name), c.path);
    }
}

TEST_F(VekGlobalOptionsTest, ConstructorSetsRootPathAndNameWithoutTouchingTheRegistry) {
    TVekGlobalOptions options(nullptr);
    EXPECT_EQ(options.RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(options.RegPath(), "Software\\VEK Software\\" + ApplicationTitle());
    EXPECT_EQ(options.Name(), "GlobalOptions");
    // An empty registry folder proves that construction alone neither reads nor creates the file.
    EXPECT_TRUE(std::filesystem::is_empty(m_env.registryDir()));
}

// Loading from a registry without the key creates the empty key and calls every counted writer
// once with the current value. Hidden (member writer) and Computed (no writer) do not appear in
// Calls.
TEST_F(VekGlobalOptionsTest, FreshRegistryCreatesEmptyKeyAndCallsEachWriterOnce) {
    TTestOptions options(nullptr);
    options.Load();
    ASSERT_NE(Key(), nullptr);
    EXPECT_TRUE(ValueNames().empty());
    EXPECT_TRUE(KeyNames().empty());
    // A successful Load closes the registry again.
    EXPECT_FALSE(options.RegistryOpen());
    const std::map<std::string, int> once = {{"Flag", 1}, {"Count", 1},  {"Big", 1},
                                             {"Mode", 1}, {"Styles", 1}, {"Text", 1},
                                             {"Wide", 1}, {"Ratio", 1}};
    EXPECT_EQ(options.Calls, once);
    EXPECT_TRUE(options.Flag);
    EXPECT_EQ(options.Count, 5);
    EXPECT_EQ(options.Text, "text");
    EXPECT_EQ(options.Wide, u"wide");
    EXPECT_EQ(options.Ratio, 0.5);
    ASSERT_EQ(options.Items.Count(), 1);
}

TEST_F(VekGlobalOptionsTest, SaveWritesOneValuePerStoredPropertyWithItsEncoding) {
    TTestOptions options(nullptr);
    options.Flag = false;
    options.Count = -7;
    options.Big = INT64_C(-5000000000);
    options.Mode = mdSecond;
    options.Styles = 5;
    options.Wide = u"gr\u00fc\u00df";
    options.List->Add("b@example.org");
    options.List->Add("a@example.org");
    options.Save();

    // ClassName and Tag come first, then the stored properties in registration order; Hidden and
    // OnChange have no value.
    EXPECT_EQ(ValueNames(), (Names{"ClassName", "Tag", "Flag", "Count", "Big", "Mode", "Styles",
                                   "Text", "Wide", "Ratio", "Computed"}));
    auto reg = Key();
    struct Case {
        const char* name;
        const char* text;
    };
    // Every kind except Float is written as text. Enumerations become their ordinal, sets become
    // their number, and the wide string becomes the UTF-8 bytes of the same characters.
    static const Case cases[] = {
        {"ClassName", "TTestOptions"},  {"Tag", "0"},          {"Flag", "0"},   {"Count", "-7"},
        {"Big", "-5000000000"},         {"Mode", "1"},         {"Styles", "5"}, {"Text", "text"},
        {"Wide", "gr\xc3\xbc\xc3\x9f"}, {"Computed", "text!"}, // stored although it has no writer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reg->GetDataType(c.name), rdString);
        EXPECT_EQ(reg->ReadString(c.name), c.text);
    }
    // The double is stored as its 8 raw bytes, which is what makes the exact round trip below
    // possible.
    EXPECT_EQ(reg->GetDataType("Ratio"), rdBinary);
    EXPECT_EQ(reg->GetDataSize("Ratio"), 8);

    // Sub-objects are sub-keys named after the property.
    EXPECT_EQ(KeyNames(), (Names{"List", "Items"}));
    // Each list entry becomes a value name with empty data, in list order.
    EXPECT_EQ(ValueNames("List"), (Names{"b@example.org", "a@example.org"}));
    EXPECT_EQ(Key("List")->ReadString("a@example.org"), "");
    EXPECT_EQ(ValueNames("Items"), Names{"ClassName"});
    EXPECT_EQ(Key("Items")->ReadString("ClassName"), "TCollection");
    // Each collection item gets a sub-key named by its index, which holds its own ClassName and
    // properties.
    EXPECT_EQ(KeyNames("Items"), Names{"0"});
    EXPECT_EQ(Key("Items\\0")->ReadString("ClassName"), "TTestItem");
    EXPECT_EQ(Key("Items\\0")->ReadString("Value"), "from constructor");
}

TEST_F(VekGlobalOptionsTest, SavedValuesLoadBackExactly) {
    // Negative zero, a value near the top of the range and the smallest negative subnormal are
    // included. The comparison uses the bit pattern because -0.0 == 0.0 would hide a lost sign.
    const double ratios[] = {0.1, -0.0, 1.0 / 3.0, 1e300, -5e-324};
    for (double ratio : ratios) {
        SCOPED_TRACE(ratio);
        {
            TTestOptions options(nullptr);
            options.Flag = false;
            options.Count = 42;
            options.Big = INT64_MIN;
            options.Mode = mdThird;
            // The top bit is set to check that the unsigned set value survives its text form
            // unchanged.
            options.Styles = 0x80000001u;
            // Quotes and a backslash are characters the registry file has to escape.
            options.Text = "a \"quoted\" \\ text";
            options.Wide = u"\u20ac";
            options.Ratio = ratio;
            options.Save();
        }
        TTestOptions loaded(nullptr);
        loaded.Load();
        EXPECT_FALSE(loaded.Flag);
        EXPECT_EQ(loaded.Count, 42);
        EXPECT_EQ(loaded.Big, INT64_MIN);
        EXPECT_EQ(loaded.Mode, mdThird);
        EXPECT_EQ(loaded.Styles, 0x80000001u);
        EXPECT_EQ(loaded.Text, "a \"quoted\" \\ text");
        EXPECT_EQ(loaded.Wide, u"\u20ac");
        EXPECT_EQ(std::bit_cast<std::uint64_t>(loaded.Ratio), std::bit_cast<std::uint64_t>(ratio));
    }
}

TEST_F(VekGlobalOptionsTest, HandWrittenTextsLoadOrKeepTheCurrentValue) {
    struct Case {
        const char* name;
        const char* text;
        std::function<void(const TTestOptions&)> check;
    };
    // Each case writes one value by hand before loading. Text that does not parse, such as
    // "12abc", empty text, "x", or an ordinal above mdThird, leaves the field at its constructor
    // value.
    const Case cases[] = {
        {"Flag", "2", [](const TTestOptions& o) { EXPECT_TRUE(o.Flag); }},
        {"Flag", "0", [](const TTestOptions& o) { EXPECT_FALSE(o.Flag); }},
        {"Flag", "yes", [](const TTestOptions& o) { EXPECT_TRUE(o.Flag); }},
        {"Count", "12", [](const TTestOptions& o) { EXPECT_EQ(o.Count, 12); }},
        {"Count", "12abc", [](const TTestOptions& o) { EXPECT_EQ(o.Count, 5); }},
        {"Count", "", [](const TTestOptions& o) { EXPECT_EQ(o.Count, 5); }},
        {"Mode", "2", [](const TTestOptions& o) { EXPECT_EQ(o.Mode, mdThird); }},
        {"Mode", "x", [](const TTestOptions& o) { EXPECT_EQ(o.Mode, mdFirst); }},
        {"Mode", "7", [](const TTestOptions& o) { EXPECT_EQ(o.Mode, mdFirst); }},
        {"Styles", "6", [](const TTestOptions& o) { EXPECT_EQ(o.Styles, 6u); }},
        {"Hidden", "9", [](const TTestOptions& o) { EXPECT_EQ(o.Hidden, 3); }}, // not stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        WriteText(c.name, c.text);
        TTestOptions options(nullptr);
        options.Load();
        c.check(options);
        // Deleting the value after each case means the next case loads only its own hand-written
        // value.
        Key()->DeleteValue(c.name);
    }
}

// Unlike the Integer property, a bad Int64 text aborts the load with a conversion error.
TEST_F(VekGlobalOptionsTest, Int64TextThatIsNoNumberFailsTheLoad) {
    WriteText("Big", "many");
    TTestOptions options(nullptr);
    try {
        options.Load();
        FAIL() << "loaded";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'many' is not a valid integer value");
    }
}

// Properties load in registration order, so the failure at Ratio comes after Count and before
// List. A failed load also leaves the registry open, unlike a successful one.
TEST_F(VekGlobalOptionsTest, WrongRegistryTypeEndsLoadAtThatProperty) {
    WriteText("Count", "77");
    WriteText("Ratio", "0.25"); // text where 8 binary bytes belong
    WriteText("later@example.org", "", "List");
    TTestOptions options(nullptr);
    options.List->Add("mine@example.org");
    try {
        options.Load();
        FAIL() << "loaded";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Ratio'");
    }
    EXPECT_EQ(options.Count, 77); // before it: loaded
    ASSERT_EQ(options.List->Count(), 1);
    EXPECT_EQ((*options.List)[0], "mine@example.org"); // after it: untouched
    EXPECT_TRUE(options.RegistryOpen());

    auto reg = Key();
    // Nine bytes instead of the expected eight give a different error from the wrong type.
    const unsigned char tooLong[9] = {};
    reg->WriteBinaryData("Ratio", tooLong, sizeof tooLong);
    try {
        options.Load();
        FAIL() << "loaded";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to get data for 'Ratio'");
    }

    reg->DeleteValue("Ratio");
    // A DWORD value where a string property is stored also fails the load.
    reg->WriteInteger("Text", 5); // REG_DWORD where text belongs
    EXPECT_THROW(options.Load(), ERegistryException);
}

// Value names ignore case, so the third entry collapses into the second and the first spelling is
// kept. Loading replaces the list, which drops "stale".
TEST_F(VekGlobalOptionsTest, StringListIsValueNamesInEnumerationOrder) {
    {
        TTestOptions options(nullptr);
        options.List->Add("zeta@example.org");
        options.List->Add("Alpha@example.org");
        options.List->Add("ALPHA@example.org"); // same value name, ignoring case
        options.Save();
    }
    EXPECT_EQ(ValueNames("List"), (Names{"zeta@example.org", "Alpha@example.org"}));

    TTestOptions options(nullptr);
    options.List->Add("stale");
    options.Load();
    ASSERT_EQ(options.List->Count(), 2);
    EXPECT_EQ((*options.List)[0], "zeta@example.org");
    EXPECT_EQ((*options.List)[1], "Alpha@example.org");

    // An empty list leaves no key behind.
    options.List->Clear();
    options.Save();
    EXPECT_EQ(KeyNames(), Names{"Items"});
}

// The registry file is compared byte for byte, so any partial write would show. Each entry holds a
// newline, a carriage return or a NUL (19 bytes: "bad", the zero, then 15 more), and the error
// names it in escaped form.
TEST_F(VekGlobalOptionsTest, ListEntryThatCannotBeAValueNameFailsTheSaveBeforeAnyWrite) {
    const std::filesystem::path file = m_env.registryDir() / "HKEY_CURRENT_USER.reg";
    {
        TTestOptions options(nullptr);
        options.List->Add("a@example.org");
        options.List->Add("b@example.org");
        options.Count = 1;
        options.Save();
    }
    const std::string before = testsupport::readFile(file);
    static const struct {
        std::string entry;
        const char* shown;
    } cases[] = {
        {"bad\nline@example.org", "bad\\nline@example.org"},
        {"bad\rline@example.org", "bad\\rline@example.org"},
        {std::string("bad\0nul@example.org", 19), "bad\\0nul@example.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        TTestOptions options(nullptr);
        options.List->Add("c@example.org");
        options.List->Add(c.entry);
        options.List->Add("d@example.org");
        options.Count = 2;   // a property before the list
        options.Ratio = 2.5; // and one after it
        try {
            options.Save();
            ADD_FAILURE() << "saved";
        } catch (const ERegistryException& e) {
            EXPECT_NE(e.Message().find(std::string("'") + c.shown + "'"), std::string::npos)
                << e.Message();
        }
        // Nothing of it was written: the old list and every value stay.
        EXPECT_EQ(testsupport::readFile(file), before);
        // Loading after the failed save still yields the first save's values: Count 1, the default
        // Ratio and two list entries.
        options.Load();
        EXPECT_EQ(options.Count, 1);
        EXPECT_EQ(options.Ratio, 0.5);
        EXPECT_EQ(options.List->Count(), 2);
    }
}

// Counts the times a file of a folder is replaced (renamed into place).
class ReplacementCounter {
public:
    ReplacementCounter(const std::filesystem::path& folder, std::string name)
        : m_name(std::move(name)) {
        // If inotify cannot be set up, ok() reports false and the test stops there.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO);
    }
    ~ReplacementCounter() {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // The replacements since the last call.
    int take() {
        int count = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            // With IN_NONBLOCK, read fails once the queue is empty, which ends the count instead
            // of blocking.
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return count;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events without a name and events for other files in the folder are not counted.
                if (event->len && m_name == event->name)
                    ++count;
                // Each record is the fixed header followed by len name bytes, which gives the
                // offset of the next record.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
    std::string m_name;
};

TEST_F(VekGlobalOptionsTest, SaveWritesTheRegistryFileOnce) {
    // A long list used to cost one locked read and write of the whole file
    // (two syncs each) per value.
    TTestOptions options(nullptr);
    // The first save creates the folder the counter must watch, so that creation is not counted.
    options.Save(); // the file and the folder exist from here on
    ReplacementCounter replacements(m_env.registryDir(), "HKEY_CURRENT_USER.reg");
    ASSERT_TRUE(replacements.ok());
    for (int i = 0; i < 500; ++i)
        options.List->Add("sender" + std::to_string(i) + "@example.org");
    options.Count = 9;
    options.Save();
    // 500 list values plus a changed Count still cost exactly one replacement of the file.
    EXPECT_EQ(replacements.take(), 1);
    EXPECT_EQ(ValueNames("List").size(), 500u);

    // Saving the same again writes nothing.
    options.Save();
    EXPECT_EQ(replacements.take(), 0);

    TTestOptions other(nullptr);
    other.Load();
    EXPECT_EQ(other.Count, 9);
    EXPECT_EQ(other.List->Count(), 500);
}

// A cleared collection saves only its ClassName. Loading with no item sub-keys keeps the
// constructor's item instead of emptying the collection.
TEST_F(VekGlobalOptionsTest, CollectionWithoutItemsKeepsConstructorItems) {
    {
        TTestOptions options(nullptr);
        options.Items.Clear();
        options.Save();
    }
    EXPECT_EQ(ValueNames("Items"), Names{"ClassName"});
    EXPECT_TRUE(KeyNames("Items").empty());
    TTestOptions options(nullptr);
    options.Load();
    ASSERT_EQ(options.Items.Count(), 1);
    EXPECT_EQ(static_cast<TTestItem*>(options.Items[0])->Value, "from constructor");
}

// Items are read from index 0 upward and reading stops at the first missing index, so Items\3
// after the absent Items\2 is never read. An item without ClassName gets the collection's item
// class.
TEST_F(VekGlobalOptionsTest, CollectionItemsByClassNameUntilFirstGap) {
    WriteText("Value", "plain", "Items\\0"); // no ClassName: the default item class
    WriteText("ClassName", "TOtherItem", "Items\\1");
    WriteText("Value", "other", "Items\\1");
    WriteText("ClassName", "TOtherItem", "Items\\3"); // after the gap: ignored
    TTestOptions options(nullptr);
    options.Load();
    ASSERT_EQ(options.Items.Count(), 2);
    EXPECT_EQ(options.Items[0]->ClassName(), "TTestItem");
    EXPECT_EQ(static_cast<TTestItem*>(options.Items[0])->Value, "plain");
    EXPECT_EQ(options.Items[1]->ClassName(), "TOtherItem");
    EXPECT_EQ(static_cast<TTestItem*>(options.Items[1])->Value, "other");
}

// Item 0 has already replaced the constructor's item when the unknown class at index 1 aborts the
// load.
TEST_F(VekGlobalOptionsTest, UnknownItemClassFailsAfterEarlierItems) {
    WriteText("ClassName", "TTestItem", "Items\\0");
    WriteText("Value", "first", "Items\\0");
    WriteText("ClassName", "TNowhere", "Items\\1");
    TTestOptions options(nullptr);
    try {
        options.Load();
        FAIL() << "loaded";
    } catch (const EClassNotFound& e) {
        EXPECT_STREQ(e.what(), "Class TNowhere not found");
    }
    ASSERT_EQ(options.Items.Count(), 1);
    EXPECT_EQ(static_cast<TTestItem*>(options.Items[0])->Value, "first");
}

// An empty path is refused before the registry is opened or the file is created, for both Load and
// Save.
TEST_F(VekGlobalOptionsTest, EmptyRegPathIsRefusedBeforeAnythingOpens) {
    TTestOptions options(nullptr);
    options.SetRegPath("");
    for (auto op : {&TVekGlobalOptions::Load, &TVekGlobalOptions::Save}) {
        try {
            (options.*op)();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "TVekGlobalOptions.RegPath may not be empty.");
        }
        EXPECT_FALSE(options.RegistryOpen());
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_env.registryDir()));
}

TEST_F(VekGlobalOptionsTest, DamagedRegistryFileIsNamedAndKept) {
    const std::filesystem::path file = m_env.registryDir() / "HKEY_CURRENT_USER.reg";
    const std::string damaged = "Windows Registry Editor Version 5.00\n\n"
                                "[HKEY_CURRENT_USER\\Software]\n"
                                "not a value line\n";
    testsupport::writeFile(file, damaged);
    TTestOptions options(nullptr);
    for (auto op : {&TVekGlobalOptions::Load, &TVekGlobalOptions::Save}) {
        try {
            (options.*op)();
            ADD_FAILURE() << "no error";
        } catch (const ERegistryException& e) {
            EXPECT_NE(e.Message().find(std::string("Failed to create key ") + kKey),
                      std::string::npos)
                << e.Message();
            EXPECT_NE(e.Message().find("HKEY_CURRENT_USER.reg:4:"), std::string::npos)
                << e.Message();
        }
        EXPECT_FALSE(options.RegistryOpen());
    }
    EXPECT_EQ(testsupport::readFile(file), damaged);
}

// The registry that Save opens stays open, so changing RegPath has no effect until a Load reads
// through the old open key and closes it; the next Save opens the new path.
TEST_F(VekGlobalOptionsTest, RegistryStaysOpenAfterSaveUntilTheNextLoad) {
    const std::string newKey = "Software\\VEK Software\\Moved";
    // "-" marks a missing key or a missing Count value.
    auto valueIn = [](const std::string& key) {
        TRegistry reg;
        if (!reg.OpenKey(key, false) || !reg.ValueExists("Count"))
            return std::string("-");
        return reg.ReadString("Count");
    };

    TTestOptions options(nullptr);
    options.Count = 1;
    options.Save();
    EXPECT_TRUE(options.RegistryOpen());
    options.SetRegPath(newKey);
    options.Count = 2;
    options.Save(); // still the old key
    EXPECT_EQ(valueIn(kKey), "2");
    EXPECT_EQ(valueIn(newKey), "-");

    options.Count = 0;
    options.Load(); // reads the old key, then closes
    EXPECT_EQ(options.Count, 2);
    EXPECT_FALSE(options.RegistryOpen());

    options.Count = 3;
    options.Save(); // now the new key
    EXPECT_EQ(valueIn(newKey), "3");
    EXPECT_EQ(valueIn(kKey), "2");
}

} // namespace
