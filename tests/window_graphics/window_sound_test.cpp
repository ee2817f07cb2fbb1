// The window library's sound: what the game pushes is played, in order, at
// the format it asked for (SDL's disk driver writes the played samples to a
// file); without a sound device the game plays silent and one line says so.
// Each test runs in a process of its own: SDL reads its driver from the
// environment, and the line is said once per process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/captured_output.hpp"
#include "support/own_process.hpp"
#include "support/temporary_folder.hpp"
#include "window_library.hpp"

namespace {

using window_test::WindowLibrary;

constexpr int kFrames = 2048;

// A tone the game might push: stereo frames, never exactly 0 (the disk
// driver's silence between sounds is).
std::vector<float> tone(float amplitude, int period) {
    std::vector<float> samples;
    for (int k = 0; k < kFrames; ++k) {
        const float s = (k % period < period / 2 ? amplitude : -amplitude) * static_cast<float>(kFrames - k) / kFrames;
        samples.insert(samples.end(), {s, -s});
    }
    return samples;
}

TEST(WindowSound, PushedTonesArePlayedInOrder) {
    test_support::in_own_process([] {
        const test_support::TemporaryFolder dir("window_sound");
        ASSERT_FALSE(dir.path().empty());
        const std::string played = (dir.path() / "played.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
        const WindowLibrary& lib = WindowLibrary::get();
        ASSERT_EQ(lib.entry<int (*)(int, int, int)>("velkor_audio_init")(48000, 2, kFrames), 1);
        EXPECT_EQ(lib.entry<int (*)()>("velkor_audio_is_available")(), 1);
        EXPECT_EQ(lib.entry<int (*)()>("velkor_audio_get_channels")(), 2);
        EXPECT_EQ(lib.entry<int (*)()>("velkor_audio_get_sample_rate")(), 48000);
        const auto push = lib.entry<int (*)(const float*, int)>("velkor_audio_push_f32_interleaved");
        const std::vector<float> tones[] = {tone(0.1f, 80), tone(0.055f, 240), tone(0.08f, 92)};
        std::vector<float> pushed;
        for (const std::vector<float>& t : tones) {
            EXPECT_EQ(push(t.data(), kFrames), kFrames);
            pushed.insert(pushed.end(), t.begin(), t.end());
            SDL_Delay(15);  // a tick apart, as the game plays them
        }
        const auto queued = lib.entry<int (*)()>("velkor_audio_get_queued_frames");
        for (int i = 0; i < 500 && queued() > 0; ++i) SDL_Delay(10);
        ASSERT_EQ(queued(), 0) << "the device did not play what was queued";
        SDL_Delay(100);  // the last buffer reaches the file
        lib.entry<void (*)()>("velkor_audio_shutdown")();

        std::ifstream file(played, std::ios::binary);
        std::vector<float> written;
        float sample = 0;
        while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
            if (sample != 0.0f) written.push_back(sample);
        }
        EXPECT_EQ(written, pushed);
    });
}

TEST(WindowSound, WithoutADeviceTheGamePlaysSilentAndOneLineSaysSo) {
    test_support::in_own_process([] {
        setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
        const WindowLibrary& lib = WindowLibrary::get();
        const auto init = lib.entry<int (*)(int, int, int)>("velkor_audio_init");
        test_support::CapturedOutput errors(STDERR_FILENO);
        // Start-up opens the device, and each start of the game again.
        EXPECT_EQ(init(48000, 2, kFrames), 1);
        EXPECT_EQ(init(48000, 2, kFrames), 1);
        const std::string said = errors.finish();
        EXPECT_EQ(lib.entry<int (*)()>("velkor_audio_is_available")(), 0);
        const std::vector<float> t = tone(0.1f, 80);
        EXPECT_EQ(lib.entry<int (*)(const float*, int)>("velkor_audio_push_f32_interleaved")(t.data(), kFrames),
                  kFrames);
        EXPECT_EQ(said.find("window graphics: no sound device, the game plays silent: "), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    });
}

// Whether a thread of SDL's sound device runs in this process (SDL names it
// after the device).
bool sdl_audio_thread_runs() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind("SDLAudio", 0) == 0) return true;
    }
    return false;
}

// Whether it runs once a second has passed or it has come to be as wanted:
// a thread just started names itself a moment after, one just joined may
// stay listed a moment after.
bool sdl_audio_thread_runs_when(bool wanted) {
    for (int i = 0; i < 100 && sdl_audio_thread_runs() != wanted; ++i) SDL_Delay(10);
    return sdl_audio_thread_runs();
}

// A host that ends without shutting the sound down: by the time the exit
// handlers registered before the device opened run, the library's objects
// are destroyed, its mixer with them, and SDL's thread must no longer pull
// from it.
TEST(WindowSound, ExitWithTheDeviceOpenStopsItsThreadBeforeTheMixerGoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
            const WindowLibrary& lib = WindowLibrary::get();
            std::atexit([] {
                if (sdl_audio_thread_runs_when(false)) {
                    std::fputs("SDL's sound thread still runs after the library's objects are gone\n", stderr);
                    std::_Exit(3);
                }
            });
            if (lib.entry<int (*)(int, int, int)>("velkor_audio_init")(48000, 2, kFrames) != 1) std::_Exit(2);
            if (!sdl_audio_thread_runs_when(true)) std::_Exit(4);  // the check would see nothing
            const std::vector<float> t = tone(0.1f, 80);
            lib.entry<int (*)(const float*, int)>("velkor_audio_push_f32_interleaved")(t.data(), kFrames);
            SDL_Delay(20);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WindowSound, AFormatThatCannotBeAskedForIsRefused) {
    const auto init = WindowLibrary::get().entry<int (*)(int, int, int)>("velkor_audio_init");
    const struct {
        int rate, channels, frames;
    } rows[] = {{0, 2, 2048}, {48000, 0, 2048}, {48000, 9, 2048}, {48000, 2, 0}, {48000, 2, 65536}};
    for (const auto& r : rows) {
        EXPECT_EQ(init(r.rate, r.channels, r.frames), 0) << r.rate << " Hz, " << r.channels << " channels, " << r.frames;
    }
}

}  // namespace
