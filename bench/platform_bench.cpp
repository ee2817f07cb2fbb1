// Costs of the platform services: the integer preference format, a preference
// load and save on the local file system, and the two clocks.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "runtime/common/fnv1a.hpp"
#include "runtime/runtime_bridge/audio.hpp"
#include "runtime/runtime_bridge/clocks.hpp"
#include "runtime/runtime_bridge/preferences.hpp"
#include "velkor/audio.h"
#include "velkor/clocks.h"
#include "velkor/guest_storage.h"
#include "velkor/preferences.h"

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

// The guest call, names given as string literal handles.
void BM_GuestLoadPreferenceI32(benchmark::State& state) {
    bench_root();
    const std::int32_t ns = velkor::name_id("bench.ns"), key = velkor::name_id("bench.key");
    velkor_jit_upsert_string_literal(ns, "bench");
    velkor_jit_upsert_string_literal(key, "value");
    velkor::save_preference_i32("bench", "value", 80);
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_storage_load_i32(ns, key, -1));
}
BENCHMARK(BM_GuestLoadPreferenceI32);

VelkorAudioHostApi counting_host() {
    VelkorAudioHostApi api{};
    api.get_channels = [] { return 2; };
    api.push_f32_interleaved = [](const float* samples, int frames) { return samples != nullptr ? frames : 0; };
    return api;
}

// A sound call with a host table installed: one locked copy of the table.
void BM_AudioGetChannelsHost(benchmark::State& state) {
    velkor::install_audio_host_api(counting_host());
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_audio_get_channels());
}
BENCHMARK(BM_AudioGetChannelsHost);

// The game's per-tick push: 2048 stereo frames from a registered 4096-float array.
void BM_AudioPushHost(benchmark::State& state) {
    static float samples[4096] = {};
    const std::int32_t id = velkor::name_id("audio_samples");
    velkor_jit_register_global_f32_array(id, 0, samples, 4096);
    velkor::install_audio_host_api(counting_host());
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_audio_push_f32_interleaved(id, 2048));
}
BENCHMARK(BM_AudioPushHost);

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
