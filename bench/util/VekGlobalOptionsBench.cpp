// Settings benchmarks.
//
// BM_SaveStringList: one Save of an option set holding a string list of N
// entries (the white- or blacklist kept in the registry), the list changed
// before each Save so that there is something to write. The registry lies
// in a fresh temporary folder (MAILHOST_REGISTRY) on the machine's disk, so
// the syncs of each write count.
//
//   build/bin/bench_util --benchmark_filter=SaveStringList

#include "util/VekGlobalOptions.h"
#include "vcl/StringList.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TListOptions : public TVekGlobalOptions {
    VCL_CLASS(TListOptions, TVekGlobalOptions)
public:
    explicit TListOptions(TComponent* owner) : TVekGlobalOptions(owner) {
        SetRegPath("Software\\VEK Software\\Bench");
    }
    ~TListOptions() override { delete List; }
    int Count = 0;
    TStringList* List = new TStringList();
};

VCL_PUBLISHED(TListOptions, p) {
    p.Integer("Count", &TListOptions::Count, &TListOptions::Count);
    p.Object<TStringList>("List", &TListOptions::List);
}

// A registry folder of its own for one benchmark run.
class TempRegistry {
public:
    TempRegistry() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "moravelix-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_dir = pattern;
        ::setenv("MAILHOST_REGISTRY", m_dir.c_str(), 1);
    }
    ~TempRegistry() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

private:
    std::filesystem::path m_dir;
};

void BM_SaveStringList(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    TempRegistry registry;
    TListOptions options(nullptr);
    for (int i = 0; i < entries; ++i)
        options.List->Add("sender" + std::to_string(i) + "@example.org");
    options.Save();
    int round = 0;
    for (auto _ : state) {
        options.List->Delete(0);
        options.List->Add("round" + std::to_string(++round) + "@example.org");
        options.Count = round;
        options.Save();
    }
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_SaveStringList)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
