// The options controller and its dialog, driven as a user drives them, over
// the mail host's real object model (folders, picker, contacts) and the
// real registry and preferences file of a private home. Only the engine
// component is a recording stand-in: OK re-initialises it, and a real one
// would start SpamAssassin for every test.

#include "options/OptionsControll.h"

#include "addin/office/OfficeFixture.h"
#include "support/ApplicationEnvironment.h"
#include "support/ModalDriver.h"
#include "support/Screenshot.h"

#include "engine/SpamUtils.h"
#include "vcl/ComObj.h"
#include "vcl/DispatchTable.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <mutex>
#include <vector>

// Drives TOptionsControll and its modal dialog: a ModalDriver callback runs inside the open dialog
// while ShowOptions blocks, and ShowOptions returns once the dialog closes. SetUp registers
// RecordingEngineFactory for the engine's class id, so every engine object the controller creates
// writes its calls into g_engine, and then empties that log. controller() builds the controller
// lazily, so a test can save options first and have them loaded; stored() loads a fresh option set
// to see what was really saved. Tests check both the in-memory option set and the stored one, plus
// the engine calls, to separate what changes at once from what waits for OK. This environment is
// added to gtest's global ones, so it is set up once before any test runs.
const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment);

namespace {

namespace fs = std::filesystem;
using testsupport::findNamed;
using testsupport::ModalDriver;

// What the engine was asked, by every engine object the factory makes.
struct EngineCalls {
    // The mutex guards calls; every recording lambda and take lock it.
    std::mutex lock;
    std::vector<std::string> calls;

    // Swapping under the lock hands back every call recorded so far in order and leaves the log
    // empty, so each check sees only calls since the last take.
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }
};
// Global because the recording lambdas capture nothing, so every engine instance writes into this
// one log.
EngineCalls g_engine;

class RecordingEngine final : public ComObject<IVekSpamAssassin> {
public:
    // Each entry ties a name and DISPID to a lambda; the two methods append one line each to
    // g_engine, and the property answers a fixed value.
    RecordingEngine() {
        m_table.Method(
            "SetLocalTestsOnly",
            [](TDispParams& p) {
                std::lock_guard guard(g_engine.lock);
                // Records the first argument as "true" or "false", e.g. "SetLocalTestsOnly true".
                g_engine.calls.push_back(std::string("SetLocalTestsOnly ") +
                                         (p.Value(0).AsBool() ? "true" : "false"));
                return OleVariant();
            },
            {}, DISPID_VekSpamAssassin_SetLocalTestsOnly);
        m_table.Method(
            "Initialize",
            [](TDispParams&) {
                std::lock_guard guard(g_engine.lock);
                g_engine.calls.push_back("Initialize");
                // Initialize always reports true, so the controller always sees a successful
                // start.
                return OleVariant(true);
            },
            {}, DISPID_VekSpamAssassin_Initialize);
        m_table.Property(
            "MaxCheckSlots",
            [](TDispParams&) {
                // MaxCheckSlots answers a VT_I2 of 10 and records nothing.
                VARIANT v;
                v.vt = VT_I2;
                v.iVal = 10;
                return OleVariant(std::move(v));
            },
            {}, DISPID_VekSpamAssassin_MaxCheckSlots);
    }
    TDISPATCH_FORWARD(m_table)

private:
    TDispatchTable m_table;
};

class RecordingEngineFactory final : public ComObject<IClassFactory> {
public:
    // The outer object is ignored; each request makes a new RecordingEngine and returns its
    // QueryInterface result for iid.
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
        return MakeComObject<RecordingEngine>()->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// A missing or wrong-typed control records a failure and yields null.
template <class W> W* control(QWidget* window, const char* name) {
    W* w = qobject_cast<W*>(findNamed(window, name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Copies every string of the list in its order, for comparison with a vector.
std::vector<std::string> LinesOf(const TStrings* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->Count(); ++i)
        lines.push_back(list->Strings(i));
    return lines;
}

class OptionsControllTest : public OfficeFixture {
protected:
    // REGCLS_MULTIPLEUSE lets this one factory serve every creation during the test; take() then
    // drops whatever earlier fixture steps recorded.
    void SetUp() override {
        OfficeFixture::SetUp();
        ComPtr<RecordingEngineFactory> factory = MakeComObject<RecordingEngineFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLASS_VekSpamAssassinControl, factory->GetUnknown(),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
        g_engine.take();
    }
    void TearDown() override {
        // The controller goes first, before the factory is revoked and the host is closed under
        // it.
        m_controller.reset();
        CoRevokeClassObject(m_cookie);
        OfficeFixture::TearDown();
    }

    // Built on first use from the options stored at that moment; resetting m_controller makes the
    // next call reload them.
    TOptionsControll& controller() {
        if (!m_controller)
            m_controller = std::make_unique<TOptionsControll>(&outlook(), &m_language);
        return *m_controller;
    }

    // The stored option set, as a fresh load sees it.
    std::unique_ptr<TOptionsData> stored() { return std::make_unique<TOptionsData>(nullptr); }

    fs::path prefsFile() const { return m_env.homeDir() / ".spamassassin" / "user_prefs"; }

    std::string folderName(const ComPtr<MAPIFolder>& folder) {
        BSTR name;
        EXPECT_EQ(folder->get_Name(&name), S_OK);
        return WideToAnsi(name);
    }

    TLanguage m_language;
    std::unique_ptr<TOptionsControll> m_controller;
    // Cookie from CoRegisterClassObject, needed by CoRevokeClassObject in TearDown.
    DWORD m_cookie = 0;
};

TEST_F(OptionsControllTest, TheSpamFolderIsTheStoredOneOrTheJunkFolder) {
    EXPECT_EQ(folderName(controller().GetSpamFolder()), "Junk E-mail");
    // With nothing stored, the controller picks the junk folder and records its id in the option
    // set.
    EXPECT_EQ(WideToAnsi(controller().OptionSet()->SpamFolderID()),
              folderId(mailhost::DefaultFolder::Junk));

    // A folder chosen before is looked up by its id.
    {
        auto options = stored();
        options->SetSpamFolderID(AnsiToWide(folderId(mailhost::DefaultFolder::Drafts)));
        options->Save();
    }
    // The controller reads the folder id at construction, so it is rebuilt to see the Drafts id
    // just saved.
    m_controller.reset();
    EXPECT_EQ(folderName(controller().GetSpamFolder()), "Drafts");
}

TEST_F(OptionsControllTest, WithoutAJunkFolderSpamGoesToDeletedItems) {
    closeHost();
    // After reopening the host with false, the fallback is Deleted Items, as the expectation
    // shows.
    openHost(false);
    EXPECT_EQ(folderName(controller().GetSpamFolder()), "Deleted Items");
}

TEST_F(OptionsControllTest, AStoredFolderThatIsGoneEndsTheCreation) {
    {
        auto options = stored();
        options->SetSpamFolderID(u"00000000DEADBEEF");
        options->Save();
    }
    // The constructor throws for an id with no matching folder, so m_controller stays empty.
    EXPECT_THROW(controller(), std::exception);
}

TEST_F(OptionsControllTest, OpeningShowsTheStoredValuesOnTheScanningPageEveryTime) {
    {
        auto options = stored();
        options->SetMarkSpam(false);
        options->SetMarkString("[spam]");
        options->SetThreshold(64);
        options->SetScanNumber(7);
        options->SetScanMode(smALL);
        options->SetMarkRead(false);
        options->SetAddRecipient(true);
        options->SetLocal(true);
        options->SetUseBayes(false);
        TStringList white, black;
        // Saved out of order to show the dialog sorts the whitelist.
        white.Add("b@example.org");
        white.Add("a@example.org");
        black.Add("bad@example.com");
        options->SetWhitelist(&white);
        options->SetBlacklist(&black);
        options->SetWords("meeting\r\nquarterly");
        options->Save();
    }
    // Two openings check that values and the first page come back each time, not only on the first
    // show.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            EXPECT_EQ(control<QTabWidget>(w, "PageControl")->currentIndex(), 0);
            EXPECT_FALSE(control<QAbstractButton>(w, "RBMark")->isChecked());
            EXPECT_TRUE(control<QAbstractButton>(w, "RBMove")->isChecked());
            EXPECT_EQ(control<QLineEdit>(w, "EMarkText")->text(), "[spam]");
            EXPECT_EQ(control<QSlider>(w, "TBThreshold")->value(), 64);
            EXPECT_EQ(control<QLineEdit>(w, "EThresValue")->text(), "64");
            EXPECT_EQ(control<QLineEdit>(w, "ESpamFolder")->text(), "Junk E-mail");
            EXPECT_EQ(control<QSlider>(w, "TBScanNumber")->value(), 7);
            EXPECT_TRUE(control<QAbstractButton>(w, "RBScanAll")->isChecked());
            EXPECT_FALSE(control<QAbstractButton>(w, "CBmarkread")->isChecked());
            // The whitelist is shown sorted, each entry ending in a newline; the words' CRLF
            // becomes a plain newline, with none at the end.
            EXPECT_EQ(control<QPlainTextEdit>(w, "MWhitelist")->toPlainText(),
                      "a@example.org\nb@example.org\n");
            EXPECT_EQ(control<QPlainTextEdit>(w, "MBlacklist")->toPlainText(), "bad@example.com\n");
            EXPECT_EQ(control<QPlainTextEdit>(w, "MWWords")->toPlainText(), "meeting\nquarterly");
            EXPECT_TRUE(control<QAbstractButton>(w, "cblocal")->isChecked());
            EXPECT_TRUE(control<QAbstractButton>(w, "CBAddOutgoing")->isChecked());
            EXPECT_FALSE(control<QAbstractButton>(w, "CBUseBayes")->isChecked());
            // Another page, then away: the next opening starts on the first.
            control<QTabWidget>(w, "PageControl")->setCurrentIndex(3);
            // Escape closes the dialog without OK.
            QTest::keyClick(w, Qt::Key_Escape);
        });
        controller().ShowOptions();
        EXPECT_TRUE(driver.finished());
    }
    // Filling the dialog stored the same values back.
    EXPECT_EQ(controller().GetThreshold(), 64);
    EXPECT_EQ(controller().GetScanNumber(), 7);
    EXPECT_EQ(controller().GetScanMode(), smALL);
    EXPECT_FALSE(controller().GetMarkSpam());
}

TEST_F(OptionsControllTest, TheSliderChangesTheThresholdAtOnceAndCancelKeepsItUntilReopened) {
    // Saves an untouched set, so the stored threshold is the default 50 checked below.
    stored()->Save();
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        // The slider writes through at once: 73 shows as "73" and becomes a required score of 7.3,
        // i.e. the threshold divided by ten.
        control<QSlider>(w, "TBThreshold")->setValue(73);
        EXPECT_EQ(control<QLineEdit>(w, "EThresValue")->text(), "73");
        EXPECT_EQ(controller().GetThreshold(), 73);
        EXPECT_DOUBLE_EQ(controller().OptionSet()->ConfigFile()->RequiredScore, 7.3);
        QTest::mouseClick(findNamed(w, "BCancel"), Qt::LeftButton);
    });
    controller().ShowOptions();
    EXPECT_TRUE(driver.finished());
    // Cancel leaves the in-memory 73, stores nothing and calls no engine method.
    EXPECT_EQ(controller().GetThreshold(), 73) << "Cancel undoes nothing";
    EXPECT_EQ(stored()->Threshold(), 50) << "and saves nothing";
    EXPECT_TRUE(g_engine.take().empty());

    ModalDriver reopened;
    reopened.then([&](QWidget* w) {
        // Reopening refills the dialog from the stored 50 and puts 50 back into the controller.
        EXPECT_EQ(control<QSlider>(w, "TBThreshold")->value(), 50);
        EXPECT_EQ(control<QLineEdit>(w, "EThresValue")->text(), "50");
        w->close();
    });
    controller().ShowOptions();
    EXPECT_EQ(controller().GetThreshold(), 50);
}

TEST_F(OptionsControllTest, ChoicesTakeEffectAtOnceAndListsOnlyOnOK) {
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        // Radio buttons, the read check box and the scan slider change the option set as soon as
        // they are used.
        QTest::mouseClick(findNamed(w, "RBMove"), Qt::LeftButton);
        EXPECT_FALSE(controller().GetMarkSpam());
        QTest::mouseClick(findNamed(w, "RBMark"), Qt::LeftButton);
        EXPECT_TRUE(controller().GetMarkSpam());
        QTest::mouseClick(findNamed(w, "CBmarkread"), Qt::LeftButton);
        EXPECT_FALSE(controller().GetMarkRead());
        control<QTabWidget>(w, "PageControl")->setCurrentIndex(1);
        control<QSlider>(w, "TBScanNumber")->setValue(9);
        EXPECT_EQ(controller().GetScanNumber(), 9);
        QTest::mouseClick(findNamed(w, "RBNoMoravelix"), Qt::LeftButton);
        EXPECT_EQ(controller().GetScanMode(), smNOT_MORAVELIX_SCANED);
        QTest::mouseClick(findNamed(w, "RBScanAll"), Qt::LeftButton);
        EXPECT_EQ(controller().GetScanMode(), smALL);
        control<QTabWidget>(w, "PageControl")->setCurrentIndex(4);
        QTest::mouseClick(findNamed(w, "cblocal"), Qt::LeftButton);
        // The click checks cblocal, but the local switch only reaches the option set on OK.
        EXPECT_FALSE(controller().GetLocal()) << "the switches wait for OK";
        control<QTabWidget>(w, "PageControl")->setCurrentIndex(2);
        auto* white = control<QPlainTextEdit>(w, "MWhitelist");
        white->setFocus();
        QTest::keyClicks(white, "zed@example.org");
        QTest::keyClick(white, Qt::Key_Return);
        QTest::keyClicks(white, "amy@example.org");
        // Typed lines also wait for OK; the list stays empty until then.
        EXPECT_EQ(controller().OptionSet()->Whitelist()->Count(), 0);
        QTest::mouseClick(findNamed(w, "BOK"), Qt::LeftButton);
    });
    controller().ShowOptions();
    EXPECT_TRUE(driver.finished());
    // OK passes the local switch to the engine first and only then calls Initialize.
    EXPECT_EQ(g_engine.take(), (std::vector<std::string>{"SetLocalTestsOnly true", "Initialize"}));
    auto options = stored();
    EXPECT_TRUE(options->Local());
    EXPECT_FALSE(options->MarkRead());
    EXPECT_EQ(options->ScanNumber(), 9);
    EXPECT_EQ(options->ScanMode(), smALL);
    // Typed as zed then amy, the whitelist is saved sorted.
    EXPECT_EQ(LinesOf(options->Whitelist()),
              (std::vector<std::string>{"amy@example.org", "zed@example.org"}));
}

TEST_F(OptionsControllTest, EnterInTheMarkTextSavesTheWholeTextAndCloses) {
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        auto* edit = control<QLineEdit>(w, "EMarkText");
        edit->setFocus();
        edit->selectAll();
        // selectAll makes the typed text replace the old mark text.
        QTest::keyClicks(edit, "[SPAM]");
        // The handler sees the text as it is before each key lands.
        EXPECT_EQ(controller().GetMarkString(), "[SPAM");
        // Return in the field acts as OK: it reads the whole text, saves it and closes the dialog.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    controller().ShowOptions();
    EXPECT_TRUE(driver.finished());
    EXPECT_FALSE(controller().Form()->Widget()->isVisible());
    EXPECT_EQ(controller().GetMarkString(), "[SPAM]");
    EXPECT_EQ(stored()->MarkString(), "[SPAM]");
    // Local was never switched on, so the engine is told false before Initialize.
    EXPECT_EQ(g_engine.take(), (std::vector<std::string>{"SetLocalTestsOnly false", "Initialize"}));
}

TEST_F(OptionsControllTest, OKKeepsTheListsAsTheyWereWhereTheUserDidNotTouchThem) {
    // A hand-edited preferences file: a Latin-1 umlaut, a UTF-8 accent.
    fs::create_directories(prefsFile().parent_path());
    testsupport::writeFile(prefsFile(), "whitelist_from m\xFC"
                                        "ller@example.de\n"
                                        "blacklist_from caf\xC3\xA9-offers@spam.example\n");
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        // Only the threshold changes; the whitelist and blacklist pages are never touched.
        control<QSlider>(w, "TBThreshold")->setValue(60);
        QTest::mouseClick(findNamed(w, "BOK"), Qt::LeftButton);
    });
    controller().ShowOptions();
    EXPECT_TRUE(driver.finished());
    auto options = stored();
    EXPECT_EQ(options->Threshold(), 60);
    // Both entries come back byte for byte, neither decoded nor re-encoded.
    EXPECT_EQ(LinesOf(options->Whitelist()), std::vector<std::string>{"m\xFC"
                                                                      "ller@example.de"});
    EXPECT_EQ(LinesOf(options->Blacklist()),
              std::vector<std::string>{"caf\xC3\xA9-offers@spam.example"});
}

TEST_F(OptionsControllTest, AutoLearnDisabledAtOpeningStaysDisabledAndUnchanged) {
    {
        auto options = stored();
        options->SetUseBayes(false);
        options->SetAutoLearn(true);
        options->Save();
    }
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        control<QTabWidget>(w, "PageControl")->setCurrentIndex(4);
        auto* autoLearn = control<QAbstractButton>(w, "CBAutoLearn");
        // The auto-learn box is disabled when bayes is off at opening.
        EXPECT_FALSE(autoLearn->isEnabled());
        QTest::mouseClick(findNamed(w, "CBUseBayes"), Qt::LeftButton);
        // Switching bayes on in the dialog does not enable the box again.
        EXPECT_FALSE(autoLearn->isEnabled());
        // A click on a disabled button does nothing, so the stored true stays checked and is saved
        // as it was.
        QTest::mouseClick(autoLearn, Qt::LeftButton);
        EXPECT_TRUE(autoLearn->isChecked());
        QTest::mouseClick(findNamed(w, "BOK"), Qt::LeftButton);
    });
    controller().ShowOptions();
    auto options = stored();
    EXPECT_TRUE(options->UseBayes());
    EXPECT_TRUE(options->AutoLearn());
}

TEST_F(OptionsControllTest, TheAddressBookJoinsTheWhitelistSortedAndOnceWithoutSaving) {
    addContact("alice.vcf");
    addContact("frank-exchange.vcf");
    addContact("team-list.vcf");
    // The controller is built before the file is read, so anything it writes on construction is
    // already in before.
    controller();
    const std::string before = testsupport::readFile(prefsFile());
    std::vector<std::string> lines;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        control<QTabWidget>(w, "PageControl")->setCurrentIndex(2);
        auto* white = control<QPlainTextEdit>(w, "MWhitelist");
        white->setPlainText("zoe@example.net\nFRANK@corp.example\nalice@example.org\n");
        // The address-book button merges the host's contacts into the typed list; the result is
        // sorted ignoring case, so FRANK sits between alice and zoe.
        QTest::mouseClick(findNamed(w, "BAddAddBook"), Qt::LeftButton);
        // The busy cursor set during the merge must be restored once the merge ends.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the hourglass is gone";
        lines = LinesOf(controller().Form()->MWhitelist->Lines());
        w->close();
    });
    controller().ShowOptions();
    EXPECT_EQ(lines, (std::vector<std::string>{"alice@example.org", "FRANK@corp.example",
                                               "zoe@example.net"}));
    // The merge only edits the dialog's list: the preferences file and the stored whitelist stay
    // as they were.
    EXPECT_EQ(testsupport::readFile(prefsFile()), before);
    EXPECT_EQ(stored()->Whitelist()->Count(), 0);
}

TEST_F(OptionsControllTest, AFailedWriteKeepsTheDialogOpenAndSaysWhy) {
    std::string shown, caption;
    ModalDriver driver;
    // Three steps run in order: the dialog, the error box in front of it, then the dialog again
    // after the box closes.
    driver
        .then([&](QWidget* w) {
            control<QSlider>(w, "TBThreshold")->setValue(61);
            // Pointing the config file into a directory that does not exist makes the write on OK
            // fail.
            controller().OptionSet()->ConfigFile()->FileName =
                (m_env.root() / "missing" / "user_prefs").string();
            QTest::mouseClick(findNamed(w, "BOK"), Qt::LeftButton);
        })
        .then([&](QWidget* box) {
            // The message box, in front of the dialog that is still open.
            shown = control<QLabel>(box, "Message")->text().toStdString();
            caption = box->windowTitle().toStdString();
            EXPECT_TRUE(controller().Form()->Widget()->isVisible());
            QTest::mouseClick(findNamed(box, "OK"), Qt::LeftButton);
        })
        .then([&](QWidget* w) {
            EXPECT_EQ(w, controller().Form()->Widget());
            QTest::mouseClick(findNamed(w, "BCancel"), Qt::LeftButton);
        });
    controller().ShowOptions();
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(shown, "Could not write to local.cf. Maybe you do not have the permissions");
    EXPECT_EQ(caption, " Moravelix - Options");
    // The failed write stops OK before the engine is told anything.
    EXPECT_TRUE(g_engine.take().empty()) << "the engine is not re-initialised";
    // The registry part of OK runs before the file write, so the new threshold is stored despite
    // the error.
    EXPECT_EQ(stored()->Threshold(), 61) << "the registry was written before the error";
}

TEST_F(OptionsControllTest, TheFolderPickerSetsTheSpamFolderOrKeepsTheOldOne) {
    // Answers are used in queue order: the first pick is cancelled, the second chooses Drafts.
    m_context->queuePickAnswer(std::nullopt);
    m_context->queuePickAnswer(folderId(mailhost::DefaultFolder::Drafts));
    std::vector<std::string> shown;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        auto* select = findNamed(w, "BSpamFolderSel");
        QTest::mouseClick(select, Qt::LeftButton);
        shown.push_back(control<QLineEdit>(w, "ESpamFolder")->text().toStdString());
        // A cancelled pick leaves both the field and the controller on the junk folder.
        shown.push_back(folderName(controller().GetSpamFolder()));
        QTest::mouseClick(select, Qt::LeftButton);
        shown.push_back(control<QLineEdit>(w, "ESpamFolder")->text().toStdString());
        shown.push_back(folderName(controller().GetSpamFolder()));
        w->close();
    });
    controller().ShowOptions();
    EXPECT_EQ(shown, (std::vector<std::string>{"Junk E-mail", "Junk E-mail", "Drafts", "Drafts"}));
}

TEST_F(OptionsControllTest, AddressesJoinTheStoredListsSortedAndOnce) {
    struct Case {
        const char* name;
        bool white;
        std::vector<std::string> before;
        std::vector<std::string> added;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"whitelist",
         true,
         {"b@x.org"},
         {"c@x.org", "a@x.org", "B@x.org"},
         {"a@x.org", "b@x.org", "c@x.org"}},
        {"blacklist",
         false,
         {"spam@y.com"},
         {"spam@y.com", "junk@y.com"},
         {"junk@y.com", "spam@y.com"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto options = stored();
            TStringList list;
            for (const std::string& line : c.before)
                list.Add(line);
            c.white ? options->SetWhitelist(&list) : options->SetBlacklist(&list);
            options->Save();
        }
        TStringList added;
        for (const std::string& line : c.added)
            added.Add(line);
        // AddToWhitelist and AddToBlacklist merge into the stored list and save without any
        // dialog.
        c.white ? controller().AddToWhitelist(&added) : controller().AddToBlacklist(&added);
        auto options = stored();
        EXPECT_EQ(LinesOf(c.white ? options->Whitelist() : options->Blacklist()), c.after);
    }
}

TEST_F(OptionsControllTest, ScreenshotsOfEveryPageInEnglishAndGerman) {
    // Skipped unless screenshotsWanted says so.
    if (!testsupport::screenshotsWanted())
        GTEST_SKIP() << "screenshots are taken under a real X server";
    addContact("alice.vcf");
    {
        auto options = stored();
        TStringList white, black;
        white.Add("alice@example.org");
        white.Add("bob@example.net");
        black.Add("offers@spam.example");
        options->SetWhitelist(&white);
        options->SetBlacklist(&black);
        options->SetWords("invoice\r\nmeeting");
        options->Save();
    }
    const char* pages[] = {"scan", "performance", "whitelist", "blacklist", "spamassassin"};
    const TLanguage english;
    const TLanguageDE german;
    // The cast gives both pointers one type, so the braced list can be deduced.
    for (const TLanguage* language : {&english, static_cast<const TLanguage*>(&german)}) {
        const std::string tongue = language == &english ? "english" : "german";
        // A new controller per language builds the dialog in that language; its pages are captured
        // as options-english-scan, options-german-blacklist and so on.
        m_controller = std::make_unique<TOptionsControll>(&outlook(), language);
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            auto* tabs = control<QTabWidget>(w, "PageControl");
            for (int page = 0; page < 5; ++page) {
                const std::string name = "options-" + tongue + "-" + pages[page];
                SCOPED_TRACE(name);
                tabs->setCurrentIndex(page);
                // Lets the newly chosen page paint before it is captured.
                QCoreApplication::processEvents();
                testsupport::checkScreenshot(w, name);
            }
            w->close();
        });
        controller().ShowOptions();
        EXPECT_TRUE(driver.finished());
    }
}

} // namespace
