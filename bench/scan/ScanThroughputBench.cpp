// Folder scan throughput: the add-in in mailhost against spamc, on the same
// messages, through the same private spamd, in one run.
//
// For each ScanNumber (1 and 2) one mailhost session runs with the add-in
// and its engine component's own private spamd (local tests only). Each
// round, the add-in scans a folder of N fresh messages end to end (mailhost
// run: "folder", "click Scan active folder", "wait-while Cancel Scan": the
// host's loop, the conversions, the scan threads, the engine component,
// spamd, and every result written back into the store), and spamc
// ("spamc -x --headers -U <that spamd's socket>", one process a message,
// as a mail system runs it) checks the same N messages with the same
// concurrency (ScanNumber spamc processes at a time). The two take turns,
// in alternating order, so that a change of load on the machine meets both
// alike; a first round of both warms spamd up and is not counted. The
// add-in's time runs from the output of the step before its click to the
// output of the step after the toolbar went idle.
//
// Prints messages per second of each and their ratio, per round and the
// median of the rounds, with the machine's load average.
//
//   build/bin/bench_scan_throughput [--messages N] [--rounds R] [--scan-numbers 1,2]
//                                   [--spamc PROGRAM]
//
// Defaults: 200 messages, 3 rounds, ScanNumber 1 and 2, /usr/bin/spamc.
// Everything happens in a temporary folder that goes at the end; no spamd
// is left running.

#include "BenchMail.h"
#include "BenchOptions.h"
#include "BenchWorld.h"
#include "PrivateSpamd.h"

#include <algorithm>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace scanbench;
using namespace std::chrono_literals;

namespace {

struct Settings {
    int messages = 200;
    int rounds = 3;
    std::vector<int> scanNumbers = {1, 2};
    std::string spamc = "/usr/bin/spamc";
};

// Every file of the folder through spamc, `threads` at a time; seconds.
double spamcPass(const Settings& s, const fs::path& socket, const std::vector<fs::path>& files,
                 int threads, int* failures) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < files.size(); i = next++) {
                if (!benchspamd::runSpamc(s.spamc, socket, files[i])) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    *failures += failed.load();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Round {
    double addinRate = 0;
    double spamcRate = 0;
};

// The lines of one output of the "toolbar" step; returns when the first
// was read.
Clock::time_point awaitToolbar(Child& host) {
    return host.waitForLine("bar\t", 2h).when;
}

std::vector<Round> runSession(const Settings& s, World& world, int scanNumber) {
    const fs::path store = world.root() / ("Maildir-" + std::to_string(scanNumber));
    const int folders = s.rounds + 1;
    for (int r = 0; r < folders; ++r) {
        writeBenchFolder(store, ".Round" + std::to_string(r), 0, s.messages);
        for (const char* sub : {"cur", "new", "tmp"}) {
            fs::create_directories(store / (".Go" + std::to_string(r)) / sub);
        }
    }
    const fs::path files = world.root() / "spamc";
    if (!fs::exists(files)) {
        writeBenchFiles(files, 0, s.messages);
    }
    std::vector<fs::path> spamcFiles;
    for (const auto& entry : fs::directory_iterator(files)) {
        spamcFiles.push_back(entry.path());
    }
    std::sort(spamcFiles.begin(), spamcFiles.end());

    world.setOption("ScanNumber", std::to_string(scanNumber));

    // Round r: the add-in first when r is even (the warm-up round 0
    // included), spamc first when it is odd. "toolbar" marks the moments
    // the benchmark reads; "wait-items GoR 1" holds the session while
    // spamc runs, until the benchmark drops a file into .GoR.
    std::ostringstream script;
    script << "toolbar\n";
    for (int r = 0; r < folders; ++r) {
        const std::string scan = "folder Round" + std::to_string(r) +
                                 "\ntoolbar\nclick Scan active folder\nwait-while Cancel "
                                 "Scan\ntoolbar\n";
        const std::string hold = "wait-items Go" + std::to_string(r) + " 1\n";
        script << (r % 2 == 0 ? scan + hold : "toolbar\n" + hold + scan);
    }
    const fs::path scriptFile = world.root() / ("script-" + std::to_string(scanNumber));
    std::ofstream(scriptFile) << script.str();

    const fs::path errFile = world.root() / ("mailhost-" + std::to_string(scanNumber) + ".err");
    Child host(World::bin("mailhost"),
               {"mailhost", "--store", store.string(), "--wait-timeout", "36000", "run", "--script",
                scriptFile.string()},
               errFile);
    awaitToolbar(host); // connected, private spamd up
    const fs::path socket = benchspamd::privateSpamdSocket(host.pid());
    if (socket.empty()) {
        throw std::runtime_error("the add-in's private spamd has no socket");
    }

    std::vector<Round> rounds;
    int failures = 0;
    for (int r = 0; r < folders; ++r) {
        Round round;
        const auto addin = [&] {
            const Clock::time_point start = awaitToolbar(host);
            const Clock::time_point end = awaitToolbar(host);
            round.addinRate = s.messages / std::chrono::duration<double>(end - start).count();
        };
        const auto client = [&] {
            round.spamcRate = s.messages / spamcPass(s, socket, spamcFiles, scanNumber, &failures);
        };
        if (r % 2 == 0) {
            addin();
            client();
        } else {
            awaitToolbar(host); // waiting for the go
            client();
        }
        std::ofstream(store / (".Go" + std::to_string(r)) / "cur" / "1765000000.go.bench:2,S")
            << "Subject: go\r\n\r\ngo\r\n";
        if (r % 2 == 1) {
            addin();
        }
        if (r > 0) {
            rounds.push_back(round);
            std::printf("  ScanNumber %d round %d (%s first): add-in %.2f msg/s, spamc %.2f "
                        "msg/s, ratio %.3f   load %s\n",
                        scanNumber, r, r % 2 == 0 ? "add-in" : "spamc", round.addinRate,
                        round.spamcRate, round.addinRate / round.spamcRate, loadAverage().c_str());
            std::fflush(stdout);
        }
    }
    if (host.wait() != 0) {
        throw std::runtime_error("mailhost failed; see " + errFile.string());
    }
    if (failures > 0) {
        std::printf("  %d spamc runs failed\n", failures);
    }
    return rounds;
}

// Empty when --help was asked for.
std::optional<Settings> parse(int argc, char** argv) {
    Settings s;
    const bool go =
        BenchOptions("bench_scan_throughput [--messages N] [--rounds R] [--scan-numbers 1,2] "
                     "[--spamc PROGRAM]")
            .number("--messages", &s.messages, 1, 100000000)
            .number("--rounds", &s.rounds, 1, 1000)
            .text("--scan-numbers",
                  [&s](const std::string& value) {
                      s.scanNumbers.clear();
                      std::istringstream list(value);
                      for (std::string n; std::getline(list, n, ',');) {
                          s.scanNumbers.push_back(std::clamp(std::stoi(n), 1, 10));
                      }
                  })
            .text("--spamc", [&s](const std::string& value) { s.spamc = value; })
            .parse(argc, argv);
    return go ? std::optional<Settings>(std::move(s)) : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::optional<Settings> parsed = parse(argc, argv);
        if (!parsed) {
            return 0;
        }
        const Settings& s = *parsed;
        World world;
        world.registerModules();
        world.setOption("MarkSpam", "1");
        world.setOption("MarkRead", "0");
        world.setOption("Local", "1");
        std::printf("Folder scan throughput: %d messages a round, %d round(s), %u cores, load %s\n",
                    s.messages, s.rounds, std::thread::hardware_concurrency(),
                    loadAverage().c_str());
        std::fflush(stdout);
        for (const int scanNumber : s.scanNumbers) {
            const std::vector<Round> rounds = runSession(s, world, scanNumber);
            std::vector<double> addin, spamc, ratio;
            for (const Round& r : rounds) {
                addin.push_back(r.addinRate);
                spamc.push_back(r.spamcRate);
                ratio.push_back(r.addinRate / r.spamcRate);
            }
            std::printf("ScanNumber %d: add-in %.2f msg/s, spamc %.2f msg/s, ratio %.3f "
                        "(medians of %zu rounds)\n",
                        scanNumber, median(addin), median(spamc), median(ratio), rounds.size());
            std::fflush(stdout);
        }
        std::printf("load after: %s\n", loadAverage().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scan_throughput: %s\n", e.what());
        return 2;
    }
}
