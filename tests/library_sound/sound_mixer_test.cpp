// The mixer: a voice sounds exactly its length, at its volume, together with
// the tones; starts, stops, pauses and volume changes ramp instead of
// clicking; the sum never passes full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "sound_mixer.hpp"

namespace {

using library_sound::Mixer;
using library_sound::SoundData;

constexpr int kRate = 48000;
// Integer arithmetic gives the ramp's length in frames at the device rate: each millisecond of
// Mixer::kRampMilliseconds is 48 frames at 48000 Hz.
constexpr int kRamp = kRate * Mixer::kRampMilliseconds / 1000;  // frames

// A mono sound of `frames` frames, each `value` (a constant shows gain
// changes plainly) or, with `hz`, a sine of that amplitude.
std::shared_ptr<const SoundData> sound(int frames, double value, double hz = 0, int rate = kRate) {
    auto s = std::make_shared<SoundData>();
    s->channels = 1;
    s->rate = rate;
    for (int f = 0; f < frames; ++f) {
        const double v = hz > 0 ? value * std::sin(2 * M_PI * hz * f / rate) : value;
        // Samples are scaled by 32767 and rounded, so a value of 0.5 is stored as lround(16383.5)
        // = 16384, which the mixer plays back as about 0.5.
        s->samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
    }
    return s;
}

struct MixerTest : ::testing::Test {
    // The third argument bounds the tone queue in frames (see TheToneQueueTakesWhatFits), so this
    // fixture's mixer can hold one second of queued tones.
    MixerTest() { mixer.set_format(kRate, 2, kRate); }
    // A mixer of its own, playing the sound as voice 1.
    static std::unique_ptr<Mixer> one_voice(std::shared_ptr<const SoundData> s, float volume) {
        auto m = std::make_unique<Mixer>();
        m->set_format(kRate, 2, kRate);
        m->add_sound(1, std::move(s));
        // The arguments are voice id, sound handle, loop flag (0 plays once), volume and pan.
        EXPECT_TRUE(m->play(1, 1, 0, volume, 0.0f));
        return m;
    }
    // Mixes `frames` frames, returned as one channel (left).
    std::vector<float> left(int frames) {
        // The mix buffer is interleaved stereo, so frame f's left sample is at index 2 * f and its
        // right at 2 * f + 1.
        std::vector<float> out(static_cast<std::size_t>(frames) * 2);
        mixer.mix(out.data(), frames);
        std::vector<float> l;
        for (int f = 0; f < frames; ++f) l.push_back(out[2 * f]);
        return l;
    }
    static float largest_step(const std::vector<float>& v) {
        float step = 0;
        for (std::size_t i = 1; i < v.size(); ++i) step = std::max(step, std::abs(v[i] - v[i - 1]));
        return step;
    }
    Mixer mixer;
};

TEST_F(MixerTest, AVoicePlaysUntilItsLastFrameHasBeenMixed) {
    mixer.add_sound(1, sound(1000, 0.5));
    ASSERT_TRUE(mixer.play(7, 1, 0, 1.0f, 0.0f));
    EXPECT_EQ(mixer.playing(7), 1);
    // After 999 of the 1000 frames the voice must still be playing; it may end only once the
    // 1000th frame has been mixed.
    left(999);
    EXPECT_EQ(mixer.playing(7), 1) << "ended a frame early";
    const auto last = left(1);
    EXPECT_NEAR(last[0], 0.5f, 1e-3f);
    EXPECT_EQ(mixer.playing(7), 0) << "did not end with its last frame";
    EXPECT_EQ(left(10), std::vector<float>(10, 0.0f));
    EXPECT_EQ(mixer.playing(12345), 0);
}

// A sound at another rate is resampled as it plays: its length, pitch and
// loudness at the device's rate are the sound's.
TEST_F(MixerTest, ASoundAtAnotherRatePlaysAtItsPitchAndLength) {
    for (const int rate : {16000, 22050, 44100, 96000}) {
        SCOPED_TRACE(rate);
        auto m = one_voice(sound(rate / 2, 0.5, 440, rate), 1.0f);  // half a second
        std::vector<float> out(2 * kRate);
        int sounded = 0, crossings = 0;
        float top = 0, last = 0;
        // Mixes in 512-frame blocks and stops at the first block after which the voice has ended,
        // capped at kRate / 512 = 93 blocks, which is about a second.
        for (int block = 0; block < kRate / 512 && m->playing(1); ++block) {
            m->mix(out.data(), 512);
            for (int f = 0; f < 512; ++f) {
                const float v = out[2 * f];
                crossings += last < 0 && v >= 0 ? 1 : 0;
                last = v;
                top = std::max(top, std::abs(v));
            }
            sounded += 512;
        }
        EXPECT_EQ(m->playing(1), 0) << "never ended";
        // Sounded counts whole blocks, so the last block can overshoot the true end by up to 511
        // frames; hence the 1024 tolerance.
        EXPECT_NEAR(sounded, kRate / 2, 1024) << "frames until it ended";
        // A 440 Hz sine lasting half a second rises through zero about 440 * 0.5 = 220 times,
        // whatever rate the sound was stored at.
        EXPECT_NEAR(crossings, 220, 3) << "pitch";
        EXPECT_NEAR(top, 0.5f, 0.02f);
    }
}

TEST_F(MixerTest, ALoopingVoicePlaysUntilStopped) {
    mixer.add_sound(1, sound(100, 0.5));
    ASSERT_TRUE(mixer.play(1, 1, 1, 1.0f, 0.0f));
    left(1000);
    EXPECT_EQ(mixer.playing(1), 1);
    mixer.stop(1);
    EXPECT_EQ(mixer.playing(1), 0);
}

TEST_F(MixerTest, VolumeScalesTheVoice) {
    for (const float volume : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(volume);
        auto m = one_voice(sound(4800, 0.8, 440), volume);
        std::vector<float> out(4800 * 2);
        m->mix(out.data(), 4800);
        float top = 0;
        for (float v : out) top = std::max(top, std::abs(v));
        // A 0.8 sine at volume v should peak at 0.8 * v; the 0.01 tolerance absorbs 16-bit
        // rounding.
        EXPECT_NEAR(top, 0.8f * volume, 0.01f);
    }
}

TEST_F(MixerTest, PanTurnsASideDown) {
    mixer.add_sound(1, sound(2000, 0.5));
    ASSERT_TRUE(mixer.play(1, 1, 0, 1.0f, 0.5f));
    std::vector<float> out(2000 * 2);
    mixer.mix(out.data(), 2000);
    // Frame 1999 lies past the start ramp: a pan of 0.5 halves the left side (0.5 to 0.25) and
    // leaves the right side at full level.
    EXPECT_NEAR(out[2 * 1999], 0.25f, 1e-3f);
    EXPECT_NEAR(out[2 * 1999 + 1], 0.5f, 1e-3f);
}

TEST_F(MixerTest, TonesAndVoicesAreBothInTheMix) {
    mixer.add_sound(1, sound(2048, 0.25));
    std::vector<float> tone(2048 * 2);
    // A square wave of plus or minus 0.1 with an 80-frame period, the same on both channels.
    for (int f = 0; f < 2048; ++f) tone[2 * f] = tone[2 * f + 1] = (f % 80 < 40 ? 0.1f : -0.1f);
    EXPECT_EQ(mixer.queue_tones(tone.data(), 2048), 2048);
    EXPECT_EQ(mixer.queued_frames(), 2048);
    ASSERT_TRUE(mixer.play(1, 1, 0, 1.0f, 0.0f));
    const auto out = left(2048);
    EXPECT_EQ(mixer.queued_frames(), 0);
    // The check starts after kRamp frames, once the voice's start ramp has finished, so each frame
    // must be exactly the tone plus the voice's 0.25.
    for (int f = kRamp + 1; f < 2048; ++f) ASSERT_NEAR(out[f], tone[2 * f] + 0.25f, 1e-4f) << "frame " << f;
}

TEST_F(MixerTest, TheSumNeverPassesFullScale) {
    mixer.add_sound(1, sound(4800, 1.0, 100));
    // Four full-scale voices plus a 0.9 tone could sum to about 4.9, so a top of exactly 1.0 shows
    // that the output is clamped.
    for (int v = 1; v <= 4; ++v) ASSERT_TRUE(mixer.play(v, 1, 0, 1.0f, 0.0f));
    std::vector<float> tone(4800 * 2, 0.9f);
    mixer.queue_tones(tone.data(), 4800);
    std::vector<float> out(4800 * 2);
    mixer.mix(out.data(), 4800);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0f);
    EXPECT_GE(*std::min_element(out.begin(), out.end()), -1.0f);
}

// A loud constant voice stopped, paused, turned down or started: each change
// is spread over the ramp, no step between frames larger than full scale over
// the ramp's length.
TEST_F(MixerTest, ChangesRampInsteadOfClicking) {
    // A constant 0.8 ramped linearly over kRamp frames changes by 0.8 / kRamp per frame; the 1e-4
    // allows for float rounding.
    const float most = 0.8f / kRamp + 1e-4f;
    mixer.add_sound(1, sound(kRate, 0.8));
    ASSERT_TRUE(mixer.play(1, 1, 0, 1.0f, 0.0f));
    auto start = left(1000);
    // A 0 is prepended so that the jump from silence into the first mixed frame is also measured.
    start.insert(start.begin(), 0.0f);
    EXPECT_LE(largest_step(start), most) << "the start clicks";
    mixer.set_volume_pan(1, 0.1f, 0.0f);
    EXPECT_LE(largest_step(left(1000)), most) << "the volume change clicks";
    mixer.set_volume_pan(1, 1.0f, 0.0f);
    left(1000);
    mixer.set_paused(1, true);
    auto paused = left(1000);
    EXPECT_LE(largest_step(paused), most) << "the pause clicks";
    EXPECT_EQ(paused.back(), 0.0f);
    EXPECT_EQ(mixer.playing(1), 1) << "a paused voice has not finished";
    mixer.set_paused(1, false);
    EXPECT_LE(largest_step(left(1000)), most) << "the resume clicks";
    const float before = left(1)[0];
    mixer.stop(1);
    auto stopped = left(1000);
    // The frame mixed just before the stop is prepended so that the first step after the stop is
    // measured too.
    stopped.insert(stopped.begin(), before);
    EXPECT_LE(largest_step(stopped), most) << "the stop clicks";
    EXPECT_EQ(stopped.back(), 0.0f);
    EXPECT_EQ(mixer.playing(1), 0);
}

TEST_F(MixerTest, ReleasingASoundStopsItsVoices) {
    mixer.add_sound(1, sound(kRate, 0.5));
    ASSERT_TRUE(mixer.play(1, 1, 0, 1.0f, 0.0f));
    EXPECT_TRUE(mixer.release_sound(1));
    EXPECT_EQ(mixer.playing(1), 0);
    // Two ramps' worth of frames is long enough for the released voice to fade fully to 0.
    const auto out = left(2 * kRamp);
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_FALSE(mixer.play(2, 1, 0, 1.0f, 0.0f)) << "a released handle plays";
    EXPECT_FALSE(mixer.release_sound(1));
}

TEST_F(MixerTest, TheToneQueueTakesWhatFits) {
    Mixer m;
    m.set_format(kRate, 2, 1000);
    std::vector<float> tone(1500 * 2, 0.1f);
    EXPECT_EQ(m.queue_tones(tone.data(), 600), 600);
    // Only 400 of the 600 frames fit, because 600 of the queue's 1000 frames are already taken.
    EXPECT_EQ(m.queue_tones(tone.data(), 600), 400);
    EXPECT_EQ(m.queue_tones(nullptr, 10), 0);
}

TEST_F(MixerTest, VoicesRunOutAndComeBack) {
    mixer.add_sound(1, sound(10, 0.1));
    // Fills every voice slot with a 10-frame sound; after 20 frames have been mixed all of them
    // have ended, so a slot must be free again.
    for (int v = 1; v <= Mixer::kMostVoices; ++v) ASSERT_TRUE(mixer.play(v, 1, 0, 1.0f, 0.0f));
    EXPECT_FALSE(mixer.play(100, 1, 0, 1.0f, 0.0f));
    left(20);
    EXPECT_TRUE(mixer.play(101, 1, 0, 1.0f, 0.0f)) << "finished voices were not freed";
}

}  // namespace
