// Guest sound calls: the host's callbacks, the library (the stand-in) per
// operation, the push rules and the text arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "guest_text.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "runtime/runtime_bridge/audio.hpp"
#include "stand_in.hpp"
#include "velkor/audio.h"
#include "velkor/clocks.h"
#include "velkor/external_url.h"

namespace {

using Calls = std::vector<std::string>;

// What the recording host's callbacks received, in the stand-in's line format.
Calls& host_calls() {
    // Captureless lambdas are needed to convert to the table's plain function pointers. Their
    // records therefore live in these statics, which SetUp clears before each test.
    static Calls calls;
    return calls;
}
// The pointer the host's push last received, so a test can compare it with the guest array's
// storage.
const float* host_pushed = nullptr;
// What the host's get_channels answers. The push tests change it to drive the count checks, and
// SetUp puts it back to 2.
int host_channels = 2;

// A fold over the arguments writes the separator before each one and then sets it to ", ". For
// example, note("play", 3, -1, 0.5f, -0.25f) yields "play(3, -1, 0.5, -0.25)".
template <class... A>
void note(const char* name, A... args) {
    std::ostringstream line;
    line << name << '(';
    const char* separator = "";
    (void)separator;  // unused for calls without arguments
    ((line << separator << args, separator = ", "), ...);
    line << ')';
    host_calls().push_back(line.str());
}

// Every slot set; results 101 to 122 by slot number tell the host's answers
// from the library's.
VelkorAudioHostApi recording_host() {
    // Value-initialised, so any slot not assigned below is null.
    VelkorAudioHostApi api{};
    // The comma operator records the call first and then yields the fixed result.
    api.init = [](int a, int b, int c) { return note("init", a, b, c), 101; };
    api.shutdown = [] { note("shutdown"); };
    api.is_available = [] { return note("is_available"), 103; };
    api.get_sample_rate = [] { return note("get_sample_rate"), 104; };
    // Answers host_channels rather than a fixed number, so push tests can vary the channel count.
    // That is also why get_channels' host_result in operations is 2.
    api.get_channels = [] { return note("get_channels"), host_channels; };
    api.get_queued_frames = [] { return note("get_queued_frames"), 106; };
    api.get_underruns = [] { return note("get_underruns"), 107; };
    // Keeps the pointer as well as the frame count, so the test can check that the guest array
    // itself was handed over.
    api.push_f32_interleaved = [](const float* s, int f) { return host_pushed = s, note("push", f), 108; };
    api.load_wav = [](const char* p) { return note("load_wav", '"' + std::string(p) + '"'), 109; };
    api.release = [](int h) { note("release", h); };
    api.play = [](int h, int o, float v, float p) { return note("play", h, o, v, p), 111; };
    api.stop = [](int v) { note("stop", v); };
    api.voice_is_playing = [](int v) { return note("voice_is_playing", v), 113; };
    api.voice_set_paused = [](int v, int p) { note("voice_set_paused", v, p); };
    api.voice_set_volume_pan = [](int v, float vol, float p) { note("voice_set_volume_pan", v, vol, p); };
    api.load_music = [](const char* p) { return note("load_music", '"' + std::string(p) + '"'), 116; };
    api.load_effect = [](const char* p) { return note("load_effect", '"' + std::string(p) + '"'), 117; };
    api.play_music = [](int h, int o, float v) { return note("play_music", h, o, v), 118; };
    api.stop_music = [](int m) { note("stop_music", m); };
    api.pause_music = [](int m, int p) { note("pause_music", m, p); };
    api.set_music_volume = [](int m, float v) { note("set_music_volume", m, v); };
    api.play_effect = [](int h, float v) { return note("play_effect", h, v), 122; };
    return api;
}

// One operation: the guest call, the line the host and the library record, and
// the host's result (0 for the calls that return nothing).
struct Op {
    // Calls that return nothing are wrapped with a comma so that every entry yields an int32 to
    // compare.
    std::function<std::int32_t()> call;
    std::string host_line;
    std::string library_line;
    std::int32_t host_result;
};

// Guest handles: kPath names the text "tone.wav", and kSamples names a float array that some tests
// register.
constexpr std::int32_t kPath = 0x5a01;
constexpr std::int32_t kSamples = 0x5a02;

// The path literal is registered on each call, so the kPath handle resolves even after the fixture
// has cleared guest storage.
std::vector<Op> operations() {
    literal(kPath, "tone.wav");
    return {
        {[] { return velkor_jit_audio_init(48000, 2, 2048); }, "init(48000, 2, 2048)",
         "velkor_audio_init(48000, 2, 2048)", 101},
        {[] { return velkor_jit_audio_shutdown(), 0; }, "shutdown()", "velkor_audio_shutdown()", 0},
        {[] { return velkor_jit_audio_is_available(); }, "is_available()", "velkor_audio_is_available()", 103},
        {[] { return velkor_jit_audio_get_sample_rate(); }, "get_sample_rate()", "velkor_audio_get_sample_rate()",
         104},
        {[] { return velkor_jit_audio_get_channels(); }, "get_channels()", "velkor_audio_get_channels()", 2},
        {[] { return velkor_jit_audio_get_queued_frames(); }, "get_queued_frames()",
         "velkor_audio_get_queued_frames()", 106},
        {[] { return velkor_jit_audio_get_underruns(); }, "get_underruns()", "velkor_audio_get_underruns()", 107},
        {[] { return velkor_jit_audio_load_wav(kPath); }, "load_wav(\"tone.wav\")",
         "velkor_audio_load_wav(\"tone.wav\")", 109},
        {[] { return velkor_jit_audio_release(-7), 0; }, "release(-7)", "velkor_audio_release(-7)", 0},
        {[] { return velkor_jit_audio_play(3, -1, 0.5f, -0.25f); }, "play(3, -1, 0.5, -0.25)",
         "velkor_audio_play(3, -1, 0.5, -0.25)", 111},
        {[] { return velkor_jit_audio_stop(4), 0; }, "stop(4)", "velkor_audio_stop(4)", 0},
        {[] { return velkor_jit_audio_voice_is_playing(5); }, "voice_is_playing(5)",
         "velkor_audio_voice_is_playing(5)", 113},
        {[] { return velkor_jit_audio_voice_set_paused(5, 1), 0; }, "voice_set_paused(5, 1)",
         "velkor_audio_voice_set_paused(5, 1)", 0},
        {[] { return velkor_jit_audio_voice_set_volume_pan(5, 2.5f, 1), 0; }, "voice_set_volume_pan(5, 2.5, 1)",
         "velkor_audio_voice_set_volume_pan(5, 2.5, 1)", 0},
        {[] { return velkor_jit_audio_load_music(kPath); }, "load_music(\"tone.wav\")",
         "velkor_audio_load_music(\"tone.wav\")", 116},
        {[] { return velkor_jit_audio_load_effect(kPath); }, "load_effect(\"tone.wav\")",
         "velkor_audio_load_effect(\"tone.wav\")", 117},
        {[] { return velkor_jit_audio_play_music(6, 9, 0.75f); }, "play_music(6, 9, 0.75)",
         "velkor_audio_play_music(6, 9, 0.75)", 118},
        {[] { return velkor_jit_audio_stop_music(6), 0; }, "stop_music(6)", "velkor_audio_stop_music(6)", 0},
        {[] { return velkor_jit_audio_pause_music(6, 0), 0; }, "pause_music(6, 0)",
         "velkor_audio_pause_music(6, 0)", 0},
        {[] { return velkor_jit_audio_set_music_volume(6, 0.125f), 0; }, "set_music_volume(6, 0.125)",
         "velkor_audio_set_music_volume(6, 0.125)", 0},
        {[] { return velkor_jit_audio_play_effect(8, 1.5f); }, "play_effect(8, 1.5)",
         "velkor_audio_play_effect(8, 1.5)", 122},
    };
}

class Sound : public BridgeState {
protected:
    void SetUp() override {
        BridgeState::SetUp();
        host_calls().clear();
        host_pushed = nullptr;
        host_channels = 2;
    }
    static void use_library(const StandIn& stand_in) {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in.path().c_str(), 1);
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
    }
    static void use_no_library() {
        unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
    }
};

// This runs in its own process because, with no host table, each call tries to load the runtime
// library, and that load cannot be undone in this process.
TEST_F(Sound, WithoutAnyProviderEveryCallReturnsZero) {
    test_support::in_own_process([&] {
        use_no_library();
        for (const auto& op : operations()) EXPECT_EQ(op.call(), 0) << op.library_line;
        EXPECT_EQ(velkor_jit_audio_push_f32_interleaved(kSamples, 16), 0);
    });
}

TEST_F(Sound, HostCallbacksAnswerWithoutLoadingTheLibrary) {
    use_no_library();
    EXPECT_FALSE(velkor::current_audio_host_api().has_value());
    velkor::install_audio_host_api(recording_host());
    ASSERT_TRUE(velkor::current_audio_host_api().has_value());
    // recording_host() returns the same captureless lambdas each time, so the function pointers
    // compare equal.
    EXPECT_EQ(velkor::current_audio_host_api()->play_effect, recording_host().play_effect);
    for (const auto& op : operations()) {
        host_calls().clear();
        EXPECT_EQ(op.call(), op.host_result) << op.host_line;
        EXPECT_EQ(host_calls(), Calls{op.host_line});
    }
    EXPECT_FALSE(velkor::graphics_assets_api_load_started());
}

// Round 0 has no table, round 1 a table with only init, and round 2 the table removed. The host
// answers only op 0 in round 1; every other call, including init without a table, must reach the
// library and never the host.
TEST_F(Sound, LibraryAnswersEveryOperationThatTheHostLacks) {
    test_support::in_own_process([&] {
        StandIn stand_in;
        use_library(stand_in);
        const auto ops = operations();
        // No table, then a table with only init set, then the table removed again.
        for (int round = 0; round < 3; ++round) {
            if (round == 1) {
                VelkorAudioHostApi only_init{};
                only_init.init = recording_host().init;
                velkor::install_audio_host_api(only_init);
            }
            if (round == 2) velkor::install_audio_host_api(std::nullopt);
            for (std::size_t i = 0; i < ops.size(); ++i) {
                stand_in.reset();
                host_calls().clear();
                const std::int32_t result = ops[i].call();
                const bool host_answers = round == 1 && i == 0;
                EXPECT_EQ(stand_in.calls(), host_answers ? Calls{} : Calls{ops[i].library_line}) << round;
                EXPECT_EQ(host_calls(), host_answers ? Calls{ops[i].host_line} : Calls{}) << round;
                if (host_answers) {
                    EXPECT_EQ(result, 101);
                }
            }
        }
        stand_in.reset();
        EXPECT_EQ(velkor_jit_audio_get_sample_rate(), 48000);  // the library's result comes back
        stand_in.set_result("velkor_audio_play", -3);
        EXPECT_EQ(velkor_jit_audio_play(1, 0, 1, 0), -3);
    });
}

// A library that loads but lacks the sound, clipboard and address entries.
TEST_F(Sound, LibraryWithoutPlatformEntriesAnswersAsWithoutProvider) {
    test_support::in_own_process([&] {
        StandIn stand_in("no_platform_entries");
        use_library(stand_in);
        ASSERT_TRUE(velkor::graphics_assets_api().ok());
        for (const auto& op : operations()) EXPECT_EQ(op.call(), 0) << op.library_line;
        EXPECT_EQ(velkor_jit_audio_push_f32_interleaved(kSamples, 16), 0);
        const std::int32_t text = literal(0x5a04, "hello");
        const std::int32_t url = literal(0x5a05, "https://example.com/");
        EXPECT_EQ(velkor_jit_clipboard_save_ascii(text, 5), 0);
        EXPECT_EQ(velkor_jit_clipboard_load_ascii(kSamples, 16), -1);
        EXPECT_EQ(velkor_jit_open_external_url(url), 0);
        EXPECT_EQ(stand_in.calls(), Calls{});
    });
}

TEST_F(Sound, UnresolvableTextReachesNoProvider) {
    // 0x5aff is never registered, and the other handle's text holds an embedded NUL. Neither can
    // become a C path, so no provider is called.
    const std::int32_t unknown = 0x5aff;
    const std::int32_t with_nul = literal(0x5a03, std::string("a\0b", 3));
    use_no_library();
    for (std::int32_t handle : {unknown, with_nul}) {
        EXPECT_EQ(velkor_jit_audio_load_effect(handle), 0);
        EXPECT_EQ(velkor_jit_audio_load_wav(handle), 0);
        EXPECT_EQ(velkor_jit_audio_load_music(handle), 0);
    }
    // No library load starts even without a host table, because the text is refused before any
    // provider is looked up.
    EXPECT_FALSE(velkor::graphics_assets_api_load_started());
    velkor::install_audio_host_api(recording_host());
    for (std::int32_t handle : {unknown, with_nul}) EXPECT_EQ(velkor_jit_audio_load_effect(handle), 0);
    EXPECT_EQ(host_calls(), Calls{});

    // A utf8 buffer is a text argument too.
    Utf8Buffer buffer(0x5a04, "beep.ogg");
    // 117 is the host's load_effect result, and the recorded call shows the buffer's bytes arrived
    // as the path.
    EXPECT_EQ(velkor_jit_audio_load_effect(buffer.handle), 117);
    EXPECT_EQ(host_calls(), Calls{"load_effect(\"beep.ogg\")"});
}

TEST_F(Sound, PushHandsTheGuestArrayToTheHost) {
    use_no_library();
    std::vector<float> samples(8, 0.5f);
    velkor_jit_register_global_f32_array(kSamples, 0, samples.data(), 8);
    velkor::install_audio_host_api(recording_host());

    // The host's channel count is read first. The frames are then pushed straight from the
    // registered guest storage, without a copy.
    EXPECT_EQ(velkor_jit_audio_push_f32_interleaved(kSamples, 4), 108);
    EXPECT_EQ(host_pushed, samples.data());
    EXPECT_EQ(host_calls(), (Calls{"get_channels()", "push(4)"}));

    // An unregistered array plays silence from runtime-owned storage of
    // channels * frames floats.
    host_calls().clear();
    // Never registered, so the runtime creates zeroed storage of host channels times frames
    // floats: 2 x 3 = 6. The guest array lookup then returns the same pointer the host received.
    const std::int32_t fresh = 0x5a05;
    EXPECT_EQ(velkor_jit_audio_push_f32_interleaved(fresh, 3), 108);
    ASSERT_NE(host_pushed, nullptr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(host_pushed[i], 0.0f);
    EXPECT_EQ(velkor_jit_global_f32_array_ptr(fresh, 0, 6), host_pushed);
}

TEST_F(Sound, PushRefusesBadCountsWithoutPushing) {
    use_no_library();
    velkor::install_audio_host_api(recording_host());
    struct Case {
        int channels;
        std::int32_t frames;
    };
    // The first four cases have non-positive frames or channels. Both of the last two products
    // reach 2^31: 2 x 1073741824 and 65536 x 32768. That is one past the int32 range, so both are
    // refused.
    const Case cases[] = {
        {2, 0}, {2, -1}, {0, 16}, {-2, 16},
        {2, 1073741824},  // 2^31 samples overflow 32 bits
        {65536, 32768},
    };
    for (const auto& c : cases) {
        host_calls().clear();
        host_channels = c.channels;
        EXPECT_EQ(velkor_jit_audio_push_f32_interleaved(kSamples, c.frames), 0) << c.channels << " x " << c.frames;
        EXPECT_EQ(host_calls(), Calls{"get_channels()"});  // asked before the checks, never pushed
    }
}

TEST_F(Sound, PushNeverFallsBackToTheLibraryWhileAHostTableIsInstalled) {
    test_support::in_own_process([&] {
        StandIn stand_in;
        use_library(stand_in);
        for (int missing = 0; missing < 2; ++missing) {
            VelkorAudioHostApi api = recording_host();
            if (missing == 0) api.push_f32_interleaved = nullptr;
            if (missing == 1) api.get_channels = nullptr;
            velkor::install_audio_host_api(api);
            host_calls().clear();
            EXPECT_EQ(velkor_jit_audio_push_f32_interleaved(kSamples, 4), 0);
            EXPECT_EQ(host_calls(), Calls{});
        }
        EXPECT_EQ(stand_in.calls(), Calls{});

        // Without a host table the library pushes, with its own channel count.
        velkor::install_audio_host_api(std::nullopt);
        stand_in.set_result("velkor_audio_get_channels", 3);
        EXPECT_EQ(velkor_jit_audio_push_f32_interleaved(kSamples, 4), 4);
        EXPECT_EQ(stand_in.calls(),
                  (Calls{"velkor_audio_get_channels()", "velkor_audio_push_f32_interleaved(ptr, 4)"}));
        EXPECT_NE(velkor_jit_global_f32_array_ptr(kSamples, 0, 12), nullptr);
    });
}

// Removing the table from inside its own init works. The nested is_available call then finds no
// table and goes to the library, so init returns 1 + 40 = 41, and the next init is answered by the
// library alone.
TEST_F(Sound, ACallbackMayReplaceTheTableWhileItRuns) {
    test_support::in_own_process([&] {
        StandIn stand_in;
        use_library(stand_in);
        VelkorAudioHostApi api{};
        api.init = [](int, int, int) {
            velkor::install_audio_host_api(std::nullopt);  // no deadlock: the lock is not held here
            return velkor_jit_audio_is_available() + 40;  // the library answers 1
        };
        velkor::install_audio_host_api(api);
        EXPECT_EQ(velkor_jit_audio_init(1, 1, 1), 41);
        EXPECT_FALSE(velkor::current_audio_host_api().has_value());
        EXPECT_EQ(velkor_jit_audio_init(1, 1, 1), 1);
    });
}

}  // namespace
