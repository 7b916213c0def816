/*
 * Collects named options through chained number, flag and text calls, each stored with a handler.
 * parse then walks argv once and feeds each match its value in command-line order, so a repeated
 * option ends with its last value.
 */
#include "BenchOptions.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace scanbench {

BenchOptions::BenchOptions(std::string usage) : m_usage(std::move(usage)) {}

BenchOptions& BenchOptions::number(const std::string& name, int* target, int low, int high) {
    // std::stoi must consume the whole value. "12x" stops after 2 of 3 characters, and "" or an
    // out-of-range value throws inside stoi; each case becomes the same invalid_argument. A valid
    // value is clamped, so --n 0 with low 1 stores 1.
    return text(name, [name, target, low, high](const std::string& value) {
        std::size_t used = 0;
        int n = 0;
        try {
            n = std::stoi(value, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != value.size()) {
            throw std::invalid_argument(name + " needs a number, not \"" + value + "\"");
        }
        *target = std::clamp(n, low, high);
    });
}

BenchOptions& BenchOptions::flag(const std::string& name, bool* target) {
    m_options.push_back({name, false, [target](const std::string&) { *target = true; }});
    return *this;
}

BenchOptions& BenchOptions::text(const std::string& name,
                                 std::function<void(const std::string&)> take) {
    m_options.push_back({name, true, std::move(take)});
    return *this;
}

bool BenchOptions::parse(int argc, char** argv) const {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: %s\n", m_usage.c_str());
            return false;
        }
        // Only exact names match; with duplicate names, the first one registered wins.
        const auto option = std::find_if(m_options.begin(), m_options.end(),
                                         [&](const Option& o) { return o.name == arg; });
        if (option == m_options.end()) {
            throw std::invalid_argument("unknown argument " + arg);
        }
        if (!option->takesValue) {
            option->take(std::string());
        } else if (i + 1 >= argc) {
            throw std::invalid_argument(arg + " needs a value");
        } else {
            // The next argument is taken as the value even when it begins with --.
            option->take(argv[++i]);
        }
    }
    return true;
}

} // namespace scanbench
