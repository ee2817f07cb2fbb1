// Sound events, tones and voice prompts against the stand-in library: what is
// pushed and played, what stays pending, and the slots' states.
#include <gtest/gtest.h>

#include <cstdint>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/sound.hpp"
#include "game_fixture.hpp"
#include "support/temporary_folder.hpp"

namespace velkor::game {
namespace {

using namespace testing;

// Number of prompt slots. The tests below index the three slot arrays from 0 to kSlots - 1 and
// expect one audio request per slot, fifteen in all.
constexpr int kSlots = kPromptSlotCount;

// Per-slot arrays shared with the game, indexed by slot. After the device opens, slot_state[s] is
// PROMPT_SLOT_REQUESTED and slot_request[s] is s + 1. Once a slot's sound is ready, its request
// reads 0 and its handle is the one later passed to play and release.
std::int32_t* slot_state = velkor_state_array__prompt_audio_assets__state;
std::int32_t* slot_request = velkor_state_array__prompt_audio_assets__request;
std::int32_t* slot_handle = velkor_state_array__prompt_audio_assets__handle;

// The state main leaves: volume 80, the device opened, every prompt requested.
// With the full stand-in, the prompts are a short tone each, under an asset
// root of the test's own (made only then: a test in a process of its own
// leaves that process without removing what it made).
class Sound : public GameTest {
protected:
    // Loads the named library variant and sets volume 80 before anything is posted, so prompt gain
    // reads 0.8 unless a test changes it. Only "full" gets an asset root: fifteen copies of one
    // tone file. They are named in the order the device later requests them, so requests 0, 7 and
    // 14 can be checked by name.
    void start(const std::string& variant = "full") {
        stand_in = use_library(variant);
        velkor_state_scalar__game__voice_volume = 80;
        // Other variants return before any folder exists, so the tests that run them in a process
        // of their own create nothing on disk.
        if (variant != "full") return;
        assets.emplace("sound_test");
        // A failed ASSERT inside this void helper returns from start, so no file is copied under
        // an empty path.
        ASSERT_FALSE(assets->path().empty());
        std::filesystem::create_directories(assets->path() / "assets/audio");
        for (const char* name : {"match-by-color", "match-by-shape", "match-by-number", "tutorial-look-at-card",
                                 "tutorial-find-same-color", "tutorial-look-at-choices", "tutorial-find-the-matches",
                                 "tutorial-try-again", "tutorial-hint", "tutorial-find-same-shape",
                                 "tutorial-find-same-number", "tutorial-level-one", "tutorial-look-at-color",
                                 "tutorial-look-at-shape", "tutorial-look-at-number"}) {
            std::filesystem::copy_file(
                std::string(VELKOR_TEST_SOURCE_DIR) + "/library_sound/data/tone_440hz_300ms_mono.mp3",
                assets->path() / "assets/audio" / (std::string(name) + ".mp3"));
        }
        // Looks up the library's asset-root entry by name and calls it. The relative
        // "assets/audio/<name>.mp3" paths requested at device open then resolve inside the test's
        // folder. The returned int is not checked.
        stand_in->get<int (*)(const char*)>("velkor_set_asset_root")(assets->path().c_str());
    }
    // The first test shows that a second call, once the device is open, makes no further init
    // call.
    void open_device() { ensure_audio_device(); }
    // Posts and handles in one step, as one tick would; pending() right after tells whether the
    // event was presented or is still waiting.
    void post_and_handle(std::int32_t code) {
        post_audio_event(code);
        handle_audio_event();
    }
    // An event counts as pending while the two revisions differ. The check compares for equality
    // only, so it still works across the wrap to INT32_MIN tested below.
    bool pending() const {
        return velkor_state_scalar__presented_audio_revision != velkor_state_scalar__game__audio_event_revision;
    }
    // Returns the library's recorded calls to one entry, each formatted as text; pointer arguments
    // print as ptr, as the push expectations show.
    std::vector<std::string> named(const std::string& name) const { return calls_named(*stand_in, name); }

    std::optional<test_support::TemporaryFolder> assets;
    std::unique_ptr<StandIn> stand_in;
};

// The first integer half of each period is +amplitude and the rest is -amplitude. With period 80,
// frames 0 to 39 are high, 40 to 79 are low, and frame 80 starts high again. Periods of 1 or less
// give silence.
TEST(SquareWave, ValuesAtThePeriodBoundaries) {
    EXPECT_FLOAT_EQ(square_wave(0, 80, 0.1f), 0.1f);
    EXPECT_FLOAT_EQ(square_wave(39, 80, 0.1f), 0.1f);
    EXPECT_FLOAT_EQ(square_wave(40, 80, 0.1f), -0.1f);
    EXPECT_FLOAT_EQ(square_wave(79, 80, 0.1f), -0.1f);
    EXPECT_FLOAT_EQ(square_wave(80, 80, 0.1f), 0.1f);
    EXPECT_FLOAT_EQ(square_wave(1, 3, 0.5f), -0.5f);  // integer half of 3 is 1
    EXPECT_EQ(square_wave(5, 1, 0.1f), 0.0f);
    EXPECT_EQ(square_wave(5, 0, 0.1f), 0.0f);
    EXPECT_EQ(square_wave(5, -8, 0.1f), 0.0f);
}

// Goal indices map to event codes; the out-of-range goals tried here, 3 and -1, give 0.
TEST(GoalEvents, FindSameAndLookAt) {
    EXPECT_EQ(find_same_event(0), 11);
    EXPECT_EQ(find_same_event(1), 16);
    EXPECT_EQ(find_same_event(2), 17);
    EXPECT_EQ(find_same_event(3), 0);
    EXPECT_EQ(look_at_event(0), 19);
    EXPECT_EQ(look_at_event(2), 21);
    EXPECT_EQ(look_at_event(-1), 0);
}

TEST(Volume, SliderClampAndGain) {
    struct Case {
        float x;
        int volume;
    };
    // The slider maps x from 170 to 730 onto 0 to 100 and truncates. 450 is midway and gives 50.
    // 729 gives 559/560 of 100, which is 99.8 and reads as 99. Points left of the track and NaN
    // read 0; points right of it read 100.
    for (const Case& c : std::vector<Case>{
             {450, 50}, {170, 0}, {171, 0}, {160, 0}, {729, 99}, {730, 100}, {900, 100}, {NAN, 0}}) {
        EXPECT_EQ(volume_from_slider(c.x), c.volume) << c.x;
    }
    EXPECT_EQ(clamp_percent(-3), 0);
    EXPECT_EQ(clamp_percent(101), 100);
    EXPECT_EQ(clamp_percent(42), 42);
    // set_voice_volume clamps like clamp_percent, and voice_gain reads the stored 40 as 0.4.
    set_voice_volume(250);
    EXPECT_EQ(velkor_state_scalar__game__voice_volume, 100);
    set_voice_volume(40);
    EXPECT_FLOAT_EQ(voice_gain(), 0.4f);
}

TEST_F(Sound, OpeningTheDeviceRequestsEveryPrompt) {
    start();
    open_device();
    EXPECT_EQ(velkor_state_scalar__audio_ready, 1);
    // Init runs once with these arguments. Each tone push is 2048 frames, which the 4096-float
    // sample array holds as two interleaved channels.
    EXPECT_EQ(named("velkor_audio_init"), std::vector<std::string>{"velkor_audio_init(48000, 2, 2048)"});
    const auto requests = named("velkor_asset_request_audio");
    // Requests go out in the order of the names start copied, one per slot.
    ASSERT_EQ(requests.size(), 15u);
    EXPECT_EQ(requests[0], "velkor_asset_request_audio(\"assets/audio/match-by-color.mp3\")");
    EXPECT_EQ(requests[7], "velkor_asset_request_audio(\"assets/audio/tutorial-try-again.mp3\")");
    EXPECT_EQ(requests[14], "velkor_asset_request_audio(\"assets/audio/tutorial-look-at-number.mp3\")");
    EXPECT_EQ(velkor_state_scalar__prompt_audio_loaded, 1);
    for (int s = 0; s < kSlots; ++s) {
        EXPECT_EQ(slot_state[s], PROMPT_SLOT_REQUESTED);
        // Request ids start at 1, so slot s holds s + 1; a ready or released slot reads 0 instead.
        EXPECT_EQ(slot_request[s], s + 1);
    }
    open_device();  // already open: nothing more
    EXPECT_EQ(named("velkor_audio_init").size(), 1u);
}

TEST_F(Sound, TonesAreSynthesizedAndPushed) {
    start();
    open_device();
    struct Case {
        int code;
        float amplitude;
        int period_at[3];  // at frames 0, 682, 1365
    };
    // Each case gives the note period in each third of the tone; frames 682 and 1365 split the
    // 2048 frames into thirds. Correct and mistake hold one note, while round complete falls
    // through 92, 73 and 61. Code 7 expects zero amplitude, yet its push still counts among the
    // four.
    for (const Case& c : std::vector<Case>{{AUDIO_EVENT_CORRECT, 0.1f, {80, 80, 80}},
                                           {AUDIO_EVENT_MISTAKE, 0.055f, {240, 240, 240}},
                                           {AUDIO_EVENT_ROUND_COMPLETE, 0.08f, {92, 73, 61}},
                                           {7, 0.0f, {0, 0, 0}}}) {
        SCOPED_TRACE(c.code);
        post_and_handle(c.code);
        EXPECT_FALSE(pending());
        for (int k = 0; k < kToneFrames; ++k) {
            const int period = k < 682 ? c.period_at[0] : k < 1365 ? c.period_at[1] : c.period_at[2];
            // Frame k uses square_wave of k itself, not of its offset inside the note. It is then
            // scaled by a linear fade of (2048 - k) / 2048, and both interleaved channels carry
            // the same value.
            const float expected = square_wave(k, period, c.amplitude) * static_cast<float>(2048 - k) / 2048.0f;
            ASSERT_FLOAT_EQ(velkor_state_array__audio_samples[2 * k], expected) << k;
            ASSERT_FLOAT_EQ(velkor_state_array__audio_samples[2 * k + 1], expected) << k;
        }
    }
    // One 2048-frame push per handled event, including the silent one.
    EXPECT_EQ(named("velkor_audio_push_f32_interleaved"),
              std::vector<std::string>(4, "velkor_audio_push_f32_interleaved(ptr, 2048)"));
    // The fade: full at the first frame, 1/2048 at the last.
    post_and_handle(AUDIO_EVENT_CORRECT);
    EXPECT_FLOAT_EQ(velkor_state_array__audio_samples[0], 0.1f);
    // The last frame is 2047, and 2047 mod 80 is 47, in the low half, so it reads -0.1 scaled by
    // 1/2048.
    EXPECT_FLOAT_EQ(velkor_state_array__audio_samples[2 * 2047], -0.1f / 2048);
    // The round-complete notes change at frames 682 and 1365: frame 690 is in
    // the high half of period 73 but would be low in period 92; frame 1365 is
    // high in period 61, 1364 low in period 73.
    post_and_handle(AUDIO_EVENT_ROUND_COMPLETE);
    const auto sample = [](int k) { return velkor_state_array__audio_samples[2 * k]; };
    // Frame 681 still uses period 92: 681 mod 92 is 37, under the half of 46, so it reads high.
    EXPECT_FLOAT_EQ(sample(681), 0.08f * (2048 - 681) / 2048.0f);
    EXPECT_FLOAT_EQ(sample(690), 0.08f * (2048 - 690) / 2048.0f);
    // 1364 mod 73 is 50, past the half of 36; 1365 mod 61 is 23, under the half of 30.
    EXPECT_FLOAT_EQ(sample(1364), -0.08f * (2048 - 1364) / 2048.0f);
    EXPECT_FLOAT_EQ(sample(1365), 0.08f * (2048 - 1365) / 2048.0f);
}

TEST_F(Sound, OnlyTheLatestEventOfATickIsHandled) {
    start();
    open_device();
    post_audio_event(AUDIO_EVENT_MISTAKE);
    post_audio_event(AUDIO_EVENT_CORRECT);
    // Both posts come before any handling, so only the later event is pushed, and the second
    // handle finds nothing pending. The first sample reads 0.1 rather than the mistake's 0.055,
    // which shows which event won.
    handle_audio_event();
    handle_audio_event();
    EXPECT_EQ(named("velkor_audio_push_f32_interleaved").size(), 1u);
    EXPECT_FLOAT_EQ(velkor_state_array__audio_samples[0], 0.1f);
}

// A restored state may hold the largest revision: the next event wraps it
// (undefined behaviour before, caught by the sanitizer build) and still plays.
TEST_F(Sound, TheEventRevisionWrapsAtTheLargestValue) {
    start();
    open_device();
    velkor_state_scalar__game__audio_event_revision = INT32_MAX;
    post_audio_event(AUDIO_EVENT_CORRECT);
    EXPECT_EQ(velkor_state_scalar__game__audio_event_revision, INT32_MIN);
    // At INT32_MIN the revision still differs from the presented one, so the event is handled and
    // one tone is pushed.
    handle_audio_event();
    EXPECT_EQ(named("velkor_audio_push_f32_interleaved").size(), 1u);
}

TEST_F(Sound, APromptStaysPendingWhileItLoadsAndPlaysWhenReady) {
    start();
    // The library reports a task as loading for its first three polls, and each handle of a
    // pending prompt polls once.
    stand_in->set_task_loading_polls(3);
    open_device();
    post_audio_event(13);  // slot 6
    for (int tick = 0; tick < 3; ++tick) {
        handle_audio_event();
        EXPECT_TRUE(pending()) << tick;
        // The slot reads 1 through the loading polls; the prompt plays only on the fourth handle.
        EXPECT_EQ(slot_state[6], 1);
    }
    EXPECT_EQ(named("velkor_audio_play").size(), 0u);
    handle_audio_event();
    EXPECT_FALSE(pending());
    EXPECT_EQ(slot_state[6], PROMPT_SLOT_READY);
    // Once ready, the request is cleared and the handle is stored. Play gets gain 0.8 from volume
    // 80, and the returned voice, 1, is kept for stopping and updating. Slot 6's request id is 7,
    // which every recorded poll carries.
    EXPECT_EQ(slot_request[6], 0);
    EXPECT_EQ(named("velkor_audio_play"),
              std::vector<std::string>{"velkor_audio_play(" + std::to_string(slot_handle[6]) + ", 0, 0.8, 0)"});
    EXPECT_EQ(velkor_state_scalar__prompt_audio_voice, 1);
    // Only the slot about to play was polled.
    for (const auto& poll : named("velkor_asset_task_poll")) EXPECT_EQ(poll, "velkor_asset_task_poll(7)");
}

TEST_F(Sound, AMutedPromptIsPresentedWithoutPlayingButTonesStillSound) {
    start();
    open_device();
    // With volume 0 a prompt is presented at once, with no poll and no play. The tone still has
    // its 0.1 amplitude, because tones do not follow the voice volume.
    velkor_state_scalar__game__voice_volume = 0;
    post_and_handle(15);
    EXPECT_FALSE(pending());
    post_and_handle(AUDIO_EVENT_CORRECT);
    EXPECT_FLOAT_EQ(velkor_state_array__audio_samples[0], 0.1f);
    EXPECT_EQ(named("velkor_audio_play").size(), 0u);
    EXPECT_EQ(named("velkor_asset_task_poll").size(), 0u);
}

TEST_F(Sound, GoalPromptPlaysTheGoalsSlot) {
    start();
    open_device();
    // Goal 7 has no prompt, so the event is presented without playing anything.
    velkor_state_scalar__game__goal = 7;
    post_and_handle(AUDIO_EVENT_GOAL_PROMPT);
    EXPECT_FALSE(pending());
    EXPECT_EQ(named("velkor_audio_play").size(), 0u);

    velkor_state_scalar__game__goal = 2;
    // Goal 2 plays slot 2, whose request id is 3. With the library's default, the first poll still
    // reports loading and the second makes it ready, so the event waits one more handle.
    post_and_handle(AUDIO_EVENT_GOAL_PROMPT);  // first poll: loading
    EXPECT_TRUE(pending());
    handle_audio_event();
    EXPECT_FALSE(pending());
    EXPECT_EQ(named("velkor_asset_task_poll"),
              (std::vector<std::string>{"velkor_asset_task_poll(3)", "velkor_asset_task_poll(3)"}));
}

TEST_F(Sound, ANewPromptCutsTheOneSpeakingAndStopVoiceStopsIt) {
    start();
    open_device();
    // With zero loading polls, each prompt becomes ready and plays on its first handle.
    stand_in->set_task_loading_polls(0);
    post_and_handle(10);
    EXPECT_EQ(velkor_state_scalar__prompt_audio_voice, 1);
    // Starting prompt 11 stops voice 1 first and gets voice 2. STOP_VOICE then stops voice 2 and
    // clears the stored voice to 0.
    post_and_handle(11);
    EXPECT_EQ(velkor_state_scalar__prompt_audio_voice, 2);
    post_and_handle(AUDIO_EVENT_STOP_VOICE);
    EXPECT_EQ(velkor_state_scalar__prompt_audio_voice, 0);
    EXPECT_EQ(named("velkor_audio_stop"),
              (std::vector<std::string>{"velkor_audio_stop(1)", "velkor_audio_stop(2)"}));
}

TEST_F(Sound, WithoutADeviceTonesAreDroppedAndPromptsRetryTheDevice) {
    start();
    // Init returns 0, so the device stays closed and no prompt is requested.
    stand_in->set_result("velkor_audio_init", 0);
    open_device();
    EXPECT_EQ(velkor_state_scalar__audio_ready, 0);
    EXPECT_EQ(named("velkor_asset_request_audio").size(), 0u);
    // A tone without a device is dropped but still presented, so it does not hold back later
    // events.
    post_and_handle(AUDIO_EVENT_CORRECT);
    EXPECT_FALSE(pending());
    EXPECT_EQ(named("velkor_audio_push_f32_interleaved").size(), 0u);
    // A prompt without a device stays pending and tries to open the device again on each handle.
    post_and_handle(12);
    handle_audio_event();
    EXPECT_TRUE(pending());
    EXPECT_EQ(named("velkor_audio_init").size(), 4u);  // main, the tone, twice for the prompt
}

TEST_F(Sound, WithoutSoundEntriesNothingPlaysAndNothingBreaks) {
    test_support::in_own_process([&] {
        // With a library that lacks the sound entries, opening the device leaves audio_ready at 0.
        // The tone is presented, the prompt stays pending, and update_voice runs with no voice
        // held.
        start("no_platform_entries");
        open_device();
        EXPECT_EQ(velkor_state_scalar__audio_ready, 0);
        post_and_handle(AUDIO_EVENT_ROUND_COMPLETE);
        post_and_handle(13);
        EXPECT_TRUE(pending());
        update_voice();
    });
}

TEST_F(Sound, WithoutTheLibraryNothingPlaysAndNothingBreaks) {
    test_support::in_own_process([&] {
        // With no library loaded at all, the same calls return normally; stop_voice_prompt and
        // update_voice run with no voice held.
        start("");
        open_device();
        EXPECT_EQ(velkor_state_scalar__audio_ready, 0);
        post_and_handle(AUDIO_EVENT_CORRECT);
        EXPECT_FALSE(pending());
        post_and_handle(AUDIO_EVENT_GOAL_PROMPT);
        EXPECT_TRUE(pending());
        stop_voice_prompt();
        update_voice();
    });
}

TEST_F(Sound, RefusedRequestsAndTasksWithoutASoundFailTheirSlot) {
    start();
    // Every audio request is refused, so the loaded flag stays 0 and every slot reads
    // PROMPT_SLOT_FAILED. A prompt on a failed slot stays pending.
    stand_in->set_result("velkor_asset_request_audio", 0);
    open_device();
    EXPECT_EQ(velkor_state_scalar__prompt_audio_loaded, 0);
    for (int s = 0; s < kSlots; ++s) EXPECT_EQ(slot_state[s], PROMPT_SLOT_FAILED);
    post_and_handle(14);
    EXPECT_TRUE(pending());

    // After reset, requests succeed again, as the loaded flag shows, but finished tasks hand back
    // handle 0.
    stand_in->reset();
    stand_in->set_result("velkor_asset_task_take_handle", 0);
    request_voice_prompts();
    EXPECT_EQ(velkor_state_scalar__prompt_audio_loaded, 1);
    // The first poll reports loading (1). The second finds the task done with no sound and marks
    // the slot failed, so the slot never becomes ready.
    EXPECT_EQ(poll_voice_prompt(kPromptAudioAssetsTable, 4), 1);
    EXPECT_EQ(poll_voice_prompt(kPromptAudioAssetsTable, 4), PROMPT_SLOT_FAILED);
    EXPECT_EQ(voice_prompt_ready(kPromptAudioAssetsTable, 4), 0);
    // Other tables and slots outside the table are refused.
    EXPECT_EQ(request_voice_prompt(name_id("sprites"), 0, 1), 0);
    EXPECT_EQ(poll_voice_prompt(kPromptAudioAssetsTable, 15), 0);
    clear_voice_prompt(kPromptAudioAssetsTable, -1);
}

TEST_F(Sound, ReleasingCancelsRequestsAndReleasesSounds) {
    start();
    open_device();
    stand_in->set_task_loading_polls(0);
    // With zero loading polls, asking whether slot 0 is ready loads it at once and stores its
    // handle.
    EXPECT_EQ(voice_prompt_ready(kPromptAudioAssetsTable, 0), 1);
    const int handle = slot_handle[0];
    // Drops the calls recorded so far, so the counts below cover only the release.
    stand_in->reset();
    release_voice_prompts();
    EXPECT_EQ(named("velkor_audio_release"), std::vector<std::string>{"velkor_audio_release(" + std::to_string(handle) + ")"});
    // Only slot 0 holds a sound, so there is one release. The other fourteen slots still have open
    // requests, and each one is cancelled.
    EXPECT_EQ(named("velkor_asset_task_cancel").size(), 14u);
    for (int s = 0; s < kSlots; ++s) {
        EXPECT_EQ(slot_state[s], PROMPT_SLOT_EMPTY);
        EXPECT_EQ(slot_request[s], 0);
        EXPECT_EQ(slot_handle[s], 0);
    }
    EXPECT_EQ(velkor_state_scalar__prompt_audio_loaded, 0);
}

TEST_F(Sound, UpdateVoiceKeepsTheGainOrDropsAFinishedVoice) {
    start();
    open_device();
    stand_in->set_task_loading_polls(0);
    post_and_handle(16);
    ASSERT_EQ(velkor_state_scalar__prompt_audio_voice, 1);
    // While the library reports the voice as playing, update_voice sets its volume from the
    // current setting: 25 gives 0.25.
    stand_in->set_result("velkor_audio_voice_is_playing", 1);
    velkor_state_scalar__game__voice_volume = 25;
    update_voice();
    EXPECT_EQ(named("velkor_audio_voice_set_volume_pan"),
              std::vector<std::string>{"velkor_audio_voice_set_volume_pan(1, 0.25, 0)"});
    stand_in->set_result("velkor_audio_voice_is_playing", 0);
    // Once the voice is no longer playing, update_voice drops it to 0.
    update_voice();
    EXPECT_EQ(velkor_state_scalar__prompt_audio_voice, 0);
}

}  // namespace
}  // namespace velkor::game
