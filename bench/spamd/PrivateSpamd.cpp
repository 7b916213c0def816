/*
 * Finds the socket of a private spamd by looking through runtime folders for one made for a given
 * process, and runs spamc against that socket with a message file as its input. privateSpamdSocket
 * needs only the process id, and its result is the socket that runSpamc takes.
 */
#include "PrivateSpamd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace benchspamd {

fs::path privateSpamdSocket(pid_t pid) {
    const std::string prefix = "moravelix-spamd-" + std::to_string(pid) + "-";
    // If $XDG_RUNTIME_DIR is set, it is searched first and the per-user /tmp folder second; the
    // first match found wins.
    std::vector<fs::path> bases = {"/tmp/moravelix-" + std::to_string(::geteuid())};
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) {
        bases.insert(bases.begin(), xdg);
    }
    for (const auto& base : bases) {
        std::error_code ec;
        // With the error_code form, a base that does not exist just yields no entries instead of
        // throwing.
        for (const auto& entry : fs::directory_iterator(base, ec)) {
            // This is a starts-with test. Because the pid is followed by "-", the prefix for pid
            // 12 does not match a folder made for pid 123.
            if (entry.path().filename().string().rfind(prefix, 0) == 0 &&
                fs::exists(entry.path() / "spamd.sock")) {
                return entry.path() / "spamd.sock";
            }
        }
    }
    return {};
}

bool runSpamc(const std::string& spamc, const fs::path& socket, const fs::path& message) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from the message and standard output goes to /dev/null, while standard
    // error is inherited.
    posix_spawn_file_actions_addopen(&actions, 0, message.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string a0 = spamc, a1 = "-x", a2 = "--headers", a3 = "-U", a4 = socket.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn does no PATH search, so spamc must be a path to the program.
    const int rc = ::posix_spawn(&pid, spamc.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    // Retried while a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal counts as a failure, just like a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace benchspamd
