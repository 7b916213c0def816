#pragma once

// VekTrace: time stamps of the scan path, for the benchmarks (bench/scan),
// which measure how long a finished test waits for the mail program's
// thread, how long that thread is held, and how many internet copies of
// messages exist at once.
//
// Off unless the environment variable MORAVELIX_TRACE names a file when the
// module first asks; every call then costs one test of a flag. When on,
// each event is one line appended to that file:
//   <steady clock in nanoseconds> <event> <detail>
// (the steady clock is the system's monotonic clock, so another process
// can set the lines against its own). Events of the scan path:
//   queued ID        a message is in the pool (host thread)
//   copy-made ID     its internet copy exists (host thread)
//   copy-freed ID    the copy is gone (scan thread)
//   test-end ID      the test has ended (scan thread)
//   handed-back ID   its result has reached the host thread
//   applied ID       the result has been applied (host thread)
//   click-begin / click-end   "Scan active folder" (host thread)
//
// Threads: any thread; a line is written whole, under a lock. A file that
// cannot be opened turns the trace off.

#include <chrono>
#include <string>
#include <string_view>

namespace VekTrace {

using Clock = std::chrono::steady_clock;

bool Enabled();
void Event(std::string_view Name, std::u16string_view Detail = {},
           Clock::time_point When = Clock::now());

} // namespace VekTrace
