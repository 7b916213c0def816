// Screenshots of the explorer window with the add-in loaded, in English and
// German, taken under a real X server (see moravelix_add_xvfb_test) into
// $MORAVELIX_SCREENSHOT_DIR; without that variable the tests skip
// themselves. Each picture is checked loosely: not blank, the expected
// widgets present, in their places and wide enough for their texts, and
// close to the reference picture kept in tests/host/gui/screenshots.

#include "ExplorerFixture.h"

#include "host/gui/ComposeWindow.h"
#include "host/gui/FolderPickerDialog.h"
#include "host/gui/MessageView.h"

#include "support/SourceTree.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSet>
#include <QTranslator>

#include <ctime>

using namespace mailhost;
using guitest::ExplorerFixture;

namespace {

// gtest takes ownership of the environment and sets it up once before the first test of the
// binary.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new guitest::WidgetApplication);

// Empty when the variable is unset; SetUp and TearDown both use that to decide whether to do
// anything.
QString screenshotDir() {
    return qEnvironmentVariable("MORAVELIX_SCREENSHOT_DIR");
}

// Enough colours that something was drawn (a blank or black grab has one
// or two).
int distinctColours(const QImage& image) {
    // Sampling every third pixel of a 1200×800 grab checks 400 × 267 points.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

// Mean difference (0..255) of two pictures shrunk to a coarse grey grid:
// the same layout gives a small number whatever the font rendering does.
double coarseDifference(const QImage& a, const QImage& b) {
    // 48 × 32 gives 1536 grey cells. Identical pictures score 0 and the largest possible score is
    // 255; shoot accepts anything below 12.
    const QSize grid(48, 32);
    const QImage x = a.scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_Grayscale8);
    const QImage y = b.scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int row = 0; row < grid.height(); ++row) {
        for (int col = 0; col < grid.width(); ++col) {
            sum += std::abs(qGray(x.pixel(col, row)) - qGray(y.pixel(col, row)));
        }
    }
    return sum / (grid.width() * grid.height());
}

QRect placeIn(QWidget* widget, QWidget* window) {
    // Gives the widget's rectangle in window coordinates, so widgets with different parents can be
    // compared.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

class ExplorerScreenshotTest : public ExplorerFixture {
protected:
    void SetUp() override {
        // The skip happens before the base SetUp, so neither COM nor the wake hook is set up.
        // gtest still calls TearDown after a skip, which is why TearDown returns early on the same
        // test.
        if (screenshotDir().isEmpty()) {
            GTEST_SKIP() << "MORAVELIX_SCREENSHOT_DIR is not set (screenshots run under xvfb)";
        }
        ExplorerFixture::SetUp();
        // The same times on every machine.
        m_tz = std::make_unique<testsupport::ScopedEnv>("TZ", "UTC");
        // tzset makes the C library read TZ again, so the list's times do not depend on the
        // machine's zone.
        tzset();
    }
    void TearDown() override {
        if (screenshotDir().isEmpty()) {
            return;
        }
        ExplorerFixture::TearDown();
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator.get());
        }
    }

    void useLanguage(const char* locale) {
        // LC_ALL takes precedence over the other locale variables. GuiTexts::forUser picks the
        // matching texts, and Qt's own translation is installed only if it loads.
        m_locale = std::make_unique<testsupport::ScopedEnv>("LC_ALL", locale);
        m_texts = GuiTexts::forUser();
        if (!m_texts.qtTranslation.isEmpty()) {
            m_translator = std::make_unique<QTranslator>();
            if (m_translator->load(m_texts.qtTranslation,
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                QCoreApplication::installTranslator(m_translator.get());
            }
        }
    }

    // A file as mail programs leave it, with a fixed time of arrival.
    void put(const std::string& folder, long long time, const std::string& flags,
             const std::string& raw) {
        // A Maildir file lives in cur with ":2," plus its flags in its name; "S" marks it seen.
        // Incrementing m_files keeps the names unique when two messages share a time.
        const std::filesystem::path dir = std::filesystem::path(storeRoot()) / folder / "cur";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / (std::to_string(time) + ".M" + std::to_string(++m_files) +
                             "P4242.workstation:2," + flags))
            << raw;
    }

    void fillStore() {
        store(); // makes the tree
        // A Maildir folder needs cur, new and tmp; store() has already created the default
        // folders.
        std::filesystem::create_directories(std::filesystem::path(storeRoot()) / ".Projects/cur");
        std::filesystem::create_directories(std::filesystem::path(storeRoot()) / ".Projects/new");
        std::filesystem::create_directories(std::filesystem::path(storeRoot()) / ".Projects/tmp");
        const long long day = 1796976000; // 11 Dec 2026 08:00 UTC
        put("", day + 600, "S",
            message("Quarterly report draft", "", "Carol Jones <carol@example.org>"));
        put("", day + 3600, "",
            message("Lunch on Friday?",
                    "X-Spam-Status: No, score=-1.9 required=5.0 tests=BAYES_00,DKIM_SIGNED\n",
                    "Dave Miller <dave@example.net>"));
        // The X-Spam-Status header continues on a tab-indented line, and the German test expects
        // the tests from both lines in one text.
        put("", day + 5400, "",
            message("You have WON a prize!!!",
                    "X-Spam-Status: Yes, score=14.2 required=5.0 tests=FREEMAIL_FROM,\n"
                    "\tLOTS_OF_MONEY,MONEY_FORM,URIBL_BLACK autolearn=no\n",
                    "Prize Office <winner@lottery.example>"));
        put("", day + 7200, "",
            message("Re: Server maintenance window",
                    "X-Spam-Status: No, score=0.3 required=5.0 tests=NO_RELAYS\n",
                    "Erik Schmidt <erik@example.de>"));
        put("", day + 9000, "S", message("Photos from the trip", "", "Frida <frida@example.org>"));
        put(".Junk", day + 1200, "",
            message("Cheap watches",
                    "X-Spam-Status: Yes, score=7.3 required=5.0 tests=GTUBE,NO_RELAYS\n",
                    "Offers <offers@spam.example>"));
        put(".Projects", day + 300, "", message("Kick-off agenda", "", "Gina <gina@example.org>"));
    }

    // Takes the picture and checks it loosely.
    QImage shoot(QWidget* widget, const QString& name) {
        // Raising and activating the window keeps it on top for the X server before the grab.
        widget->raise();
        widget->activateWindow();
        QTest::qWait(200); // painting settles; nothing is measured
        QApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const QString path = screenshotDir() + QLatin1Char('/') + name;
        QDir().mkpath(screenshotDir());
        // The picture is saved before any comparison, so a failing one can be inspected.
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        EXPECT_GT(distinctColours(image), 30) << "blank picture " << name.toStdString();
        const QImage reference(QString::fromStdString(
            (testsupport::sourceDir() / "tests/host/gui/screenshots" / name.toStdString())
                .string()));
        EXPECT_FALSE(reference.isNull()) << "no reference picture for " << name.toStdString();
        if (!reference.isNull()) {
            EXPECT_EQ(reference.size(), image.size()) << name.toStdString();
            // The reference must have exactly the same size; the coarse grey difference then
            // tolerates font rendering but not a changed layout.
            EXPECT_LT(coarseDifference(reference, image), 12.0) << name.toStdString();
        }
        return image;
    }

    // A text fits where it is shown (not cut off).
    static void expectFits(const QString& text, const QFont& font, int width, const char* where) {
        // horizontalAdvance gives the text's drawn width in pixels for that font.
        const int needed = QFontMetrics(font).horizontalAdvance(text);
        EXPECT_LE(needed, width) << where << ": \"" << text.toStdString() << "\" needs " << needed
                                 << " px, has " << width;
    }

    void checkMainWindow(const QStringList& menus, const QStringList& columns,
                         const QStringList& folders) {
        QWidget* window = m_window.get();
        // Menus.
        QStringList titles;
        for (QAction* action : m_window->menuBar()->actions()) {
            titles << action->text();
        }
        EXPECT_EQ(menus, titles);
        // The add-in's toolbar: there, drawn, above the lists.
        const std::vector<QToolBar*> bars = m_window->commandBars()->toolBars();
        ASSERT_FALSE(bars.empty());
        const QRect list = placeIn(m_window->messageList(), window);
        const QRect tree = placeIn(m_window->folderTree(), window);
        const QRect pane = placeIn(m_window->messageView(), window);
        for (QToolBar* bar : bars) {
            EXPECT_TRUE(bar->isVisible());
            const QRect place = placeIn(bar, window);
            EXPECT_LE(place.bottom(), list.top());
            EXPECT_TRUE(window->rect().contains(place));
            for (QToolButton* button : bar->findChildren<QToolButton*>()) {
                // Buttons without text are skipped; every button with text must still be visible,
                // that is, not pushed off the toolbar.
                if (!button->text().isEmpty()) {
                    EXPECT_TRUE(button->isVisible())
                        << "toolbar button cut off: " << button->text().toStdString();
                }
            }
        }
        // Folders left, list right, reading pane below the list.
        EXPECT_LE(tree.right(), list.left());
        EXPECT_LE(list.bottom(), pane.top());
        EXPECT_GT(pane.height(), 150);
        EXPECT_GT(list.height(), 120);
        // Column headers and folder names readable.
        QHeaderView* header = m_window->messageList()->header();
        for (int c = 0; c < header->count(); ++c) {
            const QString title =
                m_window->messageModel()->headerData(c, Qt::Horizontal).toString();
            EXPECT_EQ(columns.value(c), title);
            // The title must fit in its section minus a 12 px margin.
            expectFits(title, header->font(), header->sectionSize(c) - 12, "column");
        }
        for (const QString& name : folders) {
            // Searches the whole tree for names starting with the text; exactly one item must
            // match.
            const QModelIndexList found = m_window->folderModel()->match(
                m_window->folderModel()->index(0, 0), Qt::DisplayRole, name, 1,
                Qt::MatchStartsWith | Qt::MatchRecursive);
            ASSERT_EQ(1, found.size()) << name.toStdString();
            const QRect item = m_window->folderTree()->visualRect(found.first());
            QFont font = m_window->folderTree()->font();
            // The item's own bold setting is applied to the font, because bold text is wider.
            font.setBold(found.first().data(Qt::FontRole).value<QFont>().bold());
            expectFits(found.first().data().toString(), font,
                       m_window->folderTree()->viewport()->width() - item.left() - 24, "folder");
        }
        EXPECT_FALSE(m_window->countLabel()->text().isEmpty());
    }

    void showMainWindow() {
        registerGuiAddin();
        fillStore();
        start(m_texts);
        // Polls for up to 30 s and calls update() each time, so the window builds its toolbars
        // from the add-ins' command bars once they exist.
        ASSERT_TRUE(waitFor([&] {
            m_window->commandBars()->update();
            return !m_window->commandBars()->toolBars().empty();
        }));
        // Refreshes at once, so the list shows the filled store before a row is looked up by
        // subject.
        m_window->refreshNow();
        // The spam message selected: its score in the list and the pane.
        clickRow(rowOfSubject(QStringLiteral("You have WON a prize!!!")));
        ASSERT_FALSE(m_window->messageView()->entryId().empty());
    }

    int m_files = 0;
    GuiTexts m_texts = GuiTexts::english();
    std::unique_ptr<testsupport::ScopedEnv> m_tz, m_locale;
    std::unique_ptr<QTranslator> m_translator;
};

} // namespace

TEST_F(ExplorerScreenshotTest, EnglishScreenshot) {
    useLanguage("en_US.UTF-8");
    showMainWindow();
    checkMainWindow(
        {"&File", "&Edit", "&View", "F&older"}, {"From", "Subject", "Spam", "Received", "Size"},
        {"Inbox", "Drafts", "Sent Items", "Deleted Items", "Junk E-mail", "Contacts", "Projects"});
    shoot(m_window.get(), QStringLiteral("explorer-en.png"));
}

TEST_F(ExplorerScreenshotTest, GermanScreenshot) {
    useLanguage("de_DE.UTF-8");
    showMainWindow();
    checkMainWindow({"&Datei", "&Bearbeiten", "&Ansicht", "O&rdner"},
                    {"Von", "Betreff", "Spam", "Erhalten", "Größe"},
                    {"Posteingang", "Entwürfe", "Gesendete Elemente", "Gelöschte Elemente",
                     "Junk-E-Mail", "Kontakte", "Projects"});
    // The window title is the current folder's name followed by the program's name.
    EXPECT_EQ("Posteingang - mailhost", m_window->windowTitle().toStdString());
    // The German texts use a decimal comma, and the tests from both header lines are joined with
    // ", ".
    EXPECT_EQ("Wert 14,2 (nötig 5,0): FREEMAIL_FROM, LOTS_OF_MONEY, MONEY_FORM, URIBL_BLACK",
              m_window->messageView()->spamLabel()->text().toStdString());
    shoot(m_window.get(), QStringLiteral("explorer-de.png"));
}

TEST_F(ExplorerScreenshotTest, GermanComposeAndPickerScreenshot) {
    useLanguage("de_DE.UTF-8");
    showMainWindow();
    ComposeWindow* compose = m_window->compose();
    // Some fields are set directly and others are typed key by key, so both ways of filling the
    // form are covered.
    compose->fromEdit()->setText(QStringLiteral("Alice <alice@example.org>"));
    QTest::keyClicks(compose->toEdit(), QStringLiteral("Bob <bob@example.org>"));
    compose->subjectEdit()->setText(QStringLiteral("Grüße aus Würzburg"));
    QTest::keyClicks(compose->bodyEdit(), QStringLiteral("Hallo Bob,"));
    compose->resize(640, 480);
    for (QLabel* label : compose->findChildren<QLabel*>()) {
        if (label->isVisible()) {
            // '&' only marks a mnemonic and is not drawn, so it is removed before the width is
            // measured.
            expectFits(label->text().remove(QLatin1Char('&')), label->font(), label->width(),
                       "compose label");
        }
    }
    shoot(compose, QStringLiteral("compose-de.png"));
    compose->close();

    // The picker works on the same store as the window and opens with the junk folder selected.
    FolderPickerDialog picker(store(), m_texts, m_texts.pickFolderTitle, m_window.get());
    picker.select(folderId(DefaultFolder::Junk));
    picker.show();
    EXPECT_EQ("Ordner auswählen", picker.windowTitle().toStdString());
    shoot(&picker, QStringLiteral("picker-de.png"));
    picker.close();
}
