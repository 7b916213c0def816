/*
 * Runs spam checks either against the configured remote spamd servers or against a private spamd
 * that it keeps running, and asks the installed spamd for its version. The setters store their
 * values under the mutex. privateSettings() copies them into the settings that ensureRunning
 * compares, so a changed folder or flag restarts the daemon at the next initialize(). Every client
 * built by clientFor shares the engine's cancellation, so cancelChecks() cuts short the checks in
 * flight and makes later calls fail at once. check() asks a second time when the private daemon
 * died or was restarted while the first request ran.
 */
#include "spamengine/SpamEngine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace spamengine {

namespace {

// Turns every backslash into a slash, so "C:\rules\x" becomes "C:/rules/x"; the stored paths are
// always in this form.
std::string withSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

// Spawns the program with stdout on a pipe and stderr on /dev/null, reads until end of file or for
// at most 30 seconds, then kills and reaps the child and parses what it printed.
bool spamAssassinVersion(const std::string& program, std::string* version, std::string* error) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 action gives the child a copy
    // on fd 1 without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot ask spamd for its version: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string arg0 = program;
    std::string arg1 = "--version";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        *error = "cannot run " + program + ": " + std::strerror(rc);
        return false;
    }
    std::string output;
    char buffer[1024];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // A one-second poll that times out or is interrupted just loops again; only the deadline
        // bounds the wait.
        if (::poll(&p, 1, 1000) <= 0) {
            continue;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // End of file or a read error ends the reading with whatever output has arrived.
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    ::kill(pid, SIGKILL); // in case it hangs; it has said what it had to say
    int status = 0;
    ::waitpid(pid, &status, 0);

    // When there is no newline, find gives npos and substr keeps the whole output.
    const std::string firstLine = output.substr(0, output.find('\n'));
    const auto at = firstLine.find("version ");
    if (at == std::string::npos) {
        *error = program + " --version gave no version: \"" + firstLine + "\"";
        return false;
    }
    // 8 is the length of "version ". The version ends at the first space, tab or CR, so "...
    // version 4.0.1\r" gives "4.0.1".
    std::string text = firstLine.substr(at + 8);
    text = text.substr(0, text.find_first_of(" \t\r"));
    if (text.empty()) {
        *error = program + " --version gave no version: \"" + firstLine + "\"";
        return false;
    }
    *version = text;
    return true;
}

namespace {

// Copies the daemon options and points them at the engine's cancellation, so a private spamd start
// that waits for PING gives up when cancelChecks() is called.
PrivateSpamd::Options withCancellation(PrivateSpamd::Options options,
                                       const SpamdCancellation* cancellation) {
    options.cancellation = cancellation;
    return options;
}

} // namespace

// m_config and m_cancellation are declared before m_daemon, so both exist when m_daemon is built
// from them.
SpamEngine::SpamEngine(SpamEngineConfig config)
    : m_config(std::move(config)), m_daemon(withCancellation(m_config.daemon, &m_cancellation)) {}

SpamEngine::~SpamEngine() = default;

void SpamEngine::setInstallFolder(std::string folder) {
    std::lock_guard lock(m_mutex);
    m_installFolder = withSlashes(std::move(folder));
}

void SpamEngine::setRulesFolder(std::string folder) {
    std::lock_guard lock(m_mutex);
    m_rulesFolder = withSlashes(std::move(folder));
}

void SpamEngine::setUserPrefsFile(std::string file) {
    std::lock_guard lock(m_mutex);
    m_userPrefsFile = withSlashes(std::move(file));
}

void SpamEngine::setLocalTestsOnly(bool localOnly) {
    std::lock_guard lock(m_mutex);
    m_localTestsOnly = localOnly;
}

PrivateSpamdSettings SpamEngine::privateSettings() const {
    std::lock_guard lock(m_mutex);
    PrivateSpamdSettings settings;
    // The spamd child count is taken from the number of check slots.
    settings.maxChildren = m_config.maxCheckSlots;
    settings.localTestsOnly = m_localTestsOnly;
    settings.rulesFolder = m_rulesFolder;
    settings.userPrefsFile = m_userPrefsFile;
    return settings;
}

void SpamEngine::cancelChecks() {
    m_cancellation.cancel();
}

bool SpamEngine::isCancelled(std::string* error) const {
    if (!m_cancellation.isCancelled()) {
        return false;
    }
    *error = "the engine component has been released: its checks are cut short";
    return true;
}

SpamdClient SpamEngine::clientFor(const std::vector<SpamdAddress>& addresses) const {
    SpamdClient client(addresses);
    client.setConnectTimeout(m_config.connectTimeout);
    client.setTotalTimeout(m_config.totalTimeout);
    client.setMaxMessageSize(m_config.maxMessageSize);
    // The user name makes spamd read the private preferences copy; the shared cancellation lets
    // cancelChecks() stop this client.
    client.setUserName(PrivateSpamd::requestUserName());
    client.setCancellation(&m_cancellation);
    return client;
}

bool SpamEngine::initialize(std::string* error) {
    if (isCancelled(error)) {
        return false;
    }
    // In remote mode the private daemon is never started; initialize only checks that a server
    // answers PING.
    if (usesRemoteServers()) {
        const auto failure = clientFor(m_config.remoteServers).ping(error);
        return failure == SpamdClient::Failure::None;
    }
    return m_daemon.ensureRunning(privateSettings(), error);
}

bool SpamEngine::version(std::string* version, std::string* error) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_version.empty()) {
            *version = m_version;
            return true;
        }
    }
    std::string text;
    if (!spamAssassinVersion(m_config.daemon.program, &text, error)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_version = text;
    *version = text;
    return true;
}

bool SpamEngine::check(int slot, std::string_view message, std::string* answer,
                       std::string* error) {
    // The slot only has to lie in 0 .. maxCheckSlots-1; with 10 slots, slot 10 is rejected.
    if (slot < 0 || slot >= m_config.maxCheckSlots) {
        *error = "check slot " + std::to_string(slot) + " is not offered: the engine has " +
                 std::to_string(m_config.maxCheckSlots) + " slots";
        return false;
    }
    if (isCancelled(error)) {
        return false;
    }
    SpamdCheckResult result;
    if (usesRemoteServers()) {
        if (clientFor(m_config.remoteServers).check(message, &result, error) !=
            SpamdClient::Failure::None) {
            return false;
        }
        *answer = result.answer();
        return true;
    }

    // A daemon that never started (no Initialize yet) or died starts now.
    if (!m_daemon.isRunning() && !m_daemon.ensureRunning(privateSettings(), error)) {
        return false;
    }
    // At most two attempts; the second one runs only after restartIfDead has succeeded.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The preferences are refreshed before every attempt, so each check reads the current
        // file.
        if (!m_daemon.refreshUserPrefs(error)) {
            return false;
        }
        // The pid is taken before the request, so a different pid afterwards shows that another
        // thread restarted the daemon.
        const pid_t daemon = m_daemon.pid();
        const auto socket = m_daemon.socketPath();
        // An empty socket means no daemon runs; it counts as NoConnection so that the restart path
        // below is taken.
        const auto failure = socket.empty() ? SpamdClient::Failure::NoConnection
                                            : clientFor({SpamdAddress::unixSocket(socket.string())})
                                                  .check(message, &result, error);
        if (failure == SpamdClient::Failure::None) {
            *answer = result.answer();
            return true;
        }
        // Refused and Cancelled are never retried, and a failure on the second attempt ends the
        // check.
        if (failure == SpamdClient::Failure::Refused ||
            failure == SpamdClient::Failure::Cancelled || attempt > 0) {
            return false;
        }
        // The daemon died, or was restarted with new settings (Initialize
        // on another thread) while this check ran: ask once more, starting
        // it again when needed. Any other failure is this check's.
        const bool restarted = m_daemon.pid() != daemon;
        // For example, a timeout while the same pid still runs gives up, while NoConnection with
        // the same pid goes on to restartIfDead.
        if (!restarted && failure != SpamdClient::Failure::NoConnection && m_daemon.isRunning()) {
            return false;
        }
        std::string restartError;
        if (!m_daemon.restartIfDead(&restartError)) {
            *error += "; starting spamd again failed: " + restartError;
            return false;
        }
    }
    return false;
}

} // namespace spamengine
