// A memo with a long list of addresses, on Qt's offscreen platform, as the
// options dialog fills its white- and blacklists when it opens and reads
// them back on OK:
//  - BM_MemoAssign: the list assigned to the memo's Lines;
//  - BM_MemoReadLines: every line read back into a string list;
//  - BM_MemoAddStrings: the list added to a memo that holds it already
//    (the address book joining the whitelist).
//
// Run: cmake --build build --target bench_forms && build/bin/bench_forms

#include "forms/StdCtrls.h"
#include "vcl/StringList.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <string>

namespace {

void FillAddresses(TStringList& list, int count) {
    for (int i = 0; i < count; ++i)
        list.Add("sender" + std::to_string(i) + "@example.org");
}

void BM_MemoAssign(benchmark::State& state) {
    TStringList list;
    FillAddresses(list, static_cast<int>(state.range(0)));
    TMemo memo(nullptr);
    for (auto _ : state) {
        memo.Lines()->Assign(&list);
        benchmark::DoNotOptimize(memo.Lines()->Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MemoReadLines(benchmark::State& state) {
    TStringList list;
    FillAddresses(list, static_cast<int>(state.range(0)));
    TMemo memo(nullptr);
    memo.Lines()->Assign(&list);
    for (auto _ : state) {
        TStringList back;
        back.Assign(memo.Lines());
        benchmark::DoNotOptimize(back.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MemoAddStrings(benchmark::State& state) {
    TStringList list;
    FillAddresses(list, static_cast<int>(state.range(0)));
    TMemo memo(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        memo.Lines()->Assign(&list);
        state.ResumeTiming();
        memo.Lines()->AddStrings(&list);
        benchmark::DoNotOptimize(memo.Lines()->Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_MemoAssign)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoReadLines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoAddStrings)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
