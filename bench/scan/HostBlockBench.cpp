// How long a folder scan holds the host's thread: the mail host runs in
// this process (its store, object model and add-in loader, as `mailhost
// run` has them), loads the add-in and clicks "Scan active folder" on a
// folder of 100,000 messages, with a scripted spamd that answers at once.
//
//  - the click: the host's thread is held for the whole folder loop of the
//    click handler (nothing else of the host runs meanwhile);
//  - after it, until the toolbar is idle again: another thread posts an
//    event to the host's event loop every millisecond, and the time each
//    waits to be handled is how long the host's thread was held before it
//    (by results applied, messages converted, the host's own work), as a
//    user's input would wait. A 1 ms timer's lateness is shown beside it:
//    Qt runs timers only when no posted event waits, so while results keep
//    arriving it also counts the time spent on them.
//
// Prints the click's time and both latencies (median, 99th and 99.9th
// percentile, largest).
//
//   build/bin/bench_host_block [--messages N] [--scan-number K] [--delay MS]
//
// Defaults: 100,000 messages, ScanNumber 2, answers at once (--delay 0).

#include "BenchMail.h"
#include "BenchOptions.h"
#include "BenchWorld.h"
#include "QuickSpamd.h"

#include "host/cli/HostSession.h"

#include "com/ComApi.h"
#include "vcl/Thread.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <time.h>

namespace fs = std::filesystem;
using namespace scanbench;

int main(int argc, char** argv) {
    int messages = 100000;
    int scanNumber = 2;
    int delayMs = 0;
    try {
        if (!BenchOptions("bench_host_block [--messages N] [--scan-number K] [--delay MS]")
                 .number("--messages", &messages, 1, 100000000)
                 .number("--scan-number", &scanNumber, 1, 10)
                 .number("--delay", &delayMs, 0, 3600000)
                 .parse(argc, argv)) {
            return 0;
        }

        World world;
        QuickSpamd spamd{std::chrono::milliseconds(delayMs)};
        const auto made = Clock::now();
        writeBenchFolder(world.store(), ".Bench", 0, messages);
        std::printf("Host thread: %d messages made in %.1f s, ScanNumber %d, scripted spamd "
                    "answering after %d ms, %u cores, load %s\n",
                    messages, std::chrono::duration<double>(Clock::now() - made).count(),
                    scanNumber, delayMs, std::thread::hardware_concurrency(),
                    loadAverage().c_str());
        std::fflush(stdout);
        world.setEngine("Servers", spamd.address());
        world.registerModules();
        world.setOption("MarkSpam", "1");
        world.setOption("MarkRead", "0");
        world.setOption("ScanNumber", std::to_string(scanNumber));

        // The host as `mailhost run` sets it up: a single-threaded
        // apartment, an application object, the main thread's call queue
        // served by the event loop as soon as a call arrives.
        const bool apartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        static int qtArgc = 1;
        static char name[] = "bench_host_block";
        static char* qtArgv[] = {name, nullptr};
        QApplication application(qtArgc, qtArgv);
        QObject* target = QCoreApplication::instance();
        mailhost::wakeMainThreadThrough(target, &std::cerr);

        int rc = 0;
        {
            mailhost::HostSession::Options options;
            options.storeRoot = world.store().string();
            options.waitTimeout = std::chrono::seconds(360000);
            std::ostringstream out;
            mailhost::HostSession session(options, &out, &std::cerr);
            std::string error;
            if (!session.open(&error)) {
                throw std::runtime_error("cannot open the store: " + error);
            }
            session.connectAddins();
            session.serveEvents(0);
            if (!session.runStep("folder Bench", &error)) {
                throw std::runtime_error(error);
            }

            const auto threadCpuMs = [] {
                timespec now{};
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                return static_cast<double>(now.tv_sec) * 1e3 +
                       static_cast<double>(now.tv_nsec) / 1e6;
            };
            const auto clickStart = Clock::now();
            const double clickCpuStart = threadCpuMs();
            if (!session.runStep("click Scan active folder", &error)) {
                throw std::runtime_error(error);
            }
            const double clickMs =
                std::chrono::duration<double, std::milli>(Clock::now() - clickStart).count();
            std::printf("  the click held the host thread %.0f ms (%.0f ms of its processor "
                        "time)\n",
                        clickMs, threadCpuMs() - clickCpuStart);
            std::fflush(stdout);

            // A ping posted to the host's event loop every millisecond from
            // another thread: how long it waits to be handled is how long the
            // thread was held before it (an input event waits as long). Qt
            // runs its timers only when no posted event is waiting, so a
            // timer's lateness is shown too: it adds the time the thread
            // spent on the events posted meanwhile.
            std::vector<double> pingLatency;
            std::vector<double> timerLateness;
            pingLatency.reserve(1 << 20);
            timerLateness.reserve(1 << 20);
            std::atomic<bool> pinging{true};
            std::thread pinger([&] {
                while (pinging) {
                    const Clock::time_point posted = Clock::now();
                    QMetaObject::invokeMethod(
                        target,
                        [&pingLatency, posted] {
                            pingLatency.push_back(
                                std::chrono::duration<double, std::milli>(Clock::now() - posted)
                                    .count());
                        },
                        Qt::QueuedConnection);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            QTimer watchdog;
            watchdog.setTimerType(Qt::PreciseTimer);
            watchdog.setInterval(1);
            Clock::time_point last = Clock::now();
            QObject::connect(&watchdog, &QTimer::timeout, [&] {
                const Clock::time_point now = Clock::now();
                timerLateness.push_back(std::max(
                    0.0, std::chrono::duration<double, std::milli>(now - last).count() - 1.0));
                last = now;
            });
            watchdog.start();
            last = Clock::now();
            const auto waitStart = Clock::now();
            const bool waited = session.runStep("wait-while Cancel Scan", &error);
            pinging = false;
            pinger.join();
            watchdog.stop();
            session.serveEvents(0); // the last pings
            if (!waited) {
                throw std::runtime_error(error);
            }
            const double waitSeconds =
                std::chrono::duration<double>(Clock::now() - waitStart).count();

            std::printf("  after it, %.1f s until idle, %lld answered by spamd\n", waitSeconds,
                        spamd.answered());
            std::printf("    a posted event waited  median %6.2f ms   p99 %6.2f ms   p99.9 %6.2f ms"
                        "   max %6.2f ms (%zu pings)\n",
                        median(pingLatency), percentile(pingLatency, 99),
                        percentile(pingLatency, 99.9), percentile(pingLatency, 100),
                        pingLatency.size());
            std::printf("    a 1 ms timer was late  median %6.2f ms   p99 %6.2f ms   p99.9 %6.2f ms"
                        "   max %6.2f ms (%zu ticks)\n",
                        median(timerLateness), percentile(timerLateness, 99),
                        percentile(timerLateness, 99.9), percentile(timerLateness, 100),
                        timerLateness.size());
            rc = spamd.answered() >= messages ? 0 : 1;
            session.close();
        }
        SetWakeMainThread({});
        if (apartment) {
            CoUninitialize();
        }
        std::printf("load after: %s\n", loadAverage().c_str());
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_host_block: %s\n", e.what());
        return 2;
    }
}
