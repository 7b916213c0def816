/*
 * Gives each benchmark run a private world. World makes a temporary home folder, points HOME, the
 * XDG variables and the registry variable into it, writes registry values through the Win32-style
 * registry calls, and removes the folder on destruction. Child starts a program with posix_spawn,
 * reads its stdout lines from a pipe under deadlines, and reaps it. Running children and made
 * folders are also recorded in fixed slots, so that a SIGINT, SIGTERM or SIGHUP can kill and
 * remove them.
 */
#include "BenchWorld.h"

#include "win/Registry.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace scanbench {

namespace {

constexpr const char* kOptionsKey = "Software\\VEK Software\\mailhost";
constexpr const char* kEngineKey = "Software\\VEK Software\\VekSpamAssassin";

void setText(const std::string& path, const std::string& name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot open the registry key " + path);
    }
    const LONG rc =
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        throw std::runtime_error("cannot write " + path + "\\" + name);
    }
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a run cut short by a signal leaves: the programs it started and
// the folders it made. The handler kills and removes them, best effort.
std::atomic<pid_t> g_children[16];
// Fixed arrays of atomics and chars let the signal handler read its targets without allocating or
// locking. A 0 pid or an empty string marks a free slot, and paths of 512 characters or more are
// not recorded.
constexpr std::size_t kMaxFolders = 4;
char g_folders[kMaxFolders][512];

// Exits with 128 plus the signal number, e.g. 130 for SIGINT, without running destructors or
// atexit handlers.
void cutShort(int signal) {
    for (std::atomic<pid_t>& child : g_children) {
        const pid_t pid = child.load();
        if (pid > 0) {
            ::kill(pid, SIGKILL);
        }
    }
    for (char* folder : g_folders) {
        if (folder[0] != 0) {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    }
    ::_exit(128 + signal);
}

// Atomically replaces the first slot holding replaced with pid: noteChild(pid, 0) claims a free
// slot and noteChild(0, pid) frees one. With all 16 slots taken, the child is not recorded and the
// handler does not kill it.
void noteChild(pid_t pid, pid_t replaced) {
    for (std::atomic<pid_t>& child : g_children) {
        pid_t expected = replaced;
        if (child.compare_exchange_strong(expected, pid)) {
            return;
        }
    }
}

} // namespace

void removeOnSignal(const fs::path& folder) {
    for (char* slot : g_folders) {
        if (slot[0] == 0 && folder.string().size() < sizeof g_folders[0]) {
            std::strcpy(slot, folder.c_str());
            break;
        }
    }
    // The handler is installed once per process. sa_flags stay zero, so blocking calls are not
    // restarted and can fail with EINTR, which readLine and wait retry.
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = cutShort;
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            ::sigaction(signal, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}

void keepOnSignal(const fs::path& folder) {
    for (char* slot : g_folders) {
        // Clears every slot naming this folder, so the handler no longer deletes it.
        if (folder == slot) {
            slot[0] = 0;
        }
    }
}

World::World() {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path. mkdtemp replaces the XXXXXX in place, which
    // is why the pattern is a mutable std::string.
    std::string pattern =
        std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/moravelix-scanbench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder: " +
                                 std::string(std::strerror(errno)));
    }
    m_root = pattern;
    removeOnSignal(m_root);
    const fs::path runtime = m_root / "runtime";
    fs::create_directories(runtime);
    // The runtime folder is restricted to its owner (0700), as XDG_RUNTIME_DIR requires.
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(m_root / ".config");
    // The setenv calls that follow change this process's environment, which every Child inherits
    // because posix_spawn is given environ.
    fs::create_directories(m_root / ".spamassassin");
    ::setenv("HOME", m_root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root / ".config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("MAILHOST_REGISTRY", (m_root / "registry").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

World::~World() {
    // The folder is dropped from the signal slots before it is removed, which frees its slot.
    keepOnSignal(m_root);
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

std::string World::bin(const std::string& name) {
    // Programs and modules are looked up next to the running benchmark executable, found through
    // the Linux /proc/self/exe link.
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

void World::registerModules() const {
    for (const char* module : {"VekSpamAssassin.so", "Moravelix.so"}) {
        // Registers each module by running mailhost regsvr on it; a non-zero exit throws with the
        // error file's text.
        runChecked(bin("mailhost"), {"mailhost", "regsvr", bin(module)}, m_root / "regsvr.err");
    }
}

void World::setOption(const std::string& name, const std::string& value) const {
    setText(kOptionsKey, name, value);
}

void World::setEngine(const std::string& name, const std::string& value) const {
    setText(kEngineKey, name, value);
}

// --- Child

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const fs::path& errFile) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The dup2 onto descriptor 1 gives the child
    // a copy without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // Without an error file, the child shares this process's stderr; with one, its stderr is
    // appended to that file.
    if (!errFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    // argv needs non-const char*, so the strings are copied and their buffers are passed. args[0]
    // becomes the child's argv[0], and program must be a path because posix_spawn does not search
    // PATH.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is already closed, so end of file arrives once the child, and
    // anything that inherited its stdout, closes it.
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot run " + program + ": " + std::strerror(rc));
    }
    m_out = fds[0];
    noteChild(m_pid, 0);
}

Child::~Child() {
    // A child that was never waited for is killed and reaped here, so no zombie remains and its
    // signal slot is freed.
    if (!m_waited && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        noteChild(0, m_pid);
    }
    if (m_out >= 0) {
        ::close(m_out);
    }
}

// Returns the next line without its '\n', stamped when it is taken from the buffer rather than
// when the child wrote it. At end of file a final unterminated line is returned, then nullopt.
// When the deadline passes first, it returns nullopt with m_timedOut set.
std::optional<Child::Line> Child::readLine(std::chrono::milliseconds timeout) {
    m_timedOut = false;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            Line line{m_buffer.substr(0, newline), Clock::now()};
            m_buffer.erase(0, newline + 1);
            return line;
        }
        if (m_eof) {
            if (m_buffer.empty()) {
                return std::nullopt;
            }
            Line line{m_buffer, Clock::now()};
            m_buffer.clear();
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            m_timedOut = true;
            return std::nullopt;
        }
        pollfd p{m_out, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            // A zero result, or any other poll error, loops back to the deadline check.
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        // A read of 0 means every writer closed the pipe; a read error is treated the same way.
        if (n <= 0) {
            m_eof = true;
        } else {
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
}

// Lines not starting with prefix are discarded. One deadline covers all of them, and an end of
// output or a timeout throws.
Child::Line Child::waitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::optional<Line> line = readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!line) {
            throw std::runtime_error(m_timedOut ? "no line \"" + prefix + "...\" in time"
                                                : "the program ended before \"" + prefix + "...\"");
        }
        if (line->text.rfind(prefix, 0) == 0) {
            return *line;
        }
    }
}

// Returns the exit code, or -1 for a death by signal or for a second call.
int Child::wait() {
    if (m_waited) {
        return -1;
    }
    // Whatever it still writes is read and dropped, so that it never
    // blocks on a full pipe. (Not up to the end of the output: a process it
    // started may hold the pipe a little longer.)
    int status = 0;
    rusage usage{};
    for (;;) {
        // wait4 does not block while the output is being drained in 50 ms reads; once the output
        // has reached end of file, the wait blocks.
        const pid_t done = ::wait4(m_pid, &status, WNOHANG, &usage);
        if (done == m_pid || (done < 0 && errno != EINTR)) {
            break;
        }
        if (!readLine(std::chrono::milliseconds(50)) && m_eof) {
            while (::wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            break;
        }
    }
    m_waited = true;
    noteChild(0, m_pid);
    // ru_maxrss is in kilobytes on Linux and is converted here to bytes.
    m_peakRss = static_cast<long long>(usage.ru_maxrss) * 1024;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void runChecked(const std::string& program, const std::vector<std::string>& args,
                const fs::path& errFile) {
    std::error_code ec;
    // The old error file is removed, so the exception text shows only this run's stderr.
    fs::remove(errFile, ec);
    Child child(program, args, errFile);
    if (child.wait() != 0) {
        throw std::runtime_error(program + " failed: " + readAll(errFile));
    }
}

// For an even count this gives the lower middle value, e.g. the second of four, not an average.
double median(std::vector<double> values) {
    return percentile(std::move(values), 50);
}

// Nearest-rank percentile on a sorted copy. With 5 values and p = 50, rank ceil(2.5) = 3 gives the
// third smallest; p = 0 is clamped to the smallest. An empty input gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    const std::size_t index =
        static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(values.size()))) - 1;
    return values[index];
}

// Returns the first three fields of /proc/loadavg: the 1, 5 and 15 minute load averages.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace scanbench
