// The add-in object in the test's own process, created through the
// registry as the mail host creates it and connected to the host's real
// object model: what the end-to-end runs of mailhost cannot reach (a
// control pressed twice while hidden, releases without the shutdown calls,
// the threads left behind).

#include "MoravelixTLB.h"

#include "FakeSpamd.h"
#include "e2e/MailhostRunner.h"
#include "support/ApplicationEnvironment.h"
#include "support/TestEnvironment.h"

#include "host/model/ApplicationObject.h"
#include "host/model/CommandBars.h"
#include "host/model/HostContext.h"

#include "lib/AddinDesigner.h"
#include "lib/Office.h"
#include "lib/Outlook.h"
#include "vcl/AppTitle.h"
#include "vcl/OleVariant.h"
#include "vcl/Thread.h"
#include "win/Registry.h"
#include "win/TextConv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment);

int ThreadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // One scripted spamd for the whole program: the engine wrapper is
        // one per process and keeps its component from the first test on.
        static testsupport::FakeSpamd spamd(
            [](const testsupport::FakeSpamd::Request& r) { return answer(r); });
        s_requests = 0;
        setText("Software\\VEK Software\\VekSpamAssassin", "Servers", spamd.address().toString());
    }

    void TearDown() override {
        m_addin.Reset();
        serveFor(std::chrono::milliseconds(50));
        m_app.Reset();
        if (m_context) {
            m_context->revokeClasses();
        }
        m_context.reset();
        CoUninitialize();
    }

    void registerModules(bool withEngine = true) {
        e2e::MailhostRunner runner(m_env.root().path());
        const std::string bin = std::getenv("MORAVELIX_BIN_DIR");
        if (withEngine) {
            ASSERT_EQ(0, runner.run({"regsvr", bin + "/VekSpamAssassin.so"}).exitCode);
        }
        ASSERT_EQ(0, runner.run({"regsvr", bin + "/Moravelix.so"}).exitCode);
    }

    void openHost() {
        mailhost::MaildirStore::Options options;
        options.root = (m_env.root() / "Maildir").string();
        auto store = std::make_unique<mailhost::MaildirStore>(options);
        std::string error;
        ASSERT_TRUE(store->open(&error)) << error;
        m_context = std::make_shared<mailhost::HostContext>(std::move(store));
        ASSERT_TRUE(m_context->registerClasses(&error)) << error;
        m_app = MakeComObject<mailhost::ApplicationObject>(m_context);
        ASSERT_TRUE(m_context->registerApplication(application(), &error)) << error;
    }

    _Application* application() const { return static_cast<_Application*>(m_app.Get()); }

    HRESULT connect() {
        HRESULT hr = CoCreateInstance(CLASS_Plugin, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IDTExtensibility2, m_addin.ReleaseAndGetVoidAddressOf());
        if (FAILED(hr)) {
            return hr;
        }
        hr = m_addin->OnConnection(application(), ext_cm_Startup, nullptr, nullptr);
        if (FAILED(hr)) {
            m_connectError = TakeErrorInfoText();
        }
        return hr;
    }

    static void setText(const std::string& path, const std::string& name,
                        const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }

    // A message in a folder of its own (no new mail), current in the
    // explorer.
    std::string placeInArchive(const std::string& subject, const std::string& extra) {
        mailhost::MaildirStore& store = m_context->store();
        std::string error, id;
        std::string folderId;
        for (const mailhost::FolderInfo& f : store.folders()) {
            if (f.name == "Archive") {
                folderId = f.entryId;
            }
        }
        if (folderId.empty()) {
            const std::string inbox = store.defaultFolder(mailhost::DefaultFolder::Inbox)->entryId;
            mailhost::FolderInfo created;
            EXPECT_TRUE(store.createFolder(inbox, "Archive", &created, &error)) << error;
            folderId = created.entryId;
        }
        EXPECT_TRUE(store.deliver(folderId,
                                  "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\n"
                                  "Subject: " +
                                      subject + "\r\n" + extra + "\r\nHello.\r\n",
                                  mailhost::MaildirStore::Delivery::Unread, &id, &error))
            << error;
        m_app->explorer()->setCurrentFolderId(folderId);
        return id;
    }

    // A control of the add-in's toolbar (on the bar or in its drop-down),
    // shown or not.
    ComPtr<_CommandBarButton> control(const std::u16string& caption, bool inDropDown) {
        ComPtr<_Explorer> explorer;
        application()->ActiveExplorer(explorer.GetAddressOf());
        ComPtr<_CommandBars> bars;
        explorer->get_CommandBars(bars.GetAddressOf());
        ComPtr<CommandBar> bar;
        EXPECT_EQ(S_OK, bars->get_Item(VariantFromString(u" Moravelix "), bar.GetAddressOf()));
        ComPtr<CommandBarControls> controls;
        bar->get_Controls(controls.GetAddressOf());
        if (inDropDown) {
            ComPtr<CommandBarControl> popupControl;
            controls->get_Item(VariantFromString(u" Moravelix "), popupControl.GetAddressOf());
            ComPtr<CommandBarPopup> popup = ComPtr<CommandBarPopup>::QueryFrom(popupControl.Get());
            controls.Reset();
            popup->get_Controls(controls.GetAddressOf());
        }
        ComPtr<CommandBarControl> found;
        EXPECT_EQ(S_OK, controls->get_Item(VariantFromString(caption), found.GetAddressOf()));
        return ComPtr<_CommandBarButton>::QueryFrom(found.Get());
    }

    bool visible(const ComPtr<_CommandBarButton>& button) {
        VARIANT_BOOL shown = VARIANT_FALSE;
        button->get_Visible(&shown);
        return shown != VARIANT_FALSE;
    }

    // Serves the event loop (and with it the add-in's timer) meanwhile.
    static void serveFor(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    static bool serveUntil(const std::function<bool()>& done,
                           std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            serveFor(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string subjectOf(const std::string& entryId) {
        std::string subject, error;
        EXPECT_TRUE(m_context->store().subject(entryId, &subject, &error)) << error;
        return subject;
    }

    static int requests() { return s_requests.load(); }

    testsupport::IsolatedEnvironment m_env;
    std::shared_ptr<mailhost::HostContext> m_context;
    ComPtr<mailhost::ApplicationObject> m_app;
    ComPtr<IDTExtensibility2> m_addin;
    std::string m_connectError;

private:
    // Every message is spam; "X-Test-Delay: ms" holds the answer back.
    static testsupport::FakeSpamd::Response answer(const testsupport::FakeSpamd::Request& request) {
        if (request.head.rfind("PING", 0) == 0) {
            return {"SPAMD/1.5 0 PONG\r\n"};
        }
        ++s_requests;
        testsupport::FakeSpamd::Response response;
        const std::size_t delay = request.body.find("X-Test-Delay: ");
        if (delay != std::string::npos) {
            response.delay = std::chrono::milliseconds(std::stoi(request.body.substr(delay + 14)));
        }
        const std::size_t end = request.body.find("\r\n\r\n");
        response.bytes = testsupport::FakeSpamd::headersAnswer(
            "Spam: True ; 20.0 / 5.0", "X-Spam-Status: Yes, score=20.0 required=5.0 tests=T\r\n" +
                                           request.body.substr(0, end + 2) + "\r\n");
        return response;
    }

    static inline std::atomic<int> s_requests{0};
};

TEST_F(PluginTest, AutomationIsAStubAndTheUpdateCallsDoNothing) {
    registerModules();
    openHost();
    ASSERT_EQ(S_OK, connect()) << m_connectError;
    std::ostringstream before, after;
    m_context->commandBars()->describe(before);
    EXPECT_EQ(S_OK, m_addin->OnAddInsUpdate(nullptr));
    EXPECT_EQ(S_OK, m_addin->OnStartupComplete(nullptr));
    m_context->commandBars()->describe(after);
    EXPECT_EQ(before.str(), after.str());

    ComPtr<IDispatch> plugin;
    ASSERT_EQ(S_OK, m_addin->QueryInterface(IID_IPlugin, plugin.ReleaseAndGetVoidAddressOf()));
    for (IDispatch* dispatch : {static_cast<IDispatch*>(m_addin.Get()), plugin.Get()}) {
        UINT count = 1;
        EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
        EXPECT_EQ(0u, count);
        LPCOLESTR names[] = {u"OnConnection"};
        DISPID id = 0;
        EXPECT_EQ(E_NOTIMPL, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
        DISPPARAMS none{};
        EXPECT_EQ(E_NOTIMPL, dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr,
                                              nullptr, nullptr));
    }
    EXPECT_EQ(S_OK, m_addin->OnBeginShutdown(nullptr));
    EXPECT_EQ(S_OK, m_addin->OnDisconnection(ext_dm_HostShutdown, nullptr));
}

// "Scan active folder" pressed again before the first scan's test is
// applied (the mail program's scripting can press a hidden control) tests
// the message twice, and each result marks it.
TEST_F(PluginTest, TwoScansBeforeTheFirstEndsMarkTwice) {
    registerModules();
    openHost();
    ASSERT_EQ(S_OK, connect()) << m_connectError;
    const std::string id = placeInArchive("Twice", "X-Test-Delay: 400\r\n");
    ComPtr<_CommandBarButton> scan = control(u"Scan active folder", true);
    ASSERT_TRUE(scan);
    ASSERT_EQ(S_OK, scan->Execute());
    EXPECT_FALSE(visible(scan)); // scanning
    ASSERT_EQ(S_OK, scan->Execute());
    ASSERT_TRUE(serveUntil([&] { return visible(scan); }));
    EXPECT_EQ(2, requests());
    EXPECT_EQ(subjectOf(id), "{***SPAM***}{***SPAM***}Twice");
    EXPECT_EQ(S_OK, m_addin->OnBeginShutdown(nullptr));
    EXPECT_EQ(S_OK, m_addin->OnDisconnection(ext_dm_HostShutdown, nullptr));
}

// Removing the add-in while a test runs: the test ends and is applied,
// the toolbar is hidden and the explorer closed; the shutdown steps that
// ran do not run again.
TEST_F(PluginTest, RemovingTheAddinWaitsForItsScanAndClosesTheExplorer) {
    registerModules();
    openHost();
    ASSERT_EQ(S_OK, connect()) << m_connectError;
    const std::string id = placeInArchive("Running", "X-Test-Delay: 800\r\n");
    ASSERT_EQ(S_OK, control(u"Scan active folder", true)->Execute());
    ASSERT_TRUE(serveUntil([&] { return requests() == 1; }));
    EXPECT_EQ(S_OK, m_addin->OnDisconnection(ext_dm_UserClosed, nullptr));
    EXPECT_EQ(subjectOf(id), "{***SPAM***}Running");
    EXPECT_FALSE(m_app->isExplorerOpen());
    std::ostringstream bars;
    m_context->commandBars()->describe(bars);
    EXPECT_NE(bars.str().find("bar\t\" Moravelix \"\tvisible=0"), std::string::npos) << bars.str();
    m_addin.Reset();
}

// The mail host drops an add-in whose connection failed without calling
// the shutdown operations, and may let go of one that never was shut down:
// either way nothing of it goes on running.
TEST_F(PluginTest, AReleasedAddinLeavesNothingRunning) {
    registerModules();
    openHost();
    const int threadsBefore = ThreadCount();
    ASSERT_EQ(S_OK, connect()) << m_connectError;
    placeInArchive("Abandoned", "X-Test-Delay: 600\r\n");
    ASSERT_EQ(S_OK, control(u"Scan active folder", true)->Execute());
    ASSERT_TRUE(serveUntil([&] { return requests() == 1; }));
    m_addin.Reset();
    // The engine's component may keep its own worker; the scan threads go.
    EXPECT_TRUE(serveUntil([&] { return ThreadCount() <= threadsBefore + 1; }))
        << ThreadCount() << " threads, " << threadsBefore << " before";
    serveFor(std::chrono::milliseconds(500)); // no timer of it fires any more
}

// A spam folder that no longer exists ends the connection at the options;
// what was made until then (the toolbar, the mail program's events) goes
// with the add-in object.
TEST_F(PluginTest, AConnectionThatFailsPartWayIsReportedAndCleanedUp) {
    registerModules();
    openHost();
    setText("Software\\VEK Software\\" + ApplicationTitle(), "SpamFolderID",
            "00000000000000000000000000000000");
    const int threadsBefore = ThreadCount();
    EXPECT_TRUE(FAILED(connect()));
    EXPECT_FALSE(m_connectError.empty());
    m_addin.Reset();
    EXPECT_TRUE(serveUntil([&] { return ThreadCount() <= threadsBefore; }));
    // New mail reaches nobody any more, and the toolbar's buttons are dead.
    std::string id, error;
    ASSERT_TRUE(m_context->store().deliver(
        m_context->store().defaultFolder(mailhost::DefaultFolder::Inbox)->entryId,
        "From: a@example.org\r\nSubject: After\r\n\r\nx\r\n", mailhost::MaildirStore::Delivery::New,
        &id, &error))
        << error;
    m_app->serveNewMail(&error);
    EXPECT_EQ(S_OK, control(u"Scan active folder", true)->Execute());
    serveFor(std::chrono::milliseconds(300));
    EXPECT_EQ(0, requests());
}

} // namespace
