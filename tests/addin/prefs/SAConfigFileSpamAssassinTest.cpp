// SpamAssassin itself reads a preferences file written by
// TSpamAssassinConfigFile: it must accept every line and apply the required
// score, the address lists, the trusted-word rule and the user's own lines.
// Local tests only (-L); each run of spamassassin takes a second or two, so
// the messages are checked together in one run.

#include "prefs/SAConfigFile.h"

#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

bool HaveSpamAssassin() {
    return ::access("/usr/bin/spamassassin", X_OK) == 0;
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs spamassassin with the arguments (no shell), stdin from a file, and a
// time limit so that a stuck run fails the test instead of hanging it.
RunResult RunSpamAssassin(const std::vector<std::string>& args, const fs::path& input,
                          const fs::path& workDir) {
    std::vector<std::string> argv = {"/usr/bin/timeout", "120", "/usr/bin/spamassassin"};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path outFile = workDir / "sa.out";
    const fs::path errFile = workDir / "sa.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> cargs;
        for (std::string& a : argv)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        ::execv(cargs[0], cargs.data());
        ::_exit(127);
    }
    RunResult result;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

// What SpamAssassin's report (-t) says about one message: its total score
// and the points of every rule that hit.
struct Verdict {
    double score = 0;
    double required = 0;
    std::map<std::string, double> rules;
};

// The output of --mbox -t, message by message, keyed by subject.
std::map<std::string, Verdict> ParseReports(const std::string& output) {
    std::map<std::string, Verdict> verdicts;
    static const std::regex status(R"(^X-Spam-Status: \w+, score=(-?[\d.]+) required=([\d.]+))");
    static const std::regex subject(R"(^Subject: (.*)$)");
    static const std::regex rule(R"(^ ?(-?[\d.]+) ([A-Za-z0-9_]+)\s)");
    std::istringstream in(output);
    std::string line;
    Verdict current;
    std::string currentSubject;
    auto flush = [&] {
        if (!currentSubject.empty())
            verdicts[currentSubject] = current;
        current = Verdict();
        currentSubject.clear();
    };
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.rfind("From ", 0) == 0) {
            flush();
        } else if (std::regex_search(line, m, status)) {
            current.score = std::stod(m[1]);
            current.required = std::stod(m[2]);
        } else if (currentSubject.empty() && std::regex_search(line, m, subject)) {
            currentSubject = m[1];
        } else if (std::regex_search(line, m, rule)) {
            current.rules[m[2]] = std::stod(m[1]);
        }
    }
    flush();
    return verdicts;
}

std::string Message(const std::string& from, const std::string& subject, const std::string& body) {
    return "From sender@example.com Sun Dec 13 00:00:00 2026\n"
           "From: " +
           from +
           "\n"
           "To: me@example.net\n"
           "Subject: " +
           subject +
           "\n"
           "Date: Sun, 13 Dec 2026 00:00:00 +0000\n"
           "Message-ID: <" +
           std::to_string(std::hash<std::string>()(subject)) +
           "@example.com>\n"
           "\n" +
           body + "\n\n";
}

class SAConfigFileSpamAssassinTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveSpamAssassin())
            GTEST_SKIP() << "spamassassin is not installed";
        // A private site configuration like the engine component's: the
        // system's plugin loads, user rules allowed, and the DCC plugin
        // loaded so that its use_dcc setting is known.
        fs::create_directories(siteDir);
        for (const auto& entry : fs::directory_iterator("/etc/spamassassin"))
            if (entry.path().extension() == ".pre")
                fs::copy_file(entry.path(), siteDir / entry.path().filename());
        writeFile(siteDir / "local.cf",
                  "allow_user_rules 1\nloadplugin Mail::SpamAssassin::Plugin::DCC\n");
    }

    std::vector<std::string> BaseArgs() const {
        return {"-L", "--siteconfigpath=" + siteDir.string(), "--prefspath=" + prefs.string()};
    }

    testsupport::IsolatedEnvironment env; // HOME for SpamAssassin's own files
    fs::path siteDir = env.root() / "site";
    fs::path prefs = env.homeDir() / ".spamassassin" / "user_prefs";
};

TEST_F(SAConfigFileSpamAssassinTest, EngineAcceptsAndAppliesTheWrittenFile) {
    // The user's own rule, in a file the system then takes over, and an
    // old threshold of the user's that the one set below replaces.
    writeFile(prefs, "header LOCAL_ZZZ Subject =~ /zzz/\nscore LOCAL_ZZZ 3.3\nrequired_hits 9\n");
    TSpamAssassinConfigFile config;
    config.Load();
    EXPECT_EQ(config.RequiredScore, 9.0);
    config.RequiredScore = 4.5;
    // Blank entries (an empty line of the dialog) must not break the file.
    config.Whitelist->Add("");
    config.Blacklist->Add("  ");
    config.UseBayes = 0;
    config.Whitelist->Add("ann+lists@example.com");
    config.Whitelist->Add("*@friends.example");
    config.Blacklist->Add("spammer@example.net");
    // The line break at the end must not make the rule match everything.
    config.Words = "free money\r\nC#\r\nrate 1.5%\r\n";
    config.SetWordRuleLevel(2);
    config.Save();

    const fs::path empty = env.root() / "empty";
    writeFile(empty, "");
    std::vector<std::string> lintArgs = BaseArgs();
    lintArgs.push_back("--lint");
    const RunResult lint = RunSpamAssassin(lintArgs, empty, env.root().path());
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    EXPECT_EQ(lint.err, "");

    const fs::path mbox = env.root() / "mbox";
    writeFile(
        mbox,
        Message("Stranger <someone@example.com>", "Lunch", "Here is some free money for you.") +
            Message("Other <other@example.com>", "Your FREE money", "Nothing special in here.") +
            Message("Ann <ann+lists@example.com>", "Hello", "Nothing special.") +
            Message("Spammer <spammer@example.net>", "zzz offer", "Buy now.") +
            Message("Plain <plain@example.org>", "Minutes", "The meeting notes are attached."));
    std::vector<std::string> args = BaseArgs();
    args.insert(args.end(), {"--mbox", "-t"});
    const RunResult run = RunSpamAssassin(args, mbox, env.root().path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::map<std::string, Verdict> verdicts = ParseReports(run.out);
    ASSERT_EQ(verdicts.size(), 5u) << run.out;

    for (const auto& [subject, verdict] : verdicts) {
        SCOPED_TRACE(subject);
        EXPECT_EQ(verdict.required, 4.5);
    }
    // A trusted word in the body, and one in the subject.
    const Verdict& body = verdicts.at("Lunch");
    EXPECT_EQ(body.rules.count("SP2E_BodyWordWLRule"), 1u);
    EXPECT_EQ(body.rules.at("SP2E_CompleteWordWLRule"), -100.0);
    const Verdict& header = verdicts.at("Your FREE money");
    EXPECT_EQ(header.rules.count("SP2E_HeaderWordWLRule"), 1u);
    EXPECT_EQ(header.rules.at("SP2E_CompleteWordWLRule"), -100.0);
    EXPECT_LT(header.score, -90.0);

    // The whitelisted sender, whose address holds a "+".
    const Verdict& friendly = verdicts.at("Hello");
    const bool welcome =
        friendly.rules.count("USER_IN_WELCOMELIST") || friendly.rules.count("USER_IN_WHITELIST");
    EXPECT_TRUE(welcome);
    EXPECT_LT(friendly.score, -90.0);

    // The blacklisted sender; the user's own rule still works.
    const Verdict& spam = verdicts.at("zzz offer");
    const bool block =
        spam.rules.count("USER_IN_BLOCKLIST") || spam.rules.count("USER_IN_BLACKLIST");
    EXPECT_TRUE(block);
    EXPECT_EQ(spam.rules.at("LOCAL_ZZZ"), 3.3);

    // A message with none of it gets no trusted-word points.
    const Verdict& plain = verdicts.at("Minutes");
    EXPECT_EQ(plain.rules.count("SP2E_CompleteWordWLRule"), 0u);
    EXPECT_EQ(friendly.rules.count("SP2E_CompleteWordWLRule"), 0u);
    EXPECT_GT(plain.score, -10.0);
}

} // namespace
