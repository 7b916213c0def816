// The mailhost program for tests, with its store's file-system calls
// counted: MAILHOST_KILL_AT_STEP=N makes the process die (SIGKILL) just
// before its N-th mutating file-system call, MAILHOST_STEP_LOG=FILE gets one
// line "<number> <call>" a call. Everything else is the real program, add-ins
// included, so that a test can crash a whole host at each step of what it
// does (a delivery, an add-in writing a scan result back) and then look at
// the store it left behind.

#include "host/cli/MailhostCli.h"
#include "host/store/FaultInjectingFileSystem.h"

#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    mailhost::FaultInjectingFileSystem fileSystem(mailhost::realFileSystem());
    if (const char* step = std::getenv("MAILHOST_KILL_AT_STEP")) {
        fileSystem.killAtCall(std::atoi(step));
    }
    int log = -1;
    if (const char* path = std::getenv("MAILHOST_STEP_LOG")) {
        log = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        fileSystem.logTo(log);
    }
    const int rc = mailhost::runMailhost(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                         std::cerr, &fileSystem);
    if (log >= 0) {
        ::close(log);
    }
    return rc;
}
