#pragma once

// Splits one fuzz input into several texts, for targets that take more
// than one: the parts are separated by NUL bytes (a seed file is easy to
// write by hand that way). Missing parts are empty.

#include <cstddef>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::vector<std::string_view> splitAtNul(std::string_view input, std::size_t parts) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        const std::size_t nul = input.find('\0');
        if (nul == std::string_view::npos)
            break;
        out.push_back(input.substr(0, nul));
        input.remove_prefix(nul + 1);
    }
    out.push_back(input);
    out.resize(parts);
    return out;
}

} // namespace fuzz
