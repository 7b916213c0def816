#include "spamengine/PrivateSpamd.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace spamengine {

namespace {

// True when a configuration text has an active "loadplugin <plugin>" line.
bool loadsPlugin(const std::string& text, const std::string& plugin) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword;
        std::string name;
        if (words >> keyword >> name && keyword == "loadplugin" && name == plugin) {
            return true;
        }
    }
    return false;
}

constexpr const char* kInstancePrefix = "moravelix-spamd-";
constexpr const char* kUnprivilegedUser = "debian-spamd";

std::atomic<int> g_instanceCounter{0};

std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool writeWhole(const fs::path& file, const std::string& content, mode_t mode, std::string* error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = "cannot write " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    std::string_view rest = content;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = "cannot write " + file.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool processAlive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Running, not merely waiting to be reaped.
bool processRunning(pid_t pid) {
    if (!processAlive(pid)) {
        return false;
    }
    const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 1, 2, " Z") != 0;
}

bool looksLikeSpamd(pid_t pid) {
    const std::string cmdline = readWhole("/proc/" + std::to_string(pid) + "/cmdline");
    return cmdline.find("spamd") != std::string::npos;
}

// The end of spamd's log, for an error message when it would not start.
std::string logTail(const fs::path& log) {
    std::string text = readWhole(log);
    if (text.size() > 600) {
        text = "..." + text.substr(text.size() - 600);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string currentUserName() {
    if (const passwd* pw = ::getpwuid(::geteuid())) {
        return pw->pw_name;
    }
    return std::to_string(::geteuid());
}

} // namespace

PrivateSpamd::PrivateSpamd() : PrivateSpamd(Options()) {}

PrivateSpamd::PrivateSpamd(Options options) : m_options(std::move(options)) {}

PrivateSpamd::~PrivateSpamd() {
    stop();
}

namespace {

// Waits until every child of the watchdog has ended (spamd's children
// become its own when spamd ends before them), at most about `ms`.
bool reapAll(long ms) {
    for (long waited = 0; waited <= ms; waited += 20) {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (r < 0 && errno == ECHILD) {
            return true;
        }
        const timespec pause{0, 20'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// The watchdog, in the child of fork(): only async-signal-safe calls.
// Descriptors: 0 /dev/null, 1 and 2 the log, 3 the lifeline's read end.
[[noreturn]] void watchdogMain(char* const* argv, long stopMs) {
    // spamd's children are reparented here, not to init, so that they are
    // reaped before the watchdog ends and no zombie stays behind.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, nullptr); // a group-wide SIGTERM is for spamd's children
    const pid_t spamd = ::fork();
    if (spamd < 0) {
        ::_exit(126);
    }
    if (spamd == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGTERM, &dfl, nullptr);
        ::close(3);
        ::execv(argv[0], argv);
        static const char msg[] = "cannot run spamd\n";
        [[maybe_unused]] const auto n = ::write(2, msg, sizeof msg - 1);
        ::_exit(127);
    }
    int status = 0;
    while (true) {
        pollfd p{3, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (::waitpid(spamd, &status, WNOHANG) == spamd) {
            // spamd ended by itself: children it left go too, and its
            // exit status is ours.
            ::kill(0, SIGTERM);
            if (!reapAll(stopMs)) {
                ::kill(0, SIGKILL);
            }
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        if (ready > 0) {
            break; // the lifeline closed: stop
        }
    }
    ::kill(spamd, SIGTERM);
    for (long waited = 0; waited < stopMs; waited += 20) {
        if (::waitpid(spamd, &status, WNOHANG) == spamd) {
            ::kill(0, SIGTERM);
            if (!reapAll(stopMs)) {
                ::kill(0, SIGKILL);
            }
            ::_exit(0);
        }
        const timespec pause{0, 20'000'000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(spamd, SIGKILL);
    ::waitpid(spamd, &status, 0);
    ::kill(0, SIGKILL); // the children, and this process
    ::_exit(0);
}

} // namespace

bool PrivateSpamd::spawn(const std::vector<std::string>& argv, const fs::path& log,
                         std::string* error) {
    // Everything the children need is made before fork(): after it, only
    // async-signal-safe calls.
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) {
        *error = "cannot create " + log.string() + ": " + std::strerror(errno);
        return false;
    }
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int lifeline[2] = {-1, -1};
    if (nullFd < 0 || ::pipe2(lifeline, O_CLOEXEC) != 0) {
        *error = std::string("cannot start spamd: ") + std::strerror(errno);
        ::close(logFd);
        if (nullFd >= 0) {
            ::close(nullFd);
        }
        return false;
    }
    const long stopMs = static_cast<long>(m_options.stopTimeout.count());

    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::dup2(nullFd, 0);
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        if (lifeline[0] != 3) {
            ::dup2(lifeline[0], 3);
        }
        ::close_range(4, ~0U, 0); // the write end too: only the host holds it
        watchdogMain(args.data(), stopMs);
    }
    const int forkErrno = errno;
    ::close(logFd);
    ::close(nullFd);
    ::close(lifeline[0]);
    if (child < 0) {
        ::close(lifeline[1]);
        *error = std::string("cannot start spamd: ") + std::strerror(forkErrno);
        return false;
    }
    ::setpgid(child, child); // also here, so that stop() never meets a race
    m_watchdog = child;
    m_lifeline = lifeline[1];
    return true;
}

bool PrivateSpamd::runtimeFolder(fs::path* folder, std::string* error) {
    const bool asRoot = ::geteuid() == 0;
    // As root, spamd reads everything as the unprivileged user it runs as,
    // which cannot enter root's runtime folder: a folder under /tmp that
    // others may pass through (0711) but not list takes its place.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); !asRoot && xdg && *xdg == '/') {
        struct stat st {};
        if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && ::access(xdg, W_OK | X_OK) == 0) {
            *folder = xdg;
            return true;
        }
    }
    const fs::path dir = "/tmp/moravelix-" + std::to_string(::geteuid());
    const mode_t mode = asRoot ? 0711 : 0700;
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
        *error = "cannot create " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077 & ~(mode & 0077)) != 0) {
        *error = dir.string() + " is not a private folder of this user";
        return false;
    }
    if ((st.st_mode & 0777) != mode && ::chmod(dir.c_str(), mode) != 0) {
        *error = "cannot set the mode of " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    *folder = dir;
    return true;
}

bool PrivateSpamd::holdsRules(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        return false;
    }
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".cf" && entry.is_regular_file(ec)) {
            return true;
        }
    }
    return false;
}

std::string PrivateSpamd::requestUserName() {
    return currentUserName();
}

std::vector<std::string> PrivateSpamd::commandLine(const std::string& program,
                                                   const PrivateSpamdSettings& settings,
                                                   const PrivateSpamdPaths& paths,
                                                   const std::string& runAsUser) {
    std::vector<std::string> args = {
        program,
        "--socketpath=" + paths.socket().string(),
        "--socketmode=0600",
        "--pidfile=" + paths.pidFile().string(),
        "--max-children=" + std::to_string(settings.maxChildren),
        "--siteconfigpath=" + paths.siteConfigDir().string(),
    };
    if (!paths.rulesDir.empty()) {
        args.push_back("--configpath=" + paths.rulesDir.string());
    }
    if (settings.localTestsOnly) {
        args.push_back("-L");
    }
    // Preferences come only from the private copy: no home folders, the
    // copy's folder as the one "virtual" user folder.
    args.push_back("--nouser-config");
    args.push_back("--virtual-config-dir=" + paths.prefsDir.string());
    args.push_back("--username=" + runAsUser);
    args.push_back("--syslog=stderr");
    return args;
}

void PrivateSpamd::removeStaleInstances(const fs::path& base) {
    std::error_code ec;
    const std::string prefix = kInstancePrefix;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
        if (owner <= 0 || owner == ::getpid() || processAlive(owner)) {
            continue;
        }
        // The process that made this folder is gone: its daemon (if its
        // watchdog did not get to stop it) and files go too.
        const pid_t daemon =
            static_cast<pid_t>(std::atol(readWhole(entry.path() / "spamd.pid").c_str()));
        if (processAlive(daemon) && looksLikeSpamd(daemon)) {
            ::kill(daemon, SIGTERM);
            for (int i = 0; i < 250 && processRunning(daemon); ++i) {
                ::usleep(20'000);
            }
            if (processRunning(daemon)) {
                ::kill(daemon, SIGKILL);
            }
        }
        fs::remove_all(entry.path(), ec);
    }
}

bool PrivateSpamd::prepareInstanceLocked(const PrivateSpamdSettings& settings, std::string* error) {
    fs::path base = m_options.runtimeBase;
    if (base.empty() && !runtimeFolder(&base, error)) {
        return false;
    }
    removeStaleInstances(base);

    m_asRoot = ::geteuid() == 0;
    m_prefsUid = ::geteuid();
    m_prefsGid = ::getegid();
    if (m_asRoot) {
        const passwd* pw = ::getpwnam(kUnprivilegedUser);
        if (!pw) {
            *error = std::string("spamd does not run as root, and the user ") + kUnprivilegedUser +
                     " to run it as does not exist";
            return false;
        }
        m_prefsUid = pw->pw_uid;
        m_prefsGid = pw->pw_gid;
    }

    // The instance folder belongs to the user spamd runs as: spamd reads
    // its configuration, writes its pid file and keeps the user's state
    // there with that user's rights.
    const fs::path instance = base / (kInstancePrefix + std::to_string(::getpid()) + "-" +
                                      std::to_string(++g_instanceCounter));
    std::error_code ec;
    fs::remove_all(instance, ec);
    m_paths = PrivateSpamdPaths();
    const auto makeDir = [&](const fs::path& dir, mode_t mode) {
        if (::mkdir(dir.c_str(), mode) != 0 ||
            (m_asRoot && ::chown(dir.c_str(), m_prefsUid, m_prefsGid) != 0)) {
            *error = "cannot create " + dir.string() + ": " + std::strerror(errno);
            return false;
        }
        return true;
    };
    if (!makeDir(instance, 0700)) {
        return false;
    }
    m_paths.instanceDir = instance;

    // The site configuration: the installed .pre files (which plugins to
    // load) and our own local.cf.
    if (!makeDir(m_paths.siteConfigDir(), 0700)) {
        return false;
    }
    bool dccLoaded = false;
    for (const auto& entry : fs::directory_iterator(m_options.siteConfigSource, ec)) {
        if (entry.path().extension() == ".pre") {
            const fs::path target = m_paths.siteConfigDir() / entry.path().filename();
            const std::string text = readWhole(entry.path());
            dccLoaded = dccLoaded || loadsPlugin(text, "Mail::SpamAssassin::Plugin::DCC");
            if (!writeWhole(target, text, 0644, error)) {
                return false;
            }
        }
    }
    // The preferences file always says "use_dcc"; that setting belongs to
    // the DCC plugin, which Debian leaves unloaded, and without it the
    // line is a configuration error. Loading the plugin checks nothing by
    // itself: DCC runs only where the preferences switch it on.
    if (!dccLoaded && !writeWhole(m_paths.siteConfigDir() / "zz_moravelix.pre",
                                  "loadplugin Mail::SpamAssassin::Plugin::DCC\n", 0644, error)) {
        return false;
    }
    // allow_user_rules lets the trusted-word rule of the preferences file
    // work; report_safe 0 keeps the message's MIME structure as it is; the
    // status header (SpamAssassin's default one) carries the names of the
    // rules that fired also when a rules folder of our own replaces the
    // installed rules with their default settings.
    if (!writeWhole(m_paths.siteConfigDir() / "local.cf",
                    "allow_user_rules 1\n"
                    "report_safe 0\n"
                    "add_header all Status \"_YESNO_, score=_SCORE_ required=_REQD_ "
                    "tests=_TESTS_ autolearn=_AUTOLEARN_ version=_VERSION_\"\n",
                    0644, error)) {
        return false;
    }

    // The rules folder, when it holds rules. As root a copy: spamd's user
    // may not be able to reach the original.
    if (holdsRules(settings.rulesFolder)) {
        if (m_asRoot) {
            m_paths.rulesDir = instance / "rules";
            if (!makeDir(m_paths.rulesDir, 0700)) {
                return false;
            }
            for (const auto& entry : fs::directory_iterator(settings.rulesFolder, ec)) {
                if (entry.is_regular_file(ec) &&
                    !writeWhole(m_paths.rulesDir / entry.path().filename(), readWhole(entry.path()),
                                0644, error)) {
                    return false;
                }
            }
        } else {
            m_paths.rulesDir = settings.rulesFolder;
        }
    }

    m_paths.prefsDir = instance / "prefs";
    return makeDir(m_paths.prefsDir, 0700);
}

bool PrivateSpamd::refreshUserPrefs(std::string* error) {
    std::lock_guard lock(m_mutex);
    return refreshUserPrefsLocked(error);
}

bool PrivateSpamd::refreshUserPrefsLocked(std::string* error) {
    if (m_paths.prefsDir.empty()) {
        return true;
    }
    PrefsStamp stamp;
    struct stat st {};
    if (!m_settings.userPrefsFile.empty() && ::stat(m_settings.userPrefsFile.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        stamp.exists = true;
        std::error_code ec;
        stamp.mtime = fs::last_write_time(m_settings.userPrefsFile, ec);
        stamp.size = static_cast<std::uintmax_t>(st.st_size);
        stamp.inode = st.st_ino;
    }
    if (m_prefsCopied && stamp == m_prefsStamp) {
        return true;
    }
    const fs::path target = m_paths.prefsDir / "user_prefs";
    std::error_code ec;
    if (!stamp.exists) {
        fs::remove(target, ec);
    } else {
        std::ifstream in(m_settings.userPrefsFile, std::ios::binary);
        if (!in) {
            *error = "cannot read the preferences file " + m_settings.userPrefsFile.string();
            return false;
        }
        std::ostringstream content;
        content << in.rdbuf();
        const fs::path temp = m_paths.prefsDir / ".user_prefs.new";
        if (!writeWhole(temp, content.str(), 0600, error)) {
            return false;
        }
        if (m_asRoot && ::chown(temp.c_str(), m_prefsUid, m_prefsGid) != 0) {
            *error = "cannot hand the preferences copy to " + std::string(kUnprivilegedUser) +
                     ": " + std::strerror(errno);
            return false;
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            *error = "cannot replace " + target.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    m_prefsStamp = stamp;
    m_prefsCopied = true;
    return true;
}

bool PrivateSpamd::ensureRunning(const PrivateSpamdSettings& settings, std::string* error) {
    std::lock_guard lock(m_mutex);
    if (m_haveSettings && settings == m_settings && isRunningLocked()) {
        m_prefsCopied = false; // take up the file as it is now, changed or not
        return refreshUserPrefsLocked(error);
    }
    return startLocked(settings, error);
}

bool PrivateSpamd::restartIfDead(std::string* error) {
    std::lock_guard lock(m_mutex);
    if (!m_haveSettings) {
        *error = "spamd has not been started";
        return false;
    }
    if (isRunningLocked()) {
        return true;
    }
    return startLocked(m_settings, error);
}

bool PrivateSpamd::startLocked(const PrivateSpamdSettings& settings, std::string* error) {
    stopLocked();
    m_settings = settings;
    m_haveSettings = true;
    m_prefsCopied = false;
    if (!prepareInstanceLocked(settings, error) || !refreshUserPrefsLocked(error)) {
        stopLocked();
        return false;
    }
    const std::string user = m_asRoot ? std::string(kUnprivilegedUser) : currentUserName();
    const auto argv = commandLine(m_options.program, settings, m_paths, user);
    if (!spawn(argv, m_paths.logFile(), error)) {
        stopLocked();
        return false;
    }

    // spamd needs some seconds to read its rules; it is ready when it
    // answers PING on its socket.
    SpamdClient client({SpamdAddress::unixSocket(m_paths.socket().string())});
    client.setConnectTimeout(std::chrono::milliseconds(2'000));
    client.setTotalTimeout(std::chrono::milliseconds(10'000));
    client.setCancellation(m_options.cancellation);
    const int cancelFd = m_options.cancellation ? m_options.cancellation->fd() : -1;
    const auto deadline = std::chrono::steady_clock::now() + m_options.startTimeout;
    while (true) {
        int status = 0;
        if (::waitpid(m_watchdog, &status, WNOHANG) == m_watchdog) {
            m_watchdog = -1;
            *error = "spamd ended while starting";
            if (WIFEXITED(status)) {
                *error += " with exit code " + std::to_string(WEXITSTATUS(status));
            } else if (WIFSIGNALED(status)) {
                *error += " by signal " + std::to_string(WTERMSIG(status));
            }
            const auto tail = logTail(m_paths.logFile());
            if (!tail.empty()) {
                *error += ": " + tail;
            }
            stopLocked();
            return false;
        }
        std::error_code ec;
        std::string pingError;
        if (fs::exists(m_paths.socket(), ec) &&
            client.ping(&pingError) == SpamdClient::Failure::None) {
            m_spamdPid = static_cast<pid_t>(std::atol(readWhole(m_paths.pidFile()).c_str()));
            return true;
        }
        if (m_options.cancellation && m_options.cancellation->isCancelled()) {
            *error = "the start of spamd was cancelled";
            stopLocked();
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            *error = "spamd did not answer within " +
                     std::to_string(m_options.startTimeout.count() / 1000) +
                     " s of its start: " + logTail(m_paths.logFile());
            stopLocked();
            return false;
        }
        pollfd pause{cancelFd, POLLIN, 0}; // 100 ms, or until cancelled
        ::poll(&pause, 1, 100);
    }
}

void PrivateSpamd::stop() {
    std::lock_guard lock(m_mutex);
    stopLocked();
    m_haveSettings = false;
}

void PrivateSpamd::stopLocked() {
    if (m_lifeline >= 0) {
        ::close(m_lifeline); // the watchdog stops spamd and ends
        m_lifeline = -1;
    }
    if (m_watchdog > 0) {
        const auto deadline =
            std::chrono::steady_clock::now() + m_options.stopTimeout + std::chrono::seconds(2);
        bool reaped = false;
        while (!reaped && std::chrono::steady_clock::now() < deadline) {
            const pid_t r = ::waitpid(m_watchdog, nullptr, WNOHANG);
            if (r == m_watchdog || (r < 0 && errno == ECHILD)) {
                reaped = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!reaped) {
            ::kill(-m_watchdog, SIGKILL);
            ::waitpid(m_watchdog, nullptr, 0);
        }
        m_watchdog = -1;
    }
    m_spamdPid = -1;
    std::error_code ec;
    if (!m_paths.instanceDir.empty()) {
        fs::remove_all(m_paths.instanceDir, ec);
    }
    m_paths = PrivateSpamdPaths();
    m_prefsCopied = false;
}

bool PrivateSpamd::isRunning() {
    std::lock_guard lock(m_mutex);
    return isRunningLocked();
}

bool PrivateSpamd::isRunningLocked() {
    if (m_watchdog <= 0) {
        return false;
    }
    const pid_t r = ::waitpid(m_watchdog, nullptr, WNOHANG);
    const bool watchdogUp = r == 0 || (r < 0 && errno == ECHILD && processAlive(m_watchdog));
    if (watchdogUp && (m_spamdPid <= 0 || processRunning(m_spamdPid))) {
        return true;
    }
    // spamd ended (its watchdog follows within moments): clean up.
    stopLocked();
    return false;
}

pid_t PrivateSpamd::pid() {
    std::lock_guard lock(m_mutex);
    return isRunningLocked() ? m_spamdPid : -1;
}

fs::path PrivateSpamd::socketPath() {
    std::lock_guard lock(m_mutex);
    return m_watchdog > 0 ? m_paths.socket() : fs::path();
}

} // namespace spamengine
