// Sound files in the runtime library: what a frame pays to request all
// fifteen voice prompts (goal: at most 1 ms more than a frame that does not,
// their decoding being off the frame's thread), what mixing eight voices
// adds to a frame's worth of sound (800 frames at 60 Hz; goal at most
// 0.2 ms), how long after a prompt is played its first sample reaches the
// window library's device (goal: within one device buffer, 2048 frames), and
// the memory the fifteen decoded prompts take (goal: at most 2 MB). The
// prompts are the recordings in the asset root's assets/audio; without them
// the benchmarks that need them are skipped with the reason.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sound_decode.hpp"
#include "sound_mixer.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<fs::path> recordings() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(VELKOR_ASSET_ROOT) / "assets/audio", ec)) {
        if (e.path().extension() == ".mp3") out.push_back(e.path());
    }
    return out;
}

std::vector<unsigned char> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The window library, loaded once, with SDL's dummy sound driver (it pulls
// at the device's pace, as a sound card does).
void* window_library() {
#ifdef VELKOR_WINDOW_GRAPHICS_LIBRARY
    static void* library = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return dlopen(VELKOR_WINDOW_GRAPHICS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    }();
    return library;
#else
    return nullptr;
#endif
}

template <class F>
F entry(const char* name) {
    return reinterpret_cast<F>(dlsym(window_library(), name));
}

// Fifteen requests in a frame, as the game makes them when its device opens;
// the tasks are cancelled between iterations.
void BM_FrameRequestingFifteenPrompts(benchmark::State& state) {
    const auto files = recordings();
    if (window_library() == nullptr || files.empty()) {
        state.SkipWithError("needs the window library and the recordings in the asset root");
        return;
    }
    entry<int (*)(const char*)>("velkor_set_asset_root")(VELKOR_ASSET_ROOT);
    const auto request = entry<int (*)(const char*)>("velkor_asset_request_audio");
    const auto cancel = entry<int (*)(int)>("velkor_asset_task_cancel");
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back("assets/audio/" + f.filename().string());
    std::vector<int> tasks;
    const int requested = state.range(0) != 0 ? 15 : 0;
    for (auto _ : state) {
        for (int i = 0; i < requested; ++i) tasks.push_back(request(paths[i % paths.size()].c_str()));
        state.PauseTiming();
        for (int t : tasks) cancel(t);
        tasks.clear();
        state.ResumeTiming();
    }
    state.SetLabel(requested ? "15 prompts requested" : "none requested");
}
BENCHMARK(BM_FrameRequestingFifteenPrompts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A frame's worth of sound (800 frames at 48 kHz) mixed with no voice or
// with 8 voices of a 16 kHz sound (each resampled as it plays), after a
// tone.
void BM_MixAFrame(benchmark::State& state) {
    library_sound::Mixer mixer;
    mixer.set_format(48000, 2, 48000);
    auto sound = std::make_shared<library_sound::SoundData>();
    sound->channels = 1;
    sound->rate = 16000;
    for (int f = 0; f < 16000 * 30; ++f) {
        sound->samples.push_back(static_cast<std::int16_t>(8000 * std::sin(f * 0.1)));
    }
    mixer.add_sound(1, sound);
    const int voices = static_cast<int>(state.range(0));
    for (int v = 1; v <= voices; ++v) mixer.play(v, 1, 1, 0.5f, 0.0f);
    std::vector<float> out(800 * 2);
    for (auto _ : state) {
        mixer.mix(out.data(), 800);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::to_string(voices) + " voices");
}
BENCHMARK(BM_MixAFrame)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);

// From play to the device's taking the prompt's first sample: a sound of one
// frame has finished once the device has mixed it. In frames at 48 kHz.
void BM_FirstSampleReachesTheDevice(benchmark::State& state) {
    if (window_library() == nullptr) {
        state.SkipWithError("needs the window library");
        return;
    }
    const fs::path one = fs::temp_directory_path() / ("sound_bench_" + std::to_string(getpid()) + ".wav");
    {
        // A WAV of one 16-bit mono frame at 48 kHz.
        const unsigned char wav[] = {'R', 'I', 'F', 'F', 38, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0,
                                     2, 0, 16, 0, 'd', 'a', 't', 'a', 2, 0, 0, 0, 0, 0x10};
        std::ofstream(one, std::ios::binary).write(reinterpret_cast<const char*>(wav), sizeof wav);
    }
    entry<int (*)(int, int, int)>("velkor_audio_init")(48000, 2, 2048);
    const int handle = entry<int (*)(const char*)>("velkor_audio_load_wav")(one.c_str());
    fs::remove(one);
    if (entry<int (*)()>("velkor_audio_is_available")() == 0 || handle == 0) {
        state.SkipWithError("no sound device");
        return;
    }
    const auto play = entry<int (*)(int, int, float, float)>("velkor_audio_play");
    const auto playing = entry<int (*)(int)>("velkor_audio_voice_is_playing");
    double worst = 0, sum = 0;
    long n = 0;
    for (auto _ : state) {
        // Somewhere within a device buffer, as a frame of the game would be.
        std::this_thread::sleep_for(std::chrono::microseconds(7000 * (n % 6)));
        const Clock::time_point t0 = Clock::now();
        const int voice = play(handle, 0, 1.0f, 0.0f);
        while (playing(voice) != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double frames = std::chrono::duration<double>(Clock::now() - t0).count() * 48000;
        worst = std::max(worst, frames);
        sum += frames;
        ++n;
        state.SetIterationTime(frames / 48000);
    }
    state.counters["mean_frames"] = n > 0 ? sum / static_cast<double>(n) : 0;
    state.counters["worst_frames"] = worst;
    state.counters["goal_frames"] = 2048;
}
BENCHMARK(BM_FirstSampleReachesTheDevice)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// The fifteen prompts decoded, as the library keeps them.
void BM_FifteenPromptsDecoded(benchmark::State& state) {
    const auto files = recordings();
    if (files.empty()) {
        state.SkipWithError("no recordings in the asset root");
        return;
    }
    std::vector<std::vector<unsigned char>> bytes;
    for (const auto& f : files) bytes.push_back(bytes_of(f));
    std::size_t kept = 0;
    double seconds = 0;
    for (auto _ : state) {
        kept = 0;
        seconds = 0;
        for (const auto& b : bytes) {
            const auto d = library_sound::decode_sound(b.data(), b.size());
            if (d.sound) {
                kept += d.sound->bytes();
                seconds += static_cast<double>(d.sound->frames()) / d.sound->rate;
            }
        }
    }
    state.counters["prompts"] = static_cast<double>(files.size());
    state.counters["decoded_MB"] = static_cast<double>(kept) / 1e6;
    state.counters["goal_MB"] = 2;
    state.counters["spoken_s"] = seconds;
}
BENCHMARK(BM_FifteenPromptsDecoded)->Unit(benchmark::kMillisecond);

}  // namespace
