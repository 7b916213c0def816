#include "spamengine/PrivateSpamd.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Running, not merely a zombie waiting to be reaped.
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    return !stat.empty() && close != std::string::npos && stat.compare(close + 1, 2, " Z") != 0;
}

} // namespace

// A host that crashes takes its spamd with it: the watchdog sees its
// lifeline close and stops the daemon, children and all.
TEST(PrivateSpamdCrashTest, DaemonEndsWhenItsHostIsKilled) {
    testsupport::TempDir dir;
    // As root, spamd runs as an unprivileged user that must pass through.
    ::chmod(dir.path().c_str(), 0711);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t host = ::fork();
    if (host == 0) {
        ::close(fds[0]);
        spamengine::PrivateSpamd::Options options;
        options.runtimeBase = dir.path();
        spamengine::PrivateSpamd daemon(options);
        spamengine::PrivateSpamdSettings settings;
        settings.localTestsOnly = true;
        settings.maxChildren = 2;
        std::string error;
        const pid_t pid = daemon.ensureRunning(settings, &error) ? daemon.pid() : -1;
        [[maybe_unused]] const auto n = ::write(fds[1], &pid, sizeof pid);
        ::pause(); // until killed
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t spamd = -1;
    const bool told = ::read(fds[0], &spamd, sizeof spamd) == static_cast<ssize_t>(sizeof spamd);
    ::close(fds[0]);
    const bool wasRunning = told && spamd > 0 && running(spamd);

    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    ASSERT_TRUE(wasRunning) << "the private spamd did not start";
    // A generous bound: spamd only has to take its signal and stop its children.
    for (int i = 0; i < 600 && running(spamd); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(running(spamd)) << "spamd " << spamd << " outlived its host";
}
