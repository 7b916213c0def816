/*
 * Runs the mailhost program as a child process through e2e::MailhostRunner. Each test gets an
 * isolated folder holding the Maildir store, the message files, the test add-in's log and a
 * private runtime folder. host() puts --store in front of the arguments, while run() passes them
 * unchanged. Tests check exit codes and stderr texts, the store as `list`, `show` and outside
 * readers see it, and the add-in's log, which records each call it got in order. Background hosts
 * (watch, gui, long runs) are started with start() and ended with stop(). Because the child keeps
 * its own pace, the tests poll the log or the child's stderr with generous time limits instead of
 * sleeping for fixed times.
 */
#include "host/cli/HostSession.h"

#include "e2e/MailhostRunner.h"

#include "support/CrashAtEveryStep.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include "win/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using Result = e2e::MailhostResult;

class MailhostCommandTest : public ::testing::Test {
protected:
    // Every child inherits these: the add-in's log path, Qt's offscreen platform so no display is
    // needed, and a runtime folder inside the test's root.
    void SetUp() override {
        m_log = (m_env.root() / "addin.log").string();
        m_logEnv = std::make_unique<testsupport::ScopedEnv>("MAILHOST_TESTADDIN_LOG", m_log);
        m_qpa = std::make_unique<testsupport::ScopedEnv>("QT_QPA_PLATFORM", "offscreen");
        m_runtime = std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", runtimeDir());
    }

    std::string runtimeDir() {
        const std::filesystem::path dir = m_env.root() / "runtime";
        std::filesystem::create_directories(dir);
        // Permissions are reduced to the owner only, as a runtime folder is expected to have.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        return dir.string();
    }

    std::string store() const { return (m_env.root() / "Maildir").string(); }

    Result run(std::vector<std::string> args) { return m_runner.run(std::move(args)); }

    // --store must come before the command, so options such as --wait-timeout given by a test
    // follow it.
    Result host(std::vector<std::string> args) {
        args.insert(args.begin(), {"--store", store()});
        return run(std::move(args));
    }

    // The body is the single line "Hello.", which the crash test counts to see that a stored
    // message holds its body once.
    std::string writeMessage(const std::string& name, const std::string& subject,
                             const std::string& to = "bob@example.org") {
        const std::filesystem::path file = m_env.root() / name;
        testsupport::writeFile(file, "From: Alice <alice@example.org>\nTo: " + to +
                                         "\nSubject: " + subject + "\n\nHello.\n");
        return file.string();
    }

    // A missing log reads as empty, so a wait that starts before the add-in has written anything
    // simply keeps polling.
    std::string log() {
        return std::filesystem::exists(m_log) ? testsupport::readFile(m_log) : std::string();
    }

    // Whether the add-in's log shows text within half a minute. Generous: it
    // waits for another process, it measures nothing.
    bool waitForLog(const std::string& text) {
        // Up to 600 tries 50 ms apart, which is 30 seconds.
        for (int i = 0; i < 600 && log().find(text) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return log().find(text) != std::string::npos;
    }

    // The EntryID of the first line of `list FOLDER` whose subject is given.
    std::string entryIdOf(const std::string& folder, const std::string& subject) {
        // The lines of `list` are EntryID, type, flag and subject separated by tabs. A line
        // matches when it ends with the subject and is longer than it. The EntryID is the text
        // before the first tab, and the result is empty when no line matches.
        std::istringstream in(host({"list", folder}).out);
        for (std::string line; std::getline(in, line);) {
            if (line.size() > subject.size() &&
                line.compare(line.size() - subject.size(), subject.size(), subject) == 0) {
                return line.substr(0, line.find('\t'));
            }
        }
        return std::string();
    }

    // A string value (or, with a number, a DWORD value) in the registry
    // that the child processes share with the test.
    static void setValue(HKEY root, const std::string& path, const char* name,
                         const std::string& value, int number = -1) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        // Any number of 0 or more selects REG_DWORD and ignores the string. The default of -1
        // writes the string as REG_SZ with its NUL.
        if (number >= 0) {
            const DWORD dword = static_cast<DWORD>(number);
            RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                           sizeof dword);
        } else {
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
        }
        RegCloseKey(key);
    }

    void registerTestAddin() {
        // regsvr without -u registers the module in the registry the children share.
        // WatchLetsGoOfAnAddinRemovedFromTheRegistry unregisters it with -u.
        Result r = run({"regsvr", TEST_ADDIN_MODULE});
        ASSERT_EQ(0, r.exitCode) << r.err;
    }

    testsupport::IsolatedEnvironment m_env;
    e2e::MailhostRunner m_runner{m_env.root().path(), MAILHOST_PROGRAM};
    std::string m_log;
    std::unique_ptr<testsupport::ScopedEnv> m_logEnv, m_qpa, m_runtime;
};

TEST_F(MailhostCommandTest, ListsAndShowsTheStore) {
    const std::string file = writeMessage("a.eml", "Quarterly report");
    Result r = host({"run", "deliver " + file});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // `deliver` prints "delivered " followed by the 32-character EntryID, which is cut out here.
    const std::string id = r.out.substr(std::string("delivered ").size(), 32);

    r = host({"folders"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // `folders` prints name, item count and unread count separated by tabs, so a fresh delivery
    // shows as one unread item in Inbox.
    EXPECT_NE(r.out.find("Inbox\t1 items\t1 unread\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Junk E-mail\t0 items\t0 unread\t"), std::string::npos) << r.out;

    r = host({"list", "Inbox"});
    EXPECT_EQ(id + "\tmail\tU\tQuarterly report\n", r.out);

    r = host({"show", id});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(r.out.find("Folder: Inbox\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Flags: unread\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Transport headers:\nFrom: Alice <alice@example.org>\n"),
              std::string::npos)
        << r.out;
}

TEST_F(MailhostCommandTest, NoRuntimeFolderNoticeWithoutXdgRuntimeDir) {
    // As for root in CI: no XDG_RUNTIME_DIR. Whatever Qt makes in its place
    // stays inside the test's folder.
    m_runtime.reset();
    const std::optional<std::string> old = [] {
        const char* value = std::getenv("XDG_RUNTIME_DIR");
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }();
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::create_directories(m_env.root() / "tmp");
    // Qt's fallback runtime folder is made under TMPDIR, which here points into the test's folder.
    testsupport::ScopedEnv tmp("TMPDIR", (m_env.root() / "tmp").string());

    const std::vector<std::vector<std::string>> commands = {{"folders"}, {"run", "toolbar"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        Result r = host(command);
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("", r.err);
    }
    // Other messages of Qt still reach the user.
    testsupport::ScopedEnv rules("QT_LOGGING_RULES", "qt.qpa.plugin=true");
    Result r = host({"run", "toolbar"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("qt.qpa.plugin: ")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("XDG_RUNTIME_DIR")) << r.err;

    if (old) {
        setenv("XDG_RUNTIME_DIR", old->c_str(), 1);
    }
}

TEST_F(MailhostCommandTest, TextFromMessagesCannotControlTheTerminalOrBreakLines) {
    // Encoded words may decode to anything: an escape sequence, a line end,
    // a C1 control.
    const std::string file = writeMessage(
        "evil.eml", "=?utf-8?q?a=1B]0;owned=07b=0D=0Ac=C2=9Bd?=\n\tfolded\nX-Raw: \x1b[2J");
    Result r = host({"run", "deliver " + file});
    ASSERT_EQ(0, r.exitCode) << r.err;
    const std::string id = r.out.substr(std::string("delivered ").size(), 32);

    r = host({"list", "Inbox"});
    // Each control character, including the two-byte C1 one, comes out as a single '?', and the
    // folded line is joined to the subject with one blank.
    EXPECT_EQ(id + "\tmail\tU\ta?]0;owned?b??c?d folded\n", r.out);
    r = host({"show", id});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // `show` writes no escape byte at all, also not from the raw header.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Subject: a?]0;owned?b??c?d folded\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nX-Raw: ?[2J\n"), std::string::npos) << r.out;
}

// Usage errors such as an unknown command, option or step, or a missing argument, mostly give 2. A
// valid step that fails gives 1, and a store path that is a plain file gives 3. Each case is
// checked on its own exit code, not on this grouping.
TEST_F(MailhostCommandTest, ErrorsHaveClearTextsAndExitCodes) {
    testsupport::writeFile(m_env.root() / "not-a-dir", "x");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string text;
    };
    const Case cases[] = {
        {{"--store", store(), "list", "Nowhere"}, 1, "unknown folder \"Nowhere\""},
        {{"--store", store(), "show", "0123456789ABCDEF0123456789ABCDEF"}, 1, "unknown EntryID"},
        {{"--store", store(), "show", "garbage"}, 1, "unknown EntryID garbage"},
        {{"--store", store(), "run", "jump high"}, 2, "step 1 (jump high): unknown step \"jump\""},
        {{"--store", store(), "run", "folder Inbox", "click"}, 2, "step 2 (click)"},
        {{"--store", store(), "run", "select 0123456789ABCDEF0123456789ABCDEF"},
         1,
         "unknown EntryID"},
        {{"--store", store(), "run", "click Nothing"}, 1, "no visible control captioned"},
        {{"--store", store(), "run", "folder Nowhere"},
         1,
         "step 1 (folder Nowhere): unknown folder \"Nowhere\""},
        {{"--store", store(), "run", "pick Nowhere"}, 1, "unknown folder \"Nowhere\""},
        // A failing step whose text happens to hold "needs" is no usage error.
        {{"--store", store(), "run", "deliver " + (m_env.root() / "needs.eml").string()},
         1,
         "cannot read"},
        // A folder given as the message or the script is refused, not read
        // as an empty one.
        {{"--store", store(), "run", "deliver " + m_env.root().str()},
         1,
         "cannot read " + m_env.root().str() + ": Is a directory"},
        {{"--store", store(), "run", "send " + m_env.root().str()},
         1,
         "cannot read " + m_env.root().str() + ": Is a directory"},
        {{"--store", store(), "run", "--script", m_env.root().str()},
         2,
         "cannot read the script " + m_env.root().str() + ": Is a directory"},
        {{"--store", store(), "run", "sleep soon"}, 2, "sleep needs a number of milliseconds"},
        {{"--store", store(), "run", "click \"open"}, 2, "unclosed quote"},
        {{"--store", store(), "run", "select subject Nothing"},
         1,
         "no message of the current folder has \"Nothing\" in its subject"},
        {{"--store", store(), "run", "select last 2"},
         1,
         "the current folder holds only 0 messages, not 2"},
        {{"--store", store(), "run", "select last two"}, 1, "select last needs a number"},
        {{"--store", store(), "run", "wait-new some"}, 2, "wait-new needs a number of messages"},
        {{"--store", store(), "run", "wait-items Inbox"},
         2,
         "wait-items needs a FOLDER and a number of items"},
        {{"--store", store(), "run", "wait-items Nowhere 1"}, 1, "unknown folder \"Nowhere\""},
        {{"--store", store(), "--wait-timeout", "1", "run", "wait-new 1"},
         1,
         "only 0 of 1 new messages had arrived after 1 s"},
        {{"--store", store(), "--wait-timeout", "1", "run", "wait-items Junk E-mail 2"},
         1,
         "Junk E-mail held 0 items, not 2, after 1 s"},
        {{"--store", (m_env.root() / "not-a-dir").string(), "folders"}, 3, "cannot open the store"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"--bogus", "folders"}, 2, "unknown option --bogus"},
        {{"--store"}, 2, "--store needs a DIR"},
        {{"--store", store(), "--wait-timeout"}, 2, "--wait-timeout needs a number of seconds"},
        {{"regsvr", (m_env.root() / "none.so").string()}, 1, "failed to load"},
    };
    // Each case only looks for its text somewhere in stderr, so the cases give fragments rather
    // than whole messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result r = run(c.args);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    // Nothing was delivered by the refused steps.
    EXPECT_EQ("", host({"list", "Inbox"}).out);
    // Refused steps and failed sends leave nothing in Inbox or Drafts.
    EXPECT_EQ("", host({"list", "Drafts"}).out);
}

TEST_F(MailhostCommandTest, DrivesARegisteredAddinThroughRun) {
    registerTestAddin();
    Result r = run({"addins"});
    // `addins` shows each add-in with its root and LoadBehavior, and states whether it loads.
    EXPECT_NE(r.out.find("MailhostTest.Addin\tHKEY_CURRENT_USER\tLoadBehavior=3"),
              std::string::npos);
    EXPECT_NE(r.out.find("\tloads\n"), std::string::npos) << r.out;

    const std::string first = writeMessage("1.eml", "First");
    const std::string second = writeMessage("2.eml", "Second");
    const std::string out = writeMessage("out.eml", "Outgoing", "carol@example.org");
    const std::string cancel = writeMessage("cancel.eml", "Please CANCEL");
    // Steps run in order in one host. "wait-while Working" waits for the Working control to
    // disappear, and the 30-second timeout bounds that wait and the others. The second send's
    // subject holds CANCEL, which the test add-in cancels.
    r = host({"--wait-timeout", "30", "run", "deliver " + first, "deliver " + second,
              "folder Inbox", "select all", "click Log Selection", "click Move To Junk",
              "click Start Work", "wait-while Working", "send " + out, "send " + cancel,
              "toolbar"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(r.out.find("  button\t\"Start Work\"\ttag=\"Start Work_tag\"\ttooltip=\"\"\t"
                         "visible=1\tgroup=0\tpicture=0\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    button\t\"Move To Junk\"\ttag=\"Move To Junk_tag\"\ttooltip=\"\"\t"
                         "visible=1\tgroup=0\tpicture=1\n"),
              std::string::npos)
        << r.out;

    // The whole log is compared, so the order is checked too: connection and startup, new mail in
    // delivery order, the clicks with their effects, both sends (the second one cancelled), then
    // Quit and the shutdown calls.
    EXPECT_EQ("OnConnection 1\nBarCreated\nOnStartupComplete\nStartup\n"
              "NewMail First unread=1\nNewMail Second unread=1\n"
              "Selection 2 [First] [Second]\nClick Log Selection ctrl=Log Selection cancel=0\n"
              "Moved 2\nClick Move To Junk ctrl=Move To Junk cancel=0\n"
              "Click Start Work ctrl=Start Work cancel=0\nWorkDone\n"
              "ItemSend Outgoing carol@example.org\n"
              "ItemSend Please CANCEL bob@example.org cancelled\n"
              "Quit\nOnBeginShutdown\nOnDisconnection 0\n",
              log());

    // The store as other programs see it: moved, read, marked by the add-in.
    EXPECT_EQ("", host({"list", "Inbox"}).out);
    const std::string junk = host({"list", "Junk E-mail"}).out;
    EXPECT_NE(junk.find("\tmail\t-\tFirst\n"), std::string::npos) << junk;
    const std::string firstId = entryIdOf("Junk E-mail", "First");
    const std::string shown = host({"show", firstId}).out;
    EXPECT_NE(shown.find("\" Test \" = \"seen by the test add-in\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("X-Test-Addin: seen\n"), std::string::npos) << shown;
    // In Maildir the info suffix ":2,S" marks a message as seen. Both messages moved to Junk have
    // to be read.
    int readFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(store() + "/.Junk/cur")) {
        const std::string name = entry.path().filename().string();
        readFiles += name.size() > 4 && name.substr(name.size() - 4) == ":2,S" ? 1 : 0;
    }
    EXPECT_EQ(2, readFiles);
    // A sent message goes to Sent Items. The cancelled one stays in Drafts.
    EXPECT_NE(host({"list", "Sent Items"}).out.find("\tmail\t-\tOutgoing\n"), std::string::npos);
    EXPECT_NE(host({"list", "Drafts"}).out.find("Please CANCEL"), std::string::npos);

    // The add-in finds its permanent bar at the next start.
    std::filesystem::remove(m_log);
    r = host({"run", "toolbar"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(log().find("BarFound"), std::string::npos);
}

// Scripts select what arrived in the same run by subject or position, and
// wait for mail to arrive or for a folder to fill.
TEST_F(MailhostCommandTest, SelectsBySubjectOrPositionAndWaitsForMail) {
    registerTestAddin();
    const std::string a = writeMessage("a.eml", "Invoice March");
    const std::string b = writeMessage("b.eml", "Holiday photos");
    const std::string c = writeMessage("c.eml", "Invoice April");
    // Delivered by another program while the host runs: the watch must see
    // them before the selection can find them.
    const std::filesystem::path newDir = std::filesystem::path(store()) / "new";
    Result r = host({"folders"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // Plain copies straight into new/, written while no host runs. The next host must pick them up
    // by itself.
    for (const auto& [file, name] : {std::pair{a, "1.a"}, {b, "2.b"}, {c, "3.c"}}) {
        std::filesystem::copy_file(file, newDir / name);
    }
    // wait-new 3 waits for the three arrivals, and wait-items Inbox 3 for them to be stored in
    // Inbox.
    r = host({"--wait-timeout", "60", "run", "wait-new 3", "wait-items Inbox 3"});
    ASSERT_EQ(0, r.exitCode) << r.err;

    // The folder's order, as `list` shows it (the order of its items).
    std::vector<std::string> subjects;
    std::istringstream listed(host({"list", "Inbox"}).out);
    for (std::string line; std::getline(listed, line);) {
        // The subject is the text after the last tab of each line.
        subjects.push_back(line.substr(line.rfind('\t') + 1));
    }
    ASSERT_EQ(3u, subjects.size());
    // Builds the expected log line from the listed order: "Selection 2" followed by each subject
    // that starts with "Invoice". That count of 2 holds because two of the three subjects start
    // that way.
    std::string invoices = "Selection 2";
    for (const std::string& subject : subjects) {
        if (subject.rfind("Invoice", 0) == 0) {
            invoices += " [" + subject + "]";
        }
    }
    // "select last 2" picks the last two in list order, which is why the second log line expected
    // below names subjects[1] and subjects[2].
    r = host({"--wait-timeout", "60", "run", "folder Inbox", "select subject Invoice",
              "click Log Selection", "select last 2", "click Log Selection", "select all",
              "click Move To Junk", "wait-items Junk E-mail 3", "wait-items Inbox 0"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(log().find(invoices + "\n"), std::string::npos) << log();
    EXPECT_NE(log().find("Selection 2 [" + subjects[1] + "] [" + subjects[2] + "]\n"),
              std::string::npos)
        << log();
}

// Python's mailbox module stands in for the other mail programs that share
// the tree: it must find the messages where the host put them, with their
// flags and the header block the add-in wrote.
TEST_F(MailhostCommandTest, AnotherMaildirReaderSeesTheChanges) {
    // Without python3 and its mailbox module the test is skipped rather than failed.
    if (std::system("python3 -c 'import mailbox' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not available";
    }
    registerTestAddin();
    const std::string file = writeMessage("1.eml", "Shared");
    ASSERT_EQ(0, host({"run", "deliver " + file, "select all", "click Move To Junk"}).exitCode);
    const std::filesystem::path script = m_env.root() / "read.py";
    // Prints one line per message: the folder name (INBOX for the root), subject, Maildir flags,
    // the add-in's header and the stripped body.
    testsupport::writeFile(script, "import mailbox, sys\n"
                                   "root = mailbox.Maildir(sys.argv[1], create=False)\n"
                                   "for name in [None] + sorted(root.list_folders()):\n"
                                   "    box = root if name is None else root.get_folder(name)\n"
                                   "    for m in box:\n"
                                   "        print(name or 'INBOX', m['Subject'], m.get_flags(),\n"
                                   "              m['X-Test-Addin'], m.get_payload().strip())\n");
    const std::string command =
        "python3 " + script.string() + " " + store() + " > " + (m_env.root() / "read.txt").string();
    ASSERT_EQ(0, std::system(command.c_str()));
    // Python's Maildir names the ".Junk" folder "Junk". The single line shows the message moved
    // there, seen, and rewritten by the add-in, with every other folder empty.
    EXPECT_EQ("Junk Shared S seen Hello.\n", testsupport::readFile(m_env.root() / "read.txt"));
}

TEST_F(MailhostCommandTest, ScriptsPickerAndMissingJunkFolder) {
    registerTestAddin();
    const std::string first = writeMessage("1.eml", "Picked");
    const std::filesystem::path script = m_env.root() / "steps.txt";
    // Comment and blank lines in a script are skipped. Each "pick" sets what the next folder
    // picker answers: first a cancel, then Deleted Items.
    testsupport::writeFile(script, "# a comment\n\ndeliver " + first +
                                       "\nselect all\npick cancel\nclick Pick And Move\n"
                                       "pick Deleted Items\nclick Pick And Move\n");
    Result r = host({"run", "--script", script.string()});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(log().find("PickCancelled\n"), std::string::npos) << log();
    EXPECT_NE(log().find("Picked Deleted Items\nMoved 1\n"), std::string::npos) << log();
    EXPECT_NE(host({"list", "Deleted Items"}).out.find("Picked"), std::string::npos);

    const std::string second = writeMessage("2.eml", "No junk");
    // With --no-junk-folder the add-in sees no Junk folder. It logs that and still moves the
    // message, which lands in Deleted Items.
    r = host({"--no-junk-folder", "run", "deliver " + second, "select all", "click Move To Junk"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(log().find("NoJunkFolder\nMoved 1\n"), std::string::npos) << log();
    EXPECT_NE(host({"list", "Deleted Items"}).out.find("No junk"), std::string::npos);
}

// An add-in whose module lacks the class-object export, and one whose module
// is gone: both are named on stderr with the HRESULT, the host goes on.
TEST_F(MailhostCommandTest, BrokenAddinsAreReportedAndTheOthersStillLoad) {
    registerTestAddin();
    const std::pair<const char*, std::string> broken[] = {
        {"Broken.NoExport", NO_EXPORT_MODULE},
        {"Broken.Missing", (m_env.root() / "missing.so").string()},
    };
    int n = 0;
    for (const auto& [progId, module] : broken) {
        // n++ gives the two CLSIDs different last digits, 0 and 1.
        const std::string clsid =
            "{0C0FFEE0-1111-2222-3333-44445555000" + std::to_string(n++) + "}";
        // The number 3 makes setValue write LoadBehavior as a DWORD; the empty string is not used.
        setValue(HKEY_CURRENT_USER,
                 std::string("Software\\Microsoft\\Office\\Outlook\\Addins\\") + progId,
                 "LoadBehavior", "", 3);
        // An empty name sets the key's default value, which is where the ProgID's class and the
        // module path are looked up.
        setValue(HKEY_CLASSES_ROOT, std::string(progId) + "\\Clsid", "", clsid);
        setValue(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", "", module);
    }
    Result r = host({"run", "toolbar"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(r.err.find("mailhost: add-in Broken.NoExport: creating the add-in failed: "
                         "0x800401F9"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("mailhost: add-in Broken.Missing: creating the add-in failed: "
                         "0x800401F8"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("\"Start Work\""), std::string::npos) << r.out;
    EXPECT_NE(log().find("OnStartupComplete\n"), std::string::npos) << log();
    EXPECT_NE(log().find("OnDisconnection 0\n"), std::string::npos) << log();

    // `addins` still lists both broken entries with their LoadBehavior, and says why each cannot
    // load.
    r = run({"addins"});
    EXPECT_NE(r.out.find("Broken.NoExport\tHKEY_CURRENT_USER\tLoadBehavior=3"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("cannot load: 0x800401F9"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cannot load: the module"), std::string::npos) << r.out;
}

TEST_F(MailhostCommandTest, AClosedExplorerTakesItsToolbarsAlong) {
    registerTestAddin();
    // Once the explorer is closed, a later click fails as step 2 with exit code 1 instead of using
    // a toolbar that went with the window.
    Result r = host({"run", "click Close Explorer", "click Start Work"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(r.err.find("step 2 (click Start Work): the explorer window"), std::string::npos)
        << r.err;
    r = host({"run", "click Close Explorer", "folder Inbox"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(r.err.find("the explorer window was closed"), std::string::npos) << r.err;
}

TEST_F(MailhostCommandTest, AQueuedCallThatRaisesIsReportedAndTheNextStillRuns) {
    registerTestAddin();
    // The 300 ms sleep gives the queued call time to run and fail before the next step. The host
    // reports the failure on stderr, keeps going and still exits with 0.
    Result r = host({"run", "click Fail Queued", "sleep 300", "toolbar"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(r.err.find("mailhost: a queued call failed: a queued call failed on purpose\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(log().find("AfterFailure\n"), std::string::npos) << log();
    EXPECT_NE(log().find("OnBeginShutdown\nOnDisconnection 0\n"), std::string::npos) << log();
}

TEST_F(MailhostCommandTest, WaitWhileGivesUpAfterItsTimeout) {
    registerTestAddin();
    // With a timeout of 0 the wait gives up at its first look, since Start Work is visible from
    // the start.
    Result r = host({"--wait-timeout", "0", "run", "wait-while Start Work"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(r.err.find("\"Start Work\" was still visible after 0 s"), std::string::npos) << r.err;
    // It still shut down cleanly.
    EXPECT_NE(log().find("OnBeginShutdown\nOnDisconnection 0\n"), std::string::npos) << log();
}

TEST_F(MailhostCommandTest, WatchServesNewMailUntilTerminated) {
    registerTestAddin();
    ASSERT_EQ(0, host({"folders"}).exitCode); // creates the store
    pid_t pid = m_runner.start({"--store", store(), "watch"});

    // waitForLog is used so that new mail is only dropped once the add-in has started, and any
    // failure shows the background host's stderr.
    ASSERT_TRUE(waitForLog("OnStartupComplete")) << m_runner.output("background", ".err");
    // A delivery agent's way: write in tmp/, rename into new/.
    testsupport::writeFile(store() + "/tmp/1.host", "From: x@example.org\nSubject: Watched\n\n.\n");
    // The rename into new/ is what watch has to notice. The file never appears half-written in
    // new/.
    std::filesystem::rename(store() + "/tmp/1.host", store() + "/new/1.host");
    EXPECT_TRUE(waitForLog("NewMail Watched unread=1"));

    // Stopping the watch ends it with exit code 0, after Quit and the usual shutdown calls.
    const Result stopped = m_runner.stop(pid);
    EXPECT_EQ(0, stopped.exitCode) << stopped.err;
    EXPECT_NE(log().find("Quit\nOnBeginShutdown\nOnDisconnection 0\n"), std::string::npos) << log();
}

// A message that cannot be taken out of new/ is reported on stderr once, and
// the host tries again by itself, without further mail or a restart.
TEST_F(MailhostCommandTest, WatchReportsAMessageItCannotTakeAndTriesAgain) {
    registerTestAddin();
    ASSERT_EQ(0, host({"folders"}).exitCode);
    pid_t pid = m_runner.start({"--store", store(), "watch"});
    ASSERT_TRUE(waitForLog("OnStartupComplete")) << m_runner.output("background", ".err");
    // Something of the name the message would get is in the way in cur/.
    std::filesystem::create_directory(store() + "/cur/2.host:2,");
    testsupport::writeFile(store() + "/tmp/2.host", "From: x@example.org\nSubject: Stuck\n\n.\n");
    std::filesystem::rename(store() + "/tmp/2.host", store() + "/new/2.host");
    bool reported = false;
    // Polls the background host's stderr for up to 30 seconds, 50 ms apart.
    for (int i = 0; i < 600 && !reported; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reported = m_runner.output("background", ".err").find("2.host") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(log().find("NewMail Stuck"), std::string::npos);
    // Removing the obstacle must be enough. The host retries by itself and the message then
    // reaches the add-in.
    std::filesystem::remove(store() + "/cur/2.host:2,");
    EXPECT_TRUE(waitForLog("NewMail Stuck unread=1"));

    const Result stopped = m_runner.stop(pid);
    EXPECT_EQ(0, stopped.exitCode) << stopped.err;
    const std::string err = stopped.err;
    // The first and last match coincide, so the name appears in stderr at most once over all
    // retries.
    EXPECT_EQ(err.find("2.host"), err.rfind("2.host")) << err; // once, not at every retry
}

// A burst of deliveries while watch runs, and mail that was waiting before it
// started: each message is reported to the add-in exactly once and ends up in
// cur/, still unread until the add-in's own handling.
TEST_F(MailhostCommandTest, WatchReportsABurstOfNewMailExactlyOnce) {
    registerTestAddin();
    // The add-in only logs: its rewrite of each message is not what is tested.
    testsupport::ScopedEnv onlyLog("MAILHOST_TESTADDIN_ONLY_LOG_MAIL", "1");
    ASSERT_EQ(0, host({"folders"}).exitCode);
    // Five messages wait in new/ before watch starts and 3000 arrive while it runs, so both the
    // first scan and the live watch are covered.
    constexpr int kWaiting = 5;
    constexpr int kBurst = 3000;
    // Each message is written in tmp/ and renamed into new/, as a delivery agent does.
    auto drop = [&](int i) {
        const std::string name = std::to_string(i) + ".burst";
        testsupport::writeFile(store() + "/tmp/" + name, "From: x@example.org\nSubject: Burst " +
                                                             std::to_string(i) + "\n\n.\n");
        std::filesystem::rename(store() + "/tmp/" + name, store() + "/new/" + name);
    };
    for (int i = 0; i < kWaiting; ++i) {
        drop(i);
    }
    pid_t pid = m_runner.start({"--store", store(), "watch"});
    ASSERT_TRUE(e2e::MailhostRunner::waitUntil([&] {
        return log().find("OnStartupComplete") != std::string::npos;
    })) << m_runner.output("background", ".err");
    for (int i = kWaiting; i < kWaiting + kBurst; ++i) {
        drop(i);
    }
    // Counts each distinct "NewMail Burst" line. The map's size is the number of messages
    // reported, and a count above 1 is a repeated report.
    auto reported = [&] {
        std::map<std::string, int> counts;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("NewMail Burst ", 0) == 0) {
                ++counts[line];
            }
        }
        return counts;
    };
    // Generous: this waits for the other process, it measures nothing.
    EXPECT_TRUE(e2e::MailhostRunner::waitUntil(
        [&] { return reported().size() == std::size_t{kWaiting + kBurst}; },
        std::chrono::minutes(5)));
    // The host is stopped before the final counts are taken, so no report can arrive after them.
    const Result stopped = m_runner.stop(pid);
    EXPECT_EQ(0, stopped.exitCode) << stopped.err;

    const std::map<std::string, int> counts = reported();
    EXPECT_EQ(std::size_t{kWaiting + kBurst}, counts.size());
    // Only the first message with a wrong count is reported. The break keeps a broad failure from
    // printing thousands of lines.
    for (int i = 0; i < kWaiting + kBurst; ++i) {
        const auto it = counts.find("NewMail Burst " + std::to_string(i) + " unread=1");
        if (it == counts.end() || it->second != 1) {
            ADD_FAILURE() << "message " << i << " reported "
                          << (it == counts.end() ? 0 : it->second) << " times";
            break;
        }
    }
    // Every message has left new/, and cur/ holds exactly as many files as were delivered.
    EXPECT_TRUE(std::filesystem::is_empty(store() + "/new"));
    std::size_t inCur = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(store() + "/cur")) {
        ++inCur;
    }
    EXPECT_EQ(std::size_t{kWaiting + kBurst}, inCur);
}

TEST_F(MailhostCommandTest, WatchLetsGoOfAnAddinRemovedFromTheRegistry) {
    registerTestAddin();
    ASSERT_EQ(0, host({"folders"}).exitCode);
    pid_t pid = m_runner.start({"--store", store(), "watch"});
    ASSERT_TRUE(waitForLog("OnStartupComplete")) << m_runner.output("background", ".err");
    // Unregistering while watch runs must make the host disconnect the add-in with argument 1, as
    // for a removal.
    ASSERT_EQ(0, run({"regsvr", "-u", TEST_ADDIN_MODULE}).exitCode);
    EXPECT_TRUE(waitForLog("OnDisconnection 1"));
    EXPECT_EQ(0, m_runner.stop(pid).exitCode);
    // A removed add-in gets no shutdown calls.
    EXPECT_EQ(log().find("OnBeginShutdown"), std::string::npos) << log();
}

TEST_F(MailhostCommandTest, RunStopsCleanlyOnSigterm) {
    registerTestAddin();
    // The sleep of 600000 ms is far longer than the test. Only the stop can end step 1.
    pid_t pid = m_runner.start({"--store", store(), "run", "sleep 600000", "toolbar"});
    ASSERT_TRUE(e2e::MailhostRunner::waitUntil(
        [&] { return log().find("OnStartupComplete") != std::string::npos; }));
    const Result r = m_runner.stop(pid);
    // An interrupted step gives exit code 1, names the step as interrupted, and the add-in still
    // gets the shutdown calls.
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(r.err.find("step 1 (sleep 600000): interrupted"), std::string::npos) << r.err;
    EXPECT_NE(log().find("OnBeginShutdown\nOnDisconnection 0\n"), std::string::npos) << log();
}

namespace {

// The contents of every message file of a store (cur/ and new/ of every
// folder).
std::vector<std::string> storedMessages(const std::filesystem::path& root) {
    // Only regular files whose parent folder is cur or new count, so tmp/ is left out. A store
    // that was never created gives an empty list, which the crash test relies on when the kill
    // came before the store existed.
    std::vector<std::string> messages;
    if (!std::filesystem::exists(root)) {
        return messages;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string dir = entry.path().parent_path().filename().string();
        if (entry.is_regular_file() && (dir == "cur" || dir == "new")) {
            messages.push_back(testsupport::readFile(entry.path()));
        }
    }
    return messages;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + 1)) {
        ++count;
    }
    return count;
}

} // namespace

// Two mail hosts on one store (a `mailhost watch` beside a second one, or
// two runs), each delivering mail that the add-in rewrites as it arrives:
// every message is handed to the add-ins of one host only, so it is
// rewritten once and stored once.
TEST_F(MailhostCommandTest, TwoHostsOnOneStoreHandleEachMessageOnce) {
    registerTestAddin();
    ASSERT_EQ(0, host({"folders"}).exitCode);
    // 150 deliveries per host, each with its own subject such as "Shared a7", so each report can
    // be traced to one message.
    constexpr int kEach = 150;
    std::vector<pid_t> hosts;
    for (const char* name : {"a", "b"}) {
        std::string script;
        for (int i = 0; i < kEach; ++i) {
            script += "deliver " +
                      writeMessage(std::string(name) + std::to_string(i) + ".eml",
                                   std::string("Shared ") + name + std::to_string(i)) +
                      "\n";
        }
        const std::filesystem::path file = m_env.root() / (std::string(name) + ".steps");
        testsupport::writeFile(file, script);
        // Each host gets its own name, which later selects its output when it is stopped.
        hosts.push_back(
            m_runner.start({"--store", store(), "run", "--script", file.string()}, name));
    }
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Result r = m_runner.stop(hosts[i], 0, i == 0 ? "a" : "b");
        EXPECT_EQ(0, r.exitCode) << r.err;
    }
    // What either delivered last and neither took yet is served by the next
    // start.
    ASSERT_EQ(0, host({"run"}).exitCode);

    // 300 files in all: no message is lost or stored twice by the two hosts.
    const std::vector<std::string> messages = storedMessages(store());
    EXPECT_EQ(std::size_t{2 * kEach}, messages.size());
    for (const std::string& message : messages) {
        // Each stored message is rewritten exactly once; more would mean both hosts handed it to
        // their add-ins.
        if (occurrences(message, "X-Test-Addin: seen") != 1) {
            ADD_FAILURE() << "rewritten " << occurrences(message, "X-Test-Addin: seen")
                          << " times:\n"
                          << message;
            break;
        }
    }
    const std::string reports = log();
    for (const char* name : {"a", "b"}) {
        for (int i = 0; i < kEach; ++i) {
            const std::string line =
                std::string("NewMail Shared ") + name + std::to_string(i) + " unread=1\n";
            // Each subject's NewMail line must occur exactly once in the shared log. The test
            // stops at the first one that does not.
            if (occurrences(reports, line) != 1) {
                ADD_FAILURE() << line << "reported " << occurrences(reports, line) << " times";
                return;
            }
        }
    }
}

// The whole host killed at every file-system step while it delivers a
// message and its add-in rewrites it on arrival; then the host is started
// again. The message is stored once or (when the delivery had not finished)
// not at all, and a stored message always reaches the add-in: at the latest
// at the next start, if the killed host had not handed it over yet.
TEST_F(MailhostCommandTest, AHostKilledAtAnyStepOfADeliveryLosesNoNewMail) {
    registerTestAddin();
    const std::string file = writeMessage("crash.eml", "Crash");
    // This runner uses the program built to kill itself at the step named by
    // MAILHOST_KILL_AT_STEP.
    e2e::MailhostRunner killable(m_env.root().path(), STEPKILL_MAILHOST_PROGRAM);
    int attempt = 0;
    // The lambda returns whether the host was really killed at the given step. The count returned
    // must exceed 10, so the delivery has to pass through enough file-system steps to be tested.
    const int steps = testsupport::crashAtEveryStep([&](int step) {
        // A new store per attempt keeps one attempt's leftovers out of the next.
        const std::string root = (m_env.root() / ("Maildir" + std::to_string(++attempt))).string();
        // The log is removed so that handedOver reflects this attempt only.
        std::filesystem::remove(m_log);
        Result killed;
        {
            testsupport::ScopedEnv kill("MAILHOST_KILL_AT_STEP", std::to_string(step));
            killed = killable.run({"--store", root, "run", "deliver " + file});
        }
        EXPECT_TRUE(killed.signal == SIGKILL || killed.exitCode == 0)
            << killed.exitCode << " " << killed.err;
        // Whether the killed host got the message to the add-in before it died.
        const bool handedOver = log().find("NewMail Crash unread=1") != std::string::npos;

        // The restarted host with no steps must serve whatever the killed one left in new/.
        const Result again = run({"--store", root, "run"});
        EXPECT_EQ(0, again.exitCode) << again.err;
        const std::vector<std::string> messages = storedMessages(root);
        EXPECT_LE(messages.size(), 1u);
        // A host that was not killed finished the delivery, so the message must be there.
        if (killed.signal != SIGKILL) {
            EXPECT_EQ(1u, messages.size());
        }
        if (!messages.empty()) {
            const std::size_t rewrites = occurrences(messages[0], "X-Test-Addin: seen");
            EXPECT_GE(rewrites, 1u) << "the message never reached the add-in";
            // A second time only when the killed host had it already.
            EXPECT_LE(rewrites, handedOver ? 2u : 1u);
            EXPECT_NE(messages[0].find("Subject: Crash"), std::string::npos);
            // However the kill fell, the stored body is never duplicated.
            EXPECT_EQ(1u, occurrences(messages[0], "\nHello.\n"));
        }
        return killed.signal == SIGKILL;
    });
    EXPECT_GT(steps, 10);
}

// Blanks separate words except inside double quotes, where they are kept. A backslash keeps a
// quote inside a quoted word, leading and trailing blanks are dropped, and an empty line gives no
// words.
TEST(StepWordsTest, QuotesKeepBlanks) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"click Scan active folder", {"click", "Scan", "active", "folder"}},
        {"click \" Moravelix \"", {"click", " Moravelix "}},
        {"  pick  \"a \\\"b\\\"\"  ", {"pick", "a \"b\""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> words;
        std::string error;
        ASSERT_TRUE(mailhost::splitStepWords(c.line, &words, &error)) << error;
        EXPECT_EQ(c.words, words);
    }
    std::vector<std::string> words;
    std::string error;
    // An unclosed quote is refused instead of taking the rest of the line as a word.
    EXPECT_FALSE(mailhost::splitStepWords("click \"open", &words, &error));
}

} // namespace

// The window over the store: the add-ins and new mail as with watch, and a
// shutdown in the usual order when it is asked to stop.
TEST_F(MailhostCommandTest, GuiOpensTheWindowServesMailAndShutsDownInOrder) {
    registerTestAddin();
    ASSERT_EQ(0, host({"folders"}).exitCode);
    pid_t pid = m_runner.start({"--store", store(), "gui"});
    ASSERT_TRUE(waitForLog("OnStartupComplete")) << m_runner.output("background", ".err");
    testsupport::writeFile(store() + "/tmp/3.host", "From: x@example.org\nSubject: Seen\n\n.\n");
    // As with watch, mail renamed into new/ while the window is open must reach the add-in.
    std::filesystem::rename(store() + "/tmp/3.host", store() + "/new/3.host");
    EXPECT_TRUE(waitForLog("NewMail Seen unread=1"));

    const Result stopped = m_runner.stop(pid);
    EXPECT_EQ(0, stopped.exitCode) << stopped.err;
    EXPECT_NE(log().find("Quit\nOnBeginShutdown\nOnDisconnection 0\n"), std::string::npos) << log();
    // A clean window shutdown leaves nothing on stderr, not even Qt notices.
    EXPECT_EQ("", stopped.err);
}

// Without a display there is no window to open: no command is a usage
// error as before, and gui says what is missing.
TEST_F(MailhostCommandTest, WithoutADisplayThereIsNoWindow) {
    // Each variable is recorded in a ScopedEnv kept for the whole test. unsetenv then removes it
    // outright, so the children see no display at all rather than an empty one.
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> unset;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        unset.push_back(std::make_unique<testsupport::ScopedEnv>(name, ""));
        unsetenv(name);
    }
    static const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* text;
    } cases[] = {
        {{}, 2, "no command given"},
        {{"gui"}, 1, "gui needs a display"},
        {{"gui", "extra"}, 2, "gui takes no arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Without arguments after --store the run is a usage error. gui itself fails with 1 for
        // want of a display, and gui with extra arguments is a usage error.
        Result r = host(c.args);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    // A display left over from a session that ended: gui says which one
    // it cannot open, and does not abort.
    {
        // A display name that no server answers. gui must name it in its error and exit with 1
        // instead of aborting.
        testsupport::ScopedEnv display("DISPLAY", ":31998");
        unsetenv("QT_QPA_PLATFORM");
        Result r = host({"gui"});
        EXPECT_EQ(1, r.exitCode);
        EXPECT_NE(r.err.find("gui cannot open the display \":31998\""), std::string::npos) << r.err;
    }
    // Help for gui needs no display. It goes to stdout with exit code 0 and lists the gui command.
    Result help = run({"gui", "--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(help.out.find("  gui "), std::string::npos) << help.out;
}
