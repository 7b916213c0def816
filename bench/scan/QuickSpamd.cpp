/*
 * Runs the scripted spamd. The constructor makes a private folder and a non-blocking Unix
 * listening socket, then starts threads that each run serve(). serve() polls the listener and the
 * stop pipe, accepts one connection and hands it to answer(). answer() reads the request, replies
 * PONG to PING, and otherwise classifies the message by its header section and sends that section
 * back behind an X-Spam-Status line. The destructor rings the stop pipe, joins the threads and
 * removes the folder; m_answered is shared by all threads.
 */
#include "QuickSpamd.h"

#include "BenchWorld.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace scanbench {

namespace {

// Reads the request; false when the peer went away or the stop pipe rang.
bool readRequest(int fd, int stopFd, std::string* data) {
    char buffer[16384];
    std::size_t expected = std::string::npos;
    // Loops until the header end has been seen and the declared body length has arrived.
    while (expected == std::string::npos || data->size() < expected) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // Gives up after 30 s of silence, or as soon as the stop pipe is readable.
        if (::poll(p, 2, 30000) <= 0 || (p[1].revents & POLLIN) != 0) {
            return false;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            // When the peer closes, the request counts as whole only if its header end was already
            // seen, even if the body is short.
            return expected == std::string::npos ? false : true;
        }
        data->append(buffer, static_cast<std::size_t>(n));
        if (expected == std::string::npos) {
            const auto end = data->find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                const auto at = data->find("Content-length: ");
                if (at != std::string::npos && at < end) {
                    // The 16 skips the text "Content-length: "; with no such header before the
                    // blank line, the body length stays 0.
                    length = std::strtoul(data->c_str() + at + 16, nullptr, 10);
                }
                // For example, a blank line at offset 40 and a Content-length of 100 give expected
                // = 40 + 4 + 100 = 144 bytes.
                expected = end + 4 + length;
            }
        }
    }
    return true;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool namesSpamSender(std::string_view head) {
    for (std::string_view domain :
         {"best-offers.example", "pharma-deals.example", "win-now.example", "crypto-gain.example",
          "cheap-watches.example"}) {
        if (head.find(domain) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

QuickSpamd::QuickSpamd(std::chrono::milliseconds delay, int threads) : m_delay(delay) {
    char dir[] = "/tmp/moravelix-quickspamd-XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::pipe(m_stopPipe) != 0) {
        throw std::runtime_error("cannot prepare the scripted spamd");
    }
    m_dir = dir;
    // Registered so that a signal ending the benchmark still removes the folder.
    removeOnSignal(m_dir);
    m_socket = m_dir / "spamd.sock";
    // The listener is non-blocking: when several threads wake for one connection, accept4 fails
    // for all but one instead of blocking them.
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address is zeroed first, so copying at most sizeof - 1 bytes leaves the path terminated.
    std::strncpy(addr.sun_path, m_socket.c_str(), sizeof addr.sun_path - 1);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 128) != 0) {
        throw std::runtime_error("cannot listen on " + m_socket.string() + ": " +
                                 std::strerror(errno));
    }
    for (int i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] { serve(); });
    }
}

QuickSpamd::~QuickSpamd() {
    // The byte is never read, so the pipe stays readable and every thread's poll sees it,
    // including a pending read or a delayed answer.
    [[maybe_unused]] const auto n = ::write(m_stopPipe[1], "x", 1);
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
    // Taken back from the signal handler's list before the folder is removed here.
    keepOnSignal(m_dir);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

void QuickSpamd::serve() {
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            continue;
        }
        // Stop is checked before accepting, so connections still queued at shutdown are not
        // answered.
        if ((p[1].revents & POLLIN) != 0) {
            return;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue; // another thread took it
        }
        answer(fd);
        ::close(fd);
    }
}

void QuickSpamd::answer(int fd) {
    std::string data;
    if (!readRequest(fd, m_stopPipe[0], &data)) {
        return;
    }
    // rfind at position 0 is a prefix test.
    if (data.rfind("PING", 0) == 0) {
        sendAll(fd, "SPAMD/1.5 0 PONG\r\n");
        return;
    }
    // readRequest only returns true once this blank line is present; the message starts after it.
    const std::size_t start = data.find("\r\n\r\n") + 4;
    std::string_view message = std::string_view(data).substr(start);
    std::size_t end = message.find("\r\n\r\n");
    const std::size_t lf = message.find("\n\n");
    // The head ends at whichever blank line comes first, CR LF or bare LF: a bare one at 300 and a
    // CR LF one at 500 give 300.
    if (end == std::string_view::npos || (lf != std::string_view::npos && lf < end)) {
        end = lf;
    }
    // A message with no blank line is all head.
    const std::string_view head = end == std::string_view::npos ? message : message.substr(0, end);
    const bool spam = namesSpamSender(head);
    const char* score = spam ? "7.5" : "0.4";
    std::string headers = std::string("X-Spam-Checker-Version: SpamAssassin 4.0.0 (bench)\r\n") +
                          "X-Spam-Status: " + (spam ? "Yes" : "No") + ", score=" + score +
                          " required=5.0 tests=BENCH autolearn=no\r\n";
    // The message's own header lines, with CR LF as spamd sends them.
    std::size_t at = 0;
    while (at < head.size()) {
        std::size_t nl = head.find('\n', at);
        if (nl == std::string_view::npos) {
            nl = head.size();
        }
        std::string_view line = head.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        headers.append(line);
        headers += "\r\n";
        at = nl + 1;
    }
    headers += "\r\n";
    // The delay waits on the stop pipe, so shutdown cuts it short.
    if (m_delay.count() > 0) {
        pollfd p{m_stopPipe[0], POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(m_delay.count()));
    }
    // Content-length counts only the header block that follows the reply's own blank line.
    const std::string reply =
        "SPAMD/1.1 0 EX_OK\r\nContent-length: " + std::to_string(headers.size()) +
        "\r\nSpam: " + (spam ? "True" : "False") + " ; " + score + " / 5.0\r\n\r\n" + headers;
    // Only answers sent in full are counted.
    if (sendAll(fd, reply)) {
        ++m_answered;
    }
}

} // namespace scanbench
