#pragma once

// The private world of a scan benchmark, and the programs it runs.
//
// World makes a temporary folder (under $TMPDIR, else /tmp) with a home,
// an application-data folder, a runtime folder and a registry, and points
// this process's environment at them (HOME, XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR, MAILHOST_REGISTRY), so that every program it starts
// works there and nothing of the user's is touched. It registers the
// engine component and the add-in with `mailhost regsvr` and writes their
// settings into the private registry. The folder goes with the object.
//
// Child is one program started with its standard output on a pipe: the
// benchmark reads its lines as they come, each with the moment it was
// read, and learns its peak memory when it has ended. A child still running
// when its object goes is killed (SIGKILL) and waited for, so a failed run
// leaves no process behind (mailhost's private spamd goes with it: the
// engine component ties it to its host), also when a signal ends the
// benchmark (removeOnSignal).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace scanbench {

using Clock = std::chrono::steady_clock;

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path store() const { return m_root / "Maildir"; }
    // A program or module next to this benchmark (build/bin).
    static std::string bin(const std::string& name);

    // mailhost regsvr of VekSpamAssassin.so and Moravelix.so; throws on failure.
    void registerModules() const;
    // The add-in's options and the engine component's settings (REG_SZ).
    void setOption(const std::string& name, const std::string& value) const;
    void setEngine(const std::string& name, const std::string& value) const;

private:
    std::filesystem::path m_root;
};

class Child {
public:
    // Starts program with args (argv[0] is the program); stderr goes to
    // errFile (or is inherited when empty). Throws when it cannot start.
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::filesystem::path& errFile = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    struct Line {
        std::string text;
        Clock::time_point when;
    };
    // The next line of output, waiting up to timeout; nullopt at the end of
    // the output or on time-out (timedOut() tells which).
    std::optional<Line> readLine(std::chrono::milliseconds timeout);
    bool timedOut() const { return m_timedOut; }
    // Reads lines until one starts with prefix; throws at the end of the
    // output or after timeout.
    Line waitForLine(const std::string& prefix, std::chrono::milliseconds timeout);

    // Waits for the end; the exit code (-1 when killed by a signal).
    int wait();
    // After wait(): the peak resident memory of the program in bytes.
    long long peakResidentBytes() const { return m_peakRss; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    bool m_eof = false;
    bool m_timedOut = false;
    bool m_waited = false;
    long long m_peakRss = 0;
};

// A folder to remove (and the started programs to kill) when SIGINT,
// SIGTERM or SIGHUP ends the benchmark early; keepOnSignal takes it back.
void removeOnSignal(const std::filesystem::path& folder);
void keepOnSignal(const std::filesystem::path& folder);

// Runs the program to its end; throws with its error output when it fails.
void runChecked(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& errFile);

// Median and the p-th percentile (0..100, nearest rank) of the values.
double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);

// The system's load averages, "1.23 1.10 0.98".
std::string loadAverage();

} // namespace scanbench
