#pragma once

#include "spamengine/SpamdAddress.h"
#include "spamengine/SpamdReply.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace spamengine {

// What one check of one message gave.
struct SpamdCheckResult {
    bool isSpam = false;
    std::string score;     // as spamd wrote it, "." decimal: "1000.0", "-0.3"
    std::string threshold; // as spamd wrote it: "5.0"
    std::string rules;     // names of the rules that fired, comma-separated
    std::string headers;   // the new header block, exactly as spamd returned it
    SpamdAddress server;   // the address that answered

    // "score#rules#headers", the component's answer to a check.
    std::string answer() const { return score + '#' + rules + '#' + headers; }
};

// Lets one thread cut short the requests that other threads make: every
// wait of a request that uses it (connecting, sending, reading the answer)
// also waits for cancel(), which ends them at once with Failure::Cancelled,
// and every later request fails the same way before it connects. Name
// lookups of TCP addresses are the one step it cannot cut short.
//
// Thread-safe. Cancelling is for good: the owner cancels when it shuts
// down. It must outlive every request that uses it.
class SpamdCancellation {
public:
    SpamdCancellation();
    ~SpamdCancellation();
    SpamdCancellation(const SpamdCancellation&) = delete;
    SpamdCancellation& operator=(const SpamdCancellation&) = delete;

    void cancel();
    bool isCancelled() const;
    // Becomes readable on cancel() and stays so; -1 when it could not be
    // made (cancel() then only stops later requests).
    int fd() const { return m_readFd; }

private:
    int m_readFd = -1;
    int m_writeFd = -1;
    mutable std::mutex m_mutex;
    bool m_cancelled = false; // guarded by m_mutex
};

// A client of spamd speaking SPAMC/1.5: one connection per request, as spamd
// closes after each message. The addresses are tried in order and the next
// one is taken when a connection cannot be made (as "spamc -d h1,h2" does);
// once connected, a failure is that check's failure. Every wait has a
// deadline: connecting has its own time-out, and the whole request (connect,
// send, answer) has a total one, so nothing blocks longer than that.
//
// A configured client is a value: check() and ping() are const and may run on
// any number of threads at once, each on its own connection.
class SpamdClient {
public:
    // spamc's own limit for the size of a message it hands over.
    static constexpr std::size_t kDefaultMaxMessageSize = 500 * 1024;
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30'000};
    static constexpr std::chrono::milliseconds kDefaultTotalTimeout{600'000};

    enum class Failure {
        None,
        NoConnection, // no address could be reached: the daemon is not there
        Refused,      // refused before sending (too large, not configured)
        Failed,       // connected, then an error, time-out or bad answer
        Cancelled,    // cut short by the client's cancellation
    };

    SpamdClient() = default;
    explicit SpamdClient(std::vector<SpamdAddress> addresses);

    void setAddresses(std::vector<SpamdAddress> addresses) { m_addresses = std::move(addresses); }
    const std::vector<SpamdAddress>& addresses() const { return m_addresses; }
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    std::chrono::milliseconds connectTimeout() const { return m_connectTimeout; }
    void setTotalTimeout(std::chrono::milliseconds timeout) { m_totalTimeout = timeout; }
    std::chrono::milliseconds totalTimeout() const { return m_totalTimeout; }
    void setMaxMessageSize(std::size_t bytes) { m_maxMessageSize = bytes; }
    std::size_t maxMessageSize() const { return m_maxMessageSize; }
    // Sent as the request's "User" header when not empty: spamd then loads
    // that user's preferences.
    void setUserName(std::string name) { m_userName = std::move(name); }
    const std::string& userName() const { return m_userName; }
    // Requests end at once when `cancellation` is cancelled (nullptr: never).
    void setCancellation(const SpamdCancellation* cancellation) { m_cancellation = cancellation; }

    // One HEADERS request. On failure returns the kind and says what
    // happened in *error (which address, which step).
    [[nodiscard]] Failure check(std::string_view message, SpamdCheckResult* result,
                                std::string* error) const;

    // PING; true when a daemon answered PONG.
    [[nodiscard]] Failure ping(std::string* error) const;

private:
    [[nodiscard]] Failure request(const std::string& head, std::string_view body, SpamdReply* reply,
                                  SpamdAddress* server, std::string* error) const;

    std::vector<SpamdAddress> m_addresses;
    std::chrono::milliseconds m_connectTimeout = kDefaultConnectTimeout;
    std::chrono::milliseconds m_totalTimeout = kDefaultTotalTimeout;
    std::size_t m_maxMessageSize = kDefaultMaxMessageSize;
    std::string m_userName;
    const SpamdCancellation* m_cancellation = nullptr;
};

} // namespace spamengine
