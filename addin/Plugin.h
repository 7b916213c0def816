#pragma once

// TPlugin: the add-in object the mail program creates and connects. It is
// the root of the add-in's run-time state. OnConnection builds, in this
// order, the text table, the toolbar in the explorer, the mail program
// object with its new-mail and item-send events, the options controller,
// the About box, the spam engine's settings, the pool of scan threads and
// the timer that serves finished scans; OnBeginShutdown and
// OnDisconnection take them down again. Its handlers carry the mail check
// (new mail, a scan's result), the folder scan and the sender lists.
//
// Threads: everything runs on the mail program's user-interface thread
// except the scan threads' tests (TScanThread). Errors: an exception inside
// one of the five connection operations becomes its returned failure code;
// the handlers keep their errors from the mail program (the event and
// button deliveries), writing them to the debug output. A connection that
// fails part-way leaves what it made to the destructor, which stops the
// scans and frees everything still held, since the mail program drops such
// an add-in without the shutdown calls.

#include "MoravelixTLB.h"
#include "ScanThread.h"

#include "lib/AddinDesigner.h"
#include "lib/Office.h"
#include "vcl/ComObj.h"
#include "vcl/OleVariant.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class TAboutBox;
class TLanguage;
class TOfficeCommandBarButton;
class TOptionsControll;
class TOutlookApplication;
class TThreadPool;
class TTimer;

class TPlugin : public TComObject<IDTExtensibility2, IPlugin> {
public:
    TPlugin();
    ~TPlugin() override;

    // IDispatch of both interfaces: no type information; GetIDsOfNames and
    // Invoke answer E_NOTIMPL.
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPCOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;

    // IDTExtensibility2
    HRESULT OnConnection(IDispatch* Application, ext_ConnectMode ConnectMode, IDispatch* AddInInst,
                         SAFEARRAY** Custom) override;
    HRESULT OnDisconnection(ext_DisconnectMode RemoveMode, SAFEARRAY** Custom) override;
    HRESULT OnAddInsUpdate(SAFEARRAY** Custom) override;
    HRESULT OnStartupComplete(SAFEARRAY** Custom) override;
    HRESULT OnBeginShutdown(SAFEARRAY** Custom) override;

    // --- the mail check
    // Whether the message (an automation reference) qualifies for a test:
    // unread, with internet headers, without the subject mark, and not yet
    // checked in the sense of the scan mode. Raises the mail program's
    // errors.
    bool ShouldScan(const OleVariant& Item);
    bool SubjectHasMark(const OleVariant& Item);
    bool HasSpamStatusHeader(const OleVariant& Item);
    bool HasOwnMark(const OleVariant& Item);
    void OutlookNewMail(TObject* Sender, IDispatch* Item);
    // The pool's report of an ended scan thread (Sender).
    void ApplyScanResult(TObject* Sender);

    // --- scanning
    // Switches the toolbar to its scanning state and queues the test of the
    // message. Raises the errors of the conversion and of the pool.
    //
    // A message is converted into its internet copy on this thread just
    // before its test starts: at once while the pool has a free place,
    // otherwise when a test ends and leaves one. Until then only its
    // EntryID waits (FWaitingTests), in the order of queueing, which is the
    // order the tests start in. So a folder of any size costs no more than
    // one copy per test that runs, and the host's thread converts one
    // message at a time as tests end instead of all of them in the click.
    void QueueMailForScan(const OleVariant& Item);
    // Queues every qualifying message of the current folder, last first.
    void ScanActiveFolder();
    void ScanTimerTick(TObject* Sender);
    void ScanFinished(TObject* Sender);

    // --- sender lists
    void AddSelectionToList(bool ToWhitelist);
    void OutlookItemSend(TObject* Sender, IDispatch* Item, VARIANT_BOOL& Cancel);

private:
    using TButtonClick = void (TPlugin::*)();

    // The tests of ShouldScan on what it has read already.
    bool SubjectCarriesMark(const std::string& Subject) const;
    static bool CarriesSpamStatus(const std::u16string& Headers);

    // One click of "Scan active folder". A message of it that cannot be
    // converted ends the scan there, as the conversion error ends the
    // folder loop: the messages queued after it stay untested.
    struct TFolderScan {
        bool Ended = false;
    };
    // A queued test waiting for a place in the pool. Scan is null for new
    // mail.
    struct TWaitingTest {
        std::u16string EntryID;
        std::shared_ptr<TFolderScan> Scan;
    };

    void QueueMail(const OleVariant& Item, const std::shared_ptr<TFolderScan>& Scan);
    // Converts waiting messages and hands their tests to the pool while it
    // has places (Leaving: threads about to leave it). Raises nothing.
    void StartWaitingTests(int Leaving);
    void AddScanThread(std::unique_ptr<TInternetMessage> Message, const std::u16string& EntryID);

    void BuildToolbar(IDispatch* Application);
    // Adds a button with its picture to Parent; a failure on the way ends
    // the whole toolbar step (the caller swallows it).
    TOfficeCommandBarButton* AddButton(const OleVariant& Parent, const std::string& Caption,
                                       const std::string& Picture, bool BeginGroup,
                                       TButtonClick Handler,
                                       std::unique_ptr<TOfficeCommandBarButton>* Keep);
    void SetScanningState(bool Scanning);
    void BeginShutdown();

    void ScanButtonClick();
    void CancelButtonClick();
    void BlacklistButtonClick();
    void WhitelistButtonClick();
    void OptionsButtonClick();
    void HelpButtonClick();
    void InfoButtonClick();

    std::unique_ptr<TOutlookApplication> FOutlookApp;
    std::unique_ptr<TOptionsControll> FOptions;
    std::unique_ptr<TAboutBox> FAboutBox;
    std::unique_ptr<TThreadPool> FThreadPool;
    std::unique_ptr<TOfficeCommandBarButton> FCancelMenuButton;
    std::unique_ptr<TOfficeCommandBarButton> FCancelBarButton;
    std::unique_ptr<TOfficeCommandBarButton> FScanButton;
    std::unique_ptr<TTimer> FScanTimer;
    std::unique_ptr<TLanguage> FLanguage;
    ComPtr<CommandBar> FCommandBar;
    ComPtr<CommandBarPopup> FMenuPopup;
    // The sinks of the buttons kept in no field above (the list buttons,
    // Options, Help, Info); they go at disconnection.
    std::vector<std::unique_ptr<TOfficeCommandBarButton>> FOtherButtons;
    // Queued tests behind those in the pool, oldest first.
    std::deque<TWaitingTest> FWaitingTests;
};
