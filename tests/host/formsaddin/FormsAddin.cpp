// A test add-in that shows the add-in's own windows, so that the tests of
// `mailhost run` can drive real modal windows: a toolbar "Forms Test" with
// the buttons "Options" (the options dialog through TOptionsControll),
// "Info" (the About box, filled as the add-in object fills it) and
// "Message" (a message box). The text table follows the user's language.
//
// The engine component is a stand-in registered in the process: confirming
// the options re-initialises the engine, and a real one would start
// SpamAssassin for every test. It writes each call it gets as one line to
// the file named by MAILHOST_FORMSADDIN_LOG. The module registers itself as
// an add-in of the mail program for the current user.

#include "office/OfficeRegistryFactory.h"
#include "office/OfficeToolbar.h"
#include "office/OutlookApplication.h"
#include "options/OptionsControll.h"
#include "ui/AboutBox.h"
#include "ui/Language.h"
#include "util/VekUtils.h"

#include "engine/SpamUtils.h"
#include "lib/AddinDesigner.h"
#include "vcl/ComObj.h"
#include "vcl/DispatchTable.h"
#include "vcl/OleVariant.h"
#include "win/LibLoader.h"
#include "win/WinNls.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fixed ids of the type library and the add-in class, used by the registration at the end of the
// file.
constexpr GUID LIBID_FormsTest = GuidFromString("{5C1F0E7A-3B2D-4E55-9A61-7D0C2B9E4F18}");
constexpr CLSID CLASS_FormsAddin = GuidFromString("{0E9B7C42-61D3-4A8F-B2E5-93F4D1C6A7B0}");

// Opens, appends and closes for each line, so every line is on disk at once. Without the variable
// nothing is logged.
void logLine(const std::string& line) {
    const char* path = std::getenv("MAILHOST_FORMSADDIN_LOG");
    if (path == nullptr)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// The engine stand-in: records, answers, starts nothing.
class RecordingEngine final : public ComObject<IVekSpamAssassin> {
public:
    RecordingEngine() {
        // record(name) builds one handler for each method. The handler logs "Engine <name>", adds
        // the first argument as text when there is one, and answers true.
        const auto record = [](const char* name) {
            return [name](TDispParams& p) {
                std::string line = std::string("Engine ") + name;
                if (p.Count() > 0)
                    line += " " + p.Value(0).AsString();
                logLine(line);
                return OleVariant(true);
            };
        };
        m_table.Method("SetLocalTestsOnly", record("SetLocalTestsOnly"), {},
                       DISPID_VekSpamAssassin_SetLocalTestsOnly);
        m_table.Method("Initialize", record("Initialize"), {}, DISPID_VekSpamAssassin_Initialize);
        // Version and MaxCheckSlots answer fixed values; MaxCheckSlots is a 16-bit integer variant
        // holding 10.
        m_table.Property(
            "Version", [](TDispParams&) { return OleVariant(u"4.0.0"); }, {},
            DISPID_VekSpamAssassin_Version);
        m_table.Property(
            "MaxCheckSlots",
            [](TDispParams&) {
                VARIANT v;
                v.vt = VT_I2;
                v.iVal = 10;
                return OleVariant(std::move(v));
            },
            {}, DISPID_VekSpamAssassin_MaxCheckSlots);
    }
    // Dispatch calls are answered from m_table, so the engine offers only the four members entered
    // above.
    TDISPATCH_FORWARD(m_table)

private:
    TDispatchTable m_table;
};

class RecordingEngineFactory final : public ComObject<IClassFactory> {
public:
    // Each call makes a new engine and returns the asked interface from it; the outer unknown is
    // ignored.
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
        return MakeComObject<RecordingEngine>()->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// The IDispatch members report E_NOTIMPL; the host works with the add-in through the
// IDTExtensibility2 calls below.
class TFormsAddin : public TComObject<IDTExtensibility2> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    HRESULT OnConnection(IDispatch* application, ext_ConnectMode, IDispatch*,
                         SAFEARRAY**) override {
        return SafeCall([&] {
            ComPtr<RecordingEngineFactory> factory = MakeComObject<RecordingEngineFactory>();
            // Registers the factory in this process under the engine's class id, so creating that
            // class here yields a RecordingEngine. The cookie is kept so OnDisconnection can
            // revoke it.
            OleCheck(CoRegisterClassObject(CLASS_VekSpamAssassinControl, factory->GetUnknown(),
                                           CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                           &FEngineCookie));
            // The text table is chosen from the primary language of the user's default language id
            // and owned by FLanguage.
            TSelectLanguage select(PrimaryLangID(GetUserDefaultLangID()));
            FLanguage.reset(select.GetLanguage());

            const OleVariant app(application);
            ComPtr<CommandBar> bar;
            FindOrCreateCommandBar(app, u"Forms Test", bar);
            bar->put_Visible(VARIANT_TRUE);
            const OleVariant parent(ComPtr<IDispatch>(bar.Get()));
            // The button handlers capture `this`, which is why FButtons is cleared in
            // OnDisconnection.
            FButtons.push_back(AddCommandBarButton(parent, u"Options", false,
                                                   [this](auto, auto, bool&) { Options(); }));
            FButtons.push_back(
                AddCommandBarButton(parent, u"Info", false, [this](auto, auto, bool&) { Info(); }));
            FButtons.push_back(AddCommandBarButton(parent, u"Message", false,
                                                   [this](auto, auto, bool&) { Message(); }));
            FOutlookApp = std::make_unique<TOutlookApplication>(application);
            // The options controller gets raw pointers to FOutlookApp and FLanguage, so both must
            // outlive it.
            FOptions = std::make_unique<TOptionsControll>(FOutlookApp.get(), FLanguage.get());
            FAboutBox = std::make_unique<TAboutBox>();
            logLine("Connected");
        });
    }

    HRESULT OnDisconnection(ext_DisconnectMode, SAFEARRAY**) override {
        return SafeCall([&] {
            // Teardown runs in reverse order of use: the windows and the controller go first, then
            // the buttons and the application wrapper, and the engine class is revoked last.
            // FLanguage stays until the object is destroyed.
            FAboutBox.reset();
            FOptions.reset();
            FButtons.clear();
            FOutlookApp.reset();
            // A cookie of 0 means no engine class was registered.
            if (FEngineCookie != 0)
                CoRevokeClassObject(FEngineCookie);
            FEngineCookie = 0;
            logLine("Disconnected");
        });
    }
    HRESULT OnAddInsUpdate(SAFEARRAY**) override { return S_OK; }
    HRESULT OnStartupComplete(SAFEARRAY**) override { return S_OK; }
    HRESULT OnBeginShutdown(SAFEARRAY**) override { return S_OK; }

private:
    void Options() {
        // ShowOptions returns only when the dialog closes, so the logged values are the ones the
        // controller holds after confirming or cancelling.
        FOptions->ShowOptions();
        logLine("Options closed: threshold " + std::to_string(FOptions->GetThreshold()) +
                ", mark \"" + FOptions->GetMarkString() + "\"");
    }

    void Info() {
        FAboutBox->ProductNameText = " Moravelix ";
        FAboutBox->VersionText =
            GetVersionString(false, ModuleFileName(FindClassHInstance(TAboutBox::StaticClass())));
        // In this process the engine class resolves to the recording engine, which answers
        // "4.0.0".
        FAboutBox->EngineVersionText = TVekSpamAssassin::GetInstance()->Version();
        FAboutBox->Mail->SetCaption(FLanguage->MailLinkText);
        FAboutBox->Mail->SetURL(FLanguage->MailLinkURL);
        FAboutBox->Homepage->SetCaption(FLanguage->HomepageText);
        FAboutBox->Homepage->SetURL(FLanguage->HomepageURL);
        FAboutBox->ShowAbout();
        logLine("Info closed");
    }

    void Message() {
        // The numeric id of the pressed button is logged as it is.
        const int answer =
            Application()->MessageBox("Proceed?", "Forms Test", MB_YESNO | MB_ICONQUESTION);
        logLine("Message answered " + std::to_string(answer));
    }

    std::unique_ptr<TLanguage> FLanguage;
    std::unique_ptr<TOutlookApplication> FOutlookApp;
    std::unique_ptr<TOptionsControll> FOptions;
    std::unique_ptr<TAboutBox> FAboutBox;
    std::vector<std::unique_ptr<TOfficeCommandBarButton>> FButtons;
    DWORD FEngineCookie = 0;
};

// Runs during static initialisation when the module loads, so the type library and the add-in's
// class factory are known before any COM call. The class is registered for the current user only.
const bool g_classRegistered = [] {
    TComServer& server = ComServer();
    TTypeLibInfo library;
    library.LibID = LIBID_FormsTest;
    library.Name = "MoravelixFormsTest";
    library.HelpString = "Forms test add-in";
    server.SetTypeLibrary(library);
    new TOfficeRegistryFactory(server, ComClassOf<TFormsAddin>("FormsAddin"), CLASS_FormsAddin,
                               "Forms Test", "FormsAddin", "Shows the add-in's windows", 3,
                               oaOutlook, HKEY_CURRENT_USER);
    return true;
}();

} // namespace

COM_SERVER_EXPORTS()
