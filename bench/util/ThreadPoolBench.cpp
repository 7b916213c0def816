// Thread pool benchmarks.
//
// BM_PoolOverhead: 10,000 empty worker threads through a pool that runs two
// at a time, the main thread serving the call queue (CheckSynchronize) as
// the add-in's owner would, only without a timer: the cost per thread of
// creating, starting, reporting, removing and freeing it.
//
// BM_TerminationLatency: how long after a worker's Execute returns its
// OnThreadTerminate runs on the main thread, with the main thread in a Qt
// event loop, (a) with the wake hook posting a CheckSynchronize to the loop
// at once, (b) with only a 200 ms TTimer serving the queue (the add-in's
// scan timer). Each worker first sleeps a varying 0-199 ms, so its end falls
// anywhere between two timer ticks.

#include "util/VekThread.h"
#include "vcl/Timer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class TEmptyThread : public TVekThread {};

void BM_PoolOverhead(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TThreadPool pool;
        pool.SetMaxRunning(2);
        for (int i = 0; i < threads; ++i)
            pool.Add(new TEmptyThread);
        while (pool.Busy())
            CheckSynchronize(10);
    }
    state.SetItemsProcessed(state.iterations() * threads);
    // Seconds per thread (printed with an SI prefix: "u" is microseconds).
    state.counters["per_thread"] =
        benchmark::Counter(static_cast<double>(state.iterations() * threads),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PoolOverhead)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Sleeps, then notes when its work ended.
class TTimedThread : public TVekThread {
public:
    explicit TTimedThread(int sleepMs) : m_sleepMs(sleepMs) {}
    Clock::time_point ended;

protected:
    void Execute() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_sleepMs));
        ended = Clock::now();
    }

private:
    int m_sleepMs;
};

enum Delivery { kWakeHook = 0, kTimer200 = 1 };

void BM_TerminationLatency(benchmark::State& state) {
    const auto delivery = static_cast<Delivery>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        TThreadPool pool;
        pool.SetMaxRunning(threads); // all at once, ending at different times
        QEventLoop loop;
        pool.OnThreadTerminate = [&](TObject* sender) {
            const auto ended = static_cast<TTimedThread*>(sender)->ended;
            latenciesMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - ended).count());
        };
        pool.OnEmpty = [&](TObject*) { loop.quit(); };

        TTimer timer;
        timer.SetEnabled(false);
        if (delivery == kWakeHook) {
            SetWakeMainThread([] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] { CheckSynchronize(0); },
                    Qt::QueuedConnection);
            });
        } else {
            timer.OnTimer = [](TObject*) { CheckSynchronize(0); };
            timer.SetInterval(200);
            timer.SetEnabled(true);
        }
        for (int i = 0; i < threads; ++i)
            pool.Add(new TTimedThread((i * 37) % 200));
        loop.exec();
        SetWakeMainThread({});
    }
    std::sort(latenciesMs.begin(), latenciesMs.end());
    double sum = 0;
    for (double ms : latenciesMs)
        sum += ms;
    state.counters["mean_ms"] = latenciesMs.empty() ? 0 : sum / latenciesMs.size();
    state.counters["median_ms"] = latenciesMs.empty() ? 0 : latenciesMs[latenciesMs.size() / 2];
    state.counters["max_ms"] = latenciesMs.empty() ? 0 : latenciesMs.back();
    state.SetLabel(delivery == kWakeHook ? "wake hook" : "200 ms timer");
}
BENCHMARK(BM_TerminationLatency)
    ->Args({kWakeHook, 50})
    ->Args({kTimer200, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the main thread's event loop
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
