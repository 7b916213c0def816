/*
 * Tests PrivateSpamd, which runs a spamd process of its own: the command line it builds from
 * settings and paths, when a rules folder counts, how a daemon that exits or never answers is
 * reported and cleaned up, how cancellation ends the wait for startup, how instance folders left
 * by dead processes are removed, and how the site configuration loads the DCC plugin. Every case
 * that starts a daemon sets the program to a small shell script written into a TempDir, so its
 * exit code, stderr text and pid are known. runtimeBase puts the instance folders in that same
 * TempDir, so the test can check what is left there.
 */
#include "spamengine/PrivateSpamd.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using spamengine::PrivateSpamd;
using spamengine::PrivateSpamdPaths;
using spamengine::PrivateSpamdSettings;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Signal 0 only runs kill's existence and permission checks, so a zero return means a process with
// that pid still exists.
bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

bool has(const std::vector<std::string>& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
}

// A stand-in program for spamd: a shell script.
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
    const auto file = dir / name;
    // The shebang makes the file runnable by exec; the chmod to 0755 adds the execute bit it also
    // needs.
    writeFile(file, "#!/bin/sh\n" + body + "\n");
    ::chmod(file.c_str(), 0755);
    return file.string();
}

} // namespace

TEST(PrivateSpamdTest, CommandLineFollowsTheSettings) {
    TempDir rules;
    PrivateSpamdPaths paths;
    paths.instanceDir = "/run/x/inst";
    paths.prefsDir = "/run/x/inst/prefs";
    PrivateSpamdSettings settings;
    settings.maxChildren = 4;

    // The socket, site and pid paths are all expected directly under instanceDir, while prefsDir
    // is passed on as given.
    auto args = PrivateSpamd::commandLine("/usr/sbin/spamd", settings, paths, "alice");
    EXPECT_EQ(args.front(), "/usr/sbin/spamd");
    for (const char* expected : {"--socketpath=/run/x/inst/spamd.sock", "--max-children=4",
                                 "--siteconfigpath=/run/x/inst/site", "--nouser-config",
                                 "--virtual-config-dir=/run/x/inst/prefs", "--username=alice",
                                 "--pidfile=/run/x/inst/spamd.pid"}) {
        EXPECT_TRUE(has(args, expected)) << expected;
    }
    // With localTestsOnly off and no rulesDir, neither -L nor any option starting with
    // --configpath may appear; rfind with position 0 is a prefix test.
    EXPECT_FALSE(has(args, "-L"));
    EXPECT_TRUE(std::none_of(args.begin(), args.end(),
                             [](const std::string& a) { return a.rfind("--configpath", 0) == 0; }));

    // Turning on localTestsOnly adds -L, and setting rulesDir adds --configpath naming exactly
    // that folder.
    settings.localTestsOnly = true;
    paths.rulesDir = rules.path();
    args = PrivateSpamd::commandLine("/usr/sbin/spamd", settings, paths, "alice");
    EXPECT_TRUE(has(args, "-L"));
    EXPECT_TRUE(has(args, "--configpath=" + rules.str()));
}

TEST(PrivateSpamdTest, RulesFolderCountsOnlyWithRulesInIt) {
    TempDir dir;
    // A missing folder, an empty folder and one holding only a non-.cf file all fail; one .cf file
    // is enough.
    EXPECT_FALSE(PrivateSpamd::holdsRules(dir / "missing"));
    EXPECT_FALSE(PrivateSpamd::holdsRules(dir.path()));
    writeFile(dir / "readme.txt", "x");
    EXPECT_FALSE(PrivateSpamd::holdsRules(dir.path()));
    writeFile(dir / "50_scores.cf", "score X 1\n");
    EXPECT_TRUE(PrivateSpamd::holdsRules(dir.path()));
}

TEST(PrivateSpamdTest, ADaemonThatDiesOrNeverAnswersIsReportedAndCleanedUp) {
    TempDir dir;
    PrivateSpamd::Options options;
    options.runtimeBase = dir.path();
    // The error text gives the start time-out in whole seconds, so 1500 ms shows up as "1 s" in
    // the silent case below.
    options.startTimeout = 1500ms;
    options.stopTimeout = 1000ms;

    // The script prints to stderr and exits with 3; the error must carry both the exit code and
    // the stderr text.
    options.program = script(dir, "failing", "echo 'config: no rules were found' >&2; exit 3");
    {
        PrivateSpamd daemon(options);
        std::string error;
        EXPECT_FALSE(daemon.ensureRunning({}, &error));
        EXPECT_NE(error.find("exit code 3"), std::string::npos) << error;
        EXPECT_NE(error.find("no rules were found"), std::string::npos) << error;
        EXPECT_FALSE(daemon.isRunning());
    }

    // $$ is the shell's pid, and exec keeps that pid for sleep, so the file names the very process
    // that has to be killed.
    options.program =
        script(dir, "silent", "echo $$ > " + (dir / "pid").string() + "; exec sleep 60");
    PrivateSpamd daemon(options);
    std::string error;
    EXPECT_FALSE(daemon.ensureRunning({}, &error));
    EXPECT_NE(error.find("did not answer within 1 s"), std::string::npos) << error;
    const pid_t pid = static_cast<pid_t>(std::stol(testsupport::readFile(dir / "pid")));
    EXPECT_FALSE(alive(pid)) << "the silent daemon was left running";
    // Nothing but the two scripts and the pid file is left.
    int entries = 0;
    // Instance folders start with this prefix; finding none shows that the failed start removed
    // its folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        entries += entry.path().filename().string().rfind("moravelix-spamd-", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(entries, 0);
}

TEST(PrivateSpamdTest, CancellationEndsTheWaitForAStartingDaemon) {
    TempDir dir;
    spamengine::SpamdCancellation cancellation;
    PrivateSpamd::Options options;
    options.runtimeBase = dir.path();
    // A 60 s start time-out leaves the cancellation as the only thing that can end the wait in
    // time.
    options.startTimeout = 60s;
    options.stopTimeout = 1000ms;
    options.cancellation = &cancellation;
    options.program =
        script(dir, "silent", "echo $$ > " + (dir / "pid").string() + "; exec sleep 60");
    PrivateSpamd daemon(options);
    // Waiting for the pid file puts the cancel inside ensureRunning's wait and not before the
    // process exists; after 1000 × 5 ms = 5 s it cancels anyway.
    std::thread canceller([&] {
        for (int i = 0; i < 1000 && !std::filesystem::exists(dir / "pid"); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        cancellation.cancel();
    });
    std::string error;
    EXPECT_FALSE(daemon.ensureRunning({}, &error));
    canceller.join();
    EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
    EXPECT_FALSE(daemon.isRunning());
}

TEST(PrivateSpamdTest, StaleInstancesOfDeadProcessesAreRemovedWithTheirDaemon) {
    TempDir dir;
    // A process id that is surely gone: a child that has ended and been reaped.
    const pid_t dead = ::fork();
    // _exit ends the child at once without running the parent's atexit handlers or flushing its
    // copied stdio buffers.
    if (dead == 0) {
        ::_exit(0);
    }
    ::waitpid(dead, nullptr, 0);

    // A daemon left behind by the dead process (a program named spamd).
    std::filesystem::copy_file("/bin/sleep", dir / "spamd");
    // The orphan runs sleep 60 from a file named spamd, so once exec has happened its /proc
    // cmdline contains spamd.
    const pid_t orphan = ::fork();
    if (orphan == 0) {
        ::execl((dir / "spamd").c_str(), "spamd", "60", nullptr);
        ::_exit(127);
    }
    // The folder name carries the reaped child's pid, so its owner is known to be dead.
    const auto stale = dir / ("moravelix-spamd-" + std::to_string(dead) + "-1");
    std::filesystem::create_directories(stale);
    // The pid file inside the stale folder points at the orphan, which removeStaleInstances must
    // end.
    writeFile(stale / "spamd.pid", std::to_string(orphan) + "\n");
    // A living process's instance stays.
    const auto living = dir / ("moravelix-spamd-" + std::to_string(::getppid()) + "-1");
    std::filesystem::create_directories(living);
    // Give the orphan time to exec, so its command line names spamd.
    for (int i = 0;
         i < 100 &&
         testsupport::readFile("/proc/" + std::to_string(orphan) + "/cmdline").find("spamd") ==
             std::string::npos;
         ++i) {
        // The wait is at most 100 × 10 ms = 1 s.
        std::this_thread::sleep_for(10ms);
    }

    PrivateSpamd::removeStaleInstances(dir.path());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(living));
    int status = 0;
    // Reaping the orphan shows it ended by SIGTERM, not by finishing its 60 s sleep.
    ASSERT_EQ(::waitpid(orphan, &status, 0), orphan);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(PrivateSpamdTest, SiteConfigurationLoadsTheDccPluginOnce) {
    // The preferences file always carries "use_dcc", a setting of the DCC
    // plugin; the private site configuration must load it exactly once.
    struct Row {
        const char* name;
        const char* installedPre;
        int expectedLoads;
    };
    // Both rows expect one load: a commented-out loadplugin line must not count as loaded, and an
    // existing one must not be doubled.
    const Row rows[] = {
        {"not loaded by the installed files",
         "loadplugin Mail::SpamAssassin::Plugin::Pyzor\n"
         "# loadplugin Mail::SpamAssassin::Plugin::DCC\n",
         1},
        {"already loaded by the installed files", "loadplugin Mail::SpamAssassin::Plugin::DCC\n",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        writeFile(dir / "etc" / "v310.pre", row.installedPre);
        const auto seen = dir / "seen.pre";
        PrivateSpamd::Options options;
        options.runtimeBase = dir.path();
        options.siteConfigSource = dir / "etc";
        options.startTimeout = 1500ms;
        // A stand-in spamd that keeps what its site configuration loads.
        options.program = script(dir, "spamd",
                                 "for a in \"$@\"; do case \"$a\" in --siteconfigpath=*) "
                                 "cat \"${a#--siteconfigpath=}\"/*.pre > " +
                                     seen.string() + ";; esac; done; exit 3");
        PrivateSpamd daemon(options);
        std::string error;
        EXPECT_FALSE(daemon.ensureRunning({}, &error));
        const std::string text = testsupport::readFile(seen);
        int loads = 0;
        // Matching only after a newline counts lines that begin with loadplugin, so the line
        // starting with "#" is skipped; ++at moves the search past each hit.
        for (std::size_t at = 0; (at = text.find("\nloadplugin Mail::SpamAssassin::Plugin::DCC",
                                                 at)) != std::string::npos;
             ++at) {
            ++loads;
        }
        // A match at offset 0 has no newline before it, so it is counted on its own.
        if (text.rfind("loadplugin Mail::SpamAssassin::Plugin::DCC", 0) == 0) {
            ++loads;
        }
        EXPECT_EQ(loads, row.expectedLoads) << text;
    }
}
