/*
 * Checks that TOfficeRegistryFactory, made on a module's COM server, writes the add-in entry of a
 * chosen office application next to the ordinary class registration, and removes it again. Each
 * test gets a fresh server and factory from makeFactory. It drives registration with
 * RegisterServer(true) and removal with RegisterServer(false), then inspects the registry kept
 * inside the isolated environment.
 */
#include "office/OfficeRegistryFactory.h"

#include "support/TestEnvironment.h"
#include "vcl/Registry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A bare COM class: only its registration is exercised, and no instance is created.
class TExample : public TComObject<IUnknown> {};

constexpr CLSID kClassId = GuidFromString("{5C0D4E2A-8B1F-4A3C-9D7E-1F2A3B4C5D6E}");

// A module's COM server of its own (the module file need not exist) with
// one add-in factory.
class OfficeRegistryFactoryTest : public ::testing::Test {
protected:
    // Each call replaces m_server with a new one, so a loop calling it once per case starts every
    // case on a fresh server. root is where the add-in key is written.
    TOfficeRegistryFactory* makeFactory(TOfficeApp app, HKEY root = HKEY_LOCAL_MACHINE) {
        m_server = std::make_unique<TComServer>("/opt/example/Example.so");
        m_server->SetServerName("Example");
        // " Example " with its spaces is the friendly name, "An example add-in" the description
        // and 3 the LoadBehavior. The ProgID comes out as the server name, a dot and the class
        // name: "Example.Plugin".
        return new TOfficeRegistryFactory(*m_server, ComClassOf<TExample>("Plugin"), kClassId,
                                          " Example ", "Plugin", "An example add-in", 3, app, root);
    }

    static bool keyExists(HKEY root, const std::string& key) {
        TRegistry registry;
        registry.SetRootKey(root);
        return registry.KeyExists(key);
    }

    testsupport::IsolatedEnvironment m_env;
    std::unique_ptr<TComServer> m_server;
};

TEST_F(OfficeRegistryFactoryTest, TheAddinEntryGoesToTheApplicationsList) {
    struct Case {
        TOfficeApp app;
        const char* name;
    };
    const Case cases[] = {{oaAccess, "Access"},         {oaExcel, "Excel"},
                          {oaFrontPage, "FrontPage"},   {oaOutlook, "Outlook"},
                          {oaPowerPoint, "PowerPoint"}, {oaWord, "Word"}};
    // For each application the key is Software, then the vendor and Office keys, then the
    // application's name, then Addins, then the ProgID. For oaExcel the name part is "Excel".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OfficeAppName(c.app), c.name);
        TOfficeRegistryFactory* factory = makeFactory(c.app);
        const std::string key =
            std::string("Software\\Microsoft\\Office\\") + c.name + "\\Addins\\Example.Plugin";
        EXPECT_EQ(factory->AddinKeyPath(), key);
        ASSERT_EQ(m_server->RegisterServer(true), S_OK) << m_server->LastRegistrationError();

        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKeyReadOnly(key));
        EXPECT_EQ(registry.ReadString("FriendlyName"), " Example ");
        EXPECT_EQ(registry.ReadString("Description"), "An example add-in");
        // LoadBehavior must be stored as an integer value, not as a string holding "3".
        EXPECT_EQ(registry.GetDataType("LoadBehavior"), rdInteger);
        EXPECT_EQ(registry.ReadInteger("LoadBehavior"), 3);
        TStringList names;
        registry.GetValueNames(&names);
        // Three values exactly: FriendlyName, Description and LoadBehavior, with nothing else in
        // the key.
        EXPECT_EQ(names.Count(), 3);
        registry.CloseKey();
        EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "CLSID\\{5C0D4E2A-8B1F-4A3C-9D7E-1F2A3B4C5D6E}"));

        ASSERT_EQ(m_server->RegisterServer(false), S_OK);
        // Removal deletes both the add-in key and the ProgID key.
        EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, key));
        EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Example.Plugin"));
        // Once more, with everything gone already.
        EXPECT_EQ(m_server->RegisterServer(false), S_OK);
    }
    // The value 6, which matches none of the cases above, gives an empty name.
    EXPECT_EQ(OfficeAppName(static_cast<TOfficeApp>(6)), "");
}

TEST_F(OfficeRegistryFactoryTest, TheClassIsDescribedByTheFriendlyNameAndRunsInBothModels) {
    TOfficeRegistryFactory* factory = makeFactory(oaOutlook);
    EXPECT_EQ(factory->Description(), " Example ");
    EXPECT_EQ(factory->ClassName(), "Plugin");
    EXPECT_EQ(factory->ProgID(), "Example.Plugin");
    EXPECT_EQ(factory->Instancing(), ciMultiInstance);
    // makeFactory passes neither instancing nor threading model, so these are the factory's own
    // choices.
    EXPECT_EQ(factory->ThreadingModel(), tmBoth);
    EXPECT_EQ(m_server->FindFactory(kClassId), factory);
}

TEST_F(OfficeRegistryFactoryTest, AnAddinKeyThatCannotBeWrittenIsSkipped) {
    // A root the registry does not have: the key cannot be opened.
    const HKEY nowhere = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000009u));
    // An add-in root that cannot be opened does not fail the whole registration. The class is
    // still registered under HKEY_CLASSES_ROOT, and nothing appears in the office tree under
    // HKEY_LOCAL_MACHINE.
    makeFactory(oaOutlook, nowhere);
    EXPECT_EQ(m_server->RegisterServer(true), S_OK) << m_server->LastRegistrationError();
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "Example.Plugin"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Office\\Outlook"));
    EXPECT_EQ(m_server->RegisterServer(false), S_OK);
}

} // namespace
