#pragma once

// The run-time library's pseudo-random numbers.
//
// One generator per process, a 32-bit linear congruential one: each call
// sets RandSeed := RandSeed * 134775813 + 1 (modulo 2^32) and gives
// (RandSeed * Range) >> 32, computed in 64 bits. RandSeed starts at 0 and
// nothing seeds it unless Randomize is called, so a program that never
// calls Randomize gets the same numbers in the same order at every start,
// the first of them 0. Thread-safe (each call advances the seed as one
// step).

#include <cstdint>

// A number from 0 to Range - 1; 0 for a Range of 0 or less (the seed
// advances all the same).
int Random(int Range);

// Seeds the generator from the clock.
void Randomize();

// The generator's state, for programs (and tests) that set it themselves.
std::uint32_t RandSeed();
void SetRandSeed(std::uint32_t Seed);
