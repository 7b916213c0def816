/*
 * Runs work in a forked child and records how it ended, and loops a crash-injecting attempt over
 * increasing step numbers until the work completes.
 */
#include "support/CrashAtEveryStep.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

ChildEnd runInChild(const std::function<void()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        int code = 0;
        try {
            work();
        } catch (...) {
            code = 1;
        }
        // _exit skips atexit handlers and gtest teardown in the child.
        _exit(code);
    }
    ChildEnd end;
    if (child < 0) {
        ADD_FAILURE() << "cannot fork";
        return end;
    }
    int status = 0;
    // A wait interrupted by a signal is retried.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status))
        end.exitCode = WEXITSTATUS(status);
    return end;
}

int crashAtEveryStep(const std::function<bool(int step)>& attempt, int maxSteps, int firstStep) {
    for (int step = firstStep; step <= maxSteps; ++step) {
        SCOPED_TRACE("killed before file-system step " + std::to_string(step));
        if (!attempt(step))
            return step - 1;
        if (::testing::Test::HasFatalFailure())
            return step;
    }
    ADD_FAILURE() << "the work still had steps left after " << maxSteps;
    return maxSteps;
}

} // namespace testsupport
