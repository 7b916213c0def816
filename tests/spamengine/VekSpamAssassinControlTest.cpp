/*
 * Tests the COM component as a client sees it: the shared module is loaded with dlopen and
 * registered through its DllRegisterServer, then the object is created through the registry and
 * called late-bound through IDispatch. Each test writes its settings into the component's key
 * under HKEY_CURRENT_USER before create, and daemons are FakeSpamd servers. The cases cover member
 * names and DISPIDs, check slots with failover, errors turned into exceptions with their text,
 * refused settings, and cutting a running check short when the last reference goes.
 */
#include "lib/VekSpamAssassin.h"

#include "FakeSpamd.h"
#include "support/TestEnvironment.h"
#include "vcl/ComObj.h"
#include "vcl/OleVariant.h"
#include "win/Registry.h"
#include "win/TextConv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <thread>

using testsupport::FakeSpamd;

namespace {

const std::string kHeaders = "Subject: hi\r\n"
                             "X-Spam-Status: Yes, score=6.1 required=5.0 tests=A,B\r\n\r\n";

void setValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VEK Software\\VekSpamAssassin", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The key is created if missing, so a test can set a value from an empty registry.
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void setText(const char* name, const std::string& value) {
    // The size includes the terminating NUL that REG_SZ data carries.
    setValue(name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void setNumber(const char* name, DWORD value) {
    setValue(name, REG_DWORD, &value, sizeof value);
}

} // namespace

// The component as the add-in meets it: registered by its module's
// DllRegisterServer, created through the registry, called late-bound.
// Remote daemons here are scripted fakes on loopback.
class VekSpamAssassinControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The module lies next to the test programs.
        const char* bin = std::getenv("MORAVELIX_BIN_DIR");
        // MORAVELIX_BIN_DIR overrides the location; otherwise it is the folder of the running
        // executable, read through /proc/self/exe.
        const auto module = (bin ? std::filesystem::path(bin)
                                 : std::filesystem::read_symlink("/proc/self/exe").parent_path()) /
                            "VekSpamAssassin.so";
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than
        // during a test.
        m_module = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << ::dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFunc>(::dlsym(m_module, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        // Registration must succeed before the ProgID and class can be found by CoCreate-style
        // lookups in the tests.
        ASSERT_EQ(reg(), S_OK);
    }
    void TearDown() override { CoUninitialize(); }

    OleVariant create() {
        ComPtr<IVekSpamAssassin> engine;
        // ReleaseAndGetAddressOf drops any held pointer and lets Create fill engine.
        const HRESULT hr = CoVekSpamAssassinControl::Create(engine.ReleaseAndGetAddressOf());
        EXPECT_EQ(hr, S_OK) << ComLastErrorText();
        return OleVariant(static_cast<IDispatch*>(engine.Get()));
    }

    testsupport::IsolatedEnvironment m_env;
    void* m_module = nullptr;
};

TEST_F(VekSpamAssassinControlTest, RegisteredUnderItsProgIdAndAnswersByName) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VekSpamAssassin.Control", &clsid), S_OK);
    EXPECT_EQ(clsid, CLASS_VekSpamAssassinControl);

    OleVariant engine = create();
    // Every member's name maps to the published id.
    ComPtr<IDispatch> dispatch = engine.AsDispatch();
    for (const auto& member : VekSpamAssassinMembers) {
        LPCOLESTR name = member.name;
        DISPID id = 0;
        ASSERT_EQ(dispatch->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, member.id);
    }
    // Without settings MaxCheckSlots is 10, returned as a 16-bit integer (VT_I2).
    const OleVariant slots = engine.Get("MaxCheckSlots");
    EXPECT_EQ(slots.VarType(), VT_I2);
    EXPECT_EQ(slots.AsInteger(), 10);
}

TEST_F(VekSpamAssassinControlTest, RemoteDaemonsFromTheSettingsAnswerEverySlot) {
    FakeSpamd fake([](const FakeSpamd::Request& request) {
        if (request.head.rfind("PING ", 0) == 0) {
            return FakeSpamd::Response{"SPAMD/1.5 0 PONG\r\n"};
        }
        return FakeSpamd::Response{FakeSpamd::headersAnswer("Spam: True ; 6.1 / 5.0", kHeaders)};
    });
    // The first address is dead: the engine fails over like spamc -d.
    setText("Servers", "127.0.0.1:1, " + fake.address().toString());
    setNumber("MaxCheckSlots", 4);
    OleVariant engine = create();
    EXPECT_EQ(engine.Get("MaxCheckSlots").AsInteger(), 4);
    // Initialize sends one PING, answered here with PONG.
    EXPECT_TRUE(engine.Call("Initialize").AsBool());
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        const OleVariant answer =
            engine.Invoke(DISPID_VekSpamAssassin_Check0 + slot, DISPATCH_METHOD,
                          {OleVariant(u"Subject: hi\r\n\r\nx\r\n")});
        EXPECT_EQ(answer.AsString(), "6.1#A,B#" + kHeaders);
    }
    // Slots the settings do not offer fail.
    EXPECT_THROW(engine.Call("Check4", {OleVariant("x")}), EOleException);
    // requests[0] is Initialize's PING, so the first check's body is at index 1.
    ASSERT_EQ(fake.requests().size(), 5u); // the PING of Initialize and four checks
    EXPECT_EQ(fake.requests()[1].body, "Subject: hi\r\n\r\nx\r\n");
}

TEST_F(VekSpamAssassinControlTest, FailuresBecomeErrorsOfTheCallWithTheirText) {
    FakeSpamd fake([](const FakeSpamd::Request&) {
        return FakeSpamd::Response{"SPAMD/1.0 74 Input/output error\r\n"};
    });
    setText("Servers", fake.address().toString());
    // A 100-byte limit lets the 20-byte message through but refuses the 101-byte one without
    // connecting, so only one connection is made.
    setNumber("MaxMessageSize", 100);
    OleVariant engine = create();
    try {
        engine.Call("Check0", {OleVariant("Subject: x\r\n\r\nbody\r\n")});
        ADD_FAILURE() << "no error";
    } catch (const EOleException& e) {
        EXPECT_NE(e.Message().find("EX_IOERR"), std::string::npos) << e.Message();
    }
    try {
        engine.Call("Check1", {OleVariant(std::string(101, 'x'))});
        ADD_FAILURE() << "no error";
    } catch (const EOleException& e) {
        EXPECT_NE(e.Message().find("not sent"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(fake.connections(), 1);
}

TEST_F(VekSpamAssassinControlTest, UnusableSettingsFailEveryOperationNamingTheValue) {
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* part;
    };
    // Port 99999 is out of range, 11 slots is refused while 10 is the default, a slot count stored
    // as text is refused, and a zero time-out is refused.
    const Case cases[] = {
        {"bad server", [] { setText("Servers", "host:99999"); }, "Servers"},
        {"too many slots", [] { setNumber("MaxCheckSlots", 11); }, "MaxCheckSlots"},
        {"slots as text", [] { setText("MaxCheckSlots", "4"); }, "MaxCheckSlots"},
        {"zero time-out", [] { setNumber("Timeout", 0); }, "Timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting the key makes each case start from one bad value only.
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\VEK Software\\VekSpamAssassin");
        c.set();
        OleVariant engine = create();
        try {
            engine.Call("Initialize");
            ADD_FAILURE() << "no error";
        } catch (const EOleException& e) {
            EXPECT_NE(e.Message().find(c.part), std::string::npos) << e.Message();
        }
        // After a failed Initialize the checks fail as well.
        EXPECT_THROW(engine.Call("Check0", {OleVariant("x")}), EOleException);
    }
}

// A scan thread calls without a reference of its own. When the owner lets
// go meanwhile (the wrapper at unload, after its pool abandoned the thread),
// the running check is cut short at once instead of waiting for spamd or
// the time-out, and the object is freed when the call has returned.
TEST_F(VekSpamAssassinControlTest, LastReleaseCutsRunningChecksShort) {
    FakeSpamd silent([](const FakeSpamd::Request&) {
        FakeSpamd::Response response;
        response.hang = true;
        return response;
    });
    setText("Servers", silent.address().toString());
    // A 30 s time-out leaves the release as the only thing that can end the check quickly.
    setNumber("Timeout", 30);
    // The count of live COM objects is taken before create, so the end can show the component was
    // freed.
    const long aliveBefore = ComObjectsAlive();
    OleVariant engine = create();
    // The raw pointer adds no reference, so the scan thread calls without holding one.
    IDispatch* raw = engine.AsDispatch().Get();

    HRESULT hr = S_OK;
    std::string message;
    std::thread scan([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        OleVariant text(u"Subject: hi\r\n\r\nx\r\n");
        VARIANT arg = text.Var();
        DISPPARAMS params;
        params.rgvarg = &arg;
        params.cArgs = 1;
        EXCEPINFO info{};
        VARIANT result{};
        hr = raw->Invoke(DISPID_VekSpamAssassin_Check0, GUID_NULL, 0, DISPATCH_METHOD, &params,
                         &result, &info, nullptr);
        // The error text of the failed call comes back in bstrDescription.
        message = WideToAnsi(info.bstrDescription);
        CoUninitialize();
    });
    for (int i = 0; i < 1000 && silent.connections() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(silent.connections(), 1);
    // Clearing the variant drops the last reference while the check is still waiting on the silent
    // daemon.
    engine = OleVariant(); // the only reference
    scan.join();
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_NE(message.find("cancelled"), std::string::npos) << message;
    // Back at the earlier count means the object was freed once the call returned.
    EXPECT_EQ(ComObjectsAlive(), aliveBefore) << "the component was not freed";
}
