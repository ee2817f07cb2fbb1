// Decodes a sound file held in memory into 16-bit samples at its own rate:
// MP3 through libmpg123, WAV (8, 16, 24 and 32-bit PCM, 32 and 64-bit float,
// mono or stereo, any rate from 1 to 384 kHz). The mixer resamples while it
// plays, so a prompt spoken at 16 kHz takes a third of what it would at the
// device's 48 kHz. Runs on the decoding thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace library_sound {

// The longest sound kept, and the largest file read: past them a file is
// refused rather than decoded (an hour of speech would take 300 MB).
constexpr int kLongestSeconds = 60;
constexpr std::size_t kLargestFileBytes = 32u << 20;

// A decoded sound: interleaved 16-bit frames of 1 or 2 channels at the
// file's rate. Mono stays mono, so a spoken prompt takes 2 bytes per frame.
struct SoundData {
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples;

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    std::size_t bytes() const { return samples.capacity() * sizeof(std::int16_t) + sizeof(*this); }
};

struct Decoded {
    std::shared_ptr<const SoundData> sound;  // null when it failed
    std::string error;                       // why, in a few words
};

// Decodes the file's bytes. A WAV is known by its RIFF/WAVE header; anything
// else is taken for MP3.
Decoded decode_sound(const unsigned char* bytes, std::size_t size);

}  // namespace library_sound
