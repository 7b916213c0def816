/*
 * Sends SPAMC/1.5 requests to spamd over non-blocking Unix or TCP sockets, and every wait is a
 * poll against a deadline. request() tries the configured addresses until one connects, sends the
 * head and body, half-closes the socket, then feeds everything read so far to SpamdReply::parse
 * until it reports a whole answer. check() and ping() build the request text and judge the parsed
 * reply. A SpamdCancellation's pipe is polled next to the socket in every wait, so one cancel()
 * wakes every request that shares it. Each failure is sorted into a Failure kind, with a message
 * naming the address and the step.
 */
#include "spamengine/SpamdClient.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace spamengine {

namespace {

using Clock = std::chrono::steady_clock;

// What an answer may have beyond the message's size: the status and header
// lines and the fields spamd adds to the header block (its report included).
constexpr std::size_t kAnswerSlack = 256 * 1024;

// Owns one descriptor and closes it on destruction; -1 means none. It is move-only, so a connected
// socket leaves the connect helpers through an out-parameter and is never closed twice.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Socket(Socket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Socket& operator=(Socket&& other) noexcept {
        // Swapping hands the descriptor *this held to other, whose destructor then closes it, so
        // assigning over an open Socket does not leak it.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Formats a time-out for messages: whole seconds in seconds, anything else in milliseconds. For
// example, 30000 gives "30 s" and 1500 gives "1500 ms".
std::string seconds(std::chrono::milliseconds ms) {
    const auto count = ms.count();
    if (count % 1000 == 0) {
        return std::to_string(count / 1000) + " s";
    }
    return std::to_string(count) + " ms";
}

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    // Each poll waits at most one minute, so a ten-minute deadline is reached by waitFor looping
    // about ten times, asking each time for the time left.
    return left > 60'000 ? 60'000 : static_cast<int>(left);
}

enum class Wait { Ready, TimedOut, Cancelled };

// Waits for `events` on fd until the deadline, or until cancelFd (-1: none)
// becomes readable.
Wait waitFor(int fd, short events, Clock::time_point deadline, int cancelFd) {
    while (true) {
        const int ms = remainingMs(deadline);
        // A zero from remainingMs does not by itself mean the time is up, because a deadline less
        // than a millisecond away also rounds down to zero; only the clock decides.
        if (ms == 0 && Clock::now() >= deadline) {
            return Wait::TimedOut;
        }
        pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}}; // poll skips a -1
        const int n = ::poll(p, 2, ms);
        if (n > 0) {
            // Any event on the cancel entry wins over the socket being ready, so a request that is
            // both ready and cancelled ends as cancelled.
            return p[1].revents != 0 ? Wait::Cancelled : Wait::Ready;
        }
        // A poll that returns 0 before the deadline, or one interrupted by EINTR, loops and
        // recomputes the time left.
        if (n < 0 && errno != EINTR) {
            return Wait::Ready; // let the following call report the error
        }
    }
}

// Completes a non-blocking connect: the socket turns writable once the attempt has ended, and
// SO_ERROR then tells success (0) apart from the reason it failed.
bool finishConnect(int fd, Clock::time_point deadline, int cancelFd, std::string* error) {
    const Wait wait = waitFor(fd, POLLOUT, deadline, cancelFd);
    if (wait != Wait::Ready) {
        *error =
            wait == Wait::Cancelled ? "cancelled" : "no connection within the connect time-out";
        return false;
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
        soError = errno;
    }
    if (soError != 0) {
        *error = std::strerror(soError);
        return false;
    }
    return true;
}

// Connects to a Unix socket path, retrying while the daemon's listen queue is full, until the
// deadline passes or a cancel arrives.
bool connectUnix(const std::string& path, Clock::time_point deadline, int cancelFd, Socket* out,
                 std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path plus its terminating NUL must fit in sun_path, which is why the test is >= rather
    // than >.
    if (path.size() >= sizeof addr.sun_path) {
        *error = "the socket path is too long";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    while (true) {
        // Each attempt makes a fresh socket; a failed one is closed when sock goes out of scope at
        // the end of the pass.
        Socket sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (sock.fd() < 0) {
            *error = std::strerror(errno);
            return false;
        }
        // On a non-blocking socket connect may succeed at once, report EINPROGRESS (finished by
        // finishConnect) or fail outright.
        if (::connect(sock.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            *out = std::move(sock);
            return true;
        }
        if (errno == EINPROGRESS) {
            if (!finishConnect(sock.fd(), deadline, cancelFd, error)) {
                return false;
            }
            *out = std::move(sock);
            return true;
        }
        if (errno != EAGAIN) {
            *error = std::strerror(errno);
            return false;
        }
        // The daemon's backlog is full: it is there but busy; try again.
        if (Clock::now() >= deadline) {
            *error = "no connection within the connect time-out (the daemon's queue is full)";
            return false;
        }
        // With no cancel descriptor (-1), poll ignores the entry and simply sleeps 10 ms before
        // the next attempt.
        pollfd pause{cancelFd, POLLIN, 0}; // a short sleep, unless cancelled
        if (::poll(&pause, 1, 10) > 0) {
            *error = "cancelled";
            return false;
        }
    }
}

// Resolves the host and port, then tries each returned address in order until one connects. All of
// them share the one deadline, and only the text of the last failure is kept.
bool connectTcp(const std::string& host, int port, Clock::time_point deadline, int cancelFd,
                Socket* out, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_ADDRCONFIG returns only the address families the host has configured, so for example IPv6
    // results are not tried on a machine without IPv6.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        *error = ::gai_strerror(rc);
        return false;
    }
    std::string lastError = "no address found";
    bool connected = false;
    // The loop stops at the first connected socket; a socket that fails is closed when sock leaves
    // scope.
    for (addrinfo* ai = list; ai && !connected; ai = ai->ai_next) {
        Socket sock(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             ai->ai_protocol));
        if (sock.fd() < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        if (::connect(sock.fd(), ai->ai_addr, ai->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && finishConnect(sock.fd(), deadline, cancelFd, &lastError))) {
            *out = std::move(sock);
            connected = true;
        } else if (errno != EINPROGRESS) {
            lastError = std::strerror(errno);
        }
    }
    ::freeaddrinfo(list);
    if (!connected) {
        *error = lastError;
    }
    return connected;
}

// Sends all of data; false with *error on failure or time-out.
bool sendAll(int fd, std::string_view data, Clock::time_point deadline, int cancelFd,
             std::string* error) {
    // Partial sends are normal on a non-blocking socket: the sent prefix is dropped and the rest
    // is sent again, waiting for POLLOUT whenever the send buffer is full.
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const Wait wait = waitFor(fd, POLLOUT, deadline, cancelFd);
            // The exact word "timeout" is what request() compares against to pick its time-out
            // message.
            if (wait != Wait::Ready) {
                *error = wait == Wait::Cancelled ? "cancelled" : "timeout";
                return false;
            }
            continue;
        }
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

SpamdCancellation::SpamdCancellation() {
    int fds[2];
    // O_NONBLOCK keeps the one-byte write in cancel() from ever blocking. If pipe2 fails, both
    // ends stay -1 and only the flag works.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_readFd = fds[0];
        m_writeFd = fds[1];
    }
}

SpamdCancellation::~SpamdCancellation() {
    // pipe2 sets both ends together, so checking the read end covers both.
    if (m_readFd >= 0) {
        ::close(m_readFd);
        ::close(m_writeFd);
    }
}

void SpamdCancellation::cancel() {
    std::lock_guard lock(m_mutex);
    // Repeated cancels write nothing more; one unread byte is enough to keep the pipe readable.
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    if (m_writeFd >= 0) {
        // Never read: the pipe stays readable and wakes every wait.
        [[maybe_unused]] const auto n = ::write(m_writeFd, "x", 1);
    }
}

bool SpamdCancellation::isCancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

SpamdClient::SpamdClient(std::vector<SpamdAddress> addresses) : m_addresses(std::move(addresses)) {}

SpamdClient::Failure SpamdClient::request(const std::string& head, std::string_view body,
                                          SpamdReply* reply, SpamdAddress* server,
                                          std::string* error) const {
    // This is Refused rather than NoConnection because nothing was tried: there is no address to
    // try.
    if (m_addresses.empty()) {
        *error = "no spamd address is configured";
        return Failure::Refused;
    }
    // With -1, every poll ignores the cancel entry.
    const int cancelFd = m_cancellation ? m_cancellation->fd() : -1;
    // Sets *error only when the flag really is set. Callers check it after a failed step, so a
    // wait that was cut short reports as cancelled rather than as a connect or send error.
    const auto cancelled = [&] {
        if (!m_cancellation || !m_cancellation->isCancelled()) {
            return false;
        }
        *error = "the request to spamd was cancelled before it was answered";
        return true;
    };
    if (cancelled()) {
        return Failure::Cancelled;
    }
    const auto start = Clock::now();
    const auto totalDeadline = start + m_totalTimeout;

    Socket sock;
    std::string connectErrors;
    for (const auto& address : m_addresses) {
        // Each address gets the connect time-out, cut to what the total allows. For example, with
        // a 45 s total and a 30 s connect time-out, a second address tried after the first timed
        // out gets only 15 s.
        auto connectDeadline = Clock::now() + m_connectTimeout;
        if (connectDeadline > totalDeadline) {
            connectDeadline = totalDeadline;
        }
        std::string why;
        const bool ok = address.isUnixSocket()
                            ? connectUnix(address.path(), connectDeadline, cancelFd, &sock, &why)
                            : connectTcp(address.host(), address.port(), connectDeadline, cancelFd,
                                         &sock, &why);
        if (ok) {
            *server = address;
            break;
        }
        if (cancelled()) {
            return Failure::Cancelled;
        }
        if (!connectErrors.empty()) {
            connectErrors += "; ";
        }
        // Collected for each address as "host:port: reason" and joined with "; ", so the final
        // message says why every address failed.
        connectErrors += address.toString() + ": " + why;
    }
    if (sock.fd() < 0) {
        *error = "cannot connect to spamd (" + connectErrors + ")";
        return Failure::NoConnection;
    }
    const std::string where = "spamd at " + server->toString();

    std::string sendError;
    bool sent = sendAll(sock.fd(), head, totalDeadline, cancelFd, &sendError) &&
                sendAll(sock.fd(), body, totalDeadline, cancelFd, &sendError);
    // Half-closing the write side tells the daemon the request is over, while the read side stays
    // open for its answer.
    if (sent) {
        ::shutdown(sock.fd(), SHUT_WR);
    } else if (cancelled()) {
        return Failure::Cancelled;
    } else if (sendError == "timeout") {
        *error =
            where + " did not take the request within the time-out of " + seconds(m_totalTimeout);
        return Failure::Failed;
    }

    // Read the answer. When sending failed, the daemon may still have said
    // why before it closed; that answer is the better message.
    // A header block is at most the message's own plus what spamd adds: a
    // daemon that sends more (without a Content-length, which it may leave
    // out) is broken and is not let fill the memory until the time-out.
    const std::size_t answerLimit = m_maxMessageSize + kAnswerSlack;
    // The whole answer so far is parsed again from its first byte after each read. parse resets
    // *reply every time, so nothing carries over from an earlier Incomplete pass.
    std::string data;
    char buffer[16384];
    while (true) {
        std::string parseError;
        // While the connection is open, missing bytes must not count as an error: an answer
        // without a Content-length stays Incomplete until the peer closes.
        const bool atEnd = false;
        if (!data.empty()) {
            const auto state = SpamdReply::parse(data, atEnd, reply, &parseError);
            if (state == SpamdReply::State::Complete) {
                return Failure::None;
            }
            if (state == SpamdReply::State::Failed) {
                *error = where + ": " + parseError;
                return Failure::Failed;
            }
        }
        const Wait wait = waitFor(sock.fd(), POLLIN, totalDeadline, cancelFd);
        // A wake-up by the cancel descriptor counts only when the flag is set; otherwise the code
        // goes on to recv as if the socket were ready.
        if (wait == Wait::Cancelled && cancelled()) {
            return Failure::Cancelled;
        }
        if (wait == Wait::TimedOut) {
            *error = where + " did not answer within the time-out of " + seconds(m_totalTimeout);
            return Failure::Failed;
        }
        const ssize_t n = ::recv(sock.fd(), buffer, sizeof buffer, 0);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
            // With the defaults, the limit is 512000 + 262144 = 774144 bytes.
            if (data.size() > answerLimit) {
                *error = where + ": the answer runs past " + std::to_string(answerLimit) +
                         " bytes, more than any header block of a message it may be sent";
                return Failure::Failed;
            }
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        // n == 0 means the daemon closed the connection. n < 0 is a read error, and its text is
        // taken from errno before later calls can change it.
        const std::string readError = n < 0 ? std::strerror(errno) : std::string();
        // A failed send with nothing read back reports the send error, since there is no answer to
        // explain it.
        if (!sent && data.empty()) {
            *error = where + ": sending the request failed: " + sendError;
            return Failure::Failed;
        }
        if (n < 0 && data.empty()) {
            *error = where + ": reading the answer failed: " + readError;
            return Failure::Failed;
        }
        // At the end of the stream, an answer without a Content-length completes with everything
        // after its header lines, and a short one fails with a message saying what is missing.
        const auto state = SpamdReply::parse(data, true, reply, &parseError);
        if (state == SpamdReply::State::Complete) {
            return Failure::None;
        }
        *error = where + ": " + parseError;
        return Failure::Failed;
    }
}

SpamdClient::Failure SpamdClient::check(std::string_view message, SpamdCheckResult* result,
                                        std::string* error) const {
    // Checked before connecting, so an oversized message uses no connection and is reported as
    // Refused.
    if (message.size() > m_maxMessageSize) {
        *error = "the message has " + std::to_string(message.size()) +
                 " bytes, more than the limit of " + std::to_string(m_maxMessageSize) +
                 " bytes; it was not sent to spamd";
        return Failure::Refused;
    }
    // Content-length is the exact byte count of the body, which follows the empty line that ends
    // the head.
    std::string head =
        "HEADERS SPAMC/1.5\r\nContent-length: " + std::to_string(message.size()) + "\r\n";
    if (!m_userName.empty()) {
        head += "User: " + m_userName + "\r\n";
    }
    head += "\r\n";

    SpamdReply reply;
    SpamdAddress server;
    const auto failure = request(head, message, &reply, &server, error);
    if (failure != Failure::None) {
        return failure;
    }
    if (!reply.hasSpamLine()) {
        *error = "spamd at " + server.toString() + " answered without a Spam line";
        return Failure::Failed;
    }
    // Score and threshold keep spamd's text rather than parsed numbers.
    result->isSpam = reply.isSpam();
    result->score = reply.score();
    result->threshold = reply.threshold();
    result->headers = reply.content();
    result->rules = rulesFromHeaderBlock(reply.content());
    result->server = server;
    return Failure::None;
}

SpamdClient::Failure SpamdClient::ping(std::string* error) const {
    SpamdReply reply;
    SpamdAddress server;
    // PING has no body. The parser completes on a PONG status message without waiting for header
    // lines.
    const auto failure = request("PING SPAMC/1.5\r\n\r\n", {}, &reply, &server, error);
    if (failure != Failure::None) {
        return failure;
    }
    if (reply.message() != "PONG") {
        *error = "spamd at " + server.toString() + " answered PING with \"" + reply.message() +
                 "\" instead of PONG";
        return Failure::Failed;
    }
    return Failure::None;
}

} // namespace spamengine
