// Memory of a folder scan of 100,000 messages: mailhost's peak resident
// memory with the store open on that folder alone, and with the add-in
// scanning the whole folder, with a scripted spamd that answers at once
// (so that the host and the add-in are what is measured, not
// SpamAssassin). The add-in's trace tells how many internet copies of
// messages existed at once, how long the click held the host thread and
// whether every message was tested and applied.
//
//   build/bin/bench_scan_memory [--messages N] [--scan-number K]
//
// Defaults: 100,000 messages, ScanNumber 2. Making the folder takes a
// while; the scan writes a new header block into every message (and marks
// the spam), so it runs at the store's pace of durable writes.

#include "BenchMail.h"
#include "BenchOptions.h"
#include "BenchTrace.h"
#include "BenchWorld.h"
#include "QuickSpamd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace scanbench;

namespace {

double mib(long long bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    int messages = 100000;
    int scanNumber = 2;
    try {
        if (!BenchOptions("bench_scan_memory [--messages N] [--scan-number K]")
                 .number("--messages", &messages, 1, 100000000)
                 .number("--scan-number", &scanNumber, 1, 10)
                 .parse(argc, argv)) {
            return 0;
        }

        World world;
        QuickSpamd spamd;
        const auto made = Clock::now();
        const std::size_t bytes = writeBenchFolder(world.store(), ".Bench", 0, messages);
        std::printf("Scan memory: %d messages (%.0f MiB) made in %.1f s, ScanNumber %d, %u cores, "
                    "load %s\n",
                    messages, mib(static_cast<long long>(bytes)),
                    std::chrono::duration<double>(Clock::now() - made).count(), scanNumber,
                    std::thread::hardware_concurrency(), loadAverage().c_str());
        std::fflush(stdout);

        // The store's index alone: mailhost on that folder, no add-in
        // registered yet.
        {
            Child host(World::bin("mailhost"),
                       {"mailhost", "--store", world.store().string(), "run", "folder Bench"},
                       world.root() / "mailhost-index.err");
            if (host.wait() != 0) {
                throw std::runtime_error("mailhost failed on the bare store");
            }
            std::printf("  store index alone:   peak %7.1f MiB\n", mib(host.peakResidentBytes()));
            std::fflush(stdout);
        }

        world.setEngine("Servers", spamd.address());
        world.registerModules();
        world.setOption("MarkSpam", "1");
        world.setOption("MarkRead", "0");
        world.setOption("ScanNumber", std::to_string(scanNumber));
        const fs::path trace = world.root() / "trace";
        ::setenv("MORAVELIX_TRACE", trace.c_str(), 1);
        const auto start = Clock::now();
        Child host(World::bin("mailhost"),
                   {"mailhost", "--store", world.store().string(), "--wait-timeout", "360000",
                    "run", "folder Bench", "click Scan active folder", "wait-while Cancel Scan"},
                   world.root() / "mailhost-scan.err");
        if (host.wait() != 0) {
            throw std::runtime_error("mailhost failed in the scan");
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ::unsetenv("MORAVELIX_TRACE");
        const TraceSummary summary = readTrace(trace);
        std::printf("  with the folder scan: peak %7.1f MiB   (%.0f s, %lld answered by spamd, "
                    "%d applied)\n",
                    mib(host.peakResidentBytes()), seconds, spamd.answered(), summary.applied);
        std::printf("  internet copies: %d made, at most %d at once\n", summary.copiesMade,
                    summary.mostCopiesAtOnce);
        for (const double ms : summary.clicks) {
            std::printf("  the click held the host thread %.0f ms\n", ms);
        }
        std::printf("load after: %s\n", loadAverage().c_str());
        return summary.applied == messages ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scan_memory: %s\n", e.what());
        return 2;
    }
}
