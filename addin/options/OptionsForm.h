#pragma once

// TOptionsForm: the options dialog, five pages (scanning, performance,
// whitelist, blacklist, SpamAssassin) and the OK, Cancel and Help buttons.
// Its design values are the text resource "TOPTIONSFORM" of the module.
//
// The form holds no logic beyond its captions and its help: every user
// action goes, through the ten event properties below, to the options
// controller that owns the form; a published handler calls its event when
// it is set and does nothing otherwise. BHelpClick and F1 open the help
// topic of the page shown; the title bar's help button shows the popup
// topic of a control.
//
// Main thread only. Errors: the constructor raises when the description is
// missing or faulty; SetLanguage when a tab picture is missing.

#include "forms/ComCtrls.h"
#include "forms/Forms.h"
#include "forms/HelpRouter.h"
#include "forms/ImgList.h"
#include "forms/StdCtrls.h"
#include "forms/XPMan.h"
#include "ui/Language.h"

class TOptionsForm : public TForm {
    VCL_CLASS(TOptionsForm, TForm)
public:
    explicit TOptionsForm(TComponent* AOwner);

    // Loads the tab pictures, puts in the captions of the table and points
    // the help at the table's help file next to the add-in's module.
    void SetLanguage(const TLanguage* TextTable);

    TNotifyEvent OnSpamFolderSelect;
    TNotifyEvent OnSpamMarkClick;
    TCloseEvent OnFormClose;
    TNotifyEvent OnThresholdChange;
    TNotifyEvent OnScanModeClick;
    TNotifyEvent OnScanNumberChange;
    TNotifyEvent OnOKClick;
    TNotifyEvent OnCancelClick;
    TKeyPressEvent OnMarkTextKeyPress;
    TNotifyEvent OnMarkReadClick;

    // Published handlers, bound by the description.
    void BSpamFolderSelClick(TObject* Sender);
    void RBSpamMarkClick(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void TBThresholdChange(TObject* Sender);
    void RBscanClick(TObject* Sender);
    void TBScanNumberChange(TObject* Sender);
    void BOKClick(TObject* Sender);
    void BCancelClick(TObject* Sender);
    void EMarkTextKeyPress(TObject* Sender, char16_t& Key);
    void CBmarkreadClick(TObject* Sender);
    void BHelpClick(TObject* Sender);
    // F1 anywhere on the form: the Help button's topic.
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);

    TPageControl* PageControl = nullptr;
    TTabSheet* Scanning = nullptr;
    TGroupBox* GBThreshold = nullptr;
    TTrackBar* TBThreshold = nullptr;
    TEdit* EThresValue = nullptr;
    TLabel* LThresholdMin = nullptr;
    TLabel* LThresholdMax = nullptr;
    TGroupBox* GBBehavior = nullptr;
    TRadioButton* RBMark = nullptr;
    TEdit* EMarkText = nullptr;
    TRadioButton* RBMove = nullptr;
    TEdit* ESpamFolder = nullptr;
    TButton* BSpamFolderSel = nullptr;
    TCheckBox* CBmarkread = nullptr;
    TTabSheet* Performance = nullptr;
    TGroupBox* GBThreads = nullptr;
    TLabel* LScanNumber = nullptr;
    TTrackBar* TBScanNumber = nullptr;
    TLabel* LPerformanceMin = nullptr;
    TLabel* LPerformmenceMid = nullptr;
    TLabel* LPerformenceMax = nullptr;
    TLabel* LWarning = nullptr;
    TGroupBox* GBScan = nullptr;
    TRadioButton* RBScanAll = nullptr;
    TRadioButton* RBNoCheck = nullptr;
    TRadioButton* RBNoMoravelix = nullptr;
    TLabel* LReadNotScanned = nullptr;
    TTabSheet* White = nullptr;
    TGroupBox* GBWhitelist = nullptr;
    TLabel* LWAddrs = nullptr;
    TMemo* MWhitelist = nullptr;
    TCheckBox* CBAddOutgoing = nullptr;
    TButton* BAddAddBook = nullptr;
    TLabel* LWWords = nullptr;
    TMemo* MWWords = nullptr;
    TTabSheet* Black = nullptr;
    TGroupBox* GBBlacklist = nullptr;
    TLabel* LBAddrs = nullptr;
    TMemo* MBlacklist = nullptr;
    TTabSheet* SpamAssassin = nullptr;
    TGroupBox* GBSAopt = nullptr;
    TCheckBox* CBUseBayes = nullptr;
    TCheckBox* CBAutoLearn = nullptr;
    TCheckBox* cblocal = nullptr;
    TButton* BOK = nullptr;
    TButton* BCancel = nullptr;
    TButton* BHelp = nullptr;
    THelpRouter* HelpRouter1 = nullptr;
    TImageList* ImageList1 = nullptr;
    TXPManifest* XPManifest1 = nullptr;
};
