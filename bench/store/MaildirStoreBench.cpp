// A 100,000-message folder: opening the store, listing subjects and read
// state, and looking items up by EntryID. Peak memory is reported with each
// result (peak_rss_MiB); one message in 50 has a large body, so a listing
// that read bodies would show in both time and memory.
//
// The tree is made once in $MORAVELIX_BENCH_STORE (default
// /tmp/moravelix-bench-store-100k) and reused by later runs.

#include "host/store/MaildirStore.h"
#include "host/store/PosixFileSystem.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>

using namespace mailhost;
namespace fs = std::filesystem;

namespace {

// Only the first run that builds the tree uses this count. An existing tree with its marker is
// reused as it is, even if this number changes.
constexpr int kMessages = 100000;

std::string benchRoot() {
    const char* dir = std::getenv("MORAVELIX_BENCH_STORE");
    // An empty variable is treated as if it were unset.
    return dir && *dir ? dir : "/tmp/moravelix-bench-store-100k";
}

// Header values are built from i modulo small numbers, so senders and relays repeat while IDs and
// subjects stay unique. For example, i = 1000 gives sender23, mx12 and 192.0.2.0. From and Subject
// are RFC 2047 encoded words, so a listing has to decode them.
std::string makeMessage(int i) {
    std::string headers = "Return-Path: <sender" + std::to_string(i % 977) +
                          "@example.org>\n"
                          "Received: from mx" +
                          std::to_string(i % 13) + ".example.org (mx.example.org [192.0.2." +
                          std::to_string(i % 250) + "])\n\tby mail.example.net with ESMTPS id " +
                          std::to_string(i) +
                          "\n\tfor <bob@example.net>; Mon, 7 Dec 2026 10:00:00 +0100\n"
                          "From: =?utf-8?q?Sender_M=C3=BCller_" +
                          std::to_string(i % 977) + "?= <sender" + std::to_string(i % 977) +
                          "@example.org>\n"
                          "To: Bob <bob@example.net>\n"
                          "Subject: =?utf-8?q?Message_" +
                          std::to_string(i) +
                          "_=E2=80=93_Gr=C3=BC=C3=9Fe?=\n"
                          "Date: Mon, 7 Dec 2026 10:00:00 +0100\n"
                          "Message-ID: <" +
                          std::to_string(i) +
                          "@bench.example.org>\n"
                          "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                          "Content-Transfer-Encoding: 8bit\n\n";
    // Every 50th message (i = 0, 50, 100, …) gets a 256 KiB body, which makes 2,000 large bodies
    // in 100,000 messages. All the others get 1 KiB.
    const std::size_t bodySize = i % 50 == 0 ? 256 * 1024 : 1024;
    std::string body;
    body.reserve(bodySize);
    // Whole lines are appended, so the body ends at or a little past bodySize.
    while (body.size() < bodySize)
        body += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\n";
    return headers + body;
}

void ensureTree() {
    const fs::path root = benchRoot();
    // The marker is written only after every message exists. An interrupted build leaves no
    // marker, so the next run wipes the folder and starts again.
    if (fs::exists(root / "bench-complete"))
        return;
    fs::remove_all(root);
    for (const char* dir : {"cur", "new", "tmp"})
        fs::create_directories(root / dir);
    std::fprintf(stderr, "making %d messages in %s ...\n", kMessages, root.c_str());
    for (int i = 0; i < kMessages; ++i) {
        const std::string content = makeMessage(i);
        // S= records the content size. When i % 3 is nonzero the name carries the seen flag S. The
        // rest, i = 0, 3, 6, …, which is 33,334 messages, have no flags and so count as unread.
        const std::string name = "1700000000.M" + std::to_string(i) +
                                 "P1.bench,S=" + std::to_string(content.size()) +
                                 (i % 3 ? ":2,S" : ":2,");
        // The temporary stream is closed, and the file written out, at the end of this statement.
        std::ofstream(root / "cur" / name, std::ios::binary) << content;
    }
    std::ofstream(root / "bench-complete") << "ok\n";
}

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB. It is the peak for the
    // whole process, so each benchmark also reports the highs reached by the benchmarks that ran
    // before it.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The real file system, counting the bytes read, so the listing shows that it
// reads headers and not bodies.
class CountingFileSystem : public PosixFileSystem {
public:
    // Counts whatever out holds after the call, including after a failed or size-limited read.
    bool readFile(const std::string& path, std::string* out, std::size_t maxBytes) override {
        const bool ok = PosixFileSystem::readFile(path, out, maxBytes);
        bytesRead += out->size();
        return ok;
    }
    std::size_t bytesRead = 0;
};

CountingFileSystem& countingFileSystem() {
    // One instance for the whole process, so bytesRead keeps adding up across benchmarks. Readers
    // take differences of it.
    static CountingFileSystem fs;
    return fs;
}

MaildirStore& openStore() {
    // Built once, on first use, and never deleted. If it fails to open, the whole benchmark binary
    // exits, because no lookup benchmark can run without it.
    static MaildirStore* store = [] {
        ensureTree();
        auto* s = new MaildirStore({benchRoot(), true, &countingFileSystem()});
        std::string error;
        if (!s->open(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        return s;
    }();
    return *store;
}

void BM_OpenStore(benchmark::State& state) {
    ensureTree();
    for (auto _ : state) {
        // A new store is opened every iteration, and no counting file system is passed, so these
        // opens leave bytesRead alone.
        MaildirStore store({benchRoot(), true, nullptr});
        std::string error;
        if (!store.open(&error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(store.root());
    }
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

void BM_GetItemFromId(benchmark::State& state) {
    MaildirStore& store = openStore();
    std::vector<std::string> ids;
    std::string error;
    const std::string inbox = store.defaultFolder(DefaultFolder::Inbox)->entryId;
    // Collects every inbox EntryID once, outside the timed loop.
    if (!store.forEachMessage(
            inbox, [&](const MessageSummary& m) { ids.push_back(m.entryId); }, &error))
        state.SkipWithError(error.c_str());
    // A fixed seed makes the lookup sequence the same on every run.
    std::mt19937 random(42);
    for (auto _ : state) {
        // Random picks spread the lookups over the whole folder instead of walking it in order.
        const auto item = store.item(ids[random() % ids.size()]);
        benchmark::DoNotOptimize(item);
    }
    state.counters["items"] = static_cast<double>(ids.size());
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

void BM_GetItemFromIdAndSubject(benchmark::State& state) {
    MaildirStore& store = openStore();
    std::vector<std::string> ids;
    std::string error;
    const std::string inbox = store.defaultFolder(DefaultFolder::Inbox)->entryId;
    (void)store.forEachMessage(
        inbox, [&](const MessageSummary& m) { ids.push_back(m.entryId); }, &error);
    std::mt19937 random(7);
    for (auto _ : state) {
        const std::string& id = ids[random() % ids.size()];
        std::string subject;
        bool unread = false;
        // Each iteration costs three store calls for one message: the item, its subject and its
        // read state.
        if (!store.item(id) || !store.subject(id, &subject, &error) ||
            !store.isUnread(id, &unread, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(subject);
    }
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// Streaming listing: nothing kept, so memory shows what the store itself
// needs.
void BM_ListSubjectsAndReadState(benchmark::State& state) {
    MaildirStore& store = openStore();
    const std::string inbox = store.defaultFolder(DefaultFolder::Inbox)->entryId;
    std::size_t count = 0, unread = 0, subjectBytes = 0;
    // A baseline, so that reads by earlier benchmarks, such as collecting IDs, are left out.
    const std::size_t readBefore = countingFileSystem().bytesRead;
    for (auto _ : state) {
        // Reset each pass, so the counters describe one listing and not a sum over iterations.
        count = unread = subjectBytes = 0;
        std::string error;
        if (!store.forEachMessage(
                inbox,
                [&](const MessageSummary& m) {
                    ++count;
                    unread += m.unread;
                    subjectBytes += m.subject.size();
                },
                &error))
            state.SkipWithError(error.c_str());
    }
    // All bytes read over all passes, divided by messages per pass times passes. For example, 3
    // passes over 100,000 messages reading 300,000,000 bytes gives 1,000 bytes per message.
    state.counters["read_bytes_per_message"] =
        static_cast<double>(countingFileSystem().bytesRead - readBefore) /
        static_cast<double>(count * state.iterations());
    state.counters["messages"] = static_cast<double>(count);
    state.counters["unread"] = static_cast<double>(unread);
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// The same, keeping every summary as a folder view would.
void BM_ListIntoVector(benchmark::State& state) {
    MaildirStore& store = openStore();
    const std::string inbox = store.defaultFolder(DefaultFolder::Inbox)->entryId;
    for (auto _ : state) {
        std::vector<MessageSummary> list;
        std::string error;
        // Unlike the streaming listing, every summary stays in the vector until the pass ends, so
        // the peak memory includes them.
        if (!store.listMessages(inbox, &list, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

} // namespace

// A fixed number of iterations, because each open or listing walks 100,000 files.
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetItemFromId)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetItemFromIdAndSubject)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListSubjectsAndReadState)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListIntoVector)->Unit(benchmark::kMillisecond)->Iterations(3);
// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
