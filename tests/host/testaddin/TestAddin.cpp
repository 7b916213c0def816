// A small add-in for testing the mail host: it records every call it gets in
// the file named by MAILHOST_TESTADDIN_LOG (one line a call), builds a
// toolbar with a drop-down and buttons on OnConnection, reacts to clicks,
// to MAPIUtils' new-mail event (marking each message, unless
// MAILHOST_TESTADDIN_ONLY_LOG_MAIL is set) and to ItemSend. It is built as an
// in-process server with the four exported entry points, registers itself
// as an add-in of the mail program (HKEY_CURRENT_USER, LoadBehavior 3), and
// uses both early binding and late binding (OleVariant), as real add-ins do.

#include "lib/AddinDesigner.h"
#include "lib/Office.h"
#include "lib/Outlook.h"
#include "lib/Redemption.h"

#include "com/Com.h"
#include "vcl/OleVariant.h"
#include "vcl/Thread.h"
#include "win/Registry.h"
#include "win/TextConv.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Gives the entry points C linkage and default visibility, so the host can find them by their
// plain names.
#define TESTADDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr CLSID kClassId = GuidFromString("{D1B6A0F2-5C3E-4A8B-9F17-2E6C4B8A0D31}");
constexpr const char* kClassIdText = "{D1B6A0F2-5C3E-4A8B-9F17-2E6C4B8A0D31}";
constexpr const char* kProgId = "MailhostTest.Addin";
constexpr const char* kAddinKey =
    "Software\\Microsoft\\Office\\Outlook\\Addins\\MailhostTest.Addin";
constexpr const char16_t* kBarName = u"Test Bar";

// Counts live TestAddin objects only, not factories; DllCanUnloadNow lets the module go only when
// it is zero.
std::atomic<long> g_objects{0};

// Opens, appends and closes the file for each line, so every line is written before the call
// returns. With the variable unset, nothing is logged.
void logLine(const std::string& line) {
    const char* path = std::getenv("MAILHOST_TESTADDIN_LOG");
    if (path == nullptr) {
        return;
    }
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::string narrow(const std::u16string& text) {
    return Utf16ToUtf8(text);
}

// An event sink: answers the event interface's id and hands each event to
// a function.
class EventSink final : public ComObject<IDispatch> {
public:
    using Handler = std::function<void(DISPID, DISPPARAMS*)>;
    EventSink(const IID& eventIid, Handler handler)
        : m_eventIid(eventIid), m_handler(std::move(handler)) {}

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Every call is answered S_OK whatever the DISPID, since the handler does its own filtering.
    // An exception from the handler is logged instead of leaving through the COM call.
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        try {
            m_handler(member, params);
        } catch (const std::exception& e) {
            logLine(std::string("HandlerError ") + e.what());
        }
        return S_OK;
    }

protected:
    // Lets a query for the event interface's IID succeed with this object's IDispatch, which an
    // event source asks for when it is advised.
    bool QueryExtraInterface(REFIID iid, void** object) override {
        if (iid == m_eventIid) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return false;
    }

private:
    IID m_eventIid;
    Handler m_handler;
};

// Declared order argument i of an event.
VARIANT* eventArg(DISPPARAMS* params, UINT i) {
    // rgvarg holds the arguments in reverse order, so with cArgs 2, argument 0 is rgvarg[1] and
    // argument 1 is rgvarg[0].
    return &params->rgvarg[params->cArgs - 1 - i];
}

// OnConnection builds the toolbar and subscribes to events, the click and event handlers do the
// work, and OnDisconnection drops the subscriptions and the bar. Its own IDispatch members are
// stubs.
class TestAddin final : public ComObject<IDTExtensibility2> {
public:
    TestAddin() { ++g_objects; }
    // Joins any worker first, because the worker's lambdas capture this.
    ~TestAddin() override {
        joinWorker();
        --g_objects;
    }

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    HRESULT OnConnection(IDispatch* application, ext_ConnectMode mode, IDispatch*,
                         SAFEARRAY**) override {
        logLine("OnConnection " + std::to_string(mode));
        // Lets a test make the connection fail with error text the host can show.
        if (std::getenv("MAILHOST_TESTADDIN_FAIL_CONNECT") != nullptr) {
            SetErrorInfoText("refused on purpose");
            return E_FAIL;
        }
        // Any exception while querying, building or subscribing ends the call with E_FAIL and a
        // ConnectError log line.
        try {
            // Taken first because connectEvents advises on m_app and the button actions call it
            // later.
            m_app = ComPtr<_Application>::QueryFrom(application);
            buildToolbar(application);
            connectEvents();
        } catch (const std::exception& e) {
            logLine(std::string("ConnectError ") + e.what());
            return E_FAIL;
        }
        return S_OK;
    }

    HRESULT OnDisconnection(ext_DisconnectMode mode, SAFEARRAY**) override {
        logLine("OnDisconnection " + std::to_string(mode));
        // The worker is joined before anything is released, as its queued call touches the
        // buttons.
        joinWorker();
        // Each button's sink is dropped with the cookie recorded when it was advised.
        for (auto& [source, cookie] : m_buttonCookies) {
            ComUnadvise(source.Get(), DIID__CommandBarButtonEvents, cookie);
        }
        m_buttonCookies.clear();
        if (m_utils) {
            ComUnadvise(m_utils.Get(), DIID_IMAPIUtilsEvents, m_utilsCookie);
            // Cleanup runs while the pointer is still held, then the reference is dropped.
            m_utils->Cleanup();
            m_utils.Reset();
        }
        if (m_app) {
            ComUnadvise(m_app.Get(), DIID_ApplicationEvents, m_appCookie);
        }
        // The bar is hidden, not deleted. It was added as not temporary, so the next connection
        // finds it by name and logs BarFound.
        if (m_bar) {
            m_bar->put_Visible(VARIANT_FALSE);
            m_bar.Reset();
        }
        m_buttons.clear();
        m_app.Reset();
        return S_OK;
    }

    HRESULT OnAddInsUpdate(SAFEARRAY**) override {
        logLine("OnAddInsUpdate");
        return S_OK;
    }
    HRESULT OnStartupComplete(SAFEARRAY**) override {
        logLine("OnStartupComplete");
        return S_OK;
    }
    HRESULT OnBeginShutdown(SAFEARRAY**) override {
        logLine("OnBeginShutdown");
        // Waits for a pending worker so its thread has ended before shutdown goes on.
        joinWorker();
        return S_OK;
    }

private:
    // Finds the bar named kBarName among the active explorer's command bars, where the last match
    // wins, or adds it. It then fills the bar with a popup of five buttons and puts four more
    // buttons on the bar itself.
    void buildToolbar(IDispatch* application) {
        // Late binding, named arguments, as an add-in does it.
        OleVariant app(application);
        OleVariant bars = app.Call("ActiveExplorer").Get("CommandBars");
        OleVariant bar;
        const int count = bars.Get("Count").AsInteger();
        // These collections are 1-based, so the loop runs from 1 to Count inclusive.
        for (int i = 1; i <= count; ++i) {
            OleVariant candidate = bars.Get("Item", {i});
            if (candidate.Get("Name").AsWideString() == kBarName) {
                bar = candidate;
            }
        }
        if (bar.IsEmpty()) {
            bar = bars.Call("Add", {},
                            {{"Name", std::u16string(kBarName)},
                             {"Position", msoBarTop},
                             {"Temporary", false}});
            logLine("BarCreated");
        } else {
            logLine("BarFound");
        }
        bar.Set("Visible", true);
        m_bar = ComPtr<CommandBar>::QueryFrom(bar.AsDispatch().Get());

        // The trailing true is the fifth positional argument. The three before it are left Missing
        // so that their defaults apply.
        OleVariant popup = bar.Get("Controls")
                               .Call("Add", {msoControlPopup, OleVariant::Missing(),
                                             OleVariant::Missing(), OleVariant::Missing(), true});
        popup.Set("Caption", "Test Menu");
        popup.Set("Tag", "Test Menu");
        popup.Set("TooltipText", "Test add-in");

        addButton(popup, "Log Selection", false, [this](bool*) { logSelection(); });
        addButton(popup, "Move To Junk", true, [this](bool*) { moveSelectionToJunk(); });
        addButton(popup, "Pick And Move", false, [this](bool*) { pickAndMove(); });
        addButton(popup, "Tag Subjects", false, [this](bool*) { tagSubjects(); });
        // Only sets the flag; the click sink writes it back into the event's by-reference argument
        // and logs cancel=1.
        addButton(popup, "Cancel Default", false, [](bool* cancel) { *cancel = true; });
        addButton(bar, "Start Work", false, [this](bool*) { startWork(); });
        addButton(bar, "Working", false, [](bool*) {});
        addButton(bar, "Fail Queued", false, [this](bool*) { failQueued(); });
        // Hidden until startWork shows it in place of Start Work.
        setVisible("Working", false);
        // Checks both the result and the pointer, since no explorer may be active.
        addButton(bar, "Close Explorer", false, [this](bool*) {
            ComPtr<_Explorer> explorer;
            if (SUCCEEDED(m_app->ActiveExplorer(explorer.GetAddressOf())) && explorer) {
                explorer->Close();
            }
        });
    }

    // Adds a temporary button under parent and keeps it under its caption for setVisible. It
    // advises a sink for the button's events and records the button with its cookie so
    // OnDisconnection can unadvise it. It throws when the new control is not a button or cannot be
    // advised.
    void addButton(const OleVariant& parent, const std::string& caption, bool withPicture,
                   std::function<void(bool*)> action) {
        OleVariant control =
            parent.Get("Controls")
                .Call("Add", {}, {{"Type", msoControlButton}, {"Temporary", true}});
        control.Set("Caption", caption);
        control.Set("Tag", caption + "_tag");
        control.Set("Visible", true);
        ComPtr<_CommandBarButton> button =
            ComPtr<_CommandBarButton>::QueryFrom(control.AsDispatch().Get());
        if (!button) {
            throw std::runtime_error("the control is no button");
        }
        // The face is pasted from the clipboard, so this needs a running Qt application; without
        // one the picture step is skipped. The clipboard is cleared afterwards so that the red
        // image does not stay there.
        if (withPicture && QGuiApplication::instance() != nullptr) {
            QImage face(16, 16, QImage::Format_RGB32);
            face.fill(Qt::red);
            QGuiApplication::clipboard()->setImage(face);
            button->put_Style(msoButtonIconAndCaption);
            if (FAILED(button->PasteFace())) {
                logLine("PasteFaceFailed");
            }
            QGuiApplication::clipboard()->clear();
        }
        ComPtr<EventSink> sink = MakeComObject<EventSink>(
            DIID__CommandBarButtonEvents, [this, caption, action](DISPID id, DISPPARAMS* params) {
                // Only a Click with its two arguments is handled: the clicked control and the
                // cancel flag.
                if (id != DISPID_CommandBarButtonEvents_Click || params->cArgs != 2) {
                    return;
                }
                VARIANT* ctrl = eventArg(params, 0);
                VARIANT* cancel = eventArg(params, 1);
                ComPtr<_CommandBarButton> clicked =
                    ComPtr<_CommandBarButton>::QueryFrom(ctrl->pdispVal);
                BSTR clickedCaption;
                if (clicked) {
                    clicked->get_Caption(&clickedCaption);
                }
                // The flag arrives by reference and is read, handed to the action and written
                // back. An action can therefore set it, and the log line shows its final value.
                bool cancelDefault = *cancel->pboolVal != VARIANT_FALSE;
                action(&cancelDefault);
                *cancel->pboolVal = cancelDefault ? VARIANT_TRUE : VARIANT_FALSE;
                logLine("Click " + caption + " ctrl=" + narrow(clickedCaption) +
                        " cancel=" + (cancelDefault ? "1" : "0"));
            });
        DWORD cookie = 0;
        // A failure throws, which OnConnection turns into E_FAIL.
        if (FAILED(ComAdvise(button.Get(), DIID__CommandBarButtonEvents, sink.Get(), &cookie))) {
            throw std::runtime_error("cannot advise the button");
        }
        // Kept as IUnknown only for the later unadvise; m_buttons holds the typed pointer under
        // its caption.
        m_buttonCookies.emplace_back(ComPtr<IUnknown>(button.Get()), cookie);
        m_buttons[caption] = button;
    }

    // An unknown caption is ignored.
    void setVisible(const std::string& caption, bool visible) {
        auto it = m_buttons.find(caption);
        if (it != m_buttons.end()) {
            it->second->put_Visible(visible ? VARIANT_TRUE : VARIANT_FALSE);
        }
    }

    // Creates a MAPIUtils object and subscribes to its new-mail event and to the application's
    // ItemSend, Startup and Quit events. Only a failed creation throws.
    void connectEvents() {
        if (FAILED(CoCreateInstance(CLSID_MAPIUtils, nullptr, CLSCTX_INPROC_SERVER, IID_IMAPIUtils,
                                    m_utils.ReleaseAndGetVoidAddressOf()))) {
            throw std::runtime_error("no MAPIUtils");
        }
        ComPtr<EventSink> mailSink =
            MakeComObject<EventSink>(DIID_IMAPIUtilsEvents, [this](DISPID id, DISPPARAMS* p) {
                // Argument 0 is the new item as IDispatch.
                if (id == DISPID_MAPIUtilsEvents_NewMail && p->cArgs == 1) {
                    newMail(eventArg(p, 0)->pdispVal);
                }
            });
        ComAdvise(m_utils.Get(), DIID_IMAPIUtilsEvents, mailSink.Get(), &m_utilsCookie);
        ComPtr<EventSink> appSink =
            MakeComObject<EventSink>(DIID_ApplicationEvents, [this](DISPID id, DISPPARAMS* p) {
                if (id == DISPID_ApplicationEvents_ItemSend && p->cArgs == 2) {
                    itemSend(eventArg(p, 0)->pdispVal, eventArg(p, 1)->pboolVal);
                } else if (id == DISPID_ApplicationEvents_Startup) {
                    logLine("Startup");
                } else if (id == DISPID_ApplicationEvents_Quit) {
                    logLine("Quit");
                }
            });
        ComAdvise(m_app.Get(), DIID_ApplicationEvents, appSink.Get(), &m_appCookie);
    }

    // Logs the subject and unread state. Unless only logging is asked for, it appends an
    // X-Test-Addin line to the transport headers, adds a text user property and saves the item.
    void newMail(IDispatch* item) {
        ComPtr<IMessageItem> message = ComPtr<IMessageItem>::QueryFrom(item);
        // An item that is not a message is logged and left alone.
        if (!message) {
            logLine("NewMail not-a-message");
            return;
        }
        OleVariant mail(item);
        logLine("NewMail " + mail.Get("Subject").AsString() +
                " unread=" + (mail.Get("UnRead").AsBool() ? "1" : "0"));
        if (std::getenv("MAILHOST_TESTADDIN_ONLY_LOG_MAIL") != nullptr) {
            return; // a test of the host's delivery alone, not of rewrites
        }
        // Mark it as the spam filter would: a header line and a property.
        ComPtr<ISafeMailItem> safe;
        CoCreateInstance(CLSID_SafeMailItem, nullptr, CLSCTX_INPROC_SERVER, IID_ISafeMailItem,
                         safe.ReleaseAndGetVoidAddressOf());
        safe->put_Item(item);
        VARIANT headers;
        safe->get_Fields(PR_TRANSPORT_MESSAGE_HEADERS, &headers);
        std::u16string block = headers.bstrVal;
        // Trailing CR and LF are stripped first so the added line follows the last header
        // directly. For example, "A: 1\r\n" becomes "A: 1\nX-Test-Addin: seen\n".
        while (!block.empty() && (block.back() == u'\n' || block.back() == u'\r')) {
            block.pop_back();
        }
        safe->put_Fields(PR_TRANSPORT_MESSAGE_HEADERS,
                         VariantFromString(block + u"\nX-Test-Addin: seen\n"));
        // Adds an olText property whose name is " Test ", spaces included, and passes three more
        // positional arguments after the type.
        OleVariant property = mail.Get("UserProperties").Call("Add", {" Test ", olText, 0, 0});
        property.Set("Value", "seen by the test add-in");
        mail.Call("Save");
    }

    // Logs the subject and each recipient's SMTP address, writing ? when an address cannot be
    // read, and cancels the send when the subject contains CANCEL. For example, the subject
    // "CANCEL me" with one unreadable address logs "ItemSend CANCEL me ? cancelled".
    void itemSend(IDispatch* item, VARIANT_BOOL* cancel) {
        ComPtr<_MailItem> mail = ComPtr<_MailItem>::QueryFrom(item);
        BSTR subject;
        mail->get_Subject(&subject);
        std::string line = "ItemSend " + narrow(subject);
        ComPtr<ISafeMailItem> safe;
        CoCreateInstance(CLSID_SafeMailItem, nullptr, CLSCTX_INPROC_SERVER, IID_ISafeMailItem,
                         safe.ReleaseAndGetVoidAddressOf());
        safe->put_Item(item);
        ComPtr<ISafeRecipients> recipients;
        safe->get_Recipients(recipients.GetAddressOf());
        LONG count = 0;
        recipients->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<ISafeRecipient> recipient;
            recipients->Item(VariantFromInt(i), recipient.GetAddressOf());
            ComPtr<IAddressEntry> entry;
            recipient->get_AddressEntry(entry.GetAddressOf());
            VARIANT smtp;
            line += FAILED(entry->get_Fields(PR_SMTP_ADDRESS, &smtp)) ? " ?"
                                                                      : " " + narrow(smtp.bstrVal);
        }
        // The match is case-sensitive, so a subject with "cancel" is still sent.
        if (narrow(subject).find("CANCEL") != std::string::npos) {
            *cancel = VARIANT_TRUE;
            line += " cancelled";
        }
        logLine(line);
    }

    // The active explorer's current selection, which the menu actions all work on.
    ComPtr<::Selection> selection() {
        ComPtr<_Explorer> explorer;
        m_app->ActiveExplorer(explorer.GetAddressOf());
        ComPtr<::Selection> selected;
        explorer->get_Selection(selected.GetAddressOf());
        return selected;
    }

    // Logs the count and each subject; two items give a line such as "Selection 2 [A] [B]".
    void logSelection() {
        OleVariant selected(ComPtr<IDispatch>(selection().Get()));
        const int count = selected.Get("Count").AsInteger();
        std::string line = "Selection " + std::to_string(count);
        for (int i = 1; i <= count; ++i) {
            line += " [" + selected.Call("Item", {i}).Get("Subject").AsString() + "]";
        }
        logLine(line);
    }

    // Marks each selected mail item read before moving it. Other items are skipped but still
    // counted, so three selected items of which one is not mail log "Moved 3".
    void moveSelection(MAPIFolder* target) {
        ComPtr<::Selection> selected = selection();
        LONG count = 0;
        selected->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<IDispatch> item;
            selected->Item(VariantFromInt(i), item.GetAddressOf());
            ComPtr<_MailItem> mail = ComPtr<_MailItem>::QueryFrom(item.Get());
            if (mail) {
                mail->put_UnRead(VARIANT_FALSE);
                mail->Move(target, nullptr);
            }
        }
        logLine("Moved " + std::to_string(count));
    }

    // Gives each selected mail item a subject with a non-ASCII prefix.
    void tagSubjects() {
        ComPtr<::Selection> selected = selection();
        LONG count = 0;
        selected->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<IDispatch> item;
            selected->Item(VariantFromInt(i), item.GetAddressOf());
            ComPtr<_MailItem> mail = ComPtr<_MailItem>::QueryFrom(item.Get());
            if (mail) {
                BSTR subject;
                mail->get_Subject(&subject);
                mail->put_Subject(u"[gepr\u00FCft] " + subject);
                mail->Save();
            }
        }
        logLine("Tagged " + std::to_string(count));
    }

    // Falls back to the deleted-items folder when there is no junk folder, after logging
    // NoJunkFolder.
    void moveSelectionToJunk() {
        ComPtr<_NameSpace> ns;
        m_app->GetNamespace(u"MAPI", ns.GetAddressOf());
        ComPtr<MAPIFolder> junk;
        if (FAILED(ns->GetDefaultFolder(olFolderJunk, junk.GetAddressOf()))) {
            logLine("NoJunkFolder");
            ns->GetDefaultFolder(olFolderDeletedItems, junk.ReleaseAndGetAddressOf());
        }
        moveSelection(junk.Get());
    }

    void pickAndMove() {
        ComPtr<_NameSpace> ns;
        m_app->GetNamespace(u"MAPI", ns.GetAddressOf());
        ComPtr<MAPIFolder> folder;
        // A cancelled picker leaves folder empty, and nothing is moved.
        ns->PickFolder(folder.GetAddressOf());
        if (!folder) {
            logLine("PickCancelled");
            return;
        }
        BSTR name;
        folder->get_Name(&name);
        logLine("Picked " + narrow(name));
        moveSelection(folder.Get());
    }

    // Joins first because assigning to a joinable std::thread terminates the program. The worker
    // sleeps 200 ms and then queues the swap back to the main thread instead of touching the
    // buttons itself.
    void startWork() {
        joinWorker();
        setVisible("Working", true);
        setVisible("Start Work", false);
        m_worker = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            TThread::Queue(nullptr, [this] {
                setVisible("Working", false);
                setVisible("Start Work", true);
                logLine("WorkDone");
            });
        });
    }

    // A worker hands the main thread a call that raises, then one that
    // logs: the host must survive the first and still run the second.
    void failQueued() {
        joinWorker();
        m_worker = std::thread([this] {
            // Both calls are queued from the worker in this order, and the worker ends right
            // after.
            TThread::Queue(nullptr, [] { throw Exception("a queued call failed on purpose"); });
            TThread::Queue(nullptr, [] { logLine("AfterFailure"); });
        });
    }

    void joinWorker() {
        if (m_worker.joinable()) {
            m_worker.join();
        }
    }

    ComPtr<_Application> m_app;
    ComPtr<CommandBar> m_bar;
    ComPtr<IMAPIUtils> m_utils;
    // Advise cookies of the MAPIUtils and application sinks; OnDisconnection passes them to
    // ComUnadvise.
    DWORD m_utilsCookie = 0;
    DWORD m_appCookie = 0;
    // Caption to button, used by setVisible; m_buttonCookies holds every advised button with its
    // cookie.
    std::map<std::string, ComPtr<_CommandBarButton>> m_buttons;
    std::vector<std::pair<ComPtr<IUnknown>, DWORD>> m_buttonCookies;
    // At most one worker runs at a time, since each starter, OnDisconnection, OnBeginShutdown and
    // the destructor join it first.
    std::thread m_worker;
};

class Factory final : public ComObject<IClassFactory> {
public:
    // Aggregation is refused. The new add-in survives only through the reference the query hands
    // out, because the local ComPtr is dropped on return.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        ComPtr<TestAddin> addin = MakeComObject<TestAddin>();
        return addin->QueryInterface(iid, object);
    }
    // No lock count is kept, so unloading depends on g_objects alone.
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Path of the module that holds this function, resolved with realpath when possible and empty when
// dladdr cannot tell. It is written as the InprocServer32 value.
std::string modulePath() {
    Dl_info info;
    if (dladdr(reinterpret_cast<const void*>(&modulePath), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::string();
    }
    char resolved[4096];
    return realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
}

// Creates or opens root\path, writes name as REG_SZ including the terminating zero (size + 1
// bytes), and closes the key.
bool setString(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG rc =
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

} // namespace

// Only kClassId is served, and each call hands out a new Factory queried for iid.
TESTADDIN_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (clsid != kClassId) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return MakeComObject<Factory>()->QueryInterface(iid, object);
}

// S_FALSE keeps the module loaded while any TestAddin exists.
TESTADDIN_EXPORT HRESULT DllCanUnloadNow() {
    return g_objects.load() == 0 ? S_OK : S_FALSE;
}

// Writes the class, its server path and threading model, the ProgID mapping in both directions,
// and the add-in entry; the && chain stops at the first failed write. LoadBehavior is a DWORD, so
// it is written separately after the key is opened again.
TESTADDIN_EXPORT HRESULT DllRegisterServer() {
    const std::string clsidKey = std::string("CLSID\\") + kClassIdText;
    bool ok =
        setString(HKEY_CLASSES_ROOT, clsidKey, "", "Mailhost test add-in") &&
        setString(HKEY_CLASSES_ROOT, clsidKey + "\\InprocServer32", "", modulePath()) &&
        setString(HKEY_CLASSES_ROOT, clsidKey + "\\InprocServer32", "ThreadingModel", "Both") &&
        setString(HKEY_CLASSES_ROOT, clsidKey + "\\ProgID", "", kProgId) &&
        setString(HKEY_CLASSES_ROOT, kProgId, "", "Mailhost test add-in") &&
        setString(HKEY_CLASSES_ROOT, std::string(kProgId) + "\\Clsid", "", kClassIdText) &&
        setString(HKEY_CURRENT_USER, kAddinKey, "FriendlyName", "Test Add-in") &&
        setString(HKEY_CURRENT_USER, kAddinKey, "Description", "Records what it gets");
    if (ok) {
        HKEY key = nullptr;
        ok = RegOpenKeyExA(HKEY_CURRENT_USER, kAddinKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
        if (ok) {
            const DWORD behavior = 3;
            ok = RegSetValueExA(key, "LoadBehavior", 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&behavior),
                                sizeof(behavior)) == ERROR_SUCCESS;
            RegCloseKey(key);
        }
    }
    // The failure text is left as error info for the caller to read.
    if (!ok) {
        SetErrorInfoText("cannot write the registry: " + RegLastErrorText());
    }
    return ok ? S_OK : E_FAIL;
}

// Deletes all three trees whatever each result is and returns S_OK, so a second call also
// succeeds.
TESTADDIN_EXPORT HRESULT DllUnregisterServer() {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kClassIdText).c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kProgId);
    RegDeleteTreeA(HKEY_CURRENT_USER, kAddinKey);
    return S_OK;
}
