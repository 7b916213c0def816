// Throughput of the engine component against spamc: the same 200 messages
// through the same private spamd, with one and with two checks at a time.
// The component is created through the registry as the add-in creates it
// and called late-bound on its check slots (one slot per thread); spamc
// runs once per message ("spamc -x --headers -U <socket>"), as a mail
// system would run it. Prints messages per second and the ratio.
//
//   bench_engine [--messages DIR] [--spamc PROGRAM] [--rounds N]

#include "PrivateSpamd.h"
#include "lib/VekSpamAssassin.h"
#include "vcl/OleVariant.h"
#include "vcl/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Message {
    fs::path file;
    std::string text;
};

std::vector<Message> loadMessages(const fs::path& folder) {
    std::vector<Message> messages;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".eml") {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            messages.push_back({entry.path(), text.str()});
        }
    }
    std::sort(messages.begin(), messages.end(),
              [](const Message& a, const Message& b) { return a.file < b.file; });
    return messages;
}

// Runs `work(thread, index)` for every message index on `threads` threads
// that take the next message as they become free; returns seconds.
template <class Work> double timed(std::size_t count, int threads, Work work) {
    std::atomic<std::size_t> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (std::size_t i = next++; i < count; i = next++) {
                work(t, i);
            }
        });
    }
    for (auto& thread : pool) {
        thread.join();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    fs::path messagesDir = MORAVELIX_BENCH_MESSAGES;
    std::string spamc = "/usr/bin/spamc";
    int rounds = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--messages") {
            messagesDir = argv[i + 1];
        } else if (arg == "--spamc") {
            spamc = argv[i + 1];
        } else if (arg == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    const auto messages = loadMessages(messagesDir);
    if (messages.empty()) {
        std::cerr << "bench_engine: no .eml files in " << messagesDir << "\n";
        return 2;
    }

    // A private registry and preferences file: nothing of the user's.
    char tempTemplate[] = "/tmp/moravelix-bench-XXXXXX";
    const fs::path temp = ::mkdtemp(tempTemplate);
    ::setenv("MAILHOST_REGISTRY", (temp / "registry").c_str(), 1);
    {
        std::ofstream prefs(temp / "user_prefs");
        prefs << "required_score  5\n";
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int exitCode = 0;
    try {
        const fs::path module =
            fs::read_symlink("/proc/self/exe").parent_path() / "VekSpamAssassin.so";
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            throw Exception(std::string("cannot load the engine module: ") + ::dlerror());
        }
        auto reg = reinterpret_cast<DllRegisterServerFunc>(::dlsym(handle, "DllRegisterServer"));
        OleCheck(reg ? reg() : E_FAIL);

        ComPtr<IVekSpamAssassin> created;
        OleCheck(CoVekSpamAssassinControl::Create(created.ReleaseAndGetAddressOf()));
        IDispatch* engine = created.Get();
        OleVariant(engine).Call("SetUserPrefsFile", {OleVariant((temp / "user_prefs").string())});
        OleVariant(engine).Call("SetLocalTestsOnly", {OleVariant(true)});
        OleVariant(engine).Call("Initialize");
        const fs::path socket = benchspamd::privateSpamdSocket(::getpid());
        if (socket.empty()) {
            throw Exception("cannot find the private spamd's socket");
        }

        std::atomic<int> failures{0};
        // One pass over [first, last) with `threads` checks at a time.
        const auto component = [&](std::size_t first, std::size_t last, int threads) {
            return timed(last - first, threads, [&](int t, std::size_t i) {
                try {
                    OleVariant(engine).Invoke(DISPID_VekSpamAssassin_Check0 + t, DISPATCH_METHOD,
                                              {OleVariant(messages[first + i].text)});
                } catch (const Exception& e) {
                    if (failures++ == 0) {
                        std::cerr << "component: " << e.Message() << "\n";
                    }
                }
            });
        };
        const auto client = [&](std::size_t first, std::size_t last, int threads) {
            return timed(last - first, threads, [&](int, std::size_t i) {
                if (!benchspamd::runSpamc(spamc, socket, messages[first + i].file) &&
                    failures++ == 0) {
                    std::cerr << "spamc failed on " << messages[first + i].file << "\n";
                }
            });
        };

        // Warm up: every message once, so that the daemon has forked its
        // children and each has met every kind of message.
        component(0, messages.size(), 2);
        client(0, 16, 2);

        std::printf("%zu messages, %d round(s), private spamd %s\n", messages.size(), rounds,
                    socket.c_str());
        // The two take turns on slices of ten messages, in alternating
        // order, so that a change of load on the machine meets both alike.
        constexpr std::size_t kSlice = 10;
        for (const int threads : {1, 2}) {
            double componentSeconds = 0;
            double spamcSeconds = 0;
            int turn = 0;
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t first = 0; first < messages.size(); first += kSlice) {
                    const std::size_t last = std::min(first + kSlice, messages.size());
                    if (turn++ % 2 == 0) {
                        componentSeconds += component(first, last, threads);
                        spamcSeconds += client(first, last, threads);
                    } else {
                        spamcSeconds += client(first, last, threads);
                        componentSeconds += component(first, last, threads);
                    }
                }
            }
            const double total = static_cast<double>(messages.size() * rounds);
            const double componentRate = total / componentSeconds;
            const double spamcRate = total / spamcSeconds;
            std::printf("%d at a time: component %.1f msg/s, spamc %.1f msg/s, ratio %.3f\n",
                        threads, componentRate, spamcRate, componentRate / spamcRate);
        }
        if (failures > 0) {
            std::printf("%d checks failed\n", failures.load());
            exitCode = 1;
        }
    } catch (const Exception& e) {
        std::cerr << "bench_engine: " << e.Message() << "\n";
        exitCode = 2;
    }
    CoUninitialize();
    std::error_code ec;
    fs::remove_all(temp, ec);
    return exitCode;
}
