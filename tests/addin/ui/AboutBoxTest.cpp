/*
 * Shows the about box through ShowAbout while a ModalDriver callback inspects the modal window and
 * then closes it. The tests check that the product name fills both its label and the Shadow label,
 * and that the version texts get their prefixes. They also check that geometry, fonts, colours and
 * link styling match the design, and that the OK button has the focus and closes the box. A last
 * test takes screenshots in English and German. Each test works on a fresh TAboutBox held by the
 * fixture. Its public text fields are set before ShowAbout.
 */
#include "ui/AboutBox.h"

#include "support/ApplicationEnvironment.h"
#include "support/ModalDriver.h"
#include "support/Screenshot.h"
#include "ui/Language.h"
#include "util/VekUtils.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <cstdlib>
#include <memory>

// Registered during static initialisation, so the application object exists before any widget of
// any test is made; the pointer is kept only so that the call runs.
const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment);

namespace {

using testsupport::findNamed;
using testsupport::ModalDriver;

// A missing child, or one that is not a QLabel, records a failure and yields an empty string, so
// the caller's comparison fails instead of crashing.
std::string textOf(QWidget* window, const char* name) {
    auto* label = qobject_cast<QLabel*>(findNamed(window, name));
    EXPECT_NE(label, nullptr) << name;
    return label ? label->text().toStdString() : std::string();
}

class AboutBoxTest : public ::testing::Test {
protected:
    // Fills the box as the add-in object does before showing it.
    void fill(const TLanguage& language, const std::string& version, const std::string& engine) {
        box.ProductNameText = " Moravelix ";
        box.VersionText = version;
        box.EngineVersionText = engine;
        // The link captions and URLs come from the language table, so the two screenshots differ
        // through these texts.
        box.Mail->SetCaption(language.MailLinkText);
        box.Mail->SetURL(language.MailLinkURL);
        box.Homepage->SetCaption(language.HomepageText);
        box.Homepage->SetURL(language.HomepageURL);
    }

    TAboutBox box;
};

TEST_F(AboutBoxTest, ShowAboutPutsTheTextsOfThisShowingIntoTheLabels) {
    struct Case {
        const char* name;
        std::string product;
        std::string version;
        std::string engine;
        std::string versionShown;
        std::string engineShown;
    };
    // The product name is shown exactly as given, blanks included. Versions get a prefix: version
    // "2" is shown as "Version: 2". Empty versions leave only the prefixes.
    const Case cases[] = {
        {"both versions", " Moravelix ", "1.0.0   (1.0.0.0)", "4.0.0", "Version: 1.0.0   (1.0.0.0)",
         "SpamAssassin Version: 4.0.0"},
        {"empty versions", " Moravelix ", "", "", "Version: ", "SpamAssassin Version: "},
        {"another product name", "Other", "2", "3.4", "Version: 2", "SpamAssassin Version: 3.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box.ProductNameText = c.product;
        box.VersionText = c.version;
        box.EngineVersionText = c.engine;
        std::string product, shadow, version, engine;
        // A fresh driver for each case. Its callback runs once the modal window is up, reads the
        // labels, then presses Return on the focused widget to end the modal loop so that
        // ShowAbout returns.
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            product = textOf(w, "ProductName");
            shadow = textOf(w, "Shadow");
            version = textOf(w, "Version");
            engine = textOf(w, "LSAVersion");
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        });
        box.ShowAbout();
        // finished() confirms the callback really ran and the loop ended, so the strings compared
        // below were read from the shown window.
        EXPECT_TRUE(driver.finished());
        EXPECT_EQ(product, c.product);
        EXPECT_EQ(shadow, c.product);
        EXPECT_EQ(version, c.versionShown);
        EXPECT_EQ(engine, c.engineShown);
    }
}

TEST_F(AboutBoxTest, TheDesignValuesAreThoseOfTheDescription) {
    struct Case {
        const char* name;
        QRect geometry; // in the window
    };
    const Case cases[] = {
        {"Panel1", QRect(6, 7, 322, 194)},     {"ProgramIcon", QRect(12, 15, 123, 73)},
        {"Shadow", QRect(147, 18, 126, 23)},   {"ProductName", QRect(145, 17, 126, 23)},
        {"OKButton", QRect(115, 222, 93, 26)},
    };
    QWidget* window = box.Widget();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = findNamed(window, c.name);
        ASSERT_NE(w, nullptr);
        // mapTo adds up the offsets of all parents, so widgets nested inside Panel1 are compared
        // in window coordinates.
        EXPECT_EQ(QRect(w->mapTo(window, QPoint(0, 0)), w->size()), c.geometry);
    }
    struct Place {
        const char* name;
        QPoint at;
    };
    // Only the positions of these widgets are pinned, not their sizes.
    const Place places[] = {{"Version", {147, 47}}, {"LSAVersion", {147, 71}},
                            {"Label1", {147, 95}},  {"Copyright", {147, 119}},
                            {"Label3", {22, 148}},  {"Mail", {68, 148}},
                            {"Label2", {22, 167}},  {"Homepage", {68, 167}}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        QWidget* w = findNamed(window, p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->mapTo(window, QPoint(0, 0)), p.at);
    }
    EXPECT_EQ(window->size(), QSize(335, 258));
    EXPECT_EQ(window->windowTitle(), "Info");
    EXPECT_EQ(textOf(window, "Label3"), "E-Mail:");
    EXPECT_EQ(textOf(window, "Label2"), "WWW:");
    EXPECT_NE(textOf(window, "Label1").find("VEK Software"), std::string::npos);
    EXPECT_NE(textOf(window, "Copyright").find("VEK Software"), std::string::npos);
    EXPECT_FALSE(box.ProgramIcon->Picture()->Empty()) << "the logo";

    const QFont name = findNamed(window, "ProductName")->font();
    EXPECT_EQ(name.pixelSize(), 19);
    EXPECT_TRUE(name.bold());
    EXPECT_TRUE(name.italic());
    // Shadow sits 2 pixels right of and 1 pixel below ProductName (147,18 against 145,17) and is
    // gray where the name is black.
    EXPECT_EQ(box.Shadow->Font()->Color(), clGray);
    EXPECT_EQ(box.ProductName->Font()->Color(), clBlack);
    // Both links must share the same styling: a red active colour, blue underlined text and cursor
    // 5.
    for (TUrlLabel* link : {box.Mail, box.Homepage}) {
        SCOPED_TRACE(link->Name());
        EXPECT_EQ(link->ActiveColor(), clRed);
        EXPECT_EQ(link->Font()->Color(), clBlue);
        EXPECT_TRUE(link->Widget()->font().underline());
        EXPECT_EQ(link->Cursor(), 5);
    }
    // Being the default button with result mrOk is what lets the Return key end the box in the
    // first test.
    EXPECT_TRUE(box.OKButton->Default());
    EXPECT_EQ(box.OKButton->ModalResult(), mrOk);
}

TEST_F(AboutBoxTest, TheOKButtonHasTheFocusAndClosesTheBox) {
    bool focused = false;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        // Focus is read before the click, because clicking can itself move the focus.
        focused = findNamed(w, "OKButton")->hasFocus();
        QTest::mouseClick(findNamed(w, "OKButton"), Qt::LeftButton);
    });
    box.ShowAbout();
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(focused);
    // Once the modal loop has ended, the window is hidden again.
    EXPECT_FALSE(box.Widget()->isVisible());
}

TEST_F(AboutBoxTest, ScreenshotsInEnglishAndGerman) {
    if (!testsupport::screenshotsWanted())
        GTEST_SKIP() << "screenshots are taken under a real X server";
    // The add-in module's own version, as the add-in object reads it.
    const char* bin = std::getenv("MORAVELIX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    // The version comes from the built module on disk; an empty result fails the test, but both
    // screenshots are still taken.
    const std::string version = GetVersionString(false, std::string(bin) + "/Moravelix.so");
    EXPECT_FALSE(version.empty());
    const TLanguage english;
    const TLanguageDE german;
    // The cast gives both pointers one type, so the initializer list can deduce its element type.
    for (const TLanguage* language : {&english, static_cast<const TLanguage*>(&german)}) {
        const std::string name = language == &english ? "about-english" : "about-german";
        SCOPED_TRACE(name);
        // Each pass overwrites the texts of the same box, so the German shot carries none of the
        // English texts.
        fill(*language, version, "4.0.0");
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            testsupport::checkScreenshot(w, name);
            // Closing the window ends the modal loop without changing what the screenshot has
            // already recorded.
            w->close();
        });
        box.ShowAbout();
        EXPECT_TRUE(driver.finished());
    }
}

} // namespace
