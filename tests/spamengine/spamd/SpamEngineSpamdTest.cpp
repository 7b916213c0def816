/*
 * Runs SpamEngine against one private spamd shared by every test in the suite, because starting it
 * takes seconds. SetUpTestSuite builds an isolated home with a preferences file, points
 * RES_NAMESERVERS at the loopback address, turns on local tests only and initializes once. Each
 * test checks that start through SetUp, then reads answers of the form score#rules#headers. Tests
 * that change the rules folder, the preferences or the local-tests switch set them back before
 * they end, because later tests reuse the same engine and daemon. TearDownTestSuite checks that
 * deleting the engine also ends its daemon.
 */
#include "spamengine/SpamEngine.h"

#include "support/SourceTree.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

using spamengine::SpamEngine;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Fixtures live under tests/fixtures/mail in the source tree.
std::string fixture(const std::string& name) {
    return testsupport::readFixture("mail/" + name);
}

// strtod reads the text before the first '#', so "1000.0#GTUBE#..." gives 1000.0. With no '#',
// find returns npos and the whole answer is read.
double scoreOf(const std::string& answer) {
    return std::strtod(answer.substr(0, answer.find('#')).c_str(), nullptr);
}

// The rule list lies between the first and second '#', so "3.3#GARDEN_WORDS#..." gives
// "GARDEN_WORDS".
std::string rulesOf(const std::string& answer) {
    const auto first = answer.find('#');
    return answer.substr(first + 1, answer.find('#', first + 1) - first - 1);
}

// /proc cmdline and environ separate their entries with NUL bytes. Turning those into spaces lets
// a search for " -L " match a whole argument that has others on both sides.
std::string procFile(pid_t pid, const char* name) {
    std::string text = readFile("/proc/" + std::to_string(pid) + "/" + name);
    for (auto& c : text) {
        if (c == '\0') {
            c = ' ';
        }
    }
    return text;
}

} // namespace

// One private spamd for all cases: it takes seconds to start.
class SpamEngineSpamdTest : public ::testing::Test {
protected:
    // The members are static and made with new, so one engine and one environment outlive the
    // individual tests. The environment comes first because the preferences file lives in its home
    // folder.
    static void SetUpTestSuite() {
        s_env = new testsupport::IsolatedEnvironment();
        // The daemon inherits this variable, which LocalTestsSwitchRestartsTheDaemon looks for in
        // its environ.
        s_nameservers = new testsupport::ScopedEnv("RES_NAMESERVERS", "127.0.0.1");
        s_prefs = s_env->homeDir() / ".spamassassin/user_prefs";
        std::filesystem::create_directories(s_prefs.parent_path());
        writeFile(s_prefs, "required_score  5\n");
        s_engine = new SpamEngine();
        s_engine->setRulesFolder(s_env->homeDir().string() + "\\no-rules-here");
        s_engine->setUserPrefsFile(s_prefs.string());
        s_engine->setLocalTestsOnly(true);
        std::string error;
        // A failed start is stored rather than asserted, so every test reports it through SetUp
        // instead of the suite stopping here.
        s_started = s_engine->initialize(&error);
        s_startError = error;
    }
    static void TearDownTestSuite() {
        // The pid is read before the engine is deleted, because the daemon is reached through the
        // engine.
        const pid_t pid = s_engine->privateDaemon().pid();
        delete s_engine;
        if (pid > 0) {
            // kill with signal 0 only probes the pid, and it fails once no such process exists.
            EXPECT_NE(::kill(pid, 0), 0) << "spamd " << pid << " outlived its engine";
        }
        // The environment objects are deleted only after the engine, which may still use the home
        // folder and the variable while it shuts down.
        delete s_nameservers;
        delete s_env;
    }
    void SetUp() override { ASSERT_TRUE(s_started) << s_startError; }

    // EXPECT rather than ASSERT, because this helper returns a value and is also called from the
    // threads in TwoThreadsOnTwoSlotsGetTheirOwnAnswers.
    static std::string check(int slot, const std::string& message) {
        std::string answer;
        std::string error;
        EXPECT_TRUE(s_engine->check(slot, message, &answer, &error)) << error;
        return answer;
    }
    // initialize runs after the write so that the engine and daemon take up the new file.
    static void rewritePrefs(const std::string& text) {
        writeFile(s_prefs, text);
        std::string error;
        ASSERT_TRUE(s_engine->initialize(&error)) << error;
    }

    static inline testsupport::IsolatedEnvironment* s_env = nullptr;
    static inline testsupport::ScopedEnv* s_nameservers = nullptr;
    static inline std::filesystem::path s_prefs;
    static inline SpamEngine* s_engine = nullptr;
    static inline bool s_started = false;
    static inline std::string s_startError;
};

TEST_F(SpamEngineSpamdTest, GtubeScoresThousandAndAPlainMessageLow) {
    const std::string gtube = check(0, fixture("gtube.eml"));
    EXPECT_EQ(gtube.substr(0, gtube.find('#')), "1000.0") << gtube;
    EXPECT_NE(rulesOf(gtube).find("GTUBE"), std::string::npos) << gtube;
    // The header block is the message's header block with spamd's fields.
    const std::string headers = gtube.substr(gtube.find('#', gtube.find('#') + 1) + 1);
    // rfind with position 0 tests a prefix: the block must start with the message's own first
    // header.
    EXPECT_EQ(headers.rfind("Return-Path: <offers@bulk-mailer.example>\r\n", 0), 0u) << headers;
    EXPECT_NE(headers.find("X-Spam-Flag: YES"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("GTUBE-STANDARD"), std::string::npos) << "body leaked into headers";

    // Slot 9 is the last of the ten slots; slot 10 is rejected in
    // SlotsOutsideTheRangeAndOversizedMessagesFail.
    const std::string plain = check(9, fixture("plain.eml"));
    EXPECT_LT(scoreOf(plain), 5.0) << plain;
}

TEST_F(SpamEngineSpamdTest, RewrittenPreferencesTakeEffectAfterInitialize) {
    // The base score without any list or user rule, compared against below.
    const double before = scoreOf(check(0, fixture("plain.eml")));

    rewritePrefs("required_score  5\nwhitelist_from maria.huber@example.org\n");
    const std::string listed = check(0, fixture("plain.eml"));
    EXPECT_LT(scoreOf(listed), before - 50) << listed;
    EXPECT_NE(rulesOf(listed).find("USER_IN_"), std::string::npos) << listed;

    // The trusted-word rule as the preferences writer writes it: user rules
    // are allowed by the private site configuration.
    rewritePrefs("required_score  5\n"
                 "body SP2E_BodyWordWLRule /\\b(?:apple trees|1\\.5)\\b/i\n"
                 "header SP2E_HeaderWordWLRule Subject =~ /\\b(?:apple trees|1\\.5)\\b/i\n"
                 "meta SP2E_CompleteWordWLRule  (SP2E_HeaderWordWLRule || "
                 "SP2E_BodyWordWLRule)\n"
                 "score SP2E_CompleteWordWLRule -100\n");
    const std::string trusted = check(3, fixture("plain.eml"));
    EXPECT_NE(rulesOf(trusted).find("SP2E_CompleteWordWLRule"), std::string::npos) << trusted;
    EXPECT_LT(scoreOf(trusted), before - 50) << trusted;

    // The original preferences are restored, and the exact equality shows that no earlier rewrite
    // is still in effect for later tests.
    rewritePrefs("required_score  5\n");
    EXPECT_DOUBLE_EQ(scoreOf(check(0, fixture("plain.eml"))), before);
}

TEST_F(SpamEngineSpamdTest, LocalTestsSwitchRestartsTheDaemon) {
    const pid_t first = s_engine->privateDaemon().pid();
    ASSERT_GT(first, 0);
    EXPECT_NE(procFile(first, "cmdline").find(" -L "), std::string::npos);
    EXPECT_NE(procFile(first, "environ").find("RES_NAMESERVERS=127.0.0.1"), std::string::npos);
    // Ten children, one for each check slot.
    EXPECT_NE(procFile(first, "cmdline").find("--max-children=10"), std::string::npos);

    std::string error;
    ASSERT_TRUE(s_engine->initialize(&error)) << error;
    // Initializing again with unchanged settings must keep the running daemon.
    EXPECT_EQ(s_engine->privateDaemon().pid(), first) << "same settings, same daemon";

    s_engine->setLocalTestsOnly(false);
    ASSERT_TRUE(s_engine->initialize(&error)) << error;
    const pid_t second = s_engine->privateDaemon().pid();
    EXPECT_NE(second, first);
    EXPECT_EQ(procFile(second, "cmdline").find(" -L "), std::string::npos);

    // Switching back leaves the suite in local-tests-only mode for the tests that follow.
    s_engine->setLocalTestsOnly(true);
    ASSERT_TRUE(s_engine->initialize(&error)) << error;
    const pid_t third = s_engine->privateDaemon().pid();
    EXPECT_NE(third, second);
    EXPECT_NE(procFile(third, "cmdline").find(" -L "), std::string::npos);
}

TEST_F(SpamEngineSpamdTest, DeadDaemonIsStartedAgainByTheNextCheck) {
    const pid_t before = s_engine->privateDaemon().pid();
    ASSERT_GT(before, 0);
    ::kill(before, SIGKILL);
    const std::string answer = check(1, fixture("gtube.eml"));
    EXPECT_EQ(answer.substr(0, answer.find('#')), "1000.0") << answer;
    EXPECT_NE(s_engine->privateDaemon().pid(), before);
}

TEST_F(SpamEngineSpamdTest, TwoThreadsOnTwoSlotsGetTheirOwnAnswers) {
    const std::string gtube = fixture("gtube.eml");
    const std::string plain = fixture("plain.eml");
    std::vector<std::string> spamAnswers;
    std::vector<std::string> hamAnswers;
    // Each thread writes only its own vector, and both are read only after join.
    std::thread spam([&] {
        for (int i = 0; i < 4; ++i) {
            spamAnswers.push_back(check(0, gtube));
        }
    });
    std::thread ham([&] {
        for (int i = 0; i < 4; ++i) {
            hamAnswers.push_back(check(1, plain));
        }
    });
    spam.join();
    ham.join();
    for (const auto& answer : spamAnswers) {
        EXPECT_EQ(answer.substr(0, answer.find('#')), "1000.0") << answer;
    }
    for (const auto& answer : hamAnswers) {
        EXPECT_LT(scoreOf(answer), 5.0) << answer;
        // The plain message's sender must appear in each ham answer, so an answer meant for the
        // other slot would fail here.
        EXPECT_NE(answer.find("maria.huber@example.org"), std::string::npos);
    }
}

TEST_F(SpamEngineSpamdTest, SlotsOutsideTheRangeAndOversizedMessagesFail) {
    std::string answer = "untouched";
    std::string error;
    EXPECT_FALSE(s_engine->check(10, fixture("plain.eml"), &answer, &error));
    EXPECT_FALSE(s_engine->check(-1, fixture("plain.eml"), &answer, &error));
    // A 600 KiB body is refused before anything reaches the daemon.
    EXPECT_FALSE(s_engine->check(0, std::string(600 * 1024, 'x'), &answer, &error));
    EXPECT_NE(error.find("not sent"), std::string::npos) << error;
    // None of the three failed calls writes to answer.
    EXPECT_EQ(answer, "untouched");

    std::string version;
    ASSERT_TRUE(s_engine->version(&version, &error)) << error;
    EXPECT_EQ(version, "4.0.1");
}

TEST_F(SpamEngineSpamdTest, RulesFolderWithRulesTakesThePlaceOfTheInstalledRules) {
    const auto rules = s_env->homeDir() / "rules";
    std::filesystem::create_directories(rules);
    // A single rule file; if the installed rules were still loaded, more rules than GARDEN_WORDS
    // would fire and the score would not be exactly 3.3.
    writeFile(rules / "50_garden.cf", "body GARDEN_WORDS /apple trees/\n"
                                      "describe GARDEN_WORDS Talks about apple trees\n"
                                      "score GARDEN_WORDS 3.3\n");
    s_engine->setRulesFolder(rules.string());
    std::string error;
    ASSERT_TRUE(s_engine->initialize(&error)) << error;
    const std::string answer = check(2, fixture("plain.eml"));
    EXPECT_EQ(rulesOf(answer), "GARDEN_WORDS") << answer;
    EXPECT_EQ(answer.substr(0, answer.find('#')), "3.3") << answer;

    // A folder without rules brings back the installed rules for the tests that follow.
    s_engine->setRulesFolder((s_env->homeDir() / "no-rules-here").string());
    ASSERT_TRUE(s_engine->initialize(&error)) << error;
    EXPECT_EQ(rulesOf(check(2, fixture("plain.eml"))).find("GARDEN_WORDS"), std::string::npos);
}
