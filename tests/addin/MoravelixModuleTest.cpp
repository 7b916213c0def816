// The module Moravelix.so as the mail host and the system meet it: its
// registration by `mailhost regsvr`, the add-in entry the host's loader
// reads, its pictures and version information, and its class created
// through the registry.

#include "MoravelixTLB.h"

#include "e2e/MailhostRunner.h"
#include "lib/AddinDesigner.h"
#include "support/TestEnvironment.h"
#include "util/VekUtils.h"
#include "vcl/Graphics.h"
#include "vcl/Registry.h"
#include "win/Resources.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <set>

namespace {

// The canonical path is compared exactly against the InprocServer32 default value that
// registration writes.
const std::string kModule = std::filesystem::canonical(ADDIN_MODULE).string();
constexpr const char* kClassKey = "CLSID\\{BC339195-CE11-452E-9CC8-A2CF454A916F}";
constexpr const char* kAddinKey = "Software\\Microsoft\\Office\\Outlook\\Addins\\Moravelix.Plugin";

class MoravelixModuleTest : public ::testing::Test {
protected:
    // Each call starts a fresh mail host run rooted at this test's environment directory.
    e2e::MailhostResult mailhost(std::vector<std::string> args) {
        e2e::MailhostRunner runner(m_env.root().path());
        return runner.run(std::move(args));
    }

    // A new TRegistry is used for each query, with its root set explicitly.
    static bool keyExists(HKEY root, const std::string& key) {
        TRegistry registry;
        registry.SetRootKey(root);
        return registry.KeyExists(key);
    }

    // A key that cannot be opened yields an empty set, so it compares as having no values.
    static std::set<std::string> valueNames(HKEY root, const std::string& key) {
        TRegistry registry;
        registry.SetRootKey(root);
        std::set<std::string> names;
        if (registry.OpenKeyReadOnly(key)) {
            TStringList list;
            registry.GetValueNames(&list);
            for (int i = 0; i < list.Count(); ++i) {
                names.insert(list.Strings(i));
            }
        }
        return names;
    }

    testsupport::IsolatedEnvironment m_env;
};

TEST_F(MoravelixModuleTest, RegistrationWritesTheClassAndTheAddinEntry) {
    const e2e::MailhostResult registered = mailhost({"regsvr", kModule});
    ASSERT_EQ(registered.exitCode, 0) << registered.err;

    const std::string classKey = kClassKey;
    struct Text {
        HKEY root;
        std::string key;
        std::string name;
        std::string value;
    };
    // Each entry must exist as a string value; an empty name means the key's default value. The
    // spaces around the friendly name are expected exactly.
    const Text texts[] = {
        {HKEY_CLASSES_ROOT, classKey, "", " Moravelix "},
        {HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "", kModule},
        {HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "ThreadingModel", "Both"},
        {HKEY_CLASSES_ROOT, classKey + "\\ProgID", "", "Moravelix.Plugin"},
        {HKEY_CLASSES_ROOT, "Moravelix.Plugin", "", " Moravelix "},
        {HKEY_CLASSES_ROOT, "Moravelix.Plugin\\Clsid", "",
         "{BC339195-CE11-452E-9CC8-A2CF454A916F}"},
        {HKEY_CLASSES_ROOT, "TypeLib\\{7A67B103-DE7F-4712-AC2A-047FDF1E888B}\\1.0", "",
         "Moravelix Library"},
        {HKEY_CLASSES_ROOT, "Interface\\{3FF5743A-C7AE-4615-8118-2BAB1E422DAA}", "", "IPlugin"},
        {HKEY_CLASSES_ROOT, "Interface\\{48A080E2-AEB9-4B53-A90C-235321CA54B5}", "",
         "IPluginEvents"},
        {HKEY_LOCAL_MACHINE, kAddinKey, "FriendlyName", " Moravelix "},
        {HKEY_LOCAL_MACHINE, kAddinKey, "Description", "Spamfilter by Vek-Software"},
    };
    // SCOPED_TRACE labels any failure with the key and value name. Failing to open a key stops the
    // test.
    for (const Text& t : texts) {
        SCOPED_TRACE(t.key + " " + t.name);
        TRegistry registry;
        registry.SetRootKey(t.root);
        ASSERT_TRUE(registry.OpenKeyReadOnly(t.key));
        EXPECT_EQ(registry.GetDataType(t.name), rdString);
        EXPECT_EQ(registry.ReadString(t.name), t.value);
    }
    TRegistry addin;
    addin.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(addin.OpenKeyReadOnly(kAddinKey));
    // LoadBehavior has to be stored as an integer, not as text, with the value 3.
    EXPECT_EQ(addin.GetDataType("LoadBehavior"), rdInteger);
    EXPECT_EQ(addin.ReadInteger("LoadBehavior"), 3);
    // Exact sets: the registration writes no values beyond these.
    EXPECT_EQ(valueNames(HKEY_LOCAL_MACHINE, kAddinKey),
              (std::set<std::string>{"FriendlyName", "Description", "LoadBehavior"}));
    EXPECT_EQ(valueNames(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32"),
              (std::set<std::string>{"", "ThreadingModel"}));
    // Nothing under the user's own root.
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, "Software\\Microsoft"));

    // The mail host's loader finds the add-in there and loads it.
    const e2e::MailhostResult addins = mailhost({"addins"});
    // The host's listing must show the entry under the machine root with its load behaviour.
    EXPECT_NE(addins.out.find("Moravelix.Plugin\tHKEY_LOCAL_MACHINE\tLoadBehavior=3"),
              std::string::npos)
        << addins.out;
    EXPECT_NE(addins.out.find("\tloads"), std::string::npos) << addins.out;
    const std::string store = (m_env.root() / "Maildir").string();
    // Created and connected as far as its toolbar; without the engine
    // component (not registered here) the connection stops at the engine.
    const e2e::MailhostResult run = mailhost({"--store", store, "run", "toolbar"});
    // The run still exits with 0 although the connection failed. The error line is compared word
    // for word, the HRESULT text included.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("bar\t\" Moravelix \""), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "mailhost: add-in Moravelix.Plugin: OnConnection failed: 0x80004005 "
                       "(Unspecified error): The spam engine component is not available\n");

    // Unregistering twice: the second run must succeed as well and leave nothing behind, so
    // removing keys that are already gone is no error.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const e2e::MailhostResult removed = mailhost({"regsvr", "-u", kModule});
        EXPECT_EQ(removed.exitCode, 0) << removed.err;
        for (const std::string& key :
             {classKey, std::string("Moravelix.Plugin"),
              std::string("TypeLib\\{7A67B103-DE7F-4712-AC2A-047FDF1E888B}"),
              std::string("Interface\\{3FF5743A-C7AE-4615-8118-2BAB1E422DAA}"),
              std::string("Interface\\{48A080E2-AEB9-4B53-A90C-235321CA54B5}")}) {
            EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, key)) << key;
        }
        EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kAddinKey));
    }
}

TEST_F(MoravelixModuleTest, PicturesCursorAndVersion) {
    void* handle = ::dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    // The address of an exported function gives the module handle used for the resource lookups
    // below.
    const HMODULE module = ModuleFromAddress(::dlsym(handle, "DllGetClassObject"));
    ASSERT_NE(module, nullptr);
    // The toolbar's pictures (looked up as the toolbar names them) and the
    // options dialog's further tab pictures.
    for (const char* name :
         {"SCAN", "CANCEL", "Black", "White", "OPTIONS", "HELP", "INFO", "PERF", "SA"}) {
        SCOPED_TRACE(name);
        TBitmap picture;
        // Each picture must be 16x16. The bottom-left pixel is the fuchsia background, and more
        // than 40 of the 256 pixels must differ from it, so the picture is not blank.
        ASSERT_NO_THROW(picture.LoadFromResourceName(module, name));
        ASSERT_EQ(picture.Width(), 16);
        ASSERT_EQ(picture.Height(), 16);
        const TColor background = picture.Canvas()->Pixels(0, 15);
        EXPECT_EQ(background, clFuchsia);
        int drawn = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                drawn += picture.Canvas()->Pixels(x, y) != background ? 1 : 0;
            }
        }
        EXPECT_GT(drawn, 40);
    }
    HRSRC cursor = FindResourceA(module, "HAND", RT_CURSOR);
    ASSERT_NE(cursor, nullptr);
    const auto* bytes =
        static_cast<const unsigned char*>(LockResource(LoadResource(module, cursor)));
    // 22 bytes cover the 6-byte icon-directory header and one 16-byte entry. Offset 2 is the
    // resource type, offset 4 the image count, offset 6 the first image's width.
    ASSERT_GE(SizeofResource(module, cursor), 22u);
    EXPECT_EQ(bytes[2], 2); // a cursor file, not an icon
    EXPECT_EQ(bytes[4], 1); // one image
    EXPECT_EQ(bytes[6], 32);

    const std::string version = MORAVELIX_VERSION;
    // For a version V the long form is "V   (V.0)", three spaces included, and the short form is V
    // alone.
    EXPECT_EQ(GetVersionString(false, kModule), version + "   (" + version + ".0)");
    EXPECT_EQ(GetVersionString(true, kModule), version);
}

// Creates the class through the registry in a single-threaded apartment. Both interfaces' dispatch
// parts must be stubs: no type info, and E_NOTIMPL for names and Invoke.
TEST_F(MoravelixModuleTest, TheAddinClassAsTheRegistryCreatesIt) {
    ASSERT_EQ(mailhost({"regsvr", kModule}).exitCode, 0);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        ComPtr<IDTExtensibility2> addin;
        ASSERT_EQ(CoCreateInstance(CLASS_Plugin, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IDTExtensibility2, addin.ReleaseAndGetVoidAddressOf()),
                  S_OK)
            << ComLastErrorText();
        ComPtr<IPlugin> plugin;
        EXPECT_EQ(addin.As(&plugin), S_OK);
        for (IDispatch* dispatch :
             {static_cast<IDispatch*>(addin.Get()), static_cast<IDispatch*>(plugin.Get())}) {
            // The count starts at 7 so that the test proves GetTypeInfoCount overwrites it.
            UINT count = 7;
            EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
            EXPECT_EQ(count, 0u);
            LPCOLESTR name = u"Anything";
            DISPID id = 0;
            EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), E_NOTIMPL);
            EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr,
                                       nullptr),
                      E_NOTIMPL);
        }
    }
    // The inner block has released both interface pointers before COM is shut down.
    CoUninitialize();
}

} // namespace
