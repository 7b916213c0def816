/*
 * Replays a trace file line by line and gathers counts and per-message delays in milliseconds.
 * Each line holds a nanosecond time, an event word, and the rest of the line as the message id.
 * The test-end and handed-back times are kept per id until an applied event for that id uses both;
 * unknown events and blank lines are ignored.
 */
#include "BenchTrace.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace scanbench {

TraceSummary readTrace(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error("cannot read the trace " + file.string());
    }
    TraceSummary summary;
    std::unordered_map<std::string, long long> ended, handedBack;
    long long clickBegin = -1;
    int copies = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long long ns = 0;
        std::string event, id;
        fields >> ns >> event;
        std::getline(fields >> std::ws, id);
        if (event == "queued") {
            ++summary.queued;
        } else if (event == "copy-made") {
            ++summary.copiesMade;
            // copies counts the copies that are live, so the peak is the running maximum of made
            // minus freed.
            summary.mostCopiesAtOnce = std::max(summary.mostCopiesAtOnce, ++copies);
        } else if (event == "copy-freed") {
            --copies;
        } else if (event == "test-end") {
            ++summary.testsEnded;
            ended[id] = ns;
        } else if (event == "handed-back") {
            handedBack[id] = ns;
        } else if (event == "applied") {
            ++summary.applied;
            const auto end = ended.find(id);
            const auto back = handedBack.find(id);
            // An applied event without both earlier times still counts in applied but adds no
            // delay. For example, 2,500,000 ns between test-end and applied gives 2.5 in total.
            if (end != ended.end() && back != handedBack.end()) {
                summary.handBack.push_back(static_cast<double>(back->second - end->second) / 1e6);
                summary.apply.push_back(static_cast<double>(ns - back->second) / 1e6);
                summary.total.push_back(static_cast<double>(ns - end->second) / 1e6);
                ended.erase(end);
                handedBack.erase(back);
            }
        } else if (event == "click-begin") {
            clickBegin = ns;
        } else if (event == "click-end" && clickBegin >= 0) {
            summary.clicks.push_back(static_cast<double>(ns - clickBegin) / 1e6);
            clickBegin = -1;
        }
    }
    return summary;
}

} // namespace scanbench
