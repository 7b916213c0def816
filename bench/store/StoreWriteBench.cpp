// What the store's write paths cost on a real disk: serving new mail (each
// message claimed, moved from new/ to cur/ and marked done) one arrival at a
// time and in one batch, and rewriting a message's header block (as an
// add-in writing a scan result back does). Each iteration works on a fresh
// store in $TMPDIR; the figures are per message.

#include "host/store/MaildirStore.h"
#include "host/store/NewMailWatcher.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace mailhost;
namespace fs = std::filesystem;

namespace {

const std::string kMessage = "From: a@example.org\nTo: b@example.org\nSubject: bench\n"
                             "Message-ID: <x@example.org>\n\nA short body.\n";

class Store {
public:
    Store() {
        std::string pattern = (fs::temp_directory_path() / "moravelix-bench-write-XXXXXX").string();
        m_root = mkdtemp(pattern.data());
        m_store = std::make_unique<MaildirStore>(MaildirStore::Options{m_root, true, nullptr});
        std::string error;
        if (!m_store->open(&error))
            std::abort();
    }
    ~Store() {
        m_store.reset();
        fs::remove_all(m_root);
    }
    MaildirStore& store() { return *m_store; }
    // As a delivery agent does: tmp/, then a rename into new/.
    void dropIntoNew(int i) {
        const std::string name = "1700000000.M" + std::to_string(i) + "P1.bench";
        std::ofstream(m_root + "/tmp/" + name) << kMessage;
        fs::rename(m_root + "/tmp/" + name, m_root + "/new/" + name);
    }

private:
    std::string m_root;
    std::unique_ptr<MaildirStore> m_store;
};

void BM_ServeNewMailOneByOne(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Store s;
        int reported = 0;
        NewMailWatcher watcher(s.store(), [&](const std::string&) { ++reported; });
        std::string error;
        if (!watcher.start(&error))
            std::abort();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            s.dropIntoNew(i);
            watcher.rescan();
        }
        state.PauseTiming();
        if (reported != count)
            std::abort();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ServeNewMailInOneBatch(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Store s;
        for (int i = 0; i < count; ++i)
            s.dropIntoNew(i);
        int reported = 0;
        NewMailWatcher watcher(s.store(), [&](const std::string&) { ++reported; });
        std::string error;
        state.ResumeTiming();
        if (!watcher.start(&error) || reported != count)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RewriteHeaderBlock(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Store s;
        std::vector<std::string> ids(count);
        std::string error;
        const auto inbox = s.store().defaultFolder(DefaultFolder::Inbox)->entryId;
        for (auto& id : ids) {
            if (!s.store().deliver(inbox, kMessage, MaildirStore::Delivery::Unread, &id, &error))
                std::abort();
        }
        state.ResumeTiming();
        for (const auto& id : ids) {
            if (!s.store().setTransportHeaders(id, "Subject: bench\nX-Spam-Status: No\n", &error))
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_ServeNewMailOneByOne)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ServeNewMailInOneBatch)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RewriteHeaderBlock)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
