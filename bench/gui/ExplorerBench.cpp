// The explorer window over a folder of 100,000 messages, on Qt's offscreen
// platform:
//  - BM_ListEntries: the store's part of that, its directory read;
//  - BM_OpenFolder: the list model shows the folder (its directory read, no
//    message opened; messages_read must stay 0);
//  - BM_OpenWindow: the whole window made and shown on that folder as the
//    Inbox, up to its first picture (the other folders are counted just
//    after);
//  - BM_ScrollToUnreadPage: the view jumps to a page not seen before and
//    paints it (the rows' messages read then, 20-odd of them);
//  - BM_ScrollAllTheWay: page by page from top to bottom, painting each
//    (every message read once, as a user scrolling through all would);
//  - BM_SortBySubject: a sort by subject, which must read every message.
// Each reports the process's resident memory after it (rss_MiB) and its peak
// (peak_rss_MiB). The tree is made once in $MORAVELIX_BENCH_GUI_STORE
// (default /tmp/moravelix-bench-explorer-100k) and reused; the window's
// settings go to that name with "-config" appended.
//
// Run: cmake --build build --target bench_gui && build/bin/bench_gui

#include "host/gui/ExplorerWindow.h"
#include "host/gui/GuiTexts.h"
#include "host/gui/MessageListModel.h"
#include "host/model/ApplicationObject.h"
#include "host/model/HostContext.h"
#include "host/store/MaildirStore.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>

using namespace mailhost;
namespace fs = std::filesystem;

namespace {

constexpr int kMessages = 100000;

std::string benchRoot() {
    const char* dir = std::getenv("MORAVELIX_BENCH_GUI_STORE");
    return dir && *dir ? dir : "/tmp/moravelix-bench-explorer-100k";
}

std::string makeMessage(int i) {
    std::string headers =
        "Return-Path: <sender" + std::to_string(i % 977) +
        "@example.org>\n"
        "Received: from mx.example.org (mx.example.org [192.0.2.1])\n\tby mail.example.net; "
        "Mon, 7 Dec 2026 10:00:00 +0100\n"
        "From: =?utf-8?q?Sender_M=C3=BCller_" +
        std::to_string(i % 977) + "?= <sender" + std::to_string(i % 977) +
        "@example.org>\n"
        "To: Bob <bob@example.net>\n"
        "Subject: =?utf-8?q?Message_" +
        std::to_string((i * 7919) % kMessages) +
        "_=E2=80=93_Gr=C3=BC=C3=9Fe?=\n"
        "Date: Mon, 7 Dec 2026 10:00:00 +0100\n"
        "Message-ID: <" +
        std::to_string(i) + "@bench.example.org>\n";
    if (i % 4 == 0) {
        headers += "X-Spam-Status: " + std::string(i % 8 == 0 ? "Yes" : "No") +
                   ", score=" + std::to_string(i % 200 / 10) + "." + std::to_string(i % 10) +
                   " required=5.0 tests=BAYES_50,HTML_MESSAGE,\n\tMIME_HTML_ONLY autolearn=no\n";
    }
    headers += "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
               "Content-Transfer-Encoding: 8bit\n\n";
    std::string body;
    while (body.size() < 1024) {
        body += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\n";
    }
    return headers + body;
}

void ensureTree() {
    const fs::path root = benchRoot();
    if (fs::exists(root / "bench-complete")) {
        return;
    }
    fs::remove_all(root);
    for (const char* dir : {"cur", "new", "tmp"}) {
        fs::create_directories(root / dir);
    }
    std::fprintf(stderr, "making %d messages in %s ...\n", kMessages, root.c_str());
    for (int i = 0; i < kMessages; ++i) {
        const std::string content = makeMessage(i);
        const std::string name = std::to_string(1765000000 + i) + ".M" + std::to_string(i) +
                                 "P1.bench,S=" + std::to_string(content.size()) +
                                 (i % 3 ? ":2,S" : ":2,");
        std::ofstream(root / "cur" / name, std::ios::binary) << content;
    }
    std::ofstream(root / "bench-complete") << "ok\n";
}

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double rssMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

// One store for all benchmarks, as one host would have.
std::shared_ptr<HostContext> context() {
    static std::shared_ptr<HostContext> made = [] {
        ensureTree();
        auto store =
            std::make_unique<MaildirStore>(MaildirStore::Options{benchRoot(), true, nullptr});
        std::string error;
        if (!store->open(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        return std::make_shared<HostContext>(std::move(store));
    }();
    return made;
}

std::string inbox() {
    return context()->store().defaultFolder(DefaultFolder::Inbox)->entryId;
}

void memoryCounters(benchmark::State& state) {
    state.counters["rss_MiB"] = rssMiB();
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// What the store's directory read takes of BM_OpenFolder.
void BM_ListEntries(benchmark::State& state) {
    MaildirStore& store = context()->store();
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<MessageEntry> entries;
        std::string error;
        if (!store.messageEntries(inbox(), &entries, &error)) {
            state.SkipWithError(error.c_str());
        }
        rows = entries.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
    memoryCounters(state);
}

void BM_OpenFolder(benchmark::State& state) {
    MaildirStore& store = context()->store();
    std::size_t rows = 0, read = 0;
    for (auto _ : state) {
        MessageListModel model(store, GuiTexts::english());
        std::string error;
        if (!model.setFolder(inbox(), &error)) {
            state.SkipWithError(error.c_str());
        }
        rows = static_cast<std::size_t>(model.rowCount());
        read = model.loadedCount();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["messages_read"] = static_cast<double>(read);
    memoryCounters(state);
}

void BM_OpenWindow(benchmark::State& state) {
    std::shared_ptr<HostContext> ctx = context();
    for (auto _ : state) {
        ComPtr<ApplicationObject> app = MakeComObject<ApplicationObject>(ctx);
        ExplorerWindow window(*app, GuiTexts::english());
        window.resize(1200, 800);
        window.show();
        benchmark::DoNotOptimize(window.grab());
        state.counters["messages_read"] = static_cast<double>(window.messageModel()->loadedCount());
        window.detach();
    }
    memoryCounters(state);
}

struct View {
    MessageListModel model{context()->store(), GuiTexts::english()};
    QTreeView view;
    View() {
        std::string error;
        (void)model.setFolder(inbox(), &error);
        view.setUniformRowHeights(true);
        view.setRootIsDecorated(false);
        view.setModel(&model);
        view.header()->setSortIndicator(model.sortColumn(), model.sortOrder());
        view.setSortingEnabled(true);
        view.resize(1000, 700);
        view.show();
        QApplication::processEvents();
    }
};

void BM_ScrollToUnreadPage(benchmark::State& state) {
    View v;
    QScrollBar* bar = v.view.verticalScrollBar();
    std::mt19937 random(4711);
    const std::size_t before = v.model.loadedCount();
    for (auto _ : state) {
        bar->setValue(static_cast<int>(random() % static_cast<unsigned>(bar->maximum() + 1)));
        benchmark::DoNotOptimize(v.view.viewport()->grab());
    }
    state.counters["messages_read_per_page"] = static_cast<double>(v.model.loadedCount() - before) /
                                               static_cast<double>(state.iterations());
    memoryCounters(state);
}

void BM_ScrollAllTheWay(benchmark::State& state) {
    for (auto _ : state) {
        View v;
        QScrollBar* bar = v.view.verticalScrollBar();
        int pages = 0;
        for (int value = 0;; value += bar->pageStep()) {
            bar->setValue(std::min(value, bar->maximum()));
            benchmark::DoNotOptimize(v.view.viewport()->grab());
            ++pages;
            if (value >= bar->maximum()) {
                break;
            }
        }
        state.counters["pages"] = pages;
        state.counters["messages_read"] = static_cast<double>(v.model.loadedCount());
    }
    memoryCounters(state);
}

void BM_SortBySubject(benchmark::State& state) {
    for (auto _ : state) {
        MessageListModel model(context()->store(), GuiTexts::english());
        std::string error;
        (void)model.setFolder(inbox(), &error);
        model.sort(MessageListModel::SubjectColumn, Qt::AscendingOrder);
        model.finishSort();
        state.counters["messages_read"] = static_cast<double>(model.loadedCount());
    }
    memoryCounters(state);
}

} // namespace

BENCHMARK(BM_ListEntries)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollToUnreadPage)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ScrollAllTheWay)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SortBySubject)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The window reads and writes its remembered layout below
    // XDG_CONFIG_HOME: never the user's own.
    const std::string config = benchRoot() + "-config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
