#pragma once

#include "spamengine/PrivateSpamd.h"
#include "spamengine/SpamdAddress.h"
#include "spamengine/SpamdClient.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace spamengine {

// How the engine is set up (read from its registry key by the component).
struct SpamEngineConfig {
    static constexpr int kMaxSlots = 10;

    // Remote daemons, tried in order; empty: a private spamd of our own.
    std::vector<SpamdAddress> remoteServers;
    int maxCheckSlots = kMaxSlots; // 1 .. 10
    std::chrono::milliseconds connectTimeout = SpamdClient::kDefaultConnectTimeout;
    std::chrono::milliseconds totalTimeout = SpamdClient::kDefaultTotalTimeout;
    std::size_t maxMessageSize = SpamdClient::kDefaultMaxMessageSize;
    PrivateSpamd::Options daemon;
};

// The engine behind the component: the settings the add-in gives, the
// private spamd (or the remote ones) and the check slots.
//
// Thread-safe: the setters, initialize() and checks may come from any
// thread, and checks on different slots run at the same time, each on its
// own connection. Failures come back as false with a message in *error.
class SpamEngine {
public:
    explicit SpamEngine(SpamEngineConfig config = {});
    ~SpamEngine();
    SpamEngine(const SpamEngine&) = delete;
    SpamEngine& operator=(const SpamEngine&) = delete;

    // Paths may be written with backslashes (the add-in's habit); they are
    // read with slashes.
    void setInstallFolder(std::string folder);
    void setRulesFolder(std::string folder);
    void setUserPrefsFile(std::string file);
    void setLocalTestsOnly(bool localOnly);

    // Private daemon: starts spamd, or restarts it when a setting changed or
    // it died, and takes up the preferences file as it is now; returns when
    // spamd answers. Remote daemons: true when one of them answers PING.
    [[nodiscard]] bool initialize(std::string* error);

    int maxCheckSlots() const { return m_config.maxCheckSlots; }
    bool usesRemoteServers() const { return !m_config.remoteServers.empty(); }

    // SpamAssassin's version ("4.0.1"), from the installed spamd.
    [[nodiscard]] bool version(std::string* version, std::string* error);

    // One check on slot `slot` (0 .. maxCheckSlots() - 1); *answer is
    // "score#rules#header block". A private spamd that died is started
    // again first.
    [[nodiscard]] bool check(int slot, std::string_view message, std::string* answer,
                             std::string* error);

    // Cuts short every check and Initialize that runs on another thread:
    // each returns false at once with a message that says so; so does every
    // later call. For the owner that lets go while checks still run (the
    // component's last release). Any thread.
    void cancelChecks();

    // The running private daemon (tests and the benchmark).
    PrivateSpamd& privateDaemon() { return m_daemon; }
    PrivateSpamdSettings privateSettings() const;

private:
    SpamdClient clientFor(const std::vector<SpamdAddress>& addresses) const;

    [[nodiscard]] bool isCancelled(std::string* error) const;

    // Constant after construction.
    const SpamEngineConfig m_config;
    SpamdCancellation m_cancellation; // thread-safe itself
    PrivateSpamd m_daemon;            // thread-safe itself

    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    std::string m_installFolder;
    std::string m_rulesFolder;
    std::string m_userPrefsFile;
    bool m_localTestsOnly = false;
    std::string m_version;
};

// Runs "<program> --version" and reads the version from its first line
// ("SpamAssassin Server version 4.0.1" gives "4.0.1").
[[nodiscard]] bool spamAssassinVersion(const std::string& program, std::string* version,
                                       std::string* error);

} // namespace spamengine
