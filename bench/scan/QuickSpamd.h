#pragma once

// A stand-in for spamd that answers at once, for the benchmarks that
// measure the host and the add-in rather than SpamAssassin: it listens on a
// Unix socket, reads each SPAMC/1.5 HEADERS request and answers as spamd
// does, with the message's header section and an X-Spam-Status line in
// front of it. A message is spam (score 7.5) when its Subject or its
// Return-Path names one of the benchmark's spam senders (BenchMail), ham
// (score 0.4) otherwise; delay holds each answer back that long, to stand
// for a real engine's time per message.
//
// Connections are served by a few threads of its own; nothing of the
// requests is kept. The socket and its folder go with the object.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace scanbench {

class QuickSpamd {
public:
    explicit QuickSpamd(std::chrono::milliseconds delay = {}, int threads = 4);
    ~QuickSpamd();
    QuickSpamd(const QuickSpamd&) = delete;
    QuickSpamd& operator=(const QuickSpamd&) = delete;

    // The socket path, as the engine's Servers setting takes it.
    std::string address() const { return m_socket.string(); }
    long long answered() const { return m_answered.load(); }

private:
    void serve();
    void answer(int fd);

    std::chrono::milliseconds m_delay;
    std::filesystem::path m_dir;
    std::filesystem::path m_socket;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<long long> m_answered{0};
    std::vector<std::thread> m_threads;
};

} // namespace scanbench
