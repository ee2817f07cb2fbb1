// The mixer: the table of decoded sounds by handle, the voices playing them,
// and the queue of tones the game pushes, summed into the device's frames. A
// sound at another rate than the device's is resampled as it plays, by a
// libsoxr resampler of its voice (made when a voice slot first plays that
// rate, then reused). One lock guards it all; the device's thread holds it
// for one mix (tens of microseconds a voice), every other call for a few
// table operations. Mixing frees nothing: a finished voice keeps its sound
// until the next call from another thread collects it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <soxr.h>

#include "sound_decode.hpp"

namespace library_sound {

class Mixer {
public:
    static constexpr int kMostVoices = 32;
    // Gain moves at most from silence to full in this long, so a start, a
    // stop, a pause or a change of volume never clicks.
    static constexpr int kRampMilliseconds = 5;

    // 48000 Hz stereo, until set.
    Mixer() { set_format(48000, 2, 48000); }
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The device's format; the tone queue holds up to `tone_frames` frames.
    // Voices and tones already there are dropped.
    void set_format(int rate, int channels, int tone_frames);
    int rate() const;
    int channels() const;

    void add_sound(int handle, std::shared_ptr<const SoundData> sound);
    // Stops the sound's voices (ramping down) and forgets the handle; false
    // for a handle it does not know.
    bool release_sound(int handle);
    bool has_sound(int handle) const;

    // Starts the sound as voice `id`: looping when option bit 0 is set,
    // volume clamped to 0..1, pan -1 (left) .. 1 (right). False for an
    // unknown handle, all voices in use, or a resampler that cannot be made.
    bool play(int id, int handle, int option, float volume, float pan);
    void stop(int id);
    // 1 from play until the voice's last frame has been mixed (or it was
    // stopped); 0 for a voice it does not know.
    int playing(int id);
    void set_paused(int id, bool paused);
    void set_volume_pan(int id, float volume, float pan);
    // Whether any voice still sounds.
    bool sounding() const;

    // Appends tone frames after those queued; the frames taken (fewer when
    // the queue is full).
    int queue_tones(const float* samples, int frames);
    int queued_frames() const;

    // Writes `frames` frames: the queued tones, then every voice added, the
    // sum clamped to full scale.
    void mix(float* out, int frames);

    // Forgets every sound, voice and queued tone.
    void clear();

    // Bytes of the decoded sounds the table holds.
    std::size_t sound_bytes() const;

private:
    // Frames a voice converts at a time.
    static constexpr int kChunk = 256;

    struct Voice {
        int id = 0;  // 0: the slot is free
        std::shared_ptr<const SoundData> sound;
        int handle = 0;
        std::size_t position = 0;  // the next frame of the sound to convert
        bool loop = false, paused = false, stopping = false, finished = false;
        float gain[2] = {0, 0}, target[2] = {0, 0};
        // The sound at the device's rate, a chunk at a time.
        std::array<float, 2 * kChunk> chunk{};
        int chunk_frames = 0, chunk_read = 0;
        std::size_t made = 0, expected = 0;  // frames resampled, and the sound's length so
    };
    // A voice slot's resampler, kept for the next voice of the same kind.
    struct Resampler {
        soxr_t soxr = nullptr;
        int rate = 0, channels = 0;
    };

    Voice* find(int id);
    // Starts the slot's voice at the beginning of its sound; false when no
    // resampler can be made for it.
    bool rewind(std::size_t slot);
    // The next chunk of the voice at the device's rate; false at its end.
    bool refill(std::size_t slot);
    // Moves what finished voices hold into `freed`, to be freed after unlocking.
    void collect(std::vector<std::shared_ptr<const SoundData>>* freed);
    void mix_voice(std::size_t slot, float* out, int frames);
    void drop_resamplers();
    static void aim(Voice& v, float volume, float pan);

    mutable std::mutex mutex_;
    int rate_ = 0, channels_ = 0;
    float step_ = 1.0f;  // gain change per frame at most
    std::map<int, std::shared_ptr<const SoundData>> sounds_;
    std::array<Voice, kMostVoices> voices_{};
    std::array<Resampler, kMostVoices> resamplers_{};
    std::array<float, 2 * kChunk> convert_{};  // a resampler's input
    std::vector<float> tones_;  // ring of interleaved frames
    std::size_t tone_read_ = 0, tone_count_ = 0;  // in frames
};

}  // namespace library_sound
