// Hand-back latency: from the end of a scan thread's test to its result on
// the host thread, and on to its result applied (the header block written
// into the message, spam marked), over a folder scan in mailhost.
//
// The add-in's trace (MORAVELIX_TRACE) gives the moments: a scan thread
// notes when its test ended, the host thread when ApplyScanResult begins
// and when it has applied the result. By default the engine is the add-in's
// own private spamd (local tests only), so that tests end at the pace of
// SpamAssassin; with --scripted a stand-in that answers after --delay ms
// takes its place (a quick run, and a loaded host thread with --delay 0).
//
// Prints the median, 90th and 99th percentile and the largest value of
// each span, over all results applied.
//
//   build/bin/bench_handback [--messages N] [--scan-number K] [--scripted [--delay MS]]
//
// Defaults: 240 messages, ScanNumber 2, the private spamd.

#include "BenchMail.h"
#include "BenchOptions.h"
#include "BenchTrace.h"
#include "BenchWorld.h"
#include "QuickSpamd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace scanbench;

namespace {

void report(const char* what, const std::vector<double>& ms) {
    if (ms.empty()) {
        std::printf("  %-26s no values\n", what);
        return;
    }
    std::printf("  %-26s median %7.2f ms   p90 %7.2f ms   p99 %7.2f ms   max %7.2f ms\n", what,
                median(ms), percentile(ms, 90), percentile(ms, 99), percentile(ms, 100));
}

} // namespace

int main(int argc, char** argv) {
    int messages = 240;
    int scanNumber = 2;
    bool scripted = false;
    int delayMs = 20;
    try {
        if (!BenchOptions(
                 "bench_handback [--messages N] [--scan-number K] [--scripted [--delay MS]]")
                 .number("--messages", &messages, 1, 100000000)
                 .number("--scan-number", &scanNumber, 1, 10)
                 .flag("--scripted", &scripted)
                 .number("--delay", &delayMs, 0, 3600000)
                 .parse(argc, argv)) {
            return 0;
        }

        World world;
        std::unique_ptr<QuickSpamd> spamd;
        if (scripted) {
            spamd = std::make_unique<QuickSpamd>(std::chrono::milliseconds(delayMs));
            world.setEngine("Servers", spamd->address());
        }
        world.registerModules();
        world.setOption("MarkSpam", "1");
        world.setOption("MarkRead", "0");
        world.setOption("Local", "1");
        world.setOption("ScanNumber", std::to_string(scanNumber));
        writeBenchFolder(world.store(), ".Bench", 0, messages);

        const fs::path trace = world.root() / "trace";
        ::setenv("MORAVELIX_TRACE", trace.c_str(), 1);
        std::printf(
            "Hand-back latency: %d messages, ScanNumber %d, engine %s, %u cores, load %s\n",
            messages, scanNumber,
            scripted ? ("scripted spamd answering after " + std::to_string(delayMs) + " ms").c_str()
                     : "private spamd",
            std::thread::hardware_concurrency(), loadAverage().c_str());
        std::fflush(stdout);
        Child host(World::bin("mailhost"),
                   {"mailhost", "--store", world.store().string(), "--wait-timeout", "36000", "run",
                    "folder Bench", "click Scan active folder", "wait-while Cancel Scan"},
                   world.root() / "mailhost.err");
        if (host.wait() != 0) {
            throw std::runtime_error("mailhost failed");
        }
        ::unsetenv("MORAVELIX_TRACE");

        const TraceSummary summary = readTrace(trace);
        std::printf("  %d queued, %d tests ended, %d results applied\n", summary.queued,
                    summary.testsEnded, summary.applied);
        report("test end -> host thread", summary.handBack);
        report("host thread -> applied", summary.apply);
        report("test end -> applied", summary.total);
        std::printf("load after: %s\n", loadAverage().c_str());
        return summary.applied == messages ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_handback: %s\n", e.what());
        return 2;
    }
}
