/*
 * Exercises the COM runtime against a test server module loaded with dlopen. It covers
 * registration and removal of class, ProgID, type library and interface keys; creation through the
 * registry and through a class factory; DllCanUnloadNow accounting; errors for missing classes,
 * modules and exports; per-thread apartment counting; and class objects and active objects
 * registered by the process. The ComRuntimeTest fixture enters a single-threaded apartment, opens
 * the module and calls its exports by name. TearDown closes the module and uninitializes. Registry
 * helpers read and write under HKEY_CLASSES_ROOT through the Win32-style API.
 */
#include "platform/com/TestServerInterfaces.h"
#include "support/TestEnvironment.h"
#include "vcl/ComObj.h"
#include "vcl/OleVariant.h"
#include "win/Registry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// Runs f on a thread of its own, so apartment state starts fresh.
template <class F> void OnFreshThread(F f) {
    std::thread t(f);
    // Joining blocks until f returns, so expectations inside f are recorded within the running
    // test.
    t.join();
}

// Returns the string value, or a marker for a missing key, a missing value or a non-REG_SZ type,
// so a failed comparison shows which step failed.
std::string ReadClassesValue(const std::string& key, const char* name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return "<no key>";
    }
    char buffer[1024] = {};
    // One byte is held back, so even a value that fills the rest still ends at the zeroed last
    // byte.
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LONG status =
        RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    // The key is closed before the status is checked, so both paths release it.
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS) {
        return "<no value>";
    }
    return type == REG_SZ ? std::string(buffer) : "<not text>";
}

bool ClassesKeyExists(const std::string& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

// Creates CLSID\{guid}\InprocServer32 if it is missing and sets its default value to module. An
// ASSERT here returns only from this helper, not from the calling test.
void WriteInprocServer(const CLSID& clsid, const std::string& module) {
    HKEY handle = nullptr;
    const std::string key = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(handle, nullptr, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(module.c_str()),
                             static_cast<DWORD>(module.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

class ComRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // RTLD_NOW resolves every symbol at load time, so a module with a broken import fails here
        // rather than later in an export call.
        m_module = dlopen(TEST_SERVER_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
    }
    void TearDown() override {
        // m_module stays null when SetUp failed at the assert, so there is nothing to close.
        if (m_module != nullptr) {
            dlclose(m_module);
        }
        CoUninitialize();
    }
    // Looks up an export taking no arguments and returning HRESULT. A missing symbol yields
    // E_UNEXPECTED instead of a call through null.
    HRESULT CallExport(const char* name) {
        auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, name));
        return fn != nullptr ? fn() : E_UNEXPECTED;
    }

    testsupport::IsolatedEnvironment m_env;
    void* m_module = nullptr;
};

TEST_F(ComRuntimeTest, RegistrationWritesTheClassKeys) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    const std::string classKey = "CLSID\\" + GuidToString(CLSID_TestThing);
    EXPECT_EQ(ReadClassesValue(classKey, nullptr), "Test Thing");
    // InprocServer32 holds the canonical path of the module, so the expectation canonicalizes the
    // same path.
    EXPECT_EQ(ReadClassesValue(classKey + "\\InprocServer32", nullptr),
              std::filesystem::canonical(TEST_SERVER_MODULE).string());
    // TestThing declares "Both" while FailingThing declares "Apartment", so each class writes its
    // own threading model.
    EXPECT_EQ(ReadClassesValue(classKey + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(ReadClassesValue(classKey + "\\ProgID", nullptr), "ComTest.Thing");
    EXPECT_EQ(ReadClassesValue("ComTest.Thing", nullptr), "Test Thing");
    EXPECT_EQ(ReadClassesValue("ComTest.Thing\\Clsid", nullptr), GuidToString(CLSID_TestThing));
    EXPECT_EQ(ReadClassesValue("CLSID\\" + GuidToString(CLSID_FailingThing) + "\\InprocServer32",
                               "ThreadingModel"),
              "Apartment");

    // The type library comes first, named after the library.
    const std::string libKey = "TypeLib\\" + GuidToString(LIBID_ComTest) + "\\1.0";
    EXPECT_EQ(ReadClassesValue(libKey, nullptr), "ComTest Library");
    // The library file is listed under locale 0 and platform key "linux".
    EXPECT_EQ(ReadClassesValue(libKey + "\\0\\linux", nullptr),
              std::filesystem::canonical(TEST_SERVER_MODULE).string());
    const std::string intfKey = "Interface\\" + GuidToString(uuidof<ITestThing>());
    EXPECT_EQ(ReadClassesValue(intfKey, nullptr), "ITestThing");
    EXPECT_EQ(ReadClassesValue(intfKey + "\\TypeLib", nullptr), GuidToString(LIBID_ComTest));

    CLSID clsid;
    // The ProgID maps to the CLSID and back again; an unknown ProgID gives CO_E_CLASSSTRING.
    ASSERT_EQ(CLSIDFromProgID(u"ComTest.Thing", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestThing);
    EXPECT_EQ(ClassIDToProgID(CLSID_TestThing), "ComTest.Thing");
    EXPECT_EQ(CLSIDFromProgID(u"ComTest.Nothing", &clsid), CO_E_CLASSSTRING);

    // Removing twice is no error; everything is gone afterwards.
    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(ClassesKeyExists(classKey));
    EXPECT_FALSE(ClassesKeyExists("ComTest.Thing"));
    EXPECT_FALSE(ClassesKeyExists("TypeLib\\" + GuidToString(LIBID_ComTest)));
    EXPECT_FALSE(ClassesKeyExists(intfKey));
    ComPtr<ITestThing> thing;
    // After removal, creation must fail as unregistered, so nothing from the earlier registration
    // is still used.
    EXPECT_EQ(CoCreateInstanceAs(CLSID_TestThing, thing.ReleaseAndGetAddressOf()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComRuntimeTest, RegistrationFailureGivesEFailAndTheText) {
    // A damaged machine-wide registry file refuses every write.
    testsupport::writeFile(m_env.registryDir() / "HKEY_LOCAL_MACHINE.reg", "not a registry\n");
    // Clearing pending error info makes sure the text taken below comes from this registration
    // attempt.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(CallExport("DllRegisterServer"), E_FAIL);
    EXPECT_EQ(TakeErrorInfoText(), "Error creating system registry entry");
}

TEST_F(ComRuntimeTest, CreatesThroughTheRegistryAndCountsObjects) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    // With no objects alive the module may unload (S_OK). A live object makes it S_FALSE, and
    // releasing the object restores S_OK at the end of the block.
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);
    {
        ComPtr<ITestThing> thing;
        ASSERT_EQ(CoCreateInstanceAs(CLSID_TestThing, thing.ReleaseAndGetAddressOf()), S_OK)
            << ComLastErrorText();
        LONG sum = 0;
        EXPECT_EQ(thing->Add(2, 3, &sum), S_OK);
        EXPECT_EQ(sum, 5);
        EXPECT_EQ(CallExport("DllCanUnloadNow"), S_FALSE);

        // Late binding on the same object.
        OleVariant v(ComPtr<IDispatch>(thing.Get()));
        // "add" and, below, "NAME" differ in case from the member names, and the test expects
        // late-bound lookup to match them anyway.
        EXPECT_EQ(v.Call("add", {40, 2}).AsInteger(), 42);
        EXPECT_EQ(v.Get("Name").AsString(), "thing");
        v.Set("Name", "other");
        EXPECT_EQ(v.Get("NAME").AsString(), "other");

        // An exception inside the module reaches the caller as code + text.
        EXPECT_EQ(thing->Fail(u"boom"), E_FAIL);
        try {
            // OleCheck turns a failing HRESULT into an EOleException that carries the text the
            // module set.
            OleCheck(thing->Fail(u"disk full"));
            FAIL() << "no exception";
        } catch (const EOleException& e) {
            EXPECT_EQ(e.Message(), "disk full");
            EXPECT_EQ(e.ErrorCode, E_FAIL);
        }
        // A null result pointer is refused with E_POINTER.
        EXPECT_EQ(thing->Add(1, 1, nullptr), E_POINTER);
    }
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);

    // A lock on the class factory keeps the module too.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestThing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // A server lock keeps DllCanUnloadNow at S_FALSE with no object alive; LockServer(FALSE)
    // releases it.
    factory->LockServer(TRUE);
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);
    // The factory's own IUnknown only serves as a non-null outer. TestThing refuses aggregation
    // both through the factory and through CoCreateInstance.
    ComPtr<IUnknown> outer = ComPtr<IUnknown>::QueryFrom(factory.Get());
    void* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestThing, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CLASS_E_NOAGGREGATION);
}

TEST_F(ComRuntimeTest, CreatesFromSeveralThreadsAtOnce) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures] {
            // Each worker enters the multithreaded apartment itself, because the fixture's
            // apartment belongs to the main thread only.
            if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
                ++failures;
                return;
            }
            for (int i = 0; i < 50; ++i) {
                ComPtr<ITestThing> thing;
                LONG sum = 0;
                // Thanks to short-circuiting, Add runs only after creation succeeded, so an empty
                // thing is never dereferenced. Failures go into the atomic and are checked after
                // the joins.
                if (FAILED(CoCreateInstanceAs(CLSID_TestThing, thing.ReleaseAndGetAddressOf())) ||
                    FAILED(thing->Add(i, 1, &sum)) || sum != i + 1) {
                    ++failures;
                }
            }
            CoUninitialize();
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // All 4 × 50 = 200 objects have been released, so the module may unload.
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);
}

TEST_F(ComRuntimeTest, FailedInitializationGivesTheErrorAndLeaksNothing) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    ComPtr<ITestThing> thing;
    // The out pointer stays empty, and the class's own error text "cannot start" reaches the
    // caller.
    EXPECT_EQ(CoCreateInstanceAs(CLSID_FailingThing, thing.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_FALSE(thing);
    EXPECT_EQ(TakeErrorInfoText(), "cannot start");
    // A failed creation leaves no object or lock behind that would keep the module loaded.
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);
    EXPECT_NE(ComLastErrorText().find(GuidToString(CLSID_FailingThing)), std::string::npos);
}

// Three failure stages: no registry key at all, a key naming a module path that does not exist,
// and a module the table expects to lack DllGetClassObject.
TEST_F(ComRuntimeTest, ReportsMissingClassModuleAndExport) {
    const CLSID missingModule = GuidFromString("{11111111-2222-3333-4444-555555555501}");
    const CLSID missingExport = GuidFromString("{11111111-2222-3333-4444-555555555502}");
    const CLSID notRegistered = GuidFromString("{11111111-2222-3333-4444-555555555503}");
    WriteInprocServer(missingModule, "/nonexistent/folder/Missing.so");
    WriteInprocServer(missingExport, NO_EXPORT_MODULE);

    struct Case {
        const char* name;
        CLSID clsid;
        HRESULT hr;
        const char* textPart;
    };
    const Case cases[] = {
        {"not registered", notRegistered, REGDB_E_CLASSNOTREG, "not registered"},
        {"module missing", missingModule, CO_E_DLLNOTFOUND, "/nonexistent/folder/Missing.so"},
        {"export missing", missingExport, CO_E_ERRORINDLL, "DllGetClassObject"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // object starts non-null, so each case proves the out pointer is cleared on failure.
        IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  c.hr);
        EXPECT_EQ(object, nullptr);
        EXPECT_NE(ComLastErrorText().find(c.textPart), std::string::npos) << ComLastErrorText();
    }
    try {
        // CreateOleObject takes a CLSID string and reports the same failure by throwing
        // EOleSysError with the code and a message naming the export.
        CreateOleObject("{11111111-2222-3333-4444-555555555502}");
        FAIL() << "no exception";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode, CO_E_ERRORINDLL);
        EXPECT_NE(e.Message().find("DllGetClassObject"), std::string::npos);
    }
}

TEST(ComApartmentTest, CountsInitializationPerThread) {
    OnFreshThread([] {
        EXPECT_FALSE(CoIsInitialized());
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // Repeating the same model returns S_FALSE and adds to the count. The conflicting model
        // returns RPC_E_CHANGED_MODE and does not add, so two CoUninitialize calls are needed
        // below.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
        // 99 is not a valid model, so the check proves CoIsInitialized wrote the model.
        DWORD model = 99;
        EXPECT_TRUE(CoIsInitialized(&model));
        EXPECT_EQ(model, COINIT_MULTITHREADED);
        // Another thread has its own state.
        OnFreshThread([] {
            EXPECT_FALSE(CoIsInitialized());
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            CoUninitialize();
        });
        CoUninitialize();
        EXPECT_TRUE(CoIsInitialized()); // one more to go
        CoUninitialize();
        EXPECT_FALSE(CoIsInitialized());
        // An extra CoUninitialize leaves the thread uninitialized, and the next CoInitializeEx
        // succeeds with S_OK again.
        CoUninitialize(); // unbalanced: harmless
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
        // A non-null reserved pointer is rejected with E_INVALIDARG.
        EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_MULTITHREADED), E_INVALIDARG);
    });
}

TEST(ComApartmentTest, CreationNeedsAnApartment) {
    OnFreshThread([] {
        void* object = nullptr;
        // On a thread that never called CoInitializeEx, creation gives CO_E_NOTINITIALIZED and
        // clears the out pointer.
        EXPECT_EQ(
            CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    });
}

// A class object registered by the process itself and an active object.
class LocalThing final : public ComObject<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// Refuses aggregation, counts successful constructions in created, and returns the requested
// interface of a new LocalThing. The local ComPtr drops its reference on return, so the
// QueryInterface reference is what keeps the object alive.
class LocalFactory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        ComPtr<LocalThing> thing = MakeComObject<LocalThing>();
        ++created;
        return thing->QueryInterface(iid, object);
    }
    // Lock requests are accepted and ignored.
    HRESULT LockServer(BOOL) override { return S_OK; }
    int created = 0;
};

TEST(ComClassTableTest, ProcessClassObjectsAndActiveObjectsComeFirst) {
    testsupport::IsolatedEnvironment env;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    const CLSID clsid = GuidFromString("{11111111-2222-3333-4444-555555555510}");
    ComPtr<LocalFactory> factory = MakeComObject<LocalFactory>();
    DWORD cookie = 0;
    // The CLSID is never written to the registry in this test, so the creation below can only go
    // through this registered factory.
    ASSERT_EQ(CoRegisterClassObject(clsid, factory->GetUnknown(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    ComPtr<IDispatch> made;
    ASSERT_EQ(CoCreateInstanceAs(clsid, made.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(factory->created, 1);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // Revoking the same cookie twice gives E_INVALIDARG, and with no registry entry, creation then
    // fails as unregistered.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    EXPECT_EQ(CoCreateInstanceAs(clsid, made.ReleaseAndGetAddressOf()), REGDB_E_CLASSNOTREG);

    ComPtr<IUnknown> active;
    // Before registration, the lookup reports MK_E_UNAVAILABLE.
    EXPECT_EQ(GetActiveObject(clsid, nullptr, active.ReleaseAndGetAddressOf()), MK_E_UNAVAILABLE);
    ComPtr<LocalThing> running = MakeComObject<LocalThing>();
    ASSERT_EQ(RegisterActiveObject(running->GetUnknown(), clsid, 0, &cookie), S_OK);
    ASSERT_EQ(GetActiveObject(clsid, nullptr, active.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(IsSameComObject(active.Get(), running->GetUnknown()));
    EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
    active = nullptr;
    // After the revoke and the release of active, only running holds a reference, so the
    // active-object table kept none.
    EXPECT_EQ(running->RefCount(), 1u);
    // Balances the CoInitializeEx at the start of the test.
    CoUninitialize();
}

} // namespace
