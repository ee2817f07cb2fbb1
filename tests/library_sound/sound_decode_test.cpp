// Decoding sound files: every WAV format the library plays and MP3 come out
// with their rate, pitch, loudness and length; bad files are refused with a
// reason and never crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sound_decode.hpp"
#include "wav_bytes.hpp"

namespace {

using library_sound::decode_sound;
using library_sound::SoundData;
using sound_test::Sample;
using sound_test::sine_wav;

std::vector<unsigned char> test_file(const std::string& name) {
    std::ifstream in(std::string(VELKOR_TEST_SOURCE_DIR) + "/library_sound/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

double peak(const SoundData& s, int channel) {
    double p = 0;
    for (std::size_t f = 0; f < s.frames(); ++f) {
        p = std::max(p, std::abs(s.samples[f * s.channels + channel] / 32768.0));
    }
    return p;
}

// Upward crossings of a tenth of full scale per second of sounding, in one
// channel (so an encoder's near-silent edges count for nothing).
double pitch(const SoundData& s, int channel) {
    int crossings = 0;
    std::size_t first = 0, last = 0;
    bool low = false;
    for (std::size_t f = 0; f < s.frames(); ++f) {
        const int v = s.samples[f * s.channels + channel];
        if (v < -3277) low = true;
        if (low && v > 3277) {
            low = false;
            if (crossings++ == 0) first = f;
            last = f;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) / (static_cast<double>(last - first) / s.rate);
}

TEST(SoundDecode, EveryWavFormatDecodes) {
    const struct {
        Sample format;
        int channels, rate;
    } rows[] = {
        {Sample::U8, 1, 22050},  {Sample::S16, 1, 48000}, {Sample::S16, 2, 44100}, {Sample::S24, 1, 44100},
        {Sample::S24, 2, 96000}, {Sample::S32, 2, 16000}, {Sample::F32, 1, 48000}, {Sample::F64, 2, 8000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(sound_test::sample_bits(r.format)) + "-bit, " + std::to_string(r.channels) +
                     " channels, " + std::to_string(r.rate) + " Hz");
        const auto wav = sine_wav(r.format, r.channels, r.rate, 440, 0.5, r.rate / 2);
        const auto d = decode_sound(wav.data(), wav.size());
        ASSERT_TRUE(d.sound) << d.error;
        EXPECT_EQ(d.sound->channels, r.channels);
        EXPECT_EQ(d.sound->rate, r.rate);
        EXPECT_EQ(d.sound->frames(), static_cast<std::size_t>(r.rate / 2));
        for (int c = 0; c < r.channels; ++c) {
            EXPECT_NEAR(peak(*d.sound, c), 0.5, 0.03);
            EXPECT_NEAR(pitch(*d.sound, c), 440, 6);
        }
    }
}

// tone_440hz_300ms_mono.mp3 (lame made it 22.05 kHz): `sox -n -r 24000 -c 1 -b 16 t.wav synth 0.3 sine
// 440 gain -6` then `lame -m m -b 32`; the stereo one: `sox -n -r 44100 -c 2
// -b 16 t.wav synth 0.3 sine 660 sine 330 gain -6` then `lame -m j -b 64`.
TEST(SoundDecode, Mp3Decodes) {
    const struct {
        const char* file;
        int channels, rate;
        double hz[2];
    } rows[] = {{"tone_440hz_300ms_mono.mp3", 1, 22050, {440, 0}},
                {"tone_660_330hz_300ms_stereo.mp3", 2, 24000, {660, 330}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const auto bytes = test_file(r.file);
        ASSERT_FALSE(bytes.empty());
        const auto d = decode_sound(bytes.data(), bytes.size());
        ASSERT_TRUE(d.sound) << d.error;
        EXPECT_EQ(d.sound->channels, r.channels);
        EXPECT_EQ(d.sound->rate, r.rate);
        // 0.3 s and the encoder's padding (under 0.1 s).
        EXPECT_GE(d.sound->frames(), static_cast<std::size_t>(r.rate * 3 / 10));
        EXPECT_LE(d.sound->frames(), static_cast<std::size_t>(r.rate * 4 / 10));
        for (int c = 0; c < r.channels; ++c) {
            EXPECT_NEAR(peak(*d.sound, c), 0.5, 0.08);
            EXPECT_NEAR(pitch(*d.sound, c), r.hz[c], r.hz[c] * 0.05);
        }
    }
}

TEST(SoundDecode, BadFilesAreRefusedWithAReason) {
    // An MP3 cut short is known by the frame count of its encoder's header
    // (this file has one).
    const auto mp3 = test_file("tone_660_330hz_300ms_stereo.mp3");
    ASSERT_GT(mp3.size(), 200u);
    std::mt19937 random(53);
    std::vector<unsigned char> noise(20000);
    for (auto& b : noise) b = static_cast<unsigned char>(random());
    const auto wav = sine_wav(Sample::S16, 1, 48000, 440, 0.5, 4800);
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* reason;
    } rows[] = {
        {"empty", {}, "empty"},
        {"MP3 cut in half", {mp3.begin(), mp3.begin() + static_cast<long>(mp3.size() / 2)}, "truncated"},
        {"random bytes", noise, "not an MP3"},
        {"WAV whose data chunk says more than the file holds",
         sine_wav(Sample::S16, 1, 48000, 440, 0.5, 4800, 1000000), "the header says"},
        {"WAV whose data chunk says 4 GB", sine_wav(Sample::S16, 1, 48000, 440, 0.5, 4800, 0xFFFFFFFFll),
         "the header says"},
        {"WAV cut in half", {wav.begin(), wav.begin() + static_cast<long>(wav.size() / 2)}, "the header says"},
        {"WAV of 61 seconds", sine_wav(Sample::U8, 1, 8000, 440, 0.5, 8000 * 61), "longer than 60 s"},
        {"WAV of 3 channels", sine_wav(Sample::S16, 3, 48000, 440, 0.5, 480), "3 channels"},
        {"WAV header alone", {wav.begin(), wav.begin() + 36}, "no WAV data chunk"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto d = decode_sound(r.bytes.data(), r.bytes.size());
        EXPECT_FALSE(d.sound);
        EXPECT_NE(d.error.find(r.reason), std::string::npos) << d.error;
    }
}

// An hour of the smallest WAV there is (8 kHz, 8-bit mono: 28.8 MB) is
// refused by its length, before a sample is converted.
TEST(SoundDecode, AnHourLongFileIsRefused) {
    const auto wav = sine_wav(Sample::U8, 1, 8000, 440, 0.5, 8000L * 3600);
    const auto d = decode_sound(wav.data(), wav.size());
    EXPECT_FALSE(d.sound);
    EXPECT_EQ(d.error, "longer than 60 s");
}

TEST(SoundDecode, RandomBytesNeverDecodeIntoNoise) {
    std::mt19937 random(7);
    for (int seed = 0; seed < 200; ++seed) {
        std::vector<unsigned char> bytes(1 + random() % 5000);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        const auto d = decode_sound(bytes.data(), bytes.size());
        EXPECT_FALSE(d.sound) << "seed " << seed;
    }
}

}  // namespace
