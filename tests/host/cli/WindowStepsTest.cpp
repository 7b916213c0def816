// The window steps of `mailhost run`, driving the add-in's real options
// dialog, About box and a message box without a display (Qt's offscreen
// platform), through a test add-in that opens them from its toolbar.

#include "e2e/MailhostRunner.h"

#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include "win/Registry.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Result = e2e::MailhostResult;

// Each test gets its own isolated environment whose root holds the add-in log, a private runtime
// directory and the Maildir. SetUp registers the forms add-in through the program under test, so
// every run in the test finds it.
class WindowStepsTest : public ::testing::Test {
protected:
    // The variables are set before the first run so that `regsvr` and every later run see them.
    // The offscreen platform lets Qt open windows with no display, and LANG selects the English
    // texts unless a test sets its own.
    void SetUp() override {
        // The add-in appends one line per event to this file; tests search it for lines such as
        // "Engine Initialize", "Options closed" or "Disconnected".
        m_log = (m_env.root() / "addin.log").string();
        m_env.root();
        m_logEnv = std::make_unique<testsupport::ScopedEnv>("MAILHOST_FORMSADDIN_LOG", m_log);
        m_qpa = std::make_unique<testsupport::ScopedEnv>("QT_QPA_PLATFORM", "offscreen");
        const fs::path runtime = m_env.root() / "runtime";
        fs::create_directories(runtime);
        // owner_all replaces the permissions with 0700, the mode expected of a runtime directory,
        // before XDG_RUNTIME_DIR points to it.
        fs::permissions(runtime, fs::perms::owner_all);
        m_runtime = std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", runtime.string());
        m_lang = std::make_unique<testsupport::ScopedEnv>("LANG", "en_US.UTF-8");
        // A failed registration is a fatal failure in SetUp, so gtest skips the test body.
        Result r = m_runner.run({"regsvr", FORMS_ADDIN_MODULE});
        ASSERT_EQ(0, r.exitCode) << r.err;
    }

    // mailhost run with the steps, on the test's store.
    Result run(std::vector<std::string> steps) {
        // The global options go before the subcommand, so the arguments become for example
        // {"--store", "<root>/Maildir", "--wait-timeout", "60", "run", "window press BOK", "click
        // Options"}. Each step stays one argument, quoted words included.
        steps.insert(steps.begin(), {"--store", (m_env.root() / "Maildir").string(),
                                     "--wait-timeout", "60", "run"});
        return m_runner.run(std::move(steps));
    }

    // Returns "" when the add-in wrote nothing, so callers can search the result either way.
    std::string log() const {
        return fs::exists(m_log) ? testsupport::readFile(m_log) : std::string();
    }

    // Reads one string value from the program's key under HKEY_CURRENT_USER. "(no key)" and
    // "(none)" never equal an expected value, so a missing key or value fails the comparison with
    // a readable text.
    std::string registryValue(const char* name) const {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\VEK Software\\mailhost", 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return "(no key)";
        char data[512] = {};
        // One byte is held back and the buffer is zero-filled, so a value stored without its
        // terminating null still ends in one when it becomes a std::string.
        DWORD size = sizeof data - 1;
        DWORD type = 0;
        const LONG rc =
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? std::string(data) : "(none)";
    }

    testsupport::IsolatedEnvironment m_env;
    // Declared after m_env because members are initialised in declaration order and the runner
    // needs the environment's root.
    e2e::MailhostRunner m_runner{m_env.root().path(), MAILHOST_PROGRAM};
    std::string m_log;
    std::unique_ptr<testsupport::ScopedEnv> m_logEnv, m_qpa, m_runtime, m_lang;
};

// The window steps wait for the window that the final "click Options" opens and are applied in
// order. Only the five "read" steps print, which gives the five expected lines.
TEST_F(WindowStepsTest, AScriptDrivesTheOptionsDialogOpenedFromTheToolbar) {
    Result r = run({"window slide TBThreshold 73", "window read EThresValue",
                    "window read TBThreshold", "window choose RBMove", "window read RBMark",
                    "window check cblocal on", "window read cblocal", "window read PageControl",
                    "window choose Scanning", "window press BOK", "click Options"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(r.out, "EThresValue: 73\n"
                     "TBThreshold: 73\n"
                     "RBMark: [ ] Mark spam with text in Subject:\n"
                     "cblocal: [x] Use local tests only\n"
                     "PageControl: SpamAssassin\n");
    // These values reach the registry only when BOK confirms the dialog. Choosing RBMove is what
    // clears RBMark and so stores MarkSpam as 0.
    EXPECT_EQ(registryValue("Threshold"), "73");
    EXPECT_EQ(registryValue("MarkSpam"), "0");
    EXPECT_EQ(registryValue("Local"), "1");
    // Confirming re-initialises the recording engine, which logs each call it gets; both lines
    // show that the local-tests choice was handed to the engine.
    EXPECT_NE(log().find("Engine SetLocalTestsOnly"), std::string::npos) << log();
    EXPECT_NE(log().find("Engine Initialize"), std::string::npos) << log();
}

TEST_F(WindowStepsTest, TypingWithEnterInTheMarkTextSavesAndCloses) {
    // Enter in the text field confirms the dialog, so it saves and closes without a "press BOK"
    // step. The typed text is appended to the existing mark text "{***SPAM***}".
    Result r =
        run({"window type EMarkText \"[S] \"", "window key EMarkText enter", "click Options"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(registryValue("MarkString"), "{***SPAM***}[S] ");
    EXPECT_NE(log().find("Options closed: threshold 50, mark \"{***SPAM***}[S] \""),
              std::string::npos)
        << log();
}

TEST_F(WindowStepsTest, TypedAndReadTextsKeepEveryCharacterAndLine) {
    fs::create_directories(m_env.homeDir() / ".spamassassin");
    testsupport::writeFile(m_env.homeDir() / ".spamassassin" / "user_prefs",
                           "whitelist_from a@example.org\n"
                           "whitelist_from b@example.org\n");
    // A character outside the basic plane, an umlaut and a no-break space.
    const std::string typed = "\xF0\x9F\x98\x80 \xC3\xBC\xC2\xA0!";
    // The read-back and the registry value must match the typed bytes exactly, so any lossy
    // conversion between the dialog and the registry shows as a difference.
    Result r = run({"window type EMarkText \"" + typed + "\"", "window read EMarkText",
                    "window read MWhitelist", "window press BOK", "click Options"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // MWhitelist prints as a list, one indented line for each whitelist_from entry of user_prefs,
    // which shows the dialog loaded the file.
    EXPECT_EQ(r.out, "EMarkText: {***SPAM***}" + typed +
                         "\n"
                         "MWhitelist:\n"
                         "  a@example.org\n"
                         "  b@example.org\n");
    EXPECT_EQ(registryValue("MarkString"), "{***SPAM***}" + typed);
}

TEST_F(WindowStepsTest, TheAboutBoxShowsTheModulesVersionAndItsPictureIsSaved) {
    const std::string picture = (m_env.root() / "about.png").string();
    // "window key OKButton enter" closes the About box after it has been read and photographed.
    Result r = run({"window read Version", "window read LSAVersion", "window read Mail",
                    "window screenshot " + picture, "window key OKButton enter", "click Info"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // The Version control's own caption starts with "Version:", so the step's name prefix and the
    // caption repeat the word.
    EXPECT_EQ(r.out, "Version: Version: 1.0.0   (1.0.0.0)\n"
                     "LSAVersion: SpamAssassin Version: 4.0.0\n"
                     "Mail: info@vek-software.example\n");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture)));
    // The saved picture must have the box's fixed size. Sampling every third pixel in both
    // directions and finding more than eight colours tells a drawn picture from a blank grab.
    EXPECT_EQ(image.size(), QSize(335, 258));
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "the picture is not blank";
}

TEST_F(WindowStepsTest, ALinkOpensItsTargetAndAMessageBoxIsAnsweredByItsButton) {
    const fs::path opened = m_env.root() / "opened";
    const fs::path opener = m_env.root() / "opener";
    // MAILHOST_OPENER names the program that a link is handed to. This script appends its first
    // argument as one line to `opened`.
    testsupport::writeFile(opener,
                           "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    ::chmod(opener.c_str(), 0755);
    testsupport::ScopedEnv openerEnv("MAILHOST_OPENER", opener.string());
    // Window steps go to the window that the next click opens: the link and OK are used on the
    // About box from "click Info", then the read and "press No" on the message box from "click
    // Message".
    Result r = run({"window link Homepage", "window press OKButton", "click Info",
                    "window read Message", "window press No", "click Message"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(r.out, "Message: Proceed?\n");
    // MessageBox returns the id of the chosen button, and 7 is the Win32 IDNO, so "press No"
    // reached the add-in as its answer.
    EXPECT_NE(log().find("Message answered 7"), std::string::npos) << log();
    // The opener may write after the run has ended, so the test polls for up to 600 × 50 ms = 30 s
    // before reading the file.
    for (int i = 0; i < 600 && !fs::exists(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testsupport::readFile(opened), "https://www.vek-software.example/\n");
}

TEST_F(WindowStepsTest, AFailedSaveIsShownAndTheDialogStaysOpenForTheNextSteps) {
    // The preferences file can be read but not written, even by root: it
    // is a link to a file of the kernel's.
    fs::create_directories(m_env.homeDir() / ".spamassassin");
    fs::create_symlink("/proc/version", m_env.homeDir() / ".spamassassin" / "user_prefs");
    // BOK fails to save and shows a message box over the dialog. "press OK" closes that box, after
    // which the dialog still shows 64 and accepts BCancel.
    Result r = run({"window slide TBThreshold 64", "window press BOK", "window read Message",
                    "window press OK", "window read EThresValue", "window press BCancel",
                    "click Options"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(r.out, "Message: Could not write to local.cf. Maybe you do not have the "
                     "permissions\n"
                     "EThresValue: 64\n");
    EXPECT_EQ(registryValue("Threshold"), "64") << "the registry is written before the error";
    // The engine is not re-initialised because the save failed.
    EXPECT_EQ(log().find("Engine Initialize"), std::string::npos) << log();
}

TEST_F(WindowStepsTest, GermanUsersGetTheGermanDialog) {
    // This variable replaces SetUp's LANG for this test only.
    testsupport::ScopedEnv german("LANG", "de_AT.UTF-8");
    Result r = run({"window read BCancel", "window read Scanning", "window read BHelp",
                    "window press BCancel", "click Options"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(r.out, "BCancel: Abbrechen\nScanning: Scannen\nBHelp: Hilfe\n");
}

TEST_F(WindowStepsTest, AnXDisplayThatCannotBeReachedIsLikeNoDisplay) {
    // A DISPLAY left over from a session that ended: run goes on without
    // it, and a window no step is left for still ends the run.
    testsupport::ScopedEnv display("DISPLAY", ":31999");
    // WAYLAND_DISPLAY and QT_QPA_PLATFORM are removed as well, so Qt has only the unreachable X
    // display named by DISPLAY to try.
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    Result r = run({"window read BOK", "window press BCancel", "click Options"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(r.out, "BOK: OK\n");
    // With no window step, the options window that opens ends the run with exit code 1.
    Result unattended = run({"click Options"});
    EXPECT_EQ(1, unattended.exitCode) << unattended.err;
    EXPECT_NE(unattended.err.find("opened with no window step left to drive it"), std::string::npos)
        << unattended.err;
}

TEST_F(WindowStepsTest, ADisabledControlIsNotDriven) {
    // Bayes off when the dialog opens: automatic learning stays disabled.
    fs::create_directories(m_env.homeDir() / ".spamassassin");
    // With use_bayes 0 the dialog opens with CBAutoLearn disabled. The read shows this as a
    // "(disabled)" suffix, and a step on the disabled control fails the run with exit code 1.
    testsupport::writeFile(m_env.homeDir() / ".spamassassin" / "user_prefs", "use_bayes 0\n");
    Result r = run({"window read CBAutoLearn", "window check CBUseBayes on",
                    "window check CBAutoLearn off", "click Options"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "CBAutoLearn: [x] make Bayes learn automatically (disabled)\n");
    EXPECT_NE(r.err.find("window step \"check CBAutoLearn off\": \"CBAutoLearn\" is disabled"),
              std::string::npos)
        << r.err;
}

TEST_F(WindowStepsTest, FaultsEndTheRunWithAClearErrorAndNeverHang) {
    // Exit code 1 means a fault while driving a window and 2 a step rejected as written.
    // dialogClosed is true only where the options dialog actually opened, so its close is logged
    // even after a failed step.
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        int exitCode;
        const char* error;
        bool dialogClosed; // the add-in saw its dialog close again
    };
    const Case cases[] = {
        {"unknown control",
         {"window slide TBThreshold 60", "window press Nothing", "click Options"},
         1,
         "mailhost: step 3 (click Options): window step \"press Nothing\": there is no control "
         "\"Nothing\" in the window \" Moravelix - Options\"",
         true},
        {"a control of another kind",
         {"window slide BOK 3", "click Options"},
         1,
         "window step \"slide BOK 3\": \"BOK\" is no slider",
         true},
        {"out of range",
         {"window slide TBScanNumber 11", "click Options"},
         1,
         "\"TBScanNumber\" goes from 1 to 10, not 11",
         true},
        {"a window with no step left",
         {"window read BOK", "click Options"},
         1,
         "the window \" Moravelix - Options\" opened with no window step left to drive it",
         true},
        {"steps no window came for",
         {"window press BOK", "window press OK"},
         1,
         "mailhost: no window opened for 2 window steps: \"press BOK\" \"press OK\"",
         false},
        {"unknown window step",
         {"window wiggle BOK", "click Options"},
         2,
         "mailhost: step 1 (window wiggle BOK): unknown window step \"wiggle\"",
         false},
        {"missing argument",
         {"window press"},
         2,
         "mailhost: step 1 (window press): the window step is: press NAME",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared between cases so that lines from one case cannot satisfy the next one.
        fs::remove(m_log);
        Result r = run(c.steps);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(log().find("Options closed") != std::string::npos, c.dialogClosed) << log();
        // Every case, the rejected ones included, must still reach the add-in's disconnect, so no
        // fault leaves the host without shutting down.
        EXPECT_NE(log().find("Disconnected"), std::string::npos) << "the host shut down properly";
    }
}

} // namespace
