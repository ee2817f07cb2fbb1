// splitmix64: a small, well-mixed 64-bit generator whose numbers depend only
// on its seed, on every machine and standard library, so one seed always
// gives one sequence (planner test inputs, scripted host sessions).
#pragma once

#include <cstdint>

namespace velkor {

struct SplitMix64 {
    std::uint64_t state;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

}  // namespace velkor
