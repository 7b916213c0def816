#pragma once

#include "spamengine/SpamdAddress.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A scripted stand-in for spamd on a Unix socket (or loopback TCP port):
// every connection is served on its own thread; the script sees the request
// and says what to send back and how. It shows what the real daemon cannot
// be made to do: error codes, short or garbled answers, silence, an early
// close.
class FakeSpamd {
public:
    struct Request {
        std::string head; // up to and including the empty line
        std::string body;
    };
    struct Response {
        std::string bytes;                 // sent as they are
        std::chrono::milliseconds delay{}; // before answering
        bool hang = false;                 // never answer; hold the connection open
    };
    using Script = std::function<Response(const Request&)>;

    enum class Transport { UnixSocket, Tcp };
    // With readRequests false the script answers at once, before the
    // client has sent anything (its request stays empty).
    explicit FakeSpamd(Script script, Transport transport = Transport::UnixSocket,
                       bool readRequests = true);
    ~FakeSpamd();
    FakeSpamd(const FakeSpamd&) = delete;
    FakeSpamd& operator=(const FakeSpamd&) = delete;

    spamengine::SpamdAddress address() const { return m_address; }
    int connections() const { return m_connections.load(); }
    std::vector<Request> requests() const;

    // A well-formed HEADERS answer.
    static std::string headersAnswer(const std::string& spamLine, const std::string& headers);

private:
    void acceptLoop();
    void serve(int fd);

    Script m_script;
    bool m_readRequests = true;
    spamengine::SpamdAddress m_address;
    std::filesystem::path m_dir;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

} // namespace testsupport
