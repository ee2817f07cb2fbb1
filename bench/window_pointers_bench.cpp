// Cost of the window library's pointers under a flood of touches: each
// iteration is one frame in which 64 new fingers touch the window and none
// is lifted (their releases lost), then the frame's pointers are written into
// the input record. Reported: ns per frame, and the contacts kept after the
// run (the eight shown and those counted as dropped), which stay bounded
// however long the flood lasts.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "velkor/input_record.h"
#include "window_pointers.hpp"

namespace {

void BM_FingerFlood(benchmark::State& state) {
    window_pointers::Pointers pointers;
    std::array<std::int32_t, HOST_I32_WORDS> words{};
    std::array<float, HOST_F32_WORDS> floats{};
    std::int64_t finger = 0;
    for (auto _ : state) {
        for (int k = 0; k < 64; ++k) {
            pointers.press({false, ++finger}, static_cast<float>(k * 14), static_cast<float>(k * 31));
        }
        pointers.fill(words.data(), floats.data(), 900, 2000);
        benchmark::DoNotOptimize(words.data());
    }
    state.counters["contacts_kept"] =
        static_cast<double>(words[HOST_I32_POINTER_COUNT] + words[HOST_I32_DROPPED_POINTERS]);
}
// A minute of frames at 60 a second.
BENCHMARK(BM_FingerFlood)->Iterations(3600);

}  // namespace
