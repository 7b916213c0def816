/*
 * Tests the link label on a shown form. An environment variable names a shell script as the
 * opener, and the script appends each target it gets as one line to a file. openedUpTo polls that
 * file to see what a click launched. The tests cover which text a click opens, the colours while a
 * button is down, a double click that opens the link only once, and the right-press menu that
 * copies the caption.
 */
#include "ui/UrlLabel.h"

#include "forms/Forms.h"
#include "support/ApplicationEnvironment.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "vcl/Clipbrd.h"

#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

// Registered during static initialisation so the application object exists before any form is
// made.
const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment);

namespace {

namespace fs = std::filesystem;

// A form with one link, shown, and an opener that writes each target it is
// given as one line of a file.
class UrlLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_opened = m_dir / "opened";
        const fs::path opener = m_dir / "opener";
        // printf '%s\n' "$1" writes the argument verbatim, blanks included, one per line; the file
        // path is placed inside single quotes.
        testsupport::writeFile(opener,
                               "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_opened.string() + "'\n");
        ::chmod(opener.c_str(), 0755);
        // Kept as a member so the variable stays set for the whole test.
        m_openerEnv = std::make_unique<testsupport::ScopedEnv>("MAILHOST_OPENER", opener.string());
        m_form = std::make_unique<TForm>(nullptr);
        m_form->SetClientWidth(300);
        m_form->SetClientHeight(100);
        // A raw pointer; the fixture itself never deletes the label.
        m_label = new TUrlLabel(m_form.get());
        m_label->SetName("Link");
        m_label->SetParent(m_form.get());
        m_label->SetBounds(10, 10, 150, 13);
        // The form is shown so that mouse events reach the label's widget.
        m_form->Show();
    }
    // The form goes before the fixture's members are destroyed, so the widget is gone before the
    // environment scope and the temporary directory end.
    void TearDown() override { m_form.reset(); }

    QWidget* widget() const { return m_label->Widget(); }

    // The targets opened so far, once the last one is the marker.
    std::vector<std::string> openedUpTo(const std::string& marker) {
        // Opening happens outside the test thread, so the whole file is reread every 20 ms until
        // its last line is the marker, for up to 30 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<std::string> lines;
        while (std::chrono::steady_clock::now() < deadline) {
            // Cleared on every pass because the file is read from its start each time.
            lines.clear();
            if (fs::exists(m_opened)) {
                std::istringstream in(testsupport::readFile(m_opened));
                for (std::string line; std::getline(in, line);)
                    lines.push_back(line);
            }
            // Only the last line must match. All earlier lines are returned too, so the caller can
            // compare the full history.
            if (!lines.empty() && lines.back() == marker)
                return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // On timeout a failure is recorded and whatever was read is returned, so the caller's
        // comparison shows it.
        ADD_FAILURE() << "the opener never got " << marker;
        return lines;
    }

    testsupport::TempDir m_dir;
    fs::path m_opened;
    std::unique_ptr<testsupport::ScopedEnv> m_openerEnv;
    std::unique_ptr<TForm> m_form;
    TUrlLabel* m_label = nullptr;
};

TEST_F(UrlLabelTest, AClickOpensTheURLOrElseTheCaptionExactlyAsStored) {
    struct Case {
        const char* name;
        const char* caption;
        const char* url;
        const char* opened; // nullptr: nothing
    };
    // The URL is opened unless it is empty or all blanks; otherwise the caption is opened
    // verbatim. When both are blank, nothing is opened.
    const Case cases[] = {
        {"the URL", "Write to us", "https://www.vek-software.example/contact.html",
         "https://www.vek-software.example/contact.html"},
        {"no URL: the caption", "info@vek-software.example", "", "info@vek-software.example"},
        {"a URL of blanks: the caption", "www.vek-software.example", "   ",
         "www.vek-software.example"},
        {"no scheme is added, blanks stay", "x", " mailto:info@vek-software.example ",
         " mailto:info@vek-software.example "},
        {"nothing to open", "   ", "  ", nullptr},
        {"both empty", "", "", nullptr},
    };
    // The file keeps every line across cases, so the expected list grows with each case.
    std::vector<std::string> expected;
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_label->SetCaption(c.caption);
        m_label->SetURL(c.url);
        // (2,2) lies inside the label's 150 by 13 bounds.
        QTest::mouseClick(widget(), Qt::LeftButton, {}, QPoint(2, 2));
        if (c.opened) {
            expected.push_back(c.opened);
            EXPECT_EQ(openedUpTo(c.opened), expected);
            continue;
        }
        // Nothing to wait for: a target of its own after the case shows
        // that the case opened nothing before it.
        const std::string next = "marker-" + std::to_string(++marker);
        m_label->SetCaption(next);
        m_label->SetURL("");
        // Click() opens the target without a mouse event.
        m_label->Click();
        expected.push_back(next);
        EXPECT_EQ(openedUpTo(next), expected);
    }
}

TEST_F(UrlLabelTest, ItIsABlueUnderlinedLinkShowingItsActiveColourWhileTheLeftButtonIsDown) {
    EXPECT_EQ(m_label->Font()->Color(), clBlue);
    EXPECT_TRUE(m_label->Font()->Style() & FontStyle(fsUnderline));
    // The active colour is RGB 128,0,128, while the normal colour is blue.
    EXPECT_EQ(m_label->ActiveColor(), RGBColor(128, 0, 128));
    EXPECT_TRUE(widget()->font().underline());
    EXPECT_EQ(m_label->Cursor(), 5);
    // The cursor must be a bitmap cursor rather than one of Qt's standard shapes.
    EXPECT_EQ(widget()->cursor().shape(), Qt::BitmapCursor) << "the module's hand";

    // Blank URL and caption, so none of the presses below opens anything.
    m_label->SetURL("  ");
    m_label->SetCaption("   ");
    struct Case {
        const char* name;
        Qt::MouseButton button;
        bool press; // else release
        TColor colour;
    };
    const Case cases[] = {
        {"right press", Qt::RightButton, true, clBlue},
        {"right release", Qt::RightButton, false, clBlue},
        {"left press", Qt::LeftButton, true, RGBColor(128, 0, 128)},
        {"left release", Qt::LeftButton, false, clBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.press)
            QTest::mousePress(widget(), c.button, {}, QPoint(2, 2));
        else
            QTest::mouseRelease(widget(), c.button, {}, QPoint(2, 2));
        // A right press pops up the link menu, as the copy test shows. Closing it after each event
        // keeps it from staying open over the next one.
        m_label->LinkMenu()->Menu()->close();
        EXPECT_EQ(m_label->Font()->Color(), c.colour);
        // rgb() returns a colour with a full alpha byte, so the expected value sets that byte too.
        EXPECT_EQ(widget()->palette().color(QPalette::WindowText).rgb(),
                  ColorToQRgb(c.colour) | 0xFF000000u);
    }
}

TEST_F(UrlLabelTest, ADoubleClickOpensTheLinkOnceWhileItShowsItsActiveColour) {
    m_label->SetCaption("info@vek-software.example");
    m_label->SetURL("https://www.vek-software.example/contact.html");
    std::vector<TColor> coloursWhileOpening;
    // Records the font colour at the moment each click is handled.
    m_label->OnClick = [&](TObject*) { coloursWhileOpening.push_back(m_label->Font()->Color()); };
    // What a double click brings a widget: press, release, double click,
    // release.
    const QPointF at(2, 2);
    // sendEvent delivers synchronously, with an explicit button state for each event, so the exact
    // sequence of a real double click reaches the widget.
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, widget()->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // After the last release the colour is back to blue.
    EXPECT_EQ(m_label->Font()->Color(), clBlue);
    // One click, which opens the link (its OnClick runs first), while the
    // active colour shows.
    EXPECT_EQ(coloursWhileOpening, std::vector<TColor>{RGBColor(128, 0, 128)});
    // A single line shows that the double-click event opened nothing further.
    EXPECT_EQ(openedUpTo("https://www.vek-software.example/contact.html"),
              std::vector<std::string>{"https://www.vek-software.example/contact.html"});
}

TEST_F(UrlLabelTest, ARightPressOffersCopyWhichCopiesTheCaptionNotTheURL) {
    m_label->SetCaption("info@vek-software.example");
    m_label->SetURL("https://www.vek-software.example/contact.html");
    // The clipboard is filled beforehand, so a copy that did nothing would leave "before" behind.
    Clipboard()->SetAsText("before");
    QTest::mousePress(widget(), Qt::RightButton, {}, QPoint(2, 2));
    QMenu* menu = m_label->LinkMenu()->Menu();
    ASSERT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy");
    // PopupMenu is cleared again once the press has been handled.
    EXPECT_EQ(m_label->PopupMenu(), nullptr) << "the menu is the label's only during the press";
    QTest::mouseRelease(widget(), Qt::RightButton, {}, QPoint(2, 2));
    menu->actions()[0]->trigger();
    menu->close();
    // The caption is copied, not the URL.
    EXPECT_EQ(Clipboard()->AsText(), "info@vek-software.example");
}

} // namespace
