#include "FakeSpamd.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Waits for data on fd or for the stop pipe; false when stopping.
bool waitReadable(int fd, int stopFd) {
    // poll is retried for as long as it fails; when the stop pipe is readable the result is false,
    // even if fd has data too.
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    while (::poll(p, 2, -1) < 0) {
    }
    return (p[1].revents & POLLIN) == 0;
}

} // namespace

FakeSpamd::FakeSpamd(Script script, Transport transport, bool readRequests)
    : m_script(std::move(script)), m_readRequests(readRequests) {
    if (::pipe(m_stopPipe) != 0) {
        throw std::runtime_error("pipe");
    }
    if (transport == Transport::UnixSocket) {
        // mkdtemp replaces the six Xs with a unique name; the socket goes inside it, and the
        // destructor removes the directory.
        char templ[] = "/tmp/fake-spamd-XXXXXX";
        if (!::mkdtemp(templ)) {
            throw std::runtime_error("mkdtemp");
        }
        m_dir = templ;
        const std::string path = (m_dir / "spamd.sock").string();
        m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path is cut to fit sun_path, leaving room for the terminating NUL that the zeroed
        // address provides.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("bind");
        }
        m_address = spamengine::SpamdAddress::unixSocket(path);
    } else {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname then reads back for the
        // address handed to clients.
        addr.sin_port = 0;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("bind");
        }
        socklen_t len = sizeof addr;
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_address = spamengine::SpamdAddress::tcp("127.0.0.1", ntohs(addr.sin_port));
    }
    if (::listen(m_listenFd, 64) != 0) {
        throw std::runtime_error("listen");
    }
    m_acceptor = std::thread([this] { acceptLoop(); });
}

FakeSpamd::~FakeSpamd() {
    // The byte is never read, so the pipe stays readable and wakes every current and later wait.
    // The acceptor is joined before the workers, so no worker is added while they are being
    // joined.
    [[maybe_unused]] const auto n = ::write(m_stopPipe[1], "x", 1);
    m_acceptor.join();
    for (auto& worker : m_workers) {
        worker.join();
    }
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::vector<FakeSpamd::Request> FakeSpamd::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Content-length counts only the headers text; e.g. 6 bytes of headers give Content-length: 6,
// followed by the spam line and the blank line.
std::string FakeSpamd::headersAnswer(const std::string& spamLine, const std::string& headers) {
    return "SPAMD/1.1 0 EX_OK\r\nContent-length: " + std::to_string(headers.size()) + "\r\n" +
           spamLine + "\r\n\r\n" + headers;
}

void FakeSpamd::acceptLoop() {
    while (waitReadable(m_listenFd, m_stopPipe[0])) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Counts each accepted connection, including those whose worker never answers.
        ++m_connections;
        // The same mutex guards m_workers and m_requests.
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeSpamd::serve(int fd) {
    Request request;
    Response response;
    if (m_readRequests) {
        std::string data;
        char buffer[8192];
        std::size_t expected = std::string::npos;
        // Reads until the end of the header plus the announced body length has arrived; e.g. a
        // header end at index 40 with Content-length: 10 gives 40 + 4 + 10 = 54 bytes. A peer that
        // closes or fails ends the read early with whatever it sent.
        while (expected == std::string::npos || data.size() < expected) {
            if (!waitReadable(fd, m_stopPipe[0])) {
                ::close(fd);
                return;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            data.append(buffer, static_cast<std::size_t>(n));
            const auto end = data.find("\r\n\r\n");
            if (expected == std::string::npos && end != std::string::npos) {
                std::size_t length = 0;
                const auto at = data.find("Content-length: ");
                if (at != std::string::npos && at < end) {
                    // 16 is the length of the prefix, which is matched exactly as written; a
                    // header without it means no body.
                    length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
                }
                expected = end + 4 + length;
            }
        }
        const auto end = data.find("\r\n\r\n");
        // Without a header end, the whole input becomes the head and the body stays empty.
        request.head = data.substr(0, end == std::string::npos ? data.size() : end + 4);
        request.body = end == std::string::npos ? std::string() : data.substr(end + 4);
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
    }
    // With m_readRequests off, the script sees an empty request and nothing is recorded.
    response = m_script(request);
    if (response.delay.count() > 0) {
        // The delay waits on the stop pipe, so shutdown cuts it short.
        pollfd p{m_stopPipe[0], POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(response.delay.count()));
    }
    if (response.hang) {
        pollfd p{m_stopPipe[0], POLLIN, 0};
        // A hanging response keeps the connection open without a reply until the server stops.
        while (::poll(&p, 1, -1) < 0) {
        }
        ::close(fd);
        return;
    }
    std::string_view rest = response.bytes;
    while (!rest.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; after a partial send
        // the loop sends the rest.
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

} // namespace testsupport
