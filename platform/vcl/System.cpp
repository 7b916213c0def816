/*
 * One process-wide generator whose atomic seed Random advances by compare-exchange and that
 * Randomize, RandSeed and SetRandSeed replace or read.
 */
#include "vcl/System.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<std::uint32_t> g_seed{0};

} // namespace

int Random(int Range) {
    std::uint32_t seed = g_seed.load();
    std::uint32_t next = 0;
    do {
        next = seed * 134775813u + 1u;
    } while (!g_seed.compare_exchange_weak(seed, next));
    if (Range <= 0) {
        return 0;
    }
    // High 32 bits of seed times Range give 0..Range-1; seed 2^31 with Range 10 gives 5.
    return static_cast<int>(
        (static_cast<std::uint64_t>(next) * static_cast<std::uint32_t>(Range)) >> 32);
}

void Randomize() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    g_seed.store(static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

std::uint32_t RandSeed() {
    return g_seed.load();
}

void SetRandSeed(std::uint32_t Seed) {
    g_seed.store(Seed);
}
