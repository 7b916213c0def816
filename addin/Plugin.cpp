#include "Plugin.h"

#include "engine/SpamUtils.h"
#include "lib/Outlook.h"
#include "lib/Redemption.h"
#include "office/OfficeRegistryFactory.h"
#include "office/OfficeToolbar.h"
#include "office/OutlookApplication.h"
#include "options/OptionsControll.h"
#include "ui/AboutBox.h"
#include "ui/Language.h"
#include "util/LiteralAddress.h"
#include "util/VekThread.h"
#include "util/VekTrace.h"
#include "util/VekUtils.h"

#include "vcl/SysUtils.h"
#include "vcl/Thread.h"
#include "vcl/Timer.h"
#include "win/DebugApi.h"
#include "win/TextConv.h"
#include "win/WinNls.h"

namespace {

// The user property that marks a message this add-in judged to be spam.
const std::string OwnPropertyName = " Moravelix ";
const std::string OwnPropertyValue = "signed by Moravelix";

constexpr unsigned ScanTimerInterval = 200;

void DebugOutput(const std::string& text) {
    OutputDebugStringA(("Moravelix: " + text).c_str());
}

std::string ErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

// The single engine wrapper; the add-in sets it at connection and never
// owns it (the engine unit frees it when the module is unloaded).
TVekSpamAssassin* SpamEngine = nullptr;

TPlugin::TPlugin() = default;

TPlugin::~TPlugin() {
    // The mail program drops an add-in whose connection failed without the
    // shutdown calls, and may release one without them: stop the scans and
    // let go of everything still held, the scans first so that no result
    // arrives at a half-freed object.
    try {
        BeginShutdown();
    } catch (...) {
        DebugOutput("shutting down at release: " + ErrorText(std::current_exception()));
    }
    FCancelMenuButton.reset();
    FCancelBarButton.reset();
    FScanButton.reset();
    FOtherButtons.clear();
    FMenuPopup.Reset();
    FCommandBar.Reset();
    FOutlookApp.reset();
}

HRESULT TPlugin::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT TPlugin::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT TPlugin::GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT TPlugin::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

HRESULT TPlugin::OnConnection(IDispatch* Application, ext_ConnectMode, IDispatch*, SAFEARRAY**) {
    return SafeCall([&] {
        {
            TSelectLanguage selector(PrimaryLangID(GetUserDefaultLangID()));
            FLanguage.reset(selector.GetLanguage());
        }

        // Without its toolbar the add-in still filters new mail.
        try {
            BuildToolbar(Application);
        } catch (...) {
            DebugOutput("the toolbar is incomplete: " + ErrorText(std::current_exception()));
        }

        FOutlookApp = std::make_unique<TOutlookApplication>(Application);
        FOutlookApp->OnNewMail = [this](TObject* Sender, IDispatch* Item) {
            OutlookNewMail(Sender, Item);
        };
        FOutlookApp->OnItemSend = [this](TObject* Sender, IDispatch* Item, VARIANT_BOOL& Cancel) {
            OutlookItemSend(Sender, Item, Cancel);
        };

        FOptions = std::make_unique<TOptionsControll>(FOutlookApp.get(), FLanguage.get());

        FAboutBox = std::make_unique<TAboutBox>(nullptr);

        SpamEngine = TVekSpamAssassin::GetInstance();
        SpamEngine->SetInstallFolder(GetModulePath());
        SpamEngine->SetRulesFolder(GetModulePath() + "rules");
        SpamEngine->SetUserPrefsFile(GetUserHomePath() + ".spamassassin/user_prefs");
        SpamEngine->SetLocalTestsOnly(FOptions->GetLocal());
        SpamEngine->Initialize();

        FThreadPool = std::make_unique<TThreadPool>();
        FThreadPool->OnEmpty = [this](TObject* Sender) {
            // Tests still waiting keep the scanning state (a limit of 0
            // holds them, as it would hold them in the pool).
            if (FWaitingTests.empty()) {
                ScanFinished(Sender);
            }
        };
        FThreadPool->SetMaxRunning(FOptions->GetScanNumber());
        FThreadPool->OnThreadTerminate = [this](TObject* Sender) {
            ApplyScanResult(Sender);
            // The ended thread leaves the pool right after this: its place
            // goes to the next waiting test.
            StartWaitingTests(1);
        };

        FScanTimer = std::make_unique<TTimer>(nullptr);
        FScanTimer->SetInterval(ScanTimerInterval);
        FScanTimer->OnTimer = [this](TObject* Sender) { ScanTimerTick(Sender); };
        FScanTimer->SetEnabled(false);
    });
}

void TPlugin::BuildToolbar(IDispatch* Application) {
    const OleVariant App(Application);
    const std::u16string BarName = AnsiToWide(FLanguage->ToolbarName);
    FindOrCreateCommandBar(App, BarName, FCommandBar);
    OleCheck(FCommandBar->put_Visible(VARIANT_TRUE));
    AddPopupControl(App, BarName, BarName, FMenuPopup);
    OleCheck(FMenuPopup->put_TooltipText(AnsiToWide(FLanguage->MenuHint)));

    const OleVariant Popup(static_cast<IDispatch*>(FMenuPopup.Get()));
    const OleVariant Bar(static_cast<IDispatch*>(FCommandBar.Get()));
    const TLanguage& L = *FLanguage;

    AddButton(Popup, L.ScanFolderCaption, "SCAN", true, &TPlugin::ScanButtonClick, &FScanButton);
    AddButton(Popup, L.CancelScanCaption, "CANCEL", true, &TPlugin::CancelButtonClick,
              &FCancelMenuButton);
    FCancelMenuButton->SetVisible(false);
    AddButton(Popup, L.ToBlacklistCaption, "Black", false, &TPlugin::BlacklistButtonClick, nullptr);
    AddButton(Popup, L.ToWhitelistCaption, "White", false, &TPlugin::WhitelistButtonClick, nullptr);
    AddButton(Bar, L.CancelScanCaption, "CANCEL", false, &TPlugin::CancelButtonClick,
              &FCancelBarButton);
    FCancelBarButton->SetVisible(false);
    AddButton(Popup, L.OptionsCaption, "OPTIONS", false, &TPlugin::OptionsButtonClick, nullptr);
    AddButton(Popup, L.HelpCaption, "HELP", true, &TPlugin::HelpButtonClick, nullptr);
    AddButton(Popup, L.InfoCaption, "INFO", false, &TPlugin::InfoButtonClick, nullptr);
    TOfficeCommandBarButton* Black = AddButton(Bar, L.ToBlacklistCaption, "Black", false,
                                               &TPlugin::BlacklistButtonClick, nullptr);
    OleCheck(Black->Button->put_TooltipText(AnsiToWide(L.ToBlacklistHint)));
    TOfficeCommandBarButton* White = AddButton(Bar, L.ToWhitelistCaption, "White", false,
                                               &TPlugin::WhitelistButtonClick, nullptr);
    OleCheck(White->Button->put_TooltipText(AnsiToWide(L.ToWhitelistHint)));
}

TOfficeCommandBarButton* TPlugin::AddButton(const OleVariant& Parent, const std::string& Caption,
                                            const std::string& Picture, bool BeginGroup,
                                            TButtonClick Handler,
                                            std::unique_ptr<TOfficeCommandBarButton>* Keep) {
    std::unique_ptr<TOfficeCommandBarButton> Button =
        AddCommandBarButton(Parent, AnsiToWide(Caption), BeginGroup,
                            [this, Handler](TOfficeCommandBarButton*, _CommandBarButton*, bool&) {
                                (this->*Handler)();
                            });
    TOfficeCommandBarButton* Made = Button.get();
    // Kept before it gets its picture: a button whose picture fails stays
    // usable (and is freed at disconnection).
    if (Keep != nullptr) {
        *Keep = std::move(Button);
    } else {
        FOtherButtons.push_back(std::move(Button));
    }
    SetButtonFace(Picture, Made);
    return Made;
}

HRESULT TPlugin::OnDisconnection(ext_DisconnectMode RemoveMode, SAFEARRAY**) {
    return SafeCall([&] {
        if (RemoveMode != ext_dm_HostShutdown) {
            BeginShutdown();
        }
        if (FOutlookApp) {
            ComPtr<_Application> App = ComPtr<_Application>::QueryFrom(FOutlookApp->Application());
            ComPtr<_Explorer> Explorer;
            if (App && SUCCEEDED(App->ActiveExplorer(Explorer.GetAddressOf())) && Explorer) {
                OleCheck(Explorer->Close());
            }
        }
        FCancelMenuButton.reset();
        FCancelBarButton.reset();
        FScanButton.reset();
        FOtherButtons.clear();
        FMenuPopup.Reset();
        if (FCommandBar) {
            OleCheck(FCommandBar->put_Visible(VARIANT_FALSE));
            FCommandBar.Reset();
        }
        FOutlookApp.reset();
        FOptions.reset();
    });
}

HRESULT TPlugin::OnAddInsUpdate(SAFEARRAY**) {
    return S_OK;
}

HRESULT TPlugin::OnStartupComplete(SAFEARRAY**) {
    return S_OK;
}

HRESULT TPlugin::OnBeginShutdown(SAFEARRAY**) {
    return SafeCall([&] { BeginShutdown(); });
}

void TPlugin::BeginShutdown() {
    if (FScanTimer) {
        FScanTimer->SetEnabled(false);
    }
    // Waiting tests are dropped untested, as the pool drops its waiting
    // threads.
    FWaitingTests.clear();
    if (FThreadPool) {
        FThreadPool->TerminateAll(true);
    }
    FScanTimer.reset();
    FThreadPool.reset();
    FOptions.reset();
    FAboutBox.reset();
    FLanguage.reset();
}

// --- the mail check

bool TPlugin::SubjectHasMark(const OleVariant& Item) {
    if (FOptions->GetMarkString().empty()) {
        return false;
    }
    return SubjectCarriesMark(Item.Get("Subject").AsString());
}

bool TPlugin::SubjectCarriesMark(const std::string& Subject) const {
    const std::string Mark = FOptions->GetMarkString();
    return !Mark.empty() && Subject.find(Mark) != std::string::npos;
}

bool TPlugin::HasSpamStatusHeader(const OleVariant& Item) {
    return CarriesSpamStatus(FOutlookApp->GetTransportHeaders(Item));
}

bool TPlugin::CarriesSpamStatus(const std::u16string& Headers) {
    return Headers.find(u"X-Spam-Status:") != std::u16string::npos;
}

bool TPlugin::HasOwnMark(const OleVariant& Item) {
    return !FOutlookApp->GetUserProperty(Item, OwnPropertyName).empty();
}

bool TPlugin::ShouldScan(const OleVariant& Item) {
    // All three are asked, in this order, whatever the first answers. The
    // subject and the header block are read once here and serve every test
    // that looks at them (HasNoTransportHeaders reads the subject first
    // too, and SubjectHasMark and HasSpamStatusHeader would read them again):
    // a folder scan asks this of every message.
    const bool Read = !Item.Get("UnRead").AsBool();
    const std::string Subject = Item.Get("Subject").AsString();
    const std::u16string Headers = FOutlookApp->GetTransportHeaders(Item);
    const bool NoHeaders = Headers.size() < 2;
    const bool Marked = SubjectCarriesMark(Subject);
    bool Skip = Read || NoHeaders || Marked;
    switch (FOptions->GetScanMode()) {
    case smNOT_SCANED_AT_ALL:
        if (!Skip) {
            Skip = CarriesSpamStatus(Headers);
        }
        if (!Skip) {
            Skip = HasOwnMark(Item);
        }
        break;
    case smNOT_MORAVELIX_SCANED:
        if (!Skip) {
            Skip = HasOwnMark(Item);
        }
        break;
    default:
        break;
    }
    return !Skip;
}

void TPlugin::OutlookNewMail(TObject*, IDispatch* Item) {
    // Nothing of this may travel back into the mail program's event
    // delivery: a message that cannot be tested stays as it is.
    try {
        if (!FOptions || !FThreadPool || !FOutlookApp) {
            return; // shutting down
        }
        ComPtr<IMessageItem> Message = ComPtr<IMessageItem>::QueryFrom(Item);
        if (!Message) {
            return;
        }
        const OleVariant Mail(static_cast<IDispatch*>(Message.Get()));
        if (ShouldScan(Mail)) {
            QueueMailForScan(Mail);
        }
    } catch (...) {
        DebugOutput("new mail not tested: " + ErrorText(std::current_exception()));
    }
}

void TPlugin::ApplyScanResult(TObject* Sender) {
    // The pool takes the thread out only after this returns: no error may
    // leave, or the thread would stay and the toolbar keep scanning.
    try {
        auto* Thread = dynamic_cast<TScanThread*>(Sender);
        if (Thread == nullptr) {
            throw EInvalidCast("Invalid class typecast");
        }
        if (VekTrace::Enabled()) {
            VekTrace::Event("handed-back", Thread->EntryID());
        }
        struct Traced {
            const TScanThread* Thread;
            ~Traced() {
                if (VekTrace::Enabled()) {
                    VekTrace::Event("applied", Thread->EntryID());
                }
            }
        } traced{Thread};
        if (!FOutlookApp || !FOptions) {
            return; // disconnected meanwhile
        }
        ComPtr<_MailItem> Item = FOutlookApp->GetItemFromID(Thread->EntryID());
        if (!Item) {
            return; // gone meanwhile
        }
        if (Thread->Score() == NoScore) {
            return;
        }
        const bool IsSpam = static_cast<double>(FOptions->GetThreshold()) < Thread->Score();

        // A message whose new header block cannot be written is left as it
        // was: no mark and no move without the record of the test.
        try {
            FOutlookApp->WriteTransportHeaders(Item, Thread->Headers());
        } catch (...) {
            DebugOutput("the header block of a tested message could not be written: " +
                        ErrorText(std::current_exception()));
            return;
        }
        if (!IsSpam) {
            return;
        }

        FOutlookApp->SetUserProperty(Item.Get(), OwnPropertyName, OwnPropertyValue);
        if (FOptions->GetMarkSpam()) {
            try {
                BSTR Subject;
                OleCheck(Item->get_Subject(&Subject));
                OleCheck(Item->put_Subject(AnsiToWide(FOptions->GetMarkString()) + Subject));
                if (FOptions->GetMarkRead()) {
                    OleCheck(Item->put_UnRead(VARIANT_FALSE));
                }
                OleCheck(Item->Save());
            } catch (...) {
                DebugOutput("spam could not be marked: " + ErrorText(std::current_exception()));
            }
        } else {
            if (FOptions->GetMarkRead()) {
                OleCheck(Item->put_UnRead(VARIANT_FALSE));
            }
            try {
                ComPtr<MAPIFolder> SpamFolder = FOptions->GetSpamFolder();
                OleCheck(Item->Move(SpamFolder.Get(), nullptr));
            } catch (...) {
                DebugOutput("spam could not be moved: " + ErrorText(std::current_exception()));
            }
        }
    } catch (...) {
        DebugOutput("a test's result could not be applied: " + ErrorText(std::current_exception()));
    }
}

// --- scanning

void TPlugin::SetScanningState(bool Scanning) {
    if (FScanTimer) {
        FScanTimer->SetEnabled(Scanning);
    }
    if (FMenuPopup && FLanguage) {
        OleCheck(FMenuPopup->put_TooltipText(
            AnsiToWide(Scanning ? FLanguage->ScanningHint : FLanguage->MenuHint)));
    }
    if (FCancelMenuButton) {
        FCancelMenuButton->SetVisible(Scanning);
    }
    if (FCancelBarButton) {
        FCancelBarButton->SetVisible(Scanning);
    }
    if (FScanButton) {
        FScanButton->SetVisible(!Scanning);
    }
}

void TPlugin::QueueMailForScan(const OleVariant& Item) {
    QueueMail(Item, nullptr);
}

void TPlugin::QueueMail(const OleVariant& Item, const std::shared_ptr<TFolderScan>& Scan) {
    SetScanningState(true);
    if (!Item.IsObject()) {
        return;
    }
    const int ScanNumber = FOptions->GetScanNumber();
    if (FWaitingTests.empty() && FThreadPool->Count() < ScanNumber) {
        // A free place: converted now, its test starts at once.
        std::unique_ptr<TInternetMessage> Message = FOutlookApp->BuildInternetMessage(Item);
        SpamEngine->SetSlotCount(ScanNumber);
        FThreadPool->SetMaxRunning(ScanNumber);
        const std::u16string EntryID = Item.Get("EntryID").AsWideString();
        if (VekTrace::Enabled()) {
            VekTrace::Event("queued", EntryID);
        }
        AddScanThread(std::move(Message), EntryID);
        return;
    }
    SpamEngine->SetSlotCount(ScanNumber);
    FThreadPool->SetMaxRunning(ScanNumber);
    FWaitingTests.push_back({Item.Get("EntryID").AsWideString(), Scan});
    if (VekTrace::Enabled()) {
        VekTrace::Event("queued", FWaitingTests.back().EntryID);
    }
    // A limit higher than before has places for waiting tests at once.
    StartWaitingTests(0);
}

void TPlugin::StartWaitingTests(int Leaving) {
    if (!FOutlookApp || !FThreadPool) {
        FWaitingTests.clear();
        return;
    }
    while (!FWaitingTests.empty() && FThreadPool->Count() - Leaving < FThreadPool->MaxRunning()) {
        const TWaitingTest Next = std::move(FWaitingTests.front());
        FWaitingTests.pop_front();
        if (Next.Scan && Next.Scan->Ended) {
            continue;
        }
        std::unique_ptr<TInternetMessage> Message;
        try {
            ComPtr<_MailItem> Item = FOutlookApp->GetItemFromID(Next.EntryID);
            if (!Item) {
                continue; // deleted meanwhile: no result could be applied to it
            }
            Message =
                FOutlookApp->BuildInternetMessage(OleVariant(static_cast<IDispatch*>(Item.Get())));
        } catch (...) {
            if (Next.Scan) {
                Next.Scan->Ended = true;
                DebugOutput("the folder scan ended: " + ErrorText(std::current_exception()));
            } else {
                DebugOutput("new mail not tested: " + ErrorText(std::current_exception()));
            }
            continue;
        }
        try {
            AddScanThread(std::move(Message), Next.EntryID);
        } catch (...) {
            DebugOutput("a test could not be started: " + ErrorText(std::current_exception()));
        }
    }
}

void TPlugin::AddScanThread(std::unique_ptr<TInternetMessage> Message,
                            const std::u16string& EntryID) {
    if (VekTrace::Enabled()) {
        VekTrace::Event("copy-made", EntryID);
    }
    // The pool starts the thread, which frees itself when it has ended.
    FThreadPool->Add(new TScanThread(std::move(Message), EntryID));
}

void TPlugin::ScanActiveFolder() {
    ComPtr<MAPIFolder> Folder = FOutlookApp->GetCurrentFolder();
    const auto Scan = std::make_shared<TFolderScan>();
    ComPtr<_Items> Items;
    OleCheck(Folder->get_Items(Items.GetAddressOf()));
    LONG Count = 0;
    OleCheck(Items->get_Count(&Count));
    for (LONG i = Count; i >= 1; --i) {
        ComPtr<_MailItem> Item;
        try {
            ComPtr<IDispatch> Any;
            OleCheck(Items->Item(VariantFromInt(i), Any.GetAddressOf()));
            Item = ComPtr<_MailItem>::QueryFrom(Any.Get());
            if (!Item) {
                throw EInvalidCast("Interface not supported");
            }
        } catch (...) {
            continue; // a meeting request, a report, a post
        }
        Assert(Item != nullptr, "Assertion failure", "Plugin");
        const OleVariant Mail(static_cast<IDispatch*>(Item.Get()));
        if (ShouldScan(Mail)) {
            Assert(Item != nullptr, "Assertion failure", "Plugin");
            QueueMail(Mail, Scan);
        }
    }
}

void TPlugin::ScanTimerTick(TObject* Sender) {
    CheckSynchronize(0);
    if (FThreadPool && !FThreadPool->Busy() && FWaitingTests.empty()) {
        ScanFinished(Sender);
    }
}

void TPlugin::ScanFinished(TObject*) {
    if (FScanTimer && FScanTimer->Enabled()) {
        try {
            SetScanningState(false);
        } catch (...) {
            DebugOutput("the toolbar could not be reset: " + ErrorText(std::current_exception()));
        }
    }
    if (FScanTimer) {
        FScanTimer->SetEnabled(false);
    }
}

// --- sender lists

void TPlugin::AddSelectionToList(bool ToWhitelist) {
    if (!FOutlookApp || !FOptions) {
        return;
    }
    TStringList List;
    ComPtr<Selection> Selected = FOutlookApp->GetSelection();
    if (!Selected) {
        return;
    }
    try {
        LONG Count = 0;
        OleCheck(Selected->get_Count(&Count));
        for (LONG i = 1; i <= Count; ++i) {
            ComPtr<IDispatch> Any;
            OleCheck(Selected->Item(VariantFromInt(i), Any.GetAddressOf()));
            ComPtr<_MailItem> Item = ComPtr<_MailItem>::QueryFrom(Any.Get());
            if (!Item) {
                throw EInvalidCast("Interface not supported");
            }
            const std::string Address = WideToAnsi(FOutlookApp->GetSenderAddress(Item.Get()));
            if (IsLiteralMailAddress(Address)) {
                List.Add(Address);
            } else {
                DebugOutput("sender \"" + Address + "\" is no plain address; not listed");
            }
            try {
                ComPtr<MAPIFolder> Target =
                    ToWhitelist ? FOutlookApp->GetInbox() : FOutlookApp->GetJunkFolder();
                OleCheck(Item->Move(Target.Get(), nullptr));
            } catch (...) {
                DebugOutput("a message could not be moved: " + ErrorText(std::current_exception()));
            }
        }
        if (ToWhitelist) {
            FOptions->AddToWhitelist(&List);
        } else {
            FOptions->AddToBlacklist(&List);
        }
    } catch (...) {
        DebugOutput("the senders were not listed: " + ErrorText(std::current_exception()));
    }
}

void TPlugin::OutlookItemSend(TObject*, IDispatch* Item, VARIANT_BOOL&) {
    // The send goes on whatever happens here: Cancel is never touched.
    try {
        if (!FOutlookApp || !FOptions) {
            return;
        }
        ComPtr<_MailItem> Mail = ComPtr<_MailItem>::QueryFrom(Item);
        if (!Mail) {
            return; // a meeting or task request
        }
        if (!FOptions->GetAddRecipient()) {
            return;
        }
        std::unique_ptr<TStringList> Recipients = FOutlookApp->GetRecipientAddresses(Mail.Get());
        TStringList Addresses;
        for (int i = 0; i < Recipients->Count(); ++i) {
            const std::string Address = (*Recipients)[i];
            if (IsLiteralMailAddress(Address)) {
                Addresses.Add(Address);
            } else {
                DebugOutput("recipient \"" + Address + "\" is no plain address; not listed");
            }
        }
        FOptions->AddToWhitelist(&Addresses);
    } catch (...) {
        DebugOutput("the recipients were not listed: " + ErrorText(std::current_exception()));
    }
}

// --- toolbar buttons

void TPlugin::ScanButtonClick() {
    // An error ends the scan; the messages queued before it are still
    // tested. It goes to the debug output, never to the mail program.
    try {
        if (!FOutlookApp || !FOptions || !FThreadPool) {
            return;
        }
        struct Traced {
            Traced() {
                if (VekTrace::Enabled()) {
                    VekTrace::Event("click-begin");
                }
            }
            ~Traced() {
                if (VekTrace::Enabled()) {
                    VekTrace::Event("click-end");
                }
            }
        } traced;
        ScanActiveFolder();
    } catch (...) {
        DebugOutput("the folder scan ended: " + ErrorText(std::current_exception()));
    }
}

void TPlugin::CancelButtonClick() {
    // Waiting tests are dropped untested, running ones end and are applied.
    FWaitingTests.clear();
    if (FThreadPool) {
        FThreadPool->TerminateAll(false);
    }
}

void TPlugin::BlacklistButtonClick() {
    AddSelectionToList(false);
}

void TPlugin::WhitelistButtonClick() {
    AddSelectionToList(true);
}

void TPlugin::OptionsButtonClick() {
    if (FOptions) {
        FOptions->ShowOptions();
    }
}

void TPlugin::HelpButtonClick() {
    try {
        if (FLanguage) {
            ShellOpen(GetModulePath() + FLanguage->HelpFileName, "open");
        }
    } catch (...) {
    }
}

void TPlugin::InfoButtonClick() {
    if (!FAboutBox || !FLanguage) {
        return;
    }
    FAboutBox->ProductNameText = " Moravelix ";
    // The module file of this platform is Moravelix.so.
    FAboutBox->VersionText = GetVersionString(false, GetModulePath() + Trim(" Moravelix ") + ".so");
    // An engine that cannot be reached leaves its version empty rather
    // than keeping the box shut.
    try {
        FAboutBox->EngineVersionText = SpamEngine != nullptr ? SpamEngine->Version() : "";
    } catch (...) {
        FAboutBox->EngineVersionText.clear();
        DebugOutput("no engine version: " + ErrorText(std::current_exception()));
    }
    FAboutBox->Mail->SetCaption(FLanguage->MailLinkText);
    FAboutBox->Mail->SetURL(FLanguage->MailLinkURL);
    FAboutBox->Homepage->SetCaption(FLanguage->HomepageText);
    FAboutBox->Homepage->SetURL(FLanguage->HomepageURL);
    FAboutBox->ShowAbout();
}

namespace {

// The class registration at load: the module's type library names its COM
// server (so the ProgID is "Moravelix.Plugin"), and the one factory of the
// add-in class writes the class keys and the mail program's add-in entry.
// The server owns the factory.
const bool g_classRegistered = [] {
    TComServer& server = ComServer();
    server.SetTypeLibrary(MoravelixTypeLibrary());
    new TOfficeRegistryFactory(server, ComClassOf<TPlugin>("Plugin"), CLASS_Plugin, " Moravelix ",
                               "Plugin", "Spamfilter by Vek-Software", 3, oaOutlook,
                               HKEY_LOCAL_MACHINE);
    return true;
}();

} // namespace

COM_SERVER_EXPORTS()
