#include "util/VekTrace.h"

#include "win/TextConv.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace VekTrace {

namespace {

struct Trace {
    std::mutex mutex;
    std::FILE* file = nullptr;
};

Trace* OpenTrace() {
    const char* path = std::getenv("MORAVELIX_TRACE");
    if (path == nullptr || *path == 0) {
        return nullptr;
    }
    std::FILE* file = std::fopen(path, "ae");
    if (file == nullptr) {
        return nullptr;
    }
    // Line-buffered: a line is in the file as soon as it is written, also
    // when the process ends without closing it.
    std::setvbuf(file, nullptr, _IOLBF, 4096);
    auto* trace = new Trace; // lives as long as the process
    trace->file = file;
    return trace;
}

Trace* TheTrace() {
    static Trace* const trace = OpenTrace();
    return trace;
}

} // namespace

bool Enabled() {
    return TheTrace() != nullptr;
}

void Event(std::string_view Name, std::u16string_view Detail, Clock::time_point When) {
    Trace* trace = TheTrace();
    if (trace == nullptr) {
        return;
    }
    const long long ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(When.time_since_epoch()).count();
    const std::string detail = WideToAnsi(Detail);
    std::lock_guard lock(trace->mutex);
    std::fprintf(trace->file, "%lld %.*s %s\n", ns, static_cast<int>(Name.size()), Name.data(),
                 detail.c_str());
}

} // namespace VekTrace
