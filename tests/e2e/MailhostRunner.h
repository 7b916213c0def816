#pragma once

// Runs the mailhost program as a separate process for end-to-end tests:
// to completion (run) or in the background until signalled (start/stop),
// with its output captured in files of a work folder. The child inherits the
// test's environment, so an IsolatedEnvironment (registry, home) applies to
// it. The program is $MORAVELIX_BIN_DIR/mailhost unless named.

#include "support/TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

struct MailhostResult {
    int exitCode = -1; // -1 when the program did not exit normally
    int signal = 0;    // the signal that ended it, if one did
    std::string out;
    std::string err;
};

class MailhostRunner {
public:
    explicit MailhostRunner(std::filesystem::path workDir, std::string program = defaultProgram())
        : m_workDir(std::move(workDir)), m_program(std::move(program)) {}

    static std::string defaultProgram() {
        const char* bin = std::getenv("MORAVELIX_BIN_DIR");
        return std::string(bin != nullptr ? bin : ".") + "/mailhost";
    }

    // Runs mailhost with args and waits for it.
    MailhostResult run(std::vector<std::string> args) {
        const pid_t pid = start(std::move(args), "run");
        return finish(pid, "run");
    }

    // Starts mailhost in the background; its output goes to <name>.out/.err.
    pid_t start(std::vector<std::string> args, const std::string& name = "background") {
        args.insert(args.begin(), m_program);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const std::string outFile = file(name, ".out");
        const std::string errFile = file(name, ".err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        if (posix_spawn(&pid, m_program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Sends signal to a background mailhost and waits for it to end.
    MailhostResult stop(pid_t pid, int signal = SIGTERM, const std::string& name = "background") {
        if (pid > 0) {
            kill(pid, signal);
        }
        return finish(pid, name);
    }

    // The background program's output so far.
    std::string output(const std::string& name = "background", const char* suffix = ".out") {
        const std::string path = file(name, suffix);
        return std::filesystem::exists(path) ? testsupport::readFile(path) : std::string();
    }

    // Polls condition until it holds or about timeout passed; this waits for
    // another process and measures nothing.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    std::string file(const std::string& name, const char* suffix) const {
        return (m_workDir / ("mailhost-" + name + suffix)).string();
    }

    MailhostResult finish(pid_t pid, const std::string& name) {
        MailhostResult result;
        if (pid <= 0) {
            result.err = "cannot start " + m_program;
            return result;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = output(name, ".out");
        result.err = output(name, ".err");
        return result;
    }

    std::filesystem::path m_workDir;
    std::string m_program;
};

} // namespace e2e
