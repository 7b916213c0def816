#pragma once

// Reads the add-in's trace (MORAVELIX_TRACE, see addin/util/VekTrace.h):
// per message the moments its test ended, its result reached the host
// thread and was applied; how many internet copies existed at most at
// once; how long the "Scan active folder" click held the host thread.

#include <filesystem>
#include <vector>

namespace scanbench {

struct TraceSummary {
    // Milliseconds, one value per applied result.
    std::vector<double> handBack; // test ended -> result on the host thread
    std::vector<double> apply;    // on the host thread -> applied
    std::vector<double> total;    // test ended -> applied
    int queued = 0;
    int testsEnded = 0;
    int applied = 0;
    int copiesMade = 0;
    int mostCopiesAtOnce = 0;
    std::vector<double> clicks; // each click's milliseconds
};

// Throws std::runtime_error when the file cannot be read.
TraceSummary readTrace(const std::filesystem::path& file);

} // namespace scanbench
