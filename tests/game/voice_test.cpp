// The game's voice as a person hears it, on the session clock of the stand-in:
// each prompt lands in the recording at the frame where the game played it
// (found by correlating the recording with the prompt's own sound), the
// tutorial waits exactly while its instruction speaks, REPLAY VOICE speaks
// again, a new prompt and the stop-voice event cut the one speaking, the
// slider sets its loudness, and tones sound together with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../library_sound/wav_bytes.hpp"
#include "game/game_codes.hpp"
#include "game/sound.hpp"
#include "game/tutorial.hpp"
#include "game_host.hpp"
#include "support/temporary_folder.hpp"

namespace velkor::game::testing {
namespace {

constexpr int kTicks = 60;
constexpr int kPerTick = 48000 / kTicks;      // sound frames per tick
constexpr int kPromptFrames = 48000 / 2;      // each prompt: half a second
constexpr int kPromptTicks = kPromptFrames / kPerTick;
const char* const kPromptFiles[kPromptSlotCount] = {
    "match-by-color",           "match-by-shape",           "match-by-number",
    "tutorial-look-at-card",    "tutorial-find-same-color", "tutorial-look-at-choices",
    "tutorial-find-the-matches", "tutorial-try-again",      "tutorial-hint",
    "tutorial-find-same-shape", "tutorial-find-same-number", "tutorial-level-one",
    "tutorial-look-at-color",   "tutorial-look-at-shape",   "tutorial-look-at-number"};

// Slot s speaks a sine of 330 + 60 s Hz: half a period more per tick than a
// whole number, so the same prompt a tick early or late correlates at -1.
double prompt_hz(int slot) { return 330.0 + 60.0 * slot; }
constexpr double kPromptAmplitude = 0.5;

class Voice : public GameHost {
protected:
    void SetUp() override {
        GameHost::SetUp();
        ASSERT_FALSE(assets.path().empty());
        std::filesystem::create_directories(assets.path() / "assets/audio");
        // The prompts are WAVs under the game's MP3 names (a WAV is known by
        // its header).
        for (int slot = 0; slot < kPromptSlotCount; ++slot) {
            const auto bytes = sound_test::sine_wav(sound_test::Sample::S16, 1, 48000, prompt_hz(slot),
                                                    kPromptAmplitude, kPromptFrames);
            std::ofstream(assets.path() / "assets/audio" / (std::string(kPromptFiles[slot]) + ".mp3"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        stand_in_->get<int (*)(const char*)>("velkor_set_asset_root")(assets.path().c_str());
        stand_in_->set_task_loading_polls(0);
        recorded = stand_in_->get<int (*)(int)>("stand_in_audio_capture")(1) == 1;
    }

    // A host frame on the session clock, as the headless host runs it; notes
    // each voice the game starts, with its frame.
    void tick(const PointerInput& p = {}) {
        stand_in_->get<void (*)(long long, int)>("stand_in_audio_clock")(frames_, kTicks);
        const int before = frames_;
        frame(p);
        if (velkor_state_scalar__prompt_audio_voice > 0 && velkor_state_scalar__prompt_audio_voice != last_voice) {
            played.push_back({before, g::tutorial_instruction_audio});
        }
        last_voice = velkor_state_scalar__prompt_audio_voice;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    void tap_at(float x, float y) {
        tick({1, 1, 1, 0, x, y});
        tick({1, 0, 0, 1, x, y});
    }
    // The event handled in a tick of its own, as the rules post them.
    void post(std::int32_t code) {
        post_audio_event(code);
        tick();
    }

    // The recording so far, left channel.
    std::vector<float> recording() {
        stand_in_->get<void (*)(long long, int)>("stand_in_audio_clock")(frames_, kTicks);
        const auto path = assets.path() / "session.wav";
        EXPECT_EQ(stand_in_->get<int (*)(const char*)>("stand_in_write_wav")(path.c_str()), 1);
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<float> left;
        for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4) {
            left.push_back(static_cast<float>(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8)) / 32767.0f);
        }
        std::filesystem::remove(path);
        return left;
    }

    // The prompt's own sound at 1.0.
    static std::vector<float> prompt(int slot) {
        std::vector<float> s(kPromptFrames);
        for (int f = 0; f < kPromptFrames; ++f) {
            s[f] = static_cast<float>(kPromptAmplitude * std::sin(2 * M_PI * prompt_hz(slot) * f / 48000));
        }
        return s;
    }
    // Normalised correlation of the prompt with the recording from `at` on.
    static double correlation(const std::vector<float>& rec, const std::vector<float>& ref, long at) {
        if (at < 0 || at + static_cast<long>(ref.size()) > static_cast<long>(rec.size())) return 0;
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            xy += rec[at + i] * ref[i];
            xx += rec[at + i] * rec[at + i];
            yy += ref[i] * ref[i];
        }
        return xx > 0 ? xy / std::sqrt(xx * yy) : 0;
    }
    static float loudest(const std::vector<float>& rec, long from, long to) {
        float top = 0;
        for (long f = std::max(from, 0L); f < std::min<long>(to, rec.size()); ++f) top = std::max(top, std::abs(rec[f]));
        return top;
    }

    struct Played {
        int frame;
        std::int32_t instruction;
    };
    test_support::TemporaryFolder assets{"voice_test"};
    bool recorded = false;
    std::vector<Played> played;
    std::int32_t last_voice = 0;
};

// The tutorial's first instructions: each waits while it speaks, exactly its
// length, and lands in the recording at the frame the game played it.
TEST_F(Voice, EachInstructionSpeaksAtItsFrameAndHoldsTheTutorialWhileItSpeaks) {
    game_init();
    ASSERT_EQ(g::screen, SCREEN_FIRST_RUN);
    ASSERT_EQ(g::voice_volume, 80);
    tap_at(450, 1020);  // START TUTORIAL
    ASSERT_EQ(g::screen, SCREEN_TUTORIAL);
    const struct {
        float x, y;
    } steps[] = {{450, 395}, {450, 770}, {450, 395}, {450, 1370}};
    for (const auto& step : steps) {
        ASSERT_EQ(g::tutorial_instruction_pending, 1);
        ASSERT_FALSE(played.empty());
        const int started = played.back().frame;
        // Pending through the voice's last tick, finished in the tick after.
        while (frames_ < started + kPromptTicks) {
            ASSERT_EQ(g::tutorial_instruction_pending, 1) << "the instruction ended early, at frame " << frames_;
            tick();
        }
        tick();
        ASSERT_EQ(g::tutorial_instruction_pending, 0) << "the instruction did not end with its voice";
        const std::int32_t step_before = g::tutorial_step;
        tap_at(step.x, step.y);
        ASSERT_EQ(g::tutorial_step, step_before + 1);
    }
    ticks(kPromptTicks + 2);
    ASSERT_EQ(played.size(), 5u);
    if (!recorded) return;
    const auto rec = recording();
    for (const Played& p : played) {
        const int slot = p.instruction - 7;
        SCOPED_TRACE("prompt " + std::to_string(slot) + " at frame " + std::to_string(p.frame));
        const auto ref = prompt(slot);
        const long at = static_cast<long>(p.frame) * kPerTick;
        EXPECT_GT(correlation(rec, ref, at), 0.99);
        EXPECT_LT(correlation(rec, ref, at - kPerTick), 0.0) << "it matches a frame early as well";
        EXPECT_LT(correlation(rec, ref, at + kPerTick), 0.0) << "it matches a frame late as well";
        EXPECT_NEAR(loudest(rec, at, at + kPromptFrames), 0.8 * kPromptAmplitude, 0.01) << "volume 80";
        EXPECT_EQ(loudest(rec, at - kPerTick, at), 0.0f) << "sound before the prompt";
    }
}

TEST_F(Voice, ReplayVoiceSpeaksTheInstructionAgain) {
    game_init();
    tap_at(450, 1020);
    ticks(kPromptTicks + 2);
    ASSERT_EQ(g::tutorial_instruction_pending, 0);
    ASSERT_EQ(played.size(), 1u);
    tap_at(450, 1865);  // REPLAY VOICE
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].instruction, played[0].instruction);
    EXPECT_EQ(g::tutorial_instruction_pending, 1);
    ticks(kPromptTicks + 2);
    if (!recorded) return;
    const auto rec = recording();
    EXPECT_GT(correlation(rec, prompt(3), static_cast<long>(played[1].frame) * kPerTick), 0.99);
}

// A new prompt cuts the one speaking, the stop-voice event cuts it, each
// within the ramp and without a click.
TEST_F(Voice, ANewPromptOrTheStopEventCutsTheOneSpeaking) {
    start_at_title();
    post(10);
    const int first = frames_ - 1;
    ticks(5);
    post(12);
    const int second = frames_ - 1;
    ticks(5);
    post(AUDIO_EVENT_STOP_VOICE);
    const int stopped = frames_ - 1;
    EXPECT_EQ(velkor_state_scalar__prompt_audio_voice, 0);
    ticks(10);
    if (!recorded) return;
    const auto rec = recording();
    const auto one = prompt(3), other = prompt(5);
    const long ramp = 48000 / 200;
    EXPECT_GT(correlation(std::vector<float>(rec.begin() + first * kPerTick, rec.begin() + second * kPerTick),
                          std::vector<float>(one.begin(), one.begin() + (second - first) * kPerTick), 0),
              0.99);
    const long cut = static_cast<long>(second) * kPerTick;
    // After the cut's ramp only the new prompt sounds.
    std::vector<float> after(rec.begin() + cut + ramp, rec.begin() + static_cast<long>(stopped) * kPerTick);
    std::vector<float> expected(other.begin() + ramp, other.begin() + ramp + static_cast<long>(after.size()));
    EXPECT_GT(correlation(after, expected, 0), 0.99) << "the first prompt goes on under the second";
    EXPECT_EQ(loudest(rec, static_cast<long>(stopped) * kPerTick + ramp, static_cast<long>(rec.size())), 0.0f)
        << "the stop event did not cut the voice";
    float step = 0;
    for (std::size_t f = 1; f < rec.size(); ++f) step = std::max(step, std::abs(rec[f] - rec[f - 1]));
    EXPECT_LT(step, 0.05f) << "a click";
}

// The slider's volume: 0 is silence (and the prompt counts as spoken), 50
// is half of 100.
TEST_F(Voice, TheSliderSetsTheVoicesLoudness) {
    start_at_title();
    std::vector<std::pair<int, int>> at;  // volume, frame
    for (const int volume : {0, 50, 100}) {
        set_voice_volume(volume);
        post(10);
        at.push_back({volume, frames_ - 1});
        ticks(kPromptTicks + 2);
    }
    EXPECT_EQ(played.size(), 2u) << "a muted prompt plays nothing";
    if (!recorded) return;
    const auto rec = recording();
    float level[3];
    for (int i = 0; i < 3; ++i) {
        const long from = static_cast<long>(at[i].second) * kPerTick;
        level[i] = loudest(rec, from, from + kPromptFrames);
    }
    EXPECT_EQ(level[0], 0.0f);
    EXPECT_NEAR(level[2], kPromptAmplitude, 0.01);
    EXPECT_NEAR(level[1] / level[2], 0.5, 0.01);
}

TEST_F(Voice, AToneAndAVoiceAtOnceAreBothInTheMix) {
    start_at_title();
    set_voice_volume(100);
    post(10);
    const long voice_at = static_cast<long>(frames_ - 1) * kPerTick;
    ticks(3);
    post(AUDIO_EVENT_CORRECT);
    const long tone_at = static_cast<long>(frames_ - 1) * kPerTick;
    ticks(kPromptTicks);
    if (!recorded) return;
    const auto rec = recording();
    const auto voice = prompt(3);
    // What is left when the voice is taken away is the tone, as the game
    // made it: square, period 80, 0.1, fading out over 2048 frames.
    for (int k = 0; k < 2048; ++k) {
        const float tone = square_wave(k, 80, 0.1f) * static_cast<float>(2048 - k) / 2048;
        const float heard = rec[tone_at + k] - voice[tone_at - voice_at + k];
        ASSERT_NEAR(heard, tone, 2e-4f) << "frame " << k << " of the tone";
    }
}

}  // namespace
}  // namespace velkor::game::testing
