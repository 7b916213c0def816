#pragma once

// What every fuzz target shares: the libFuzzer entry points and a check
// that stops the run loudly.
//
// A fuzz target is one parser of outside input, fed by libFuzzer with
// mutated bytes in the fuzzing build, or by FuzzReplayMain.cpp with the
// files of its seed corpus in the normal build (a ctest). Where the parser
// has a writer, the target checks the round trip: what was read, written
// and read again gives the same. FUZZ_CHECK reports a broken property and
// aborts, which libFuzzer saves as a crash and the replay reports as a
// failed test.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional (weak); called once before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* condition,
                              const std::string& detail) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n%s\n", file, line, condition,
                 detail.c_str());
    std::abort();
}

// The text with every byte outside printable ASCII as \xNN, for messages.
inline std::string shown(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                \
    } while (false)
