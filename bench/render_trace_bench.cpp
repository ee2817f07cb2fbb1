// Cost of the render trace: a typical game frame (1000 rectangles, 200 text
// runs, 100 single-sprite batches) and the largest canonical frame (every
// region and the command list full). Reports ns per trace and the frame bytes
// in use traced per ns.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "tests/runtime_c/render_frame_builder.hpp"
#include "velkor/render_trace.h"

namespace velkor::test {
namespace {

Frame typical_frame() {
    Frame f(2);
    f.clear_colour(1.0f, 0.972f, 0.918f, 1.0f);
    for (int i = 0; i < 1000; ++i) {
        f.rect(static_cast<float>(i));
        if (i % 5 == 0) f.run(1, -(1 + i), 0, static_cast<float>(i));
        if (i % 10 == 0) f.single_sprite(100 + i, static_cast<float>(i));
    }
    return f;
}

// 5000 quads, 5000 rectangles, 4096 single-sprite batches, 2048 byte-form runs
// of 31 bytes over all 65536 text bytes, 256 nested clips: 16656 commands.
Frame largest_frame() {
    Frame f(2);
    f.clear_colour(0.1f, 0.2f, 0.3f, 1.0f);
    for (int c = 0; c < 256; ++c) {
        f.clip_entry(static_cast<float>(c));
        f.command(5, c);
    }
    for (int i = 0; i < 5000; ++i) {
        f.quad(static_cast<float>(i));
        f.rect(static_cast<float>(i));
    }
    for (int i = 0; i < 4096; ++i) f.single_sprite(1 + i, static_cast<float>(i));
    char chunk[32];
    for (int i = 0; i < 32; ++i) chunk[i] = static_cast<char>('a' + i % 26);
    for (int t = 0; t < 2048; ++t) {
        const std::int32_t at = f.text(chunk, 32);
        f.run(1, at, 31, static_cast<float>(t));
    }
    for (int c = 0; c < 256; ++c) f.command(6, 0);
    return f;
}

// Bytes of the frame that a trace reads: header, records and commands in use.
double bytes_in_use(const Frame& f) {
    const auto& w = f.words;
    return 4.0 * (32 + 4 + 8.0 * w[3] + 8.0 * w[24] + 16.0 * w[4] + 9.0 * w[7] + 8.0 * w[29] + 4.0 * w[27] +
                  w[22]) +
           w[9];
}

void run_trace(benchmark::State& state, const Frame& f) {
    if (velkor_render_trace_native(f.words.data(), f.floats.data(), f.bytes.data()) == 0) {
        state.SkipWithError("frame is not canonical");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(velkor_render_trace_native(f.words.data(), f.floats.data(), f.bytes.data()));
    }
    const double bytes = bytes_in_use(f);
    state.counters["frame_bytes"] = bytes;
    // Gigabytes per second, which is bytes per ns.
    state.counters["GB"] =
        benchmark::Counter(bytes * static_cast<double>(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
}

void BM_TraceTypicalFrame(benchmark::State& state) {
    static const Frame f = typical_frame();
    run_trace(state, f);
}
BENCHMARK(BM_TraceTypicalFrame);

void BM_TraceLargestCanonicalFrame(benchmark::State& state) {
    static const Frame f = largest_frame();
    run_trace(state, f);
}
BENCHMARK(BM_TraceLargestCanonicalFrame);

}  // namespace
}  // namespace velkor::test
