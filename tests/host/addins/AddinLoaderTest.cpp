/*
 * Tests AddinLoader against a test add-in module that appends each call it receives as one line to
 * the log named by MAILHOST_TESTADDIN_LOG. SetUp registers that module in the registry. Each test
 * then connects a loader to the model's application and reads the add-in's calls through calls().
 * Because calls() empties the log, each check sees only the calls since the previous look.
 * Registry keys for extra or broken add-ins are written directly with the registry API before the
 * loader scans them, so the order is: write the keys, construct the loader, then connect.
 */
#include "host/addins/AddinLoader.h"

#include "host/model/ModelFixture.h"

#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include "win/Registry.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace mailhost;

namespace {

// The ProgID under which the test module registers itself. The tests expect it as the one
// registered add-in.
const char* kProgId = "MailhostTest.Addin";

class AddinLoaderTest : public ModelFixture {
protected:
    // ModelFixture::SetUp must run first, since m_env and m_app used below come from the base
    // fixture.
    void SetUp() override {
        ModelFixture::SetUp();
        m_log = (m_env.root() / "addin.log").string();
        // The variable is kept in a fixture member so it stays set for the whole test. The add-in
        // reads it to learn where to log.
        m_logEnv = std::make_unique<testsupport::ScopedEnv>("MAILHOST_TESTADDIN_LOG", m_log);
        std::string message;
        // With false the module is registered. RegistrationListsTheAddinAndItsModule passes true
        // to unregister it and then finds no entries.
        ASSERT_TRUE(registerModule(TEST_ADDIN_MODULE, false, &message)) << message;
    }

    // The calls the test add-in recorded since the last look.
    std::vector<std::string> calls() {
        std::vector<std::string> lines;
        std::istringstream in(testsupport::readFile(m_log));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        // Truncating after each read is what makes the next call return only newer lines. Calling
        // calls() and ignoring the result discards everything logged so far.
        testsupport::writeFile(m_log, "");
        return lines;
    }

    // The loader takes the application as an IDispatch pointer. The cast goes through _Application
    // so the conversion uses that interface's base.
    IDispatch* application() { return static_cast<_Application*>(m_app.Get()); }

    // Creates the key when it is missing. The byte count includes the terminating NUL, as REG_SZ
    // data is stored with it. An empty name sets the key's default value, as used for the Clsid
    // and InprocServer32 keys.
    static void setString(HKEY root, const std::string& path, const char* name,
                          const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
    // An Outlook add-in key with FriendlyName and LoadBehavior as a REG_DWORD. With 3 the loader
    // connects the add-in at start. With 2 (Later.Addin below) it neither connects it nor reports
    // it.
    static void addAddinKey(HKEY root, const std::string& progId, DWORD loadBehavior) {
        const std::string path = "Software\\Microsoft\\Office\\Outlook\\Addins\\" + progId;
        setString(root, path, "FriendlyName", progId);
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key));
        RegSetValueExA(key, "LoadBehavior", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&loadBehavior), sizeof(loadBehavior));
        RegCloseKey(key);
    }

    std::string m_log;
    std::unique_ptr<testsupport::ScopedEnv> m_logEnv;
};

// After unregistration both the add-in list and the class lookup must come up empty, so regsvr
// removes the Addins key and the class registration alike.
TEST_F(AddinLoaderTest, RegistrationListsTheAddinAndItsModule) {
    std::vector<AddinEntry> entries = AddinLoader::registeredAddins();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(kProgId, entries[0].progId);
    EXPECT_EQ("HKEY_CURRENT_USER", entries[0].root);
    EXPECT_EQ(3u, entries[0].loadBehavior);
    const AddinClassInfo info = AddinLoader::classInfo(kProgId);
    EXPECT_TRUE(info.found);
    EXPECT_TRUE(info.moduleExists);

    std::string message;
    ASSERT_TRUE(registerModule(TEST_ADDIN_MODULE, true, &message)) << message;
    EXPECT_TRUE(AddinLoader::registeredAddins().empty());
    EXPECT_FALSE(AddinLoader::classInfo(kProgId).found);
}

// Connection order: OnConnection with argument 1, the bar, then OnStartupComplete. Shutdown order:
// OnBeginShutdown, then OnDisconnection with 0. The inner scope destroys the first loader before
// the second is built, so the second finds the bar instead of creating it.
TEST_F(AddinLoaderTest, ConnectsStartsAndShutsDownInOrder) {
    std::ostringstream err;
    {
        AddinLoader loader(application(), &err);
        EXPECT_EQ(1, loader.connect());
        EXPECT_EQ((std::vector<std::string>{"OnConnection 1", "BarCreated", "OnStartupComplete"}),
                  calls());
        loader.shutdown();
        EXPECT_EQ((std::vector<std::string>{"OnBeginShutdown", "OnDisconnection 0"}), calls());
        EXPECT_TRUE(loader.connectedProgIds().empty());
    }
    // The add-in's permanent bar is found again at the next connection.
    AddinLoader again(application(), &err);
    EXPECT_EQ(1, again.connect());
    EXPECT_EQ((std::vector<std::string>{"OnConnection 1", "BarFound", "OnStartupComplete"}),
              calls());
    EXPECT_TRUE(err.str().empty()) << err.str();
}

// remove returns false for a ProgID it did not connect. For a connected one it sends
// OnDisconnection with 1 instead of the 0 used at shutdown. A removed add-in then gets nothing
// from shutdown.
TEST_F(AddinLoaderTest, RemovingAnAddinDisconnectsItAsUserClosed) {
    std::ostringstream err;
    AddinLoader loader(application(), &err);
    ASSERT_EQ(1, loader.connect());
    calls();
    EXPECT_FALSE(loader.remove("No.Such"));
    EXPECT_TRUE(loader.remove(kProgId));
    EXPECT_EQ(std::vector<std::string>{"OnDisconnection 1"}, calls());
    loader.shutdown();
    EXPECT_TRUE(calls().empty());
}

TEST_F(AddinLoaderTest, BrokenAddinsAreReportedAndSkipped) {
    // Each broken add-in is named on the log with its ProgID and the HRESULT;
    // the working one is still connected and driven as usual.
    struct Case {
        const char* progId;
        const char* clsid;  // null: the ProgID names no class
        std::string module; // InprocServer32
        const char* text;
    };
    // Three ways for creation to fail. Each expected text ends with the HRESULT in hexadecimal as
    // the loader prints it.
    const Case cases[] = {
        {"Broken.NoClass", nullptr, "", "finding the class failed: 0x800401F3"},
        {"Broken.NoModule", "{0C0FFEE0-1111-2222-3333-444455556666}",
         (m_env.root() / "missing.so").string(), "creating the add-in failed: 0x800401F8"},
        {"Broken.NoExport", "{0C0FFEE0-1111-2222-3333-444455557777}", NO_EXPORT_MODULE,
         "creating the add-in failed: 0x800401F9"},
    };
    for (const Case& c : cases) {
        // The broken add-ins sit under HKEY_LOCAL_MACHINE while the working one is under
        // HKEY_CURRENT_USER, so the loader has to read both roots.
        addAddinKey(HKEY_LOCAL_MACHINE, c.progId, 3);
        // Broken.NoClass gets no Clsid key at all, so the lookup of its ProgID itself fails.
        if (c.clsid != nullptr) {
            setString(HKEY_CLASSES_ROOT, std::string(c.progId) + "\\Clsid", "", c.clsid);
            setString(HKEY_CLASSES_ROOT, std::string("CLSID\\") + c.clsid + "\\InprocServer32", "",
                      c.module);
        }
    }
    // LoadBehavior 2 is not loaded at start. The check on Later.Addin below shows it is also not
    // named on the error stream.
    addAddinKey(HKEY_CURRENT_USER, "Later.Addin", 2);

    std::ostringstream err;
    AddinLoader loader(application(), &err);
    EXPECT_EQ(1, loader.connect());
    const std::string text = err.str();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progId);
        EXPECT_NE(text.find(std::string("mailhost: add-in ") + c.progId + ": " + c.text),
                  std::string::npos)
            << text;
    }
    // For the module without the export, the log also carries the reason in words next to the
    // HRESULT.
    EXPECT_NE(text.find("does not export DllGetClassObject"), std::string::npos) << text;
    EXPECT_EQ(text.find("Later.Addin"), std::string::npos) << text;
    EXPECT_EQ(std::vector<std::string>{kProgId}, loader.connectedProgIds());
    EXPECT_EQ((std::vector<std::string>{"OnConnection 1", "BarCreated", "OnStartupComplete"}),
              calls());
    loader.shutdown();
    EXPECT_EQ((std::vector<std::string>{"OnBeginShutdown", "OnDisconnection 0"}), calls());
}

TEST_F(AddinLoaderTest, FailedConnectionDropsTheAddin) {
    // The variable makes the test add-in fail OnConnection. The loader must then drop it, so
    // connect counts 0, and shutdown sends it neither OnStartupComplete nor the shutdown calls.
    testsupport::ScopedEnv fail("MAILHOST_TESTADDIN_FAIL_CONNECT", "1");
    std::ostringstream err;
    AddinLoader loader(application(), &err);
    EXPECT_EQ(0, loader.connect());
    EXPECT_NE(err.str().find("add-in MailhostTest.Addin: OnConnection failed: 0x80004005"),
              std::string::npos)
        << err.str();
    // The add-in's own error text is passed through to the log along with the HRESULT.
    EXPECT_NE(err.str().find("refused on purpose"), std::string::npos) << err.str();
    loader.shutdown();
    // Neither OnStartupComplete nor the shutdown calls reach it.
    EXPECT_EQ(std::vector<std::string>{"OnConnection 1"}, calls());
}

} // namespace

TEST_F(AddinLoaderTest, ALoadBehaviorThatIsNoNumberDoesNotLoadTheAddin) {
    // Written by hand as bytes or text: not a DWORD, so the add-in is not
    // loaded at start, whatever the bytes are.
    const std::string path =
        std::string("Software\\Microsoft\\Office\\Outlook\\Addins\\") + kProgId;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key));
    // Two bytes are fewer than a DWORD holds. Even with 3 as the first byte, the entry must not
    // read as LoadBehavior 3, and connect finds nothing to load. A null error stream is accepted
    // by the loader.
    const BYTE shortBinary[] = {3, 0};
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "LoadBehavior", 0, REG_BINARY, shortBinary, sizeof shortBinary));
    RegCloseKey(key);
    std::vector<AddinEntry> entries = AddinLoader::registeredAddins();
    ASSERT_EQ(1u, entries.size());
    EXPECT_NE(3u, entries[0].loadBehavior);
    AddinLoader loader(application(), nullptr);
    EXPECT_EQ(0, loader.connect());
}
