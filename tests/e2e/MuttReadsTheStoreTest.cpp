// After mailhost has changed a store (header blocks rewritten by an add-in, a
// subject changed, a message moved to Junk and read), mutt must read the
// tree as a normal Maildir++ store and see those changes. mutt needs a
// terminal: it runs in a detached tmux session, read-only, with a pushed
// command line that copies every message to an mbox (mutt writes its view of
// the flags as a Status header there) and pipes each, decoded, to a file.

#include "e2e/MailhostRunner.h"

#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What mutt saw of one folder.
struct MuttView {
    int exitCode = -1;
    std::string mbox;    // the messages as mutt copies them (Status header)
    std::string decoded; // the messages as mutt pipes them, headers decoded
};

bool haveProgram(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

class MuttReadsTheStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveProgram("mutt") || !haveProgram("tmux")) {
            GTEST_SKIP() << "mutt or tmux is not installed (scripts/setup.sh installs them)";
        }
        m_log = (m_env.root() / "addin.log").string();
        m_logEnv = std::make_unique<testsupport::ScopedEnv>("MAILHOST_TESTADDIN_LOG", m_log);
        m_qpa = std::make_unique<testsupport::ScopedEnv>("QT_QPA_PLATFORM", "offscreen");
        const std::filesystem::path runtime = m_env.root() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        m_runtime = std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", runtime.string());
    }

    std::string store() const { return (m_env.root() / "Maildir").string(); }

    e2e::MailhostResult host(std::vector<std::string> args) {
        args.insert(args.begin(), {"--store", store()});
        return m_runner.run(std::move(args));
    }

    std::string writeMessage(const std::string& name, const std::string& subject) {
        const std::filesystem::path file = m_env.root() / name;
        testsupport::writeFile(file, "From: Alice <alice@example.org>\nTo: bob@example.org\n"
                                     "Subject: " +
                                         subject + "\n\nHello from " + subject + ".\n");
        return file.string();
    }

    // The EntryID of the item of `list FOLDER` whose subject is given.
    std::string entryIdOf(const std::string& folder, const std::string& subject) {
        std::istringstream in(host({"list", folder}).out);
        for (std::string line; std::getline(in, line);) {
            const std::size_t tab = line.rfind('\t');
            if (tab != std::string::npos && line.substr(tab + 1) == subject) {
                return line.substr(0, line.find('\t'));
            }
        }
        return std::string();
    }

    // Runs mutt read-only over one Maildir folder in a detached tmux session
    // (mutt needs a terminal; script(1) would hand it an EOF keystroke when
    // its own input ends). The pushed keys end with <quit>; a time limit
    // guards a hang.
    MuttView readWithMutt(const std::string& folder, const std::string& name) {
        const std::filesystem::path dir = m_env.root().path();
        const std::string mbox = (dir / (name + ".mbox")).string();
        const std::string decoded = (dir / (name + ".txt")).string();
        const std::string rc = (dir / (name + ".rc")).string();
        // folder names an existing directory: otherwise mutt first asks
        // whether to create ~/Mail, and that prompt would eat the keys.
        const std::string settings =
            "set folder=" + dir.string() +
            " charset=utf-8 mbox_type=mbox confirmcreate=no confirmappend=no auto_tag=yes "
            "sort=subject pipe_decode=yes pipe_split=yes wait_key=no";
        const std::string keys = "push \"<tag-pattern>.<enter><copy-message>" + mbox +
                                 "<enter><pipe-message>cat >> " + decoded + "<enter><quit>\"";
        const std::filesystem::path script = dir / (name + ".sh");
        testsupport::writeFile(script, "LC_ALL=C.UTF-8 mutt -n -F /dev/null -R -f " +
                                           shellQuote(folder) + " -e " + shellQuote(settings) +
                                           " -e " + shellQuote(keys) + "\necho $? > " +
                                           shellQuote(rc) + "\n");
        const std::string tmux =
            "env -u TMUX tmux -S " + shellQuote((dir / "tmux").string()) + " -f /dev/null ";
        MuttView view;
        if (std::system((tmux + "new-session -d -x 160 -y 50 " +
                         shellQuote("sh " + shellQuote(script.string())))
                            .c_str()) != 0) {
            return view;
        }
        // Waits for mutt (another process); measures nothing.
        const bool ended = e2e::MailhostRunner::waitUntil(
            [&] { return std::system((tmux + "has-session >/dev/null 2>&1").c_str()) != 0; },
            std::chrono::seconds(60));
        if (!ended) {
            [[maybe_unused]] int ignored = std::system((tmux + "kill-server").c_str());
            return view;
        }
        if (std::filesystem::exists(rc)) {
            view.exitCode = std::atoi(testsupport::readFile(rc).c_str());
        }
        if (std::filesystem::exists(mbox)) {
            view.mbox = testsupport::readFile(mbox);
        }
        if (std::filesystem::exists(decoded)) {
            view.decoded = testsupport::readFile(decoded);
        }
        return view;
    }

    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + what.size())) {
            ++n;
        }
        return n;
    }

    testsupport::IsolatedEnvironment m_env;
    e2e::MailhostRunner m_runner{m_env.root().path()};
    std::string m_log;
    std::unique_ptr<testsupport::ScopedEnv> m_logEnv, m_qpa, m_runtime;
};

TEST_F(MuttReadsTheStoreTest, SeesMovesRewritesSubjectsAndReadState) {
    ASSERT_EQ(0, m_runner.run({"regsvr", TEST_ADDIN_MODULE}).exitCode);
    // Each delivery is marked by the add-in (its header block rewritten).
    e2e::MailhostResult r = host({"run", "deliver " + writeMessage("a.eml", "Alpha"),
                                  "deliver " + writeMessage("b.eml", "Beta"),
                                  "deliver " + writeMessage("c.eml", "Gamma")});
    ASSERT_EQ(0, r.exitCode) << r.err;
    const std::string alpha = entryIdOf("Inbox", "Alpha");
    const std::string beta = entryIdOf("Inbox", "Beta");
    ASSERT_FALSE(alpha.empty());
    ASSERT_FALSE(beta.empty());
    // Alpha and Beta get new subjects; Alpha then goes to Junk, read.
    r = host({"run", "folder Inbox", "select " + alpha + " " + beta, "click Tag Subjects",
              "select " + alpha, "click Move To Junk"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    ASSERT_NE(std::string::npos, testsupport::readFile(m_log).find("Tagged 2\n"));

    const MuttView inbox = readWithMutt(store(), "inbox");
    ASSERT_EQ(0, inbox.exitCode);
    // Both still unread (mutt: old, not read), both marked by the add-in.
    EXPECT_EQ(2, count(inbox.mbox, "\nStatus: O\n")) << inbox.mbox;
    EXPECT_EQ(0, count(inbox.mbox, "\nStatus: RO\n")) << inbox.mbox;
    EXPECT_EQ(2, count(inbox.mbox, "\nX-Test-Addin: seen\n")) << inbox.mbox;
    EXPECT_NE(inbox.decoded.find("\nSubject: [gepr\u00FCft] Beta\n"), std::string::npos)
        << inbox.decoded;
    EXPECT_NE(inbox.decoded.find("\nSubject: Gamma\n"), std::string::npos) << inbox.decoded;
    EXPECT_EQ(inbox.decoded.find("Alpha"), std::string::npos) << inbox.decoded;
    EXPECT_NE(inbox.decoded.find("Hello from Beta.\n"), std::string::npos) << inbox.decoded;

    const MuttView junk = readWithMutt(store() + "/.Junk", "junk");
    ASSERT_EQ(0, junk.exitCode);
    EXPECT_EQ(1, count(junk.mbox, "\nStatus: RO\n")) << junk.mbox;
    EXPECT_EQ(1, count(junk.mbox, "\nX-Test-Addin: seen\n")) << junk.mbox;
    EXPECT_NE(junk.decoded.find("\nSubject: [gepr\u00FCft] Alpha\n"), std::string::npos)
        << junk.decoded;
    EXPECT_NE(junk.decoded.find("Hello from Alpha.\n"), std::string::npos) << junk.decoded;
    // User properties stay with the store, never in the message.
    EXPECT_EQ(junk.mbox.find("seen by the test add-in"), std::string::npos) << junk.mbox;
}

} // namespace
