// The SPAMC client (SpamdClient) against a scripted server on a Unix
// socket: whatever the server answers, in whatever pieces, the check ends
// (no hang, no crash) as a failure or as the answer that the reader finds
// complete at one of the points where the client may have looked.
//
// Input: one byte for the script (bit 0: read the request before
// answering; the rest: the size of the pieces, in steps of 16 bytes), then
// the answer's bytes.

#include "FuzzCheck.h"

#include "spamengine/SpamdClient.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using spamengine::SpamdClient;
using spamengine::SpamdReply;

namespace {

struct Script {
    bool readRequest = true;
    std::size_t piece = 16;
    std::string answer;
};

std::mutex g_mutex;
Script g_script;          // guarded by g_mutex
std::string g_socketPath; // constant after initialisation

void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return; // the client went away; that is its business
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Serves one connection after the other, each with the current script.
void serve(int listenFd) {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Script script;
        {
            std::lock_guard lock(g_mutex);
            script = g_script;
        }
        if (script.readRequest) {
            char buffer[4096];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
        for (std::size_t at = 0; at < script.answer.size(); at += script.piece)
            sendAll(fd, std::string_view(script.answer).substr(at, script.piece));
        ::close(fd);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string folder =
        (std::filesystem::temp_directory_path() / "moravelix-fuzz-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        std::abort();
    g_socketPath = folder + "/spamd.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", g_socketPath.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0)
        std::abort();
    std::thread(serve, fd).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    Script script;
    script.readRequest = (data[0] & 1) != 0;
    script.piece = 16 * (1 + (data[0] >> 1));
    script.answer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        std::lock_guard lock(g_mutex);
        g_script = script;
    }

    SpamdClient client({spamengine::SpamdAddress::unixSocket(g_socketPath)});
    client.setConnectTimeout(std::chrono::seconds(20));
    client.setTotalTimeout(std::chrono::seconds(20));
    spamengine::SpamdCheckResult result;
    std::string error;
    const auto failure = client.check("Subject: fuzz\r\n\r\nHello\r\n", &result, &error);
    if (failure != SpamdClient::Failure::None) {
        FUZZ_CHECK(failure == SpamdClient::Failure::Failed,
                   "the scripted server was there: " + error);
        FUZZ_CHECK(!error.empty(), "a failure without a reason");
        return 0;
    }
    // The client looks at what it has after each piece, and at everything
    // once the server has closed.
    const std::string_view answer = script.answer;
    bool found = false;
    for (std::size_t end = script.piece; !found; end += script.piece) {
        const bool atEnd = end >= answer.size();
        SpamdReply reply;
        std::string parseError;
        if (SpamdReply::parse(answer.substr(0, std::min(end, answer.size())), false, &reply,
                              &parseError) == SpamdReply::State::Complete ||
            (atEnd &&
             SpamdReply::parse(answer, true, &reply, &parseError) == SpamdReply::State::Complete)) {
            found = reply.content() == result.headers && reply.score() == result.score &&
                    reply.threshold() == result.threshold && reply.isSpam() == result.isSpam;
        }
        if (atEnd)
            break;
    }
    FUZZ_CHECK(found, "the client took an answer the reader does not give: " +
                          fuzz::shown(result.answer()));
    FUZZ_CHECK(result.answer() == result.score + "#" + result.rules + "#" + result.headers,
               "the answer text");
    return 0;
}
