// Costs of the platform services: the integer preference format, a preference
// load and save on the local file system, and the two clocks.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "runtime/runtime_bridge/clocks.hpp"
#include "runtime/runtime_bridge/preferences.hpp"
#include "velkor/clocks.h"

namespace {

namespace fs = std::filesystem;

// A storage root of its own, removed when the program ends.
struct BenchRoot {
    BenchRoot() {
        std::string pattern = (fs::temp_directory_path() / "prefs-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
        velkor::set_preference_storage_root(path);
    }
    ~BenchRoot() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

void bench_root() { static BenchRoot root; }

void BM_ParsePreferenceI32(benchmark::State& state) {
    const std::string text = " -2147483648\n";
    for (auto _ : state) benchmark::DoNotOptimize(velkor::parse_preference_i32(text));
}
BENCHMARK(BM_ParsePreferenceI32);

void BM_LoadPreferenceI32(benchmark::State& state) {
    bench_root();
    velkor::save_preference_i32("bench", "value", 80);
    for (auto _ : state) benchmark::DoNotOptimize(velkor::load_preference_i32("bench", "value", -1));
}
BENCHMARK(BM_LoadPreferenceI32);

// Dominated by the flush to the device.
void BM_SavePreferenceI32(benchmark::State& state) {
    bench_root();
    std::int32_t value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(velkor::save_preference_i32("bench", "saved", ++value));
}
BENCHMARK(BM_SavePreferenceI32);

void BM_TimeMsWallClock(benchmark::State& state) {
    velkor::clear_recording_clock();
    for (auto _ : state) benchmark::DoNotOptimize(velkor_get_time_ms());
}
BENCHMARK(BM_TimeMsWallClock);

void BM_TimeUsRecordingClock(benchmark::State& state) {
    velkor::set_recording_clock(60, 90);
    for (auto _ : state) benchmark::DoNotOptimize(velkor_get_time_us());
    velkor::clear_recording_clock();
}
BENCHMARK(BM_TimeUsRecordingClock);

}  // namespace
