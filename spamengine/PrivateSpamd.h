#pragma once

#include "spamengine/SpamdClient.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace spamengine {

// What a private spamd is started with. Two equal settings give the same
// daemon; a change in any of them means a restart.
struct PrivateSpamdSettings {
    int maxChildren = 10;
    bool localTestsOnly = false;
    // Used as spamd's rules (--configpath) when it is a folder holding at
    // least one *.cf file; otherwise SpamAssassin's installed rules.
    std::filesystem::path rulesFolder;
    // The user preferences file; spamd reads a private copy that is brought
    // up to date before every check (see PrivateSpamd::refreshUserPrefs).
    std::filesystem::path userPrefsFile;

    bool operator==(const PrivateSpamdSettings&) const = default;
};

// Where the pieces of one private daemon live.
struct PrivateSpamdPaths {
    std::filesystem::path instanceDir; // socket, pid file, log, site configuration
    std::filesystem::path prefsDir;    // holds the copy "user_prefs"; spamd's user folder
    std::filesystem::path rulesDir;    // --configpath; empty for SpamAssassin's own rules
    std::filesystem::path socket() const { return instanceDir / "spamd.sock"; }
    std::filesystem::path pidFile() const { return instanceDir / "spamd.pid"; }
    std::filesystem::path logFile() const { return instanceDir / "spamd.log"; }
    std::filesystem::path siteConfigDir() const { return instanceDir / "site"; }
};

// A spamd of our own, started as a child of this process and listening on
// a Unix socket in the user's runtime folder ($XDG_RUNTIME_DIR, else a
// private 0700 folder under /tmp).
//
// spamd refuses to serve as root: when this process runs as root, spamd
// runs as the unprivileged "debian-spamd" user, which owns the instance
// folder (under /tmp/moravelix-0, as root's runtime folder is closed to it)
// and reads copies of the preferences file and the rules folder.
//
// spamd never outlives this process, also when it crashes: spamd runs
// under a small watchdog process that holds the read end of a pipe whose
// write end only this process holds. When that pipe closes (stop(), or this
// process ends in any way) the watchdog stops spamd and its children. (The
// parent-death signal cannot do this: spamd changes its credentials, which
// clears it.) A later start also removes what a crashed process left behind.
//
// Thread-safe: every method takes the object's lock. The destructor stops
// the daemon.
class PrivateSpamd {
public:
    struct Options {
        std::string program = "/usr/sbin/spamd";
        std::filesystem::path siteConfigSource = "/etc/spamassassin"; // its *.pre files
        std::filesystem::path runtimeBase; // empty: the user's runtime folder
        std::chrono::milliseconds startTimeout{180'000};
        std::chrono::milliseconds stopTimeout{10'000};
        // When cancelled, a start that waits for spamd gives up at once
        // (not owned; nullptr: never).
        const SpamdCancellation* cancellation = nullptr;
    };

    PrivateSpamd();
    explicit PrivateSpamd(Options options);
    ~PrivateSpamd();
    PrivateSpamd(const PrivateSpamd&) = delete;
    PrivateSpamd& operator=(const PrivateSpamd&) = delete;

    // Starts spamd unless it already runs with these settings (restarts it
    // when they changed or it died) and returns when it answers PING.
    [[nodiscard]] bool ensureRunning(const PrivateSpamdSettings& settings, std::string* error);
    // Starts spamd again with the last settings if it has died.
    [[nodiscard]] bool restartIfDead(std::string* error);
    void stop();

    bool isRunning();
    // spamd's process id (-1 when none runs).
    pid_t pid();
    // The socket of the running daemon (empty when none runs).
    std::filesystem::path socketPath();
    // The user name to send in requests so that spamd reads the preferences copy.
    static std::string requestUserName();
    // Copies the preferences file into the daemon's folder when it changed
    // since the last copy (or removes the copy when the file is gone).
    [[nodiscard]] bool refreshUserPrefs(std::string* error);

    // The spamd command line for these settings and paths (program first).
    static std::vector<std::string> commandLine(const std::string& program,
                                                const PrivateSpamdSettings& settings,
                                                const PrivateSpamdPaths& paths,
                                                const std::string& runAsUser);
    // True when `folder` is a folder with at least one "*.cf" file.
    static bool holdsRules(const std::filesystem::path& folder);
    // The folder under which instance folders are made.
    static bool runtimeFolder(std::filesystem::path* folder, std::string* error);
    // Removes the instance folders under `base` whose process is gone, and
    // stops the spamd still running from one of them (a crashed host's).
    static void removeStaleInstances(const std::filesystem::path& base);

private:
    bool startLocked(const PrivateSpamdSettings& settings, std::string* error);
    void stopLocked();
    bool isRunningLocked();
    bool refreshUserPrefsLocked(std::string* error);
    bool prepareInstanceLocked(const PrivateSpamdSettings& settings, std::string* error);
    bool spawn(const std::vector<std::string>& argv, const std::filesystem::path& log,
               std::string* error);

    // Constant after construction.
    const Options m_options;

    // Guarded by m_mutex.
    std::mutex m_mutex;
    bool m_haveSettings = false;
    PrivateSpamdSettings m_settings;
    PrivateSpamdPaths m_paths;
    pid_t m_watchdog = -1; // the watchdog process, our child; -1 when none runs
    int m_lifeline = -1;   // write end of the watchdog's pipe
    pid_t m_spamdPid = -1; // spamd itself, from its pid file
    bool m_asRoot = false;
    struct PrefsStamp {
        bool exists = false;
        std::filesystem::file_time_type mtime{};
        std::uintmax_t size = 0;
        ino_t inode = 0;
        bool operator==(const PrefsStamp&) const = default;
    } m_prefsStamp;
    bool m_prefsCopied = false;
    uid_t m_prefsUid = 0;
    gid_t m_prefsGid = 0;
};

} // namespace spamengine
