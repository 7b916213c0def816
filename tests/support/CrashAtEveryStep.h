#pragma once

#include <functional>

namespace testsupport {

// How a child process ended: killed by SIGKILL, or exited with a code (-1
// for any other end).
struct ChildEnd {
    bool killed = false;
    int exitCode = -1;
};

// Runs work in a forked child process, which then ends with _exit(0) (1 when
// work throws); waits for it. Fork only from a test that runs no other
// threads.
ChildEnd runInChild(const std::function<void()>& work);

// The crash-at-every-step loop. attempt(step) runs the work in a child
// process that dies (SIGKILL) just before its step-th file-system step,
// checks what the child left behind, and returns whether the child was
// killed. Steps firstStep, firstStep + 1, ... are tried until an attempt
// runs to its end: the work has fewer steps than that, so a crash at each of
// its steps from firstStep on has been tried (a test that cares only for the
// end of a long run starts later; a run with a step log shows where). Returns
// the number of steps the work has; the test fails when there are more than
// maxSteps.
int crashAtEveryStep(const std::function<bool(int step)>& attempt, int maxSteps = 1000,
                     int firstStep = 1);

} // namespace testsupport
