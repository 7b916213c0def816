/*
 * Drives forms read from a form description, with Qt widgets under the form and control classes,
 * inside one shared application environment. TSampleForm reads its description in the constructor,
 * which creates the controls, fills the published fields by name and connects the handlers the
 * description names; the handlers record what they get in vectors that tests compare. Modal tests
 * give ModalDriver steps that run against the shown window while ShowModal's loop waits. Covered
 * are layout and properties, font inheritance, click and change events from code and input, keys,
 * modal results, memo text, label mouse events, images, help routing, message boxes and cursors.
 */
#include "forms/Forms.h"
#include "forms/ComCtrls.h"
#include "forms/Dialogs.h"
#include "forms/ExtCtrls.h"
#include "forms/HelpRouter.h"
#include "forms/ImgList.h"
#include "forms/Menus.h"
#include "forms/StdCtrls.h"

#include "support/ApplicationEnvironment.h"
#include "support/ModalDriver.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QWhatsThis>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The environment is registered before any test runs, so the Qt application exists for all of
// them; gtest takes ownership of it.
const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment);

namespace {

using testsupport::findNamed;
using testsupport::ModalDriver;

// The form of the fixture description, recording what its handlers see.
class TSampleForm : public TForm {
    VCL_CLASS(TSampleForm, TForm)
public:
    // Reading the description is what fills the fields below; without it every control pointer
    // stays null.
    explicit TSampleForm(TComponent* owner) : TForm(owner) { ReadFormResource(); }

    // closes counts every OnClose; closeAction, set by the test, decides whether the close goes
    // ahead (caNone keeps the form open).
    void FormClose(TObject*, TCloseAction& action) {
        ++closes;
        action = closeAction;
    }
    // Replacing key changes what lands: 'x' becomes 'y', and setting it to 0 drops '#'.
    void Edit1KeyPress(TObject*, char16_t& key) {
        // The text as it is before the key lands.
        keys.push_back({key, Edit1->Text()});
        if (key == u'x')
            key = u'y';
        else if (key == u'#')
            key = 0;
    }
    void Edit1Change(TObject*) { ++changes; }
    void Check1Click(TObject*) { clicks.push_back("Check1"); }
    // One handler serves several radio buttons; the sender's name tells them apart.
    void RadioClick(TObject* sender) { clicks.push_back(static_cast<TComponent*>(sender)->Name()); }
    void Track1Change(TObject*) { positions.push_back(Track1->Position()); }
    void Label1Click(TObject*) { clicks.push_back("Label1"); }
    void OKButtonClick(TObject*) { clicks.push_back("OKButton"); }
    void Item1Click(TObject*) { clicks.push_back("Item1"); }

    TEdit* Edit1 = nullptr;
    TMemo* Memo1 = nullptr;
    TCheckBox* Check1 = nullptr;
    TGroupBox* Group1 = nullptr;
    TRadioButton* Radio1 = nullptr;
    TRadioButton* Radio2 = nullptr;
    TRadioButton* Radio3 = nullptr;
    TTrackBar* Track1 = nullptr;
    TLabel* Label1 = nullptr;
    TPageControl* Pages = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
    TImageList* Images1 = nullptr;
    TPopupMenu* Popup1 = nullptr;

    struct Key {
        char16_t key;
        std::string textBefore;
    };
    std::vector<Key> keys;
    std::vector<std::string> clicks;
    std::vector<int> positions;
    int changes = 0;
    int closes = 0;
    // caHide lets a close proceed unless a test sets caNone.
    TCloseAction closeAction = caHide;
};

// Each Object entry binds a component name in the description to its field; each Method entry
// makes a handler findable under the name the description's events use.
VCL_PUBLISHED(TSampleForm, p) {
    p.Object<TEdit>("Edit1", &TSampleForm::Edit1, &TSampleForm::Edit1);
    p.Object<TMemo>("Memo1", &TSampleForm::Memo1, &TSampleForm::Memo1);
    p.Object<TCheckBox>("Check1", &TSampleForm::Check1, &TSampleForm::Check1);
    p.Object<TGroupBox>("Group1", &TSampleForm::Group1, &TSampleForm::Group1);
    p.Object<TRadioButton>("Radio1", &TSampleForm::Radio1, &TSampleForm::Radio1);
    p.Object<TRadioButton>("Radio2", &TSampleForm::Radio2, &TSampleForm::Radio2);
    p.Object<TRadioButton>("Radio3", &TSampleForm::Radio3, &TSampleForm::Radio3);
    p.Object<TTrackBar>("Track1", &TSampleForm::Track1, &TSampleForm::Track1);
    p.Object<TLabel>("Label1", &TSampleForm::Label1, &TSampleForm::Label1);
    p.Object<TPageControl>("Pages", &TSampleForm::Pages, &TSampleForm::Pages);
    p.Object<TButton>("OKButton", &TSampleForm::OKButton, &TSampleForm::OKButton);
    p.Object<TButton>("CancelButton", &TSampleForm::CancelButton, &TSampleForm::CancelButton);
    p.Object<TImageList>("Images1", &TSampleForm::Images1, &TSampleForm::Images1);
    p.Object<TPopupMenu>("Popup1", &TSampleForm::Popup1, &TSampleForm::Popup1);
    p.Method("FormClose", &TSampleForm::FormClose);
    p.Method("Edit1KeyPress", &TSampleForm::Edit1KeyPress);
    p.Method("Edit1Change", &TSampleForm::Edit1Change);
    p.Method("Check1Click", &TSampleForm::Check1Click);
    p.Method("RadioClick", &TSampleForm::RadioClick);
    p.Method("Track1Change", &TSampleForm::Track1Change);
    p.Method("Label1Click", &TSampleForm::Label1Click);
    p.Method("OKButtonClick", &TSampleForm::OKButtonClick);
    p.Method("Item1Click", &TSampleForm::Item1Click);
}

class FormsTest : public ::testing::Test {
protected:
    // A fresh form for each test; the clears drop anything the handlers recorded while the
    // description was read.
    void SetUp() override {
        form = std::make_unique<TSampleForm>(nullptr);
        form->clicks.clear();
        form->positions.clear();
        form->changes = 0;
    }
    void TearDown() override { form.reset(); }

    // Finds the Qt widget of the given object name under the form.
    QWidget* widget(const char* name) const { return findNamed(form->Widget(), name); }

    std::unique_ptr<TSampleForm> form;
};

// Each control becomes the listed Qt class with its description's geometry, relative to its
// parent: Radio1 sits at (8, 18) inside Group1, not the form.
TEST_F(FormsTest, TheDescriptionGivesEveryControlItsNameKindPlaceAndCaption) {
    struct Case {
        const char* name;
        const char* qtClass;
        QRect geometry;
    };
    const Case cases[] = {
        {"Edit1", "QLineEdit", QRect(8, 8, 121, 21)},
        {"Memo1", "QPlainTextEdit", QRect(8, 36, 121, 60)},
        {"Check1", "QCheckBox", QRect(140, 8, 170, 30)},
        {"Group1", "QGroupBox", QRect(140, 40, 170, 70)},
        {"Radio1", "QRadioButton", QRect(8, 18, 150, 17)},
        {"Track1", "QSlider", QRect(8, 104, 121, 30)},
        {"Pages", "QTabWidget", QRect(8, 160, 200, 40)},
        {"OKButton", "QPushButton", QRect(160, 208, 75, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = widget(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(c.qtClass)) << w->metaObject()->className();
        EXPECT_EQ(w->geometry(), c.geometry);
    }
    EXPECT_EQ(form->Widget()->objectName(), "SampleForm");
    EXPECT_EQ(form->Widget()->windowTitle(), "Sample");
    EXPECT_EQ(form->ClientWidth(), 320);
    EXPECT_EQ(form->ClientHeight(), 240);
    EXPECT_EQ(form->Radio1->Parent(), form->Group1);
    EXPECT_EQ(form->Edit1->Text(), "edit");
    EXPECT_EQ(form->Edit1->HelpContext(), 11);
    EXPECT_TRUE(form->Radio1->Checked());
    EXPECT_EQ(form->Track1->Position(), 50);
    EXPECT_EQ(static_cast<QSlider*>(widget("Track1"))->tickInterval(), 10);
    EXPECT_EQ(form->Pages->ActivePage()->Name(), "Page2");
    EXPECT_EQ(static_cast<QTabWidget*>(widget("Pages"))->tabText(0), "First");
    EXPECT_EQ(form->Label1->PopupMenu(), form->Popup1);
    EXPECT_EQ(form->Popup1->Items()->Count(), 1);
}

// Height -11 is a character height, so the Qt font gets pixel size 11. Group1 has a font of its
// own, so changing the form's font to 14 reaches Edit1 but not Radio2; changing Group1's then
// reaches Radio2, which keeps the bold style, but not Radio1, which has its own.
TEST_F(FormsTest, FontsFollowTheParentUntilAControlHasItsOwn) {
    // Arial 8 points is 11 pixels, at the forms' 96 pixels per inch.
    EXPECT_EQ(form->Font()->Height(), -11);
    EXPECT_EQ(widget("Edit1")->font().pixelSize(), 11);
    EXPECT_TRUE(widget("Edit1")->font().families().contains("Arial"));
    // The group box's bold font reaches its children unless they have
    // their own (Radio1's style is its own).
    EXPECT_TRUE(widget("Group1")->font().bold());
    EXPECT_TRUE(widget("Radio2")->font().bold());
    EXPECT_FALSE(widget("Radio1")->font().bold());
    EXPECT_FALSE(form->Radio1->ParentFont());
    EXPECT_FALSE(form->Group1->ParentFont());
    EXPECT_TRUE(form->Radio2->ParentFont());
    form->Font()->SetHeight(-14);
    EXPECT_EQ(widget("Edit1")->font().pixelSize(), 14);
    EXPECT_EQ(widget("Radio2")->font().pixelSize(), 11) << "its parent has a font of its own";
    form->Group1->Font()->SetHeight(-13);
    EXPECT_EQ(widget("Radio2")->font().pixelSize(), 13);
    EXPECT_TRUE(widget("Radio2")->font().bold());
    EXPECT_EQ(widget("Radio1")->font().pixelSize(), 11);
}

// The cases run in order on one form, each from the state the one before left, so repeating a
// change is no change and fires nothing. Checking or unchecking the box fires OnClick; checking
// Radio2 records only Radio2; a new trackbar position fires OnChange with that position.
TEST_F(FormsTest, SettingCheckedOrPositionFromCodeClicksAsTheUserWould) {
    struct Case {
        const char* name;
        std::function<void(TSampleForm&)> change;
        std::vector<std::string> clicks;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {"check a box", [](TSampleForm& f) { f.Check1->SetChecked(true); }, {"Check1"}, {}},
        {"check it again", [](TSampleForm& f) { f.Check1->SetChecked(true); }, {}, {}},
        {"uncheck it", [](TSampleForm& f) { f.Check1->SetChecked(false); }, {"Check1"}, {}},
        {"choose the other radio",
         [](TSampleForm& f) { f.Radio2->SetChecked(true); },
         {"Radio2"},
         {}},
        {"choose it again", [](TSampleForm& f) { f.Radio2->SetChecked(true); }, {}, {}},
        {"a new position", [](TSampleForm& f) { f.Track1->SetPosition(73); }, {}, {73}},
        {"the same position", [](TSampleForm& f) { f.Track1->SetPosition(73); }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->clicks.clear();
        form->positions.clear();
        c.change(*form);
        EXPECT_EQ(form->clicks, c.clicks);
        EXPECT_EQ(form->positions, c.positions);
    }
}

// Radio3 has another parent, so checking it leaves Radio1 checked; clicking Radio2 unchecks Radio1
// in the same group but not Radio3. Unchecking Radio2 from code leaves its group with none
// checked.
TEST_F(FormsTest, RadioButtonsExcludeEachOtherWithinTheirParentOnly) {
    form->Radio3->SetChecked(true);
    EXPECT_TRUE(form->Radio1->Checked()) << "Radio3 is in another parent";
    QTest::mouseClick(widget("Radio2"), Qt::LeftButton);
    EXPECT_TRUE(form->Radio2->Checked());
    EXPECT_FALSE(form->Radio1->Checked());
    EXPECT_TRUE(form->Radio3->Checked());
    EXPECT_EQ(form->clicks, std::vector<std::string>{"Radio2"});
    form->Radio2->SetChecked(false);
    EXPECT_FALSE(form->Radio1->Checked());
    EXPECT_FALSE(form->Radio2->Checked());
}

TEST_F(FormsTest, OnKeyPressSeesTheTextBeforeTheKeyAndMayChangeOrDropIt) {
    // Shown so the edit can take focus and receive keys.
    form->Show();
    form->Edit1->SetText("ab");
    auto* edit = static_cast<QLineEdit*>(widget("Edit1"));
    edit->setFocus();
    edit->setCursorPosition(2);
    // "cx#d" traced: c lands, x arrives as y, # is dropped, d lands, giving "abcyd"; keys[2] still
    // records '#' as pressed, and keys[3] sees "abcy", so the dropped key left nothing.
    QTest::keyClicks(edit, "cx#d");
    EXPECT_EQ(form->Edit1->Text(), "abcyd");
    ASSERT_EQ(form->keys.size(), 4u);
    EXPECT_EQ(form->keys[0].key, u'c');
    EXPECT_EQ(form->keys[0].textBefore, "ab");
    EXPECT_EQ(form->keys[1].textBefore, "abc");
    EXPECT_EQ(form->keys[2].key, u'#');
    EXPECT_EQ(form->keys[3].textBefore, "abcy");
    form->Hide();
}

// Enter anywhere but a button presses the default button, firing its OnClick and giving mrOk;
// Escape presses the cancel button (no handler records it) and gives mrCancel; Enter on the
// focused cancel button presses that one instead. The slider does not swallow Enter. Each run must
// end with the form hidden.
TEST_F(FormsTest, EnterAndEscapePressTheDefaultAndTheCancelButton) {
    struct Case {
        const char* name;
        const char* focus;
        Qt::Key key;
        TModalResult result;
        std::vector<std::string> clicks;
    };
    const Case cases[] = {
        {"Enter in an edit", "Edit1", Qt::Key_Return, mrOk, {"OKButton"}},
        {"Escape in an edit", "Edit1", Qt::Key_Escape, mrCancel, {}},
        {"Enter on the focused cancel button", "CancelButton", Qt::Key_Return, mrCancel, {}},
        {"Enter on a slider", "Track1", Qt::Key_Return, mrOk, {"OKButton"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->clicks.clear();
        ModalDriver driver;
        // The step receives the modal window once it is shown.
        driver.then([&](QWidget* window) {
            QWidget* target = findNamed(window, c.focus);
            target->setFocus();
            QTest::keyClick(target, c.key);
        });
        EXPECT_EQ(form->ShowModal(), c.result);
        EXPECT_TRUE(driver.finished());
        EXPECT_EQ(form->clicks, c.clicks);
        EXPECT_FALSE(form->Widget()->isVisible());
    }
}

// Lines added one by one each end with CRLF; typed Return in a memo is a new line rather than the
// default button, and Escape ends the loop. The last typed line has no break, so Text has no
// trailing CRLF yet Count is 4. Setting text with a trailing CRLF gives 2 lines, not 3, and Delete
// keeps the remaining line's break.
TEST_F(FormsTest, EnterInAMemoIsANewLineAndTheLinesAreItsText) {
    // Lines added one by one each end with a line break.
    EXPECT_EQ(form->Memo1->Lines()->Count(), 2);
    EXPECT_EQ(form->Memo1->Text(), "first\r\nsecond\r\n");
    ModalDriver driver;
    driver.then([&](QWidget* window) {
        auto* memo = static_cast<QPlainTextEdit*>(findNamed(window, "Memo1"));
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, "third");
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, "fourth");
        QTest::keyClick(memo, Qt::Key_Escape);
    });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(form->Memo1->Text(), "first\r\nsecond\r\nthird\r\nfourth");
    ASSERT_EQ(form->Memo1->Lines()->Count(), 4);
    EXPECT_EQ(form->Memo1->Lines()->Strings(3), "fourth");
    form->Memo1->Lines()->SetText("a\r\nb\r\n");
    EXPECT_EQ(form->Memo1->Lines()->Count(), 2);
    form->Memo1->Lines()->Delete(0);
    EXPECT_EQ(form->Memo1->Text(), "b\r\n");
    form->Memo1->SetText("x\r\ny");
    EXPECT_EQ(form->Memo1->Lines()->Count(), 2);
    EXPECT_EQ(form->Memo1->Text(), "x\r\ny");
}

// Assigning the list and reading it back line by line must give the same strings, empty line, end
// blanks and tab included; SetText and Text round-trip too.
TEST_F(FormsTest, AMemoGivesBackEveryCharacterOfItsLines) {
    // Addresses and words as users paste them: a no-break space, blanks at
    // the ends, an empty line, a tab, an umlaut.
    const std::vector<std::string> lines = {"nb\xC2\xA0sp@example.org", "  blanks  ", "",
                                            "tab\there", "m\xC3\xBCller@example.de"};
    TStringList list;
    for (const std::string& line : lines)
        list.Add(line);
    form->Memo1->Lines()->Assign(&list);
    std::vector<std::string> back;
    for (int i = 0; i < form->Memo1->Lines()->Count(); ++i)
        back.push_back(form->Memo1->Lines()->Strings(i));
    EXPECT_EQ(back, lines);
    form->Memo1->SetText("a\xC2\xA0"
                         "b\r\nc");
    EXPECT_EQ(form->Memo1->Text(), "a\xC2\xA0"
                                   "b\r\nc");
}

// Bytes that are not valid UTF-8 must round-trip unchanged through the edit and the memo's lines,
// next to a valid UTF-8 line.
TEST_F(FormsTest, AnEditAndAMemoGiveBackEveryByteTheyWereGiven) {
    // 8-bit text is UTF-8, but a hand-edited file may hold Latin-1: the
    // controls must not turn those bytes into U+FFFD behind the user's back.
    const std::string latin1 = "Best\xE4tigung m\xFCller@example.de \xFF\xFE";
    form->Edit1->SetText(latin1);
    EXPECT_EQ(form->Edit1->Text(), latin1);
    TStringList list;
    list.Add(latin1);
    list.Add("gr\xC3\xBC\xDF");
    form->Memo1->Lines()->Assign(&list);
    ASSERT_EQ(form->Memo1->Lines()->Count(), 2);
    EXPECT_EQ(form->Memo1->Lines()->Strings(0), latin1);
    EXPECT_EQ(form->Memo1->Lines()->Strings(1), "gr\xC3\xBC\xDF");
    EXPECT_EQ(form->Memo1->Text(), latin1 + "\r\ngr\xC3\xBC\xDF\r\n");
}

// Assign of 3000 lines fires OnChange once, and AddStrings of two more fires it once again. The
// widget then holds one line break per line, the last included, matching the trailing break of
// Text.
TEST_F(FormsTest, ThousandsOfLinesReachAMemoInOneStep) {
    // A list is handed to the memo as a whole, not rewritten once a line
    // (which took minutes for a few thousand addresses).
    int changes = 0;
    form->Memo1->OnChange = [&](TObject*) { ++changes; };
    TStringList list;
    for (int i = 0; i < 3000; ++i)
        list.Add("sender" + std::to_string(i) + "@example.org");
    form->Memo1->Lines()->Assign(&list);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(form->Memo1->Lines()->Count(), 3000);
    EXPECT_EQ(form->Memo1->Lines()->Strings(2999), "sender2999@example.org");

    TStringList more;
    more.Add("late@example.org");
    more.Add("later@example.org");
    form->Memo1->Lines()->AddStrings(&more);
    EXPECT_EQ(changes, 2);
    TStringList copy;
    copy.Assign(form->Memo1->Lines());
    ASSERT_EQ(copy.Count(), 3002);
    EXPECT_EQ(copy[3001], "later@example.org");
    EXPECT_EQ(form->Memo1->Widget()->property("plainText").toString().count(QLatin1Char('\n')),
              3002);
}

// The close box runs OnClose once and ends the loop with mrCancel. With caNone the first Close is
// refused (closes 2) and the loop keeps running, so the second step sets caHide and its Close ends
// it (closes 3); finished shows both steps ran.
TEST_F(FormsTest, TheCloseBoxAndCloseEndTheModalLoopUnlessOnCloseSaysNo) {
    ModalDriver driver;
    driver.then([](QWidget* window) { window->close(); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(form->closes, 1);

    // OnClose keeps the form open once; Close then ends it.
    form->closeAction = caNone;
    ModalDriver second;
    // then returns the driver, so steps chain and run one after another.
    second.then([&](QWidget*) { form->Close(); }).then([&](QWidget*) {
        form->closeAction = caHide;
        form->Close();
    });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_TRUE(second.finished());
    EXPECT_EQ(form->closes, 3);
}

TEST_F(FormsTest, ShowModalOfAVisibleFormIsRefused) {
    form->Show();
    // ShowModal of a shown form throws EInvalidOperation; Hide leaves the form as the other tests
    // expect.
    EXPECT_THROW(form->ShowModal(), EInvalidOperation);
    form->Hide();
}

// An auto-sized label takes the advance of its caption as width and the line height as height in
// its own font, follows SetCaption, and its Qt widget follows too.
TEST_F(FormsTest, AutoSizedLabelsFitTheirCaption) {
    const QFontMetrics metrics(widget("Label1")->font());
    EXPECT_EQ(form->Label1->Width(), metrics.horizontalAdvance("A label"));
    EXPECT_EQ(form->Label1->Height(), metrics.height());
    form->Label1->SetCaption("A much longer caption");
    EXPECT_EQ(form->Label1->Width(), metrics.horizontalAdvance("A much longer caption"));
    EXPECT_EQ(form->Label1->Widget()->width(), form->Label1->Width());
}

// A left click fires OnClick; the popup opens on the right press, before the release; triggering
// its item fires Item1Click.
TEST_F(FormsTest, ALabelClicksOnALeftClickAndOffersItsMenuOnARightPress) {
    form->Show();
    QWidget* label = widget("Label1");
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(form->clicks, std::vector<std::string>{"Label1"});
    QTest::mousePress(label, Qt::RightButton);
    QMenu* menu = form->Popup1->Menu();
    EXPECT_TRUE(menu->isVisible());
    QTest::mouseRelease(label, Qt::RightButton);
    menu->actions().at(0)->trigger();
    menu->close();
    EXPECT_EQ(form->clicks, (std::vector<std::string>{"Label1", "Item1"}));
    form->Hide();
}

// The events are sent straight to the label in the order Qt delivers a double click. Only one
// "Label1" is recorded, so the double click adds no second click, each release fires OnMouseUp,
// and the click comes before the first release's OnMouseUp.
TEST_F(FormsTest, ADoubleClickOnALabelIsOneClickAndTheClickComesBeforeTheRelease) {
    form->Show();
    form->Label1->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
        form->clicks.push_back("up");
    };
    // What a double click brings a widget: press, release, double click,
    // release.
    QWidget* label = widget("Label1");
    const QPointF at(2, 2);
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, label->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(label, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(form->clicks, (std::vector<std::string>{"Label1", "up", "up"}));
    form->Hide();
}

// The bitmap is loaded from the module's resources; the first AddMasked returns index 0, and once
// the list holds two images both tabs show an icon.
TEST_F(FormsTest, ImagesOfTheListShowOnTheTabs) {
    TBitmap bitmap;
    bitmap.LoadFromResourceName(FindClassHInstance(TSampleForm::StaticClass()), "BLACK");
    const int first = form->Images1->AddMasked(&bitmap, bitmap.TransparentColor());
    EXPECT_EQ(first, 0);
    form->Images1->AddMasked(&bitmap, clWhite);
    EXPECT_EQ(form->Images1->Count(), 2);
    auto* tabs = static_cast<QTabWidget*>(widget("Pages"));
    EXPECT_FALSE(tabs->tabIcon(0).isNull());
    EXPECT_FALSE(tabs->tabIcon(1).isNull());
}

// Setting callHelp to false and returning true mark each request as handled. F1 on Edit1 sends its
// own context 11; Memo1 has none, so the form's 7 goes instead; What's This on a control sends
// HELP_CONTEXTPOPUP with its context. The previous handler is put back at the end.
TEST_F(FormsTest, HelpGoesToTheApplicationsHandlerWithTheControlsContext) {
    std::vector<std::pair<WORD, std::intptr_t>> requests;
    const THelpEvent previous = Application()->OnHelp;
    Application()->OnHelp = [&](WORD command, std::intptr_t data, bool& callHelp) {
        requests.push_back({command, data});
        callHelp = false;
        return true;
    };
    form->Show();
    struct Case {
        const char* name;
        const char* control;
        std::function<void(QWidget*)> ask;
        WORD command;
        std::intptr_t context;
    };
    const Case cases[] = {
        {"F1 on a control with its own context", "Edit1",
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_F1); }, HELP_CONTEXT, 11},
        {"F1 on one without: the form's", "Memo1",
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_F1); }, HELP_CONTEXT, 7},
        {"What's this on a control", "Edit1",
         [](QWidget* w) {
             QHelpEvent event(QEvent::WhatsThis, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
             QCoreApplication::sendEvent(w, &event);
         },
         HELP_CONTEXTPOPUP, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        QWidget* w = widget(c.control);
        w->setFocus();
        c.ask(w);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].first, c.command);
        EXPECT_EQ(requests[0].second, c.context);
    }
    form->Hide();
    Application()->OnHelp = previous;
}

// While second lives it takes the request, so the handler from before stays at 0 calls; once both
// routers are gone the request reaches that handler again.
TEST_F(FormsTest, HelpRoutersMayGoInAnyOrder) {
    // Two dialogs, each with its router, freed in the order they were made:
    // the one left still answers, and once both are gone the handler from
    // before them is back (not one of a router that is gone).
    int beforeRouters = 0;
    const THelpEvent previous = Application()->OnHelp;
    Application()->OnHelp = [&](WORD, std::intptr_t, bool& callHelp) {
        ++beforeRouters;
        callHelp = false;
        return true;
    };
    auto first = std::make_unique<THelpRouter>(nullptr);
    auto second = std::make_unique<THelpRouter>(nullptr);
    first.reset();
    Application()->HelpContext(501);
    EXPECT_EQ(beforeRouters, 0) << "the router left takes the request";
    second.reset();
    Application()->HelpContext(501);
    EXPECT_EQ(beforeRouters, 1);
    Application()->OnHelp = previous;
}

// A message box is a modal form with a label "Message", the caption as window title and buttons
// named by their captions; clicking OK returns IDOK, and clicking No in MessageDlg returns mrNo.
TEST_F(FormsTest, AMessageBoxIsAModalFormWithNamedButtons) {
    std::string text;
    ModalDriver driver;
    driver.then([&](QWidget* window) {
        text = static_cast<QLabel*>(findNamed(window, "Message"))->text().toStdString();
        EXPECT_EQ(window->windowTitle(), "Options");
        static_cast<QAbstractButton*>(findNamed(window, "OK"))->click();
    });
    EXPECT_EQ(Application()->MessageBox("It failed.", "Options", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(text, "It failed.");

    ModalDriver answer;
    answer.then(
        [](QWidget* window) { static_cast<QAbstractButton*>(findNamed(window, "No"))->click(); });
    EXPECT_EQ(MessageDlg("Really?", mtConfirmation, MsgDlgButtonsOf({mbYes, mbNo}), 0), mrNo);
}

// However long the text, the box must fit the screen (its height with 40 to spare) and keep both
// buttons inside its client area, while the label keeps the text exactly as given.
TEST_F(FormsTest, AMessageBoxStaysOnTheScreenAndAnswerableWhateverItsText) {
    // An error may quote what the user typed: a pasted "address" of
    // thousands of characters, or thousands of lines.
    std::string lines;
    for (int i = 0; i < 3000; ++i)
        lines += "line " + std::to_string(i) + "\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"one huge word", "The entry \"" + std::string(30000, 'x') + "\" cannot be written."},
        {"thousands of lines", lines},
        {"a short one", "It failed."},
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TForm> box(
            CreateMessageDialog(c.text, mtError, MsgDlgButtonsOf({mbOK, mbCancel})));
        EXPECT_LE(box->ClientWidth(), screen.width());
        EXPECT_LE(box->ClientHeight() + 40, screen.height());
        for (const char* name : {"OK", "Cancel"}) {
            auto* button = dynamic_cast<TButton*>(box->FindComponent(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_LE(button->Left() + button->Width(), box->ClientWidth()) << name;
            EXPECT_LE(button->Top() + button->Height(), box->ClientHeight()) << name;
        }
        auto* message = static_cast<QLabel*>(findNamed(box->Widget(), "Message"));
        EXPECT_EQ(message->text().toStdString(), c.text) << "the text itself is not changed";
    }
}

// crHourGlass sets a Qt override wait cursor and crDefault removes the override. Cursor resource
// names are found in any case, an unknown one gives null, and a cursor installed at index 5
// reaches Label1 as a bitmap cursor.
TEST_F(FormsTest, TheScreenCursorOverridesAndAddedCursorsComeFromTheModule) {
    Screen()->SetCursor(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Screen()->SetCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    HCURSOR hand = LoadCursorA(FindClassHInstance(TSampleForm::StaticClass()), "HAND");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(LoadCursorA(FindClassHInstance(TSampleForm::StaticClass()), "hand"), hand);
    EXPECT_EQ(LoadCursorA(FindClassHInstance(TSampleForm::StaticClass()), "NONE"), nullptr);
    Screen()->SetCursors(5, hand);
    form->Label1->SetCursor(5);
    EXPECT_EQ(widget("Label1")->cursor().shape(), Qt::BitmapCursor);
}

// A form with no description of its own fails to read one with EResNotFound, whose message names
// the resource it looked for.
TEST_F(FormsTest, AMissingDescriptionIsNamed) {
    class TNoDescription : public TForm {
    public:
        explicit TNoDescription() : TForm(nullptr) {}
    };
    TNoDescription bare;
    try {
        bare.ReadFormResource();
        ADD_FAILURE() << "no error";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), "Resource TFORM not found");
    }
}

} // namespace
