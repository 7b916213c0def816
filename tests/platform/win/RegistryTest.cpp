/*
 * Exercises a registry API emulation that keeps each root key, such as HKEY_CURRENT_USER, as a
 * Windows registry export text file in a store folder chosen by the environment. The fixture gives
 * each test an isolated environment and opens keys through create and open. It records every
 * handle in m_open so that TearDown closes them, and it wraps the two-call query and the
 * index-driven enumeration patterns. The tests cover the exact text written and read back,
 * case-insensitive names, enumeration order, when the file is rewritten, and errors for small
 * buffers, deleted keys, read-only handles and damaged files. They also cover sharing between
 * threads and processes through a lock file, and nested update batches.
 */
#include "win/Registry.h"
#include "win/RegistryFile.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::IsolatedEnvironment;
using testsupport::readFile;
using testsupport::writeFile;

class RegistryTest : public ::testing::Test {
protected:
    // Creates or opens path below root with full access, records the handle for TearDown and
    // prints RegLastErrorText on failure; since EXPECT does not stop the test, it goes on with
    // whatever key came back.
    HKEY create(const char* path, HKEY root = HKEY_CURRENT_USER) {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS)
            << RegLastErrorText();
        m_open.push_back(key);
        return key;
    }
    // Opens with KEY_READ only, so writes through this handle are refused, as
    // ReadOnlyHandleCannotChangeValues relies on; only a successful open is recorded for TearDown.
    LONG open(const char* path, HKEY& key, HKEY root = HKEY_CURRENT_USER) {
        LONG r = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
        if (r == ERROR_SUCCESS)
            m_open.push_back(key);
        return r;
    }
    // Passes the byte count exactly as given, so zero-size and unterminated data reach the store
    // unchanged.
    void set(HKEY key, const char* name, DWORD type, std::vector<BYTE> data) {
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS)
            << RegLastErrorText();
    }
    // Appends the terminating zero so that the stored size counts it; "abcdef" becomes 7 bytes, as
    // SmallBuffersAskForMore checks.
    void setText(HKEY key, const char* name, const std::string& text) {
        std::vector<BYTE> data(text.begin(), text.end());
        data.push_back(0);
        set(key, name, REG_SZ, data);
    }
    // The first call, with no buffer, only learns the size, and the second reads into a buffer of
    // exactly that size; an error on the first call returns before anything is allocated.
    LONG query(HKEY key, const char* name, DWORD& type, std::vector<BYTE>& data) {
        DWORD size = 0;
        LONG r = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
        if (r != ERROR_SUCCESS)
            return r;
        data.assign(size, 0);
        return RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
    }
    // The names enumerate(index, buffer, size) gives until it has no more.
    template <class Enumerate> std::vector<std::string> names(Enumerate enumerate) {
        std::vector<std::string> names;
        // Stops at the first result other than success; anything but ERROR_NO_MORE_ITEMS fails the
        // test, yet the names gathered so far are still returned.
        for (DWORD i = 0;; ++i) {
            char name[256];
            // size goes in as the buffer capacity and comes back as the name length without the
            // terminator, and the string is built from that length.
            DWORD size = sizeof name;
            LONG r = enumerate(i, name, &size);
            if (r != ERROR_SUCCESS) {
                EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
                return names;
            }
            names.emplace_back(name, size);
        }
    }
    std::vector<std::string> subKeys(HKEY key) {
        return names([key](DWORD i, char* name, DWORD* size) {
            return RegEnumKeyExA(key, i, name, size, nullptr, nullptr, nullptr, nullptr);
        });
    }
    std::vector<std::string> valueNames(HKEY key) {
        return names([key](DWORD i, char* name, DWORD* size) {
            return RegEnumValueA(key, i, name, size, nullptr, nullptr, nullptr, nullptr);
        });
    }
    std::filesystem::path userFile() const { return m_env.registryDir() / "HKEY_CURRENT_USER.reg"; }
    // Closes every recorded handle; a test that closes one itself must first remove it from
    // m_open, as HandleOfADeletedKeyReportsIt does.
    void TearDown() override {
        for (HKEY k : m_open)
            RegCloseKey(k);
    }

    // Gives each test its own registry store folder; userFile and the folder tests take their
    // paths from it.
    IsolatedEnvironment m_env;
    std::vector<HKEY> m_open;
};

// One value to store: its name, its type code and the raw bytes expected back unchanged.
struct TypedValue {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
};

// Covers cases the text format must carry: quotes and backslashes in data and names, UTF-8 bytes,
// the empty default name, text without a terminator or with a line break, zero-size data, a
// two-byte DWORD, 200 binary bytes, and a type code outside the named ones.
const TypedValue kValues[] = {
    {"Text", REG_SZ, {'a', 'b', '"', '\\', 'c', 0}},
    {"Umlaut", REG_SZ, {0xC3, 0xA4, 'x', 0}},
    {"", REG_SZ, {'d', 'e', 'f', 0}},
    {"Empty text", REG_SZ, {0}},
    {"No terminator", REG_SZ, {'a', 'b'}},
    {"Line break", REG_SZ, {'a', '\n', 'b', 0}},
    {"Zero size text", REG_SZ, {}},
    {"Number", REG_DWORD, {0x0a, 0, 0, 0x80}},
    {"Short dword", REG_DWORD, {1, 2}},
    {"Bytes", REG_BINARY, {1, 2, 0xff, 0}},
    {"Long bytes", REG_BINARY, std::vector<BYTE>(200, 0x5a)},
    {"No bytes", REG_BINARY, {}},
    {"Expand", REG_EXPAND_SZ, {'%', 'H', '%', 0}},
    {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
    {"Quad", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"Odd \"name\" \\ here", 0x1234, {9}},
};

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheFile) {
    HKEY key = create("Software\\Test\\Types");
    // Values are written in table order, and the name check at the end relies on that order.
    for (const TypedValue& v : kValues)
        set(key, v.name, v.type, v.data);

    // A second registry folder holding a copy of the file makes the values
    // come from the text alone.
    IsolatedEnvironment other;
    std::filesystem::copy_file(userFile(), other.registryDir() / "HKEY_CURRENT_USER.reg");
    HKEY reread = nullptr;
    ASSERT_EQ(open("Software\\Test\\Types", reread), ERROR_SUCCESS) << RegLastErrorText();
    // Each value must come back with exactly its type and bytes, including the unterminated and
    // short ones, so reading never pads or trims data.
    for (const TypedValue& v : kValues) {
        SCOPED_TRACE(v.name);
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(query(reread, v.name, type, data), ERROR_SUCCESS) << RegLastErrorText();
        EXPECT_EQ(type, v.type);
        EXPECT_EQ(data, v.data);
    }
    std::vector<std::string> expected;
    for (const TypedValue& v : kValues)
        expected.push_back(v.name);
    // Enumeration lists names in the order they were first set, with the empty default name in its
    // table place.
    EXPECT_EQ(valueNames(reread), expected);
}

// Expects the exact export: a header and blank line, and one section for each key, parents
// included, in creation order. Quotes and backslashes are escaped in strings, DWORDs are written
// as eight hex digits and binary as comma-separated hex bytes. The default value is written as @,
// and a blank line follows every section, even an empty key's.
TEST_F(RegistryTest, FileIsAWindowsRegistryExport) {
    HKEY key = create("Software\\VEK Software\\Outlook");
    setText(key, "Mark", "[SPAM] \"x\" \\");
    set(key, "Count", REG_DWORD, {10, 0, 0, 0});
    set(key, "Float", REG_BINARY, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f});
    setText(key, "", "default");
    create("Software\\Empty");
    EXPECT_EQ(readFile(userFile()), "Windows Registry Editor Version 5.00\n"
                                    "\n"
                                    "[HKEY_CURRENT_USER\\Software]\n"
                                    "\n"
                                    "[HKEY_CURRENT_USER\\Software\\VEK Software]\n"
                                    "\n"
                                    "[HKEY_CURRENT_USER\\Software\\VEK Software\\Outlook]\n"
                                    "\"Mark\"=\"[SPAM] \\\"x\\\" \\\\\"\n"
                                    "\"Count\"=dword:0000000a\n"
                                    "\"Float\"=hex:00,00,00,00,00,00,f0,3f\n"
                                    "@=\"default\"\n"
                                    "\n"
                                    "[HKEY_CURRENT_USER\\Software\\Empty]\n"
                                    "\n");
}

// The reader accepts a UTF-8 byte order mark, CRLF line ends, comment lines, hex data continued by
// a trailing backslash onto an indented line, and hex(b) as REG_QWORD; key and value lookups
// ignore case.
TEST_F(RegistryTest, ReadsWrappedHexAndCrLfLines) {
    writeFile(userFile(), "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                          "; comment\r\n"
                          "[HKEY_CURRENT_USER\\Software\\A]\r\n"
                          "\"Bin\"=hex:01,02,\\\r\n"
                          "  03,04\r\n"
                          "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n");
    HKEY key = nullptr;
    ASSERT_EQ(open("software\\a", key), ERROR_SUCCESS) << RegLastErrorText();
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(query(key, "bin", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(data, (std::vector<BYTE>{1, 2, 3, 4}));
    ASSERT_EQ(query(key, "q", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_QWORD);
}

TEST_F(RegistryTest, OnlyHexadecimalValueDataContinuesOnTheNextLine) {
    // A line that is no value line ends where it ends, also when it ends in
    // "=hex...\"; the value on the next line is read, and kept by the next
    // write.
    struct Case {
        const char* name;
        const char* line;
    };
    static const Case cases[] = {
        {"comment", "; old: \"Bin\"=hex:01,02,\\"},
        {"indented comment", "  ;\"x\"=hex(3):ff,\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(userFile(), std::string("Windows Registry Editor Version 5.00\n\n"
                                          "[HKEY_CURRENT_USER\\Software\\A]\n") +
                                  c.line +
                                  "\n"
                                  "\"Keep\"=\"me\"\n");
        HKEY key = nullptr;
        ASSERT_EQ(open("Software\\A", key), ERROR_SUCCESS) << RegLastErrorText();
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(query(key, "Keep", type, data), ERROR_SUCCESS) << RegLastErrorText();
        EXPECT_EQ(data, (std::vector<BYTE>{'m', 'e', 0}));
        // Writing another value makes the file be written again; the Keep line must still be in
        // it, so the comment line did not swallow it.
        setText(create("Software\\A"), "Other", "1");
        EXPECT_NE(readFile(userFile()).find("\"Keep\"=\"me\"\n"), std::string::npos);
    }
    // Value data does continue, after blanks too.
    winreg::RegKey root;
    int line = 0;
    std::string what;
    // Parses the text straight into root and, on failure, prints the line number and reason. The
    // text has blanks around = and an indented continuation, and hex(0) keeps its bytes.
    ASSERT_TRUE(winreg::ParseRegText("Windows Registry Editor Version 5.00\n"
                                     "[HKEY_CURRENT_USER\\X]\n"
                                     "@ = hex:01,\\\n  02\n"
                                     "\"a\\\"b\"=hex(0):03,\\\n04\n",
                                     "HKEY_CURRENT_USER", root, &line, &what))
        << line << ": " << what;
    // Names come back unescaped, so the quoted name with \" is found as a"b.
    EXPECT_EQ(root.find("X")->findValue("")->data, (std::vector<BYTE>{1, 2}));
    EXPECT_EQ(root.find("X")->findValue("a\"b")->data, (std::vector<BYTE>{3, 4}));
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    HKEY key = create("Software\\MixedCase\\Über");
    setText(key, "WhiteList", "1");
    setText(key, "WHITELIST", "2"); // same value, spelling kept
    // Another spelling reaches the same key instead of adding one, and Über matches über, so case
    // folding covers that non-ASCII letter too.
    HKEY again = create("SOFTWARE\\mixedcase\\über");
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(query(again, "whitelist", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, (std::vector<BYTE>{'2', 0}));
    // Only the first spelling is listed, although the later write changed the data to 2.
    EXPECT_EQ(valueNames(again), std::vector<std::string>{"WhiteList"});
    HKEY software = nullptr;
    ASSERT_EQ(open("software", software), ERROR_SUCCESS);
    EXPECT_EQ(subKeys(software), std::vector<std::string>{"MixedCase"});
    HKEY mixed = nullptr;
    ASSERT_EQ(open("SOFTWARE\\MIXEDCASE", mixed), ERROR_SUCCESS);
    EXPECT_EQ(subKeys(mixed), std::vector<std::string>{"Über"});
}

TEST_F(RegistryTest, EnumerationFollowsCreationOrder) {
    HKEY key = create("Software\\Order");
    for (const char* name : {"zeta", "alpha", "Mid"})
        setText(key, name, "");
    for (const char* name : {"Zk", "Ak", "Mk"})
        create((std::string("Software\\Order\\") + name).c_str());
    setText(key, "ALPHA", "changed"); // a change keeps the place
    ASSERT_EQ(RegDeleteValueA(key, "zeta"), ERROR_SUCCESS);
    setText(key, "zeta", ""); // a new value goes to the end
    EXPECT_EQ(valueNames(key), (std::vector<std::string>{"alpha", "Mid", "zeta"}));
    // Sub-keys also keep creation order rather than sorted order.
    EXPECT_EQ(subKeys(key), (std::vector<std::string>{"Zk", "Ak", "Mk"}));
}

TEST_F(RegistryTest, OnlyChangesRewriteTheFile) {
    HKEY key = create("Software\\Same");
    setText(key, "v", "1");
    // An unchanged inode number is taken to mean the file was not rewritten, which holds when a
    // write replaces the file rather than editing it in place.
    auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(stat(userFile().c_str(), &st), 0);
        return st.st_ino;
    };
    const auto before = inode();
    setText(key, "V", "1"); // the same value, named in another case
    // Creating a key that already exists is not a change either.
    create("Software\\Same");
    EXPECT_EQ(inode(), before);
    setText(key, "v", "2");
    EXPECT_NE(inode(), before);
    set(key, "v", REG_BINARY, {'2', 0}); // same bytes, other type
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(query(key, "v", type, data), ERROR_SUCCESS);
    // A change of type alone counts as a change, and it is kept.
    EXPECT_EQ(type, REG_BINARY);
}

TEST_F(RegistryTest, SmallBuffersAskForMore) {
    HKEY key = create("Software\\Sizes");
    setText(key, "Name", "abcdef");
    BYTE small[3];
    DWORD size = sizeof small;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, small, &size), ERROR_MORE_DATA);
    // The required size is reported back: six letters plus the terminator make 7.
    EXPECT_EQ(size, 7u);
    char name[4];
    DWORD nameSize = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // A buffer of 4 cannot hold Name plus its terminator, so 5 is asked for.
    EXPECT_EQ(nameSize, 5u);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // subKeys starts at 9 to prove that the call writes the zero.
    DWORD subKeys = 9, values = 0, maxName = 0, maxData = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                               &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 1u);
    // The longest value name is counted without a terminator (4 for Name), and the longest data in
    // bytes with it (7).
    EXPECT_EQ(maxName, 4u);
    EXPECT_EQ(maxData, 7u);
}

TEST_F(RegistryTest, DeletingKeys) {
    create("Software\\Del\\A\\B");
    HKEY del = create("Software\\Del");
    EXPECT_EQ(RegDeleteKeyA(del, "A"), ERROR_ACCESS_DENIED); // has a sub-key
    EXPECT_EQ(RegDeleteKeyA(del, "A\\B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(del, "A\\B"), ERROR_FILE_NOT_FOUND);
    create("Software\\Del\\A\\C\\D");
    // RegDeleteTreeA removes a key together with all its sub-keys, and its path lookup ignores
    // case.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "software\\del\\a"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(open("Software\\Del\\A", gone), ERROR_FILE_NOT_FOUND);
    // The root itself cannot be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);

    // Without a sub-key the tree's contents go and the key stays.
    create("Software\\Del\\X\\Y");
    setText(del, "v", "1");
    // A null sub-key path empties del but keeps it; RegDeleteKeyA with an empty path then removes
    // del itself.
    EXPECT_EQ(RegDeleteTreeA(del, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subKeys(del), std::vector<std::string>{});
    EXPECT_EQ(valueNames(del), std::vector<std::string>{});
    EXPECT_EQ(RegDeleteKeyA(del, ""), ERROR_SUCCESS); // the key itself
    HKEY gone2 = nullptr;
    EXPECT_EQ(open("Software\\Del", gone2), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HandleOfADeletedKeyReportsIt) {
    HKEY key = create("Software\\Doomed");
    setText(key, "x", "1");
    // Deleting through the root leaves key open but marks it, and every later use of key reports
    // ERROR_KEY_DELETED.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Doomed"), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(query(key, "x", type, data), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExA(key, "y", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    HKEY software = nullptr;
    ASSERT_EQ(open("Software", software), ERROR_SUCCESS);
    // Software lists no sub-key, so the key is really gone and not merely hidden from the old
    // handle.
    EXPECT_EQ(subKeys(software), std::vector<std::string>{});
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Removed from m_open so that TearDown does not close it again; the second close then reports
    // ERROR_INVALID_HANDLE.
    m_open.erase(std::find(m_open.begin(), m_open.end(), key));
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ReadOnlyHandleCannotChangeValues) {
    setText(create("Software\\Locked"), "v", "1");
    HKEY readOnly = nullptr;
    ASSERT_EQ(open("Software\\Locked", readOnly), ERROR_SUCCESS);
    const BYTE data[] = {'2', 0};
    // The fixture's open asks for KEY_READ only, so changes are refused while reading still works.
    EXPECT_EQ(RegSetValueExA(readOnly, "v", 0, REG_SZ, data, sizeof data), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(readOnly, "v"), ERROR_ACCESS_DENIED);
    DWORD type = 0;
    std::vector<BYTE> value;
    ASSERT_EQ(query(readOnly, "v", type, value), ERROR_SUCCESS);
    EXPECT_EQ(value, (std::vector<BYTE>{'1', 0}));
}

TEST_F(RegistryTest, ClassesRootIsPartOfLocalMachine) {
    // The classes root exists before anything is written below it.
    HKEY classes = nullptr;
    ASSERT_EQ(open("", classes, HKEY_CLASSES_ROOT), ERROR_SUCCESS) << RegLastErrorText();
    EXPECT_EQ(subKeys(classes), std::vector<std::string>{});
    HKEY missing = nullptr;
    EXPECT_EQ(open("CLSID", missing, HKEY_CLASSES_ROOT), ERROR_FILE_NOT_FOUND);
    // Creating the classes root itself makes it real, in the file too.
    HKEY made = create("", HKEY_CLASSES_ROOT);
    // With an empty path, create returns the root handle itself, not a new one.
    EXPECT_EQ(made, HKEY_CLASSES_ROOT);
    EXPECT_NE(readFile(m_env.registryDir() / "HKEY_LOCAL_MACHINE.reg")
                  .find("[HKEY_LOCAL_MACHINE\\Software\\Classes]"),
              std::string::npos);

    // Keys below the classes root are stored under HKEY_LOCAL_MACHINE\Software\Classes, as the
    // reopen through HKEY_LOCAL_MACHINE shows.
    HKEY clsid = create("CLSID\\{1234}\\InprocServer32", HKEY_CLASSES_ROOT);
    setText(clsid, "", "/opt/x.so");
    HKEY viaMachine = nullptr;
    ASSERT_EQ(
        open("Software\\Classes\\CLSID\\{1234}\\InprocServer32", viaMachine, HKEY_LOCAL_MACHINE),
        ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    // A null name reads the default value; /opt/x.so is 9 characters plus the terminator, 10
    // bytes.
    ASSERT_EQ(query(viaMachine, nullptr, type, data), ERROR_SUCCESS);
    EXPECT_EQ(data.size(), 10u);
    EXPECT_TRUE(std::filesystem::exists(m_env.registryDir() / "HKEY_LOCAL_MACHINE.reg"));
    // No user file appears, so only the machine file was written.
    EXPECT_FALSE(std::filesystem::exists(userFile()));
}

TEST_F(RegistryTest, DamagedFileFailsEveryCallAndIsNeverOverwritten) {
    const std::string damaged = "Windows Registry Editor Version 5.00\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software\\A]\n"
                                "this is not a registry line\n";
    writeFile(userFile(), damaged);
    HKEY key = nullptr;
    EXPECT_EQ(open("Software\\A", key), ERROR_BADDB);
    EXPECT_EQ(RegLastErrorText(), userFile().string() + ":4: expected a key or a value line");
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\B", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "v", 0, REG_BINARY, nullptr, 0), ERROR_BADDB);
    // The damaged text is left byte for byte as it was.
    EXPECT_EQ(readFile(userFile()), damaged);
    // Other roots are not affected.
    create("Software\\Fine", HKEY_LOCAL_MACHINE);
    // After the successful call on another root, the last error text is empty.
    EXPECT_EQ(RegLastErrorText(), "");
}

TEST_F(RegistryTest, DamageIsReportedWithItsLine) {
    struct Case {
        const char* text;
        int line;
        const char* what;
    };
    // Each case gives damaged text, the line that must be reported and a phrase expected in the
    // reason. The cases are a wrong header, a value before any key, a key of another root, a short
    // DWORD, single-digit hex bytes, an unclosed string, deletion syntax for values and for keys,
    // and one name given twice in different case.
    const Case cases[] = {
        {"REGEDIT4\n", 1, "expected the header"},
        {"Windows Registry Editor Version 5.00\n\"a\"=\"b\"\n", 2, "before the first key"},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\X]\n", 2, "outside"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=dword:12\n", 3,
         "eight hexadecimal digits"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=hex:1,2\n", 3,
         "hexadecimal bytes"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"b\n", 3,
         "closing quote"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=-\n", 3, "deletion"},
        {"Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER\\X]\n", 2, "deletion"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"1\"\n\"A\"=\"2\"\n",
         4, "twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        winreg::RegKey root;
        int line = 0;
        std::string what;
        EXPECT_FALSE(winreg::ParseRegText(c.text, "HKEY_CURRENT_USER", root, &line, &what));
        EXPECT_EQ(line, c.line);
        EXPECT_NE(what.find(c.what), std::string::npos) << what;
    }
}

TEST_F(RegistryTest, ChangesOfAnotherProcessAreSeen) {
    HKEY key = create("Software\\Shared");
    setText(key, "v", "parent");
    // The child writes through its own handle, and the parent's older handle must then read the
    // child's data, so a read sees what another process has written since.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY k = nullptr;
        LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_ALL_ACCESS, &k);
        const BYTE data[] = {'c', 'h', 'i', 'l', 'd', 0};
        // r stays nonzero after a failed open, so the write is tried only on success.
        r = r ? r : RegSetValueExA(k, "v", 0, REG_SZ, data, sizeof data);
        // _exit leaves out the parent's copied test state and exit handlers; the exit status tells
        // the parent whether both calls succeeded.
        _exit(r == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(query(key, "v", type, data), ERROR_SUCCESS);
    EXPECT_EQ(std::string(data.begin(), data.end() - 1), "child");
}

TEST_F(RegistryTest, ConcurrentWritersOfTwoProcessesLoseNothing) {
    constexpr int kWrites = 100;
    create("Software\\Race");
    auto writeMany = [](const char* prefix) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_ALL_ACCESS, &k))
            return false;
        for (int i = 0; i < kWrites; ++i) {
            std::string name = prefix + std::to_string(i);
            DWORD value = static_cast<DWORD>(i);
            if (RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value),
                               sizeof value))
                return false;
        }
        return RegCloseKey(k) == ERROR_SUCCESS;
    };
    // Parent and child each write 100 names at the same time; if one rewrote the file from a stale
    // copy, the other's values would be lost.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(writeMany("child") ? 0 : 1);
    EXPECT_TRUE(writeMany("parent")) << RegLastErrorText();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    HKEY key = nullptr;
    ASSERT_EQ(open("Software\\Race", key), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // All 200 names must exist, each holding its own index in its first byte.
    EXPECT_EQ(values, 2u * kWrites);
    for (const char* prefix : {"parent", "child"}) {
        for (int i = 0; i < kWrites; ++i) {
            std::string name = prefix + std::to_string(i);
            DWORD type = 0;
            std::vector<BYTE> data;
            ASSERT_EQ(query(key, name.c_str(), type, data), ERROR_SUCCESS) << name;
            EXPECT_EQ(data[0], static_cast<BYTE>(i));
        }
    }
    // No temporary files are left behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_env.registryDir()))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(RegistryTest, ThreadsShareTheRegistrySafely) {
    constexpr int kWrites = 40;
    HKEY key = create("Software\\Threads");
    // Both threads write through the same handle and read each value back at once; 80 distinct
    // names at the end mean that no write was lost.
    auto work = [&](const std::string& prefix) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string name = prefix + std::to_string(i);
            const BYTE data[] = {static_cast<BYTE>(i)};
            EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_BINARY, data, 1), ERROR_SUCCESS);
            DWORD type = 0;
            std::vector<BYTE> back;
            EXPECT_EQ(query(key, name.c_str(), type, back), ERROR_SUCCESS);
        }
    };
    std::thread a(work, "a"), b(work, "b");
    a.join();
    b.join();
    EXPECT_EQ(valueNames(key).size(), 2u * kWrites);
}

TEST_F(RegistryTest, WriterWaitsForTheLockHolder) {
    // Another process takes the lock, and only later writes its own version
    // of the file. A writer here must wait and build on that version; had it
    // not waited, the other process's file would drop its value.
    create("Software\\L");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string file = userFile().string();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child takes an exclusive flock on the file's .lock companion, the same lock the
        // writer below has to wait for.
        int fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        // The pipe byte tells the parent that the lock is held before the parent starts writing.
        if (write(ready[1], "x", 1) != 1)
            _exit(1);
        // Holding the lock for 300 ms gives the parent time to block on it.
        usleep(300 * 1000);
        writeFile(file + ".new", "Windows Registry Editor Version 5.00\n\n"
                                 "[HKEY_CURRENT_USER\\Software\\L]\n\"child\"=\"1\"\n");
        // Writes the new text beside the file and renames it over the old one, replacing the file
        // in one step; the lock is released at _exit.
        _exit(rename((file + ".new").c_str(), file.c_str()) == 0 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    HKEY key = create("Software\\L");
    setText(key, "parent", "1");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    close(ready[0]);
    close(ready[1]);
    // child comes first because the parent's write began only after the child's file was in place,
    // and it added to that file.
    EXPECT_EQ(valueNames(key), (std::vector<std::string>{"child", "parent"}));
}

TEST_F(RegistryTest, UpdateWritesItsChangesOnceOrForgetsThem) {
    HKEY key = create("Software\\Batch");
    setText(key, "old", "1");
    const std::string before = readFile(userFile());
    // Returns a value's text without its terminator, or - when the query fails.
    auto value = [&](const char* name) {
        DWORD type = 0;
        std::vector<BYTE> data;
        if (query(key, name, type, data) != ERROR_SUCCESS)
            return std::string("-");
        return std::string(data.begin(), data.end() - 1);
    };

    struct Case {
        const char* name;
        bool innerCommit;
        bool outerCommit;
        bool kept;
    };
    // kept is true only when both ends commit; an inner end that forgets discards the whole batch,
    // even if the outer end commits.
    static const Case cases[] = {
        {"committed", true, true, true},
        {"outer end forgets", true, false, false},
        {"inner end forgets for all", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RegBeginUpdate(HKEY_CURRENT_USER), ERROR_SUCCESS) << RegLastErrorText();
        setText(key, "a", "2");
        ASSERT_EQ(RegBeginUpdate(key), ERROR_SUCCESS); // nested, through a key of the root
        HKEY sub = create("Software\\Batch\\Sub");
        setText(sub, "b", "3");
        ASSERT_EQ(RegDeleteValueA(key, "old"), ERROR_SUCCESS);
        // A failed change inside changes nothing and leaves the others.
        EXPECT_EQ(RegDeleteValueA(key, "missing"), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegEndUpdate(key, c.innerCommit), ERROR_SUCCESS);
        // Seen inside, not yet on disk.
        EXPECT_EQ(value("a"), "2");
        EXPECT_EQ(value("old"), "-");
        // Nothing reaches the file until the outermost end.
        EXPECT_EQ(readFile(userFile()), before);
        EXPECT_EQ(RegEndUpdate(HKEY_CURRENT_USER, c.outerCommit), ERROR_SUCCESS);

        EXPECT_EQ(value("a"), c.kept ? "2" : "-");
        EXPECT_EQ(value("old"), c.kept ? "-" : "1");
        HKEY reread = nullptr;
        EXPECT_EQ(open("Software\\Batch\\Sub", reread),
                  c.kept ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        if (c.kept) {
            EXPECT_NE(readFile(userFile()).find("\"b\"=\"3\""), std::string::npos);
            // Back to the start for the next case.
            ASSERT_EQ(RegDeleteTreeA(key, "Sub"), ERROR_SUCCESS);
            ASSERT_EQ(RegDeleteValueA(key, "a"), ERROR_SUCCESS);
            setText(key, "old", "1");
        } else {
            EXPECT_EQ(readFile(userFile()), before);
        }
    }
    // An end without a beginning.
    EXPECT_EQ(RegEndUpdate(HKEY_CURRENT_USER, TRUE), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, UpdateOfADamagedFileFailsAndHoldsNothing) {
    writeFile(userFile(), "not a registry file\n");
    // Beginning on a damaged file fails with the file name and line in the error text and leaves
    // no batch open, so the end call finds nothing to end.
    EXPECT_EQ(RegBeginUpdate(HKEY_CURRENT_USER), ERROR_BADDB);
    EXPECT_NE(RegLastErrorText().find("HKEY_CURRENT_USER.reg:1:"), std::string::npos);
    EXPECT_EQ(RegEndUpdate(HKEY_CURRENT_USER, TRUE), ERROR_INVALID_PARAMETER);
    // Nothing is held: another thread gets through (a held registry would
    // keep it waiting until the test's time-out).
    LONG result = ERROR_INVALID_HANDLE;
    std::thread other([&result] {
        HKEY key = nullptr;
        result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Other", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegCloseKey(key);
    });
    other.join();
    EXPECT_EQ(result, ERROR_SUCCESS);
}

TEST_F(RegistryTest, StoreFolderFollowsTheEnvironment) {
    // MAILHOST_REGISTRY names the folder directly. When it is empty, the folder is
    // mailhost/registry below the app data directory, and when XDG_CONFIG_HOME is empty too, it is
    // .config/mailhost/registry below home.
    EXPECT_EQ(RegStoreFolder(), m_env.registryDir().string());
    testsupport::ScopedEnv noRegistry("MAILHOST_REGISTRY", "");
    EXPECT_EQ(RegStoreFolder(), m_env.appDataDir().string() + "/mailhost/registry");
    testsupport::ScopedEnv noXdg("XDG_CONFIG_HOME", "");
    EXPECT_EQ(RegStoreFolder(), m_env.homeDir().string() + "/.config/mailhost/registry");
}

TEST_F(RegistryTest, MissingFolderIsCreatedOnFirstWrite) {
    std::filesystem::remove_all(m_env.registryDir());
    HKEY key = nullptr;
    // Reading from a missing folder reports the key as missing and does not create the folder;
    // only the first write does.
    EXPECT_EQ(open("Software", key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(m_env.registryDir()));
    create("Software\\New");
    EXPECT_TRUE(std::filesystem::exists(userFile()));
}

} // namespace
