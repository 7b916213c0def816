// The options dialog's help: the Help button and F1 open the topic of the
// page shown in the help file of the user's language, the window's
// "What's this?" help shows the popup topic of a control, and every help
// context of the dialog has its topic. The help files are the compiled ones
// next to the module; the viewer is a script that records what it is asked
// to show.

#include "options/OptionsForm.h"

#include "forms/ChmFile.h"
#include "support/ApplicationEnvironment.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "util/VekUtils.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>

// AddGlobalTestEnvironment takes ownership; the variable exists only so the registration runs
// during static initialization.
const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment);

namespace {

namespace fs = std::filesystem;

class OptionsFormTest : public ::testing::Test {
protected:
    // Writes an executable shell script and names it in MAILHOST_HELP_VIEWER for the test's
    // lifetime. The script appends its arguments as one line to the file at m_shown.
    void SetUp() override {
        m_shown = m_dir / "shown";
        const fs::path viewer = m_dir / "viewer";
        // "$*" joins all arguments with blanks, so each help request becomes exactly one line.
        testsupport::writeFile(viewer,
                               "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + m_shown.string() + "'\n");
        ::chmod(viewer.c_str(), 0755);
        m_viewerEnv =
            std::make_unique<testsupport::ScopedEnv>("MAILHOST_HELP_VIEWER", viewer.string());
    }

    std::unique_ptr<TOptionsForm> makeForm(const TLanguage& language) {
        auto form = std::make_unique<TOptionsForm>(nullptr);
        form->SetLanguage(&language);
        return form;
    }

    // The viewer's next request (waiting for it).
    std::string nextShown() {
        // The viewer runs as another process, so this polls every 20 ms for up to 30 s. It
        // re-reads the whole file each time and returns the first line not yet consumed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(m_shown)) {
                std::istringstream in(testsupport::readFile(m_shown));
                std::vector<std::string> lines;
                for (std::string line; std::getline(in, line);)
                    lines.push_back(line);
                if (lines.size() > m_seen)
                    return lines[m_seen++];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // On timeout, the empty result also makes the caller's EXPECT_EQ fail.
        ADD_FAILURE() << "the help viewer was not started";
        return {};
    }

    testsupport::TempDir m_dir;
    fs::path m_shown;
    // Number of viewer lines already returned by nextShown.
    std::size_t m_seen = 0;
    std::unique_ptr<testsupport::ScopedEnv> m_viewerEnv;
};

TEST_F(OptionsFormTest, HelpAndF1OpenTheTopicOfThePageShownInTheUsersLanguage) {
    const TLanguage english;
    const TLanguageDE german;
    struct Page {
        int index;
        const char* topic;
    };
    const Page pages[] = {{0, "/page-scan.html"},
                          {1, "/page-performance.html"},
                          {2, "/page-whitelist.html"},
                          {3, "/page-blacklist.html"},
                          {4, "/page-spamassassin.html"}};
    for (const TLanguage* language : {&english, static_cast<const TLanguage*>(&german)}) {
        SCOPED_TRACE(language->HelpFileName);
        auto form = makeForm(*language);
        // Expected request, for example "file:" plus the module path, the language's help file,
        // "#xchm:" and "/page-scan.html" for page 0.
        const std::string file = "file:" + GetModulePath() + language->HelpFileName + "#xchm:";
        form->Show();
        for (const Page& page : pages) {
            SCOPED_TRACE(page.topic);
            form->PageControl->SetActivePageIndex(page.index);
            QTest::mouseClick(form->BHelp->Widget(), Qt::LeftButton);
            EXPECT_EQ(nextShown(), file + page.topic);
            // F1 from a control on the page: the page's topic too.
            QWidget* focus = form->BOK->Widget();
            focus->setFocus();
            QTest::keyClick(focus, Qt::Key_F1);
            EXPECT_EQ(nextShown(), file + page.topic);
        }
        form->Hide();
    }
}

TEST_F(OptionsFormTest, WhatsThisShowsThePopupTopicOfTheControlOrItsParent) {
    const TLanguageDE german;
    auto form = makeForm(german);
    form->Show();
    ChmFile help;
    ASSERT_TRUE(help.open(GetModulePath() + german.HelpFileName, nullptr));
    struct Case {
        TControl* control;
        unsigned context;
    };
    const Case cases[] = {
        {form->TBThreshold, 5010},
        {form->EMarkText, 5016},
        {form->GBBehavior, 501}, // no context of its own: its page's
        {form->BOK, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->Name());
        QWidget* w = c.control->Widget();
        // Sends a What's This event at (3,3) inside the control. The popup is then found as the
        // visible top-level widget named HelpPopup.
        QHelpEvent event(QEvent::WhatsThis, QPoint(3, 3), w->mapToGlobal(QPoint(3, 3)));
        QCoreApplication::sendEvent(w, &event);
        QLabel* popup = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == "HelpPopup" && top->isVisible())
                popup = qobject_cast<QLabel*>(top);
        }
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->text().toStdString(), help.popupText("/CSHelp.txt", c.context));
        // Checking for non-empty text keeps two empty strings from passing as a match.
        EXPECT_FALSE(popup->text().isEmpty());
        // Closing the popup keeps the next case from finding this one still visible.
        popup->close();
    }
    form->Hide();
}

TEST_F(OptionsFormTest, EveryHelpContextOfTheDialogHasATopicInBothHelpFiles) {
    const TLanguage english;
    auto form = makeForm(english);
    std::vector<int> contexts;
    for (int i = 0; i < form->ComponentCount(); ++i) {
        if (auto* control = dynamic_cast<TControl*>(form->Components(i));
            control && control->HelpContext() != 0)
            contexts.push_back(control->HelpContext());
    }
    // At least 30 contexts must be found, so an empty or short component scan cannot pass
    // unnoticed.
    EXPECT_GE(contexts.size(), 30u);
    for (const char* file : {"MoravelixHelp.chm", "MoravelixHilfe.chm"}) {
        SCOPED_TRACE(file);
        ChmFile help;
        ASSERT_TRUE(help.open(GetModulePath() + file, nullptr));
        for (int context : contexts) {
            std::string topic;
            EXPECT_TRUE(help.topicForContext(static_cast<unsigned>(context), &topic)) << context;
        }
    }
}

} // namespace
