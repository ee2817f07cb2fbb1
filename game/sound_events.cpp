// Sound events and tones: posting an event, handling the latest unhandled one
// once per tick (a tone, a voice prompt or stopping the voice), and the
// square-wave tones written into audio_samples and pushed to the device.
#include <cstdint>

#include "game/game_record.hpp"
#include "game/game_state_table.hpp"
#include "game/sound.hpp"
#include "velkor/audio.h"

namespace velkor::game {
namespace {

constexpr std::int32_t kCorrectPeriod = 80;
constexpr float kCorrectAmplitude = 0.1f;
constexpr std::int32_t kMistakePeriod = 240;
constexpr float kMistakeAmplitude = 0.055f;
constexpr float kRoundCompleteAmplitude = 0.08f;

// The round-complete tone's three notes: period by frame.
std::int32_t round_complete_period(std::int32_t frame) {
    if (frame < 682) return 92;
    if (frame < 1365) return 73;
    return 61;
}

float tone_sample(std::int32_t code, std::int32_t frame) {
    float wave = 0.0f;
    switch (code) {
        case AUDIO_EVENT_CORRECT:
            wave = square_wave(frame, kCorrectPeriod, kCorrectAmplitude);
            break;
        case AUDIO_EVENT_MISTAKE:
            wave = square_wave(frame, kMistakePeriod, kMistakeAmplitude);
            break;
        case AUDIO_EVENT_ROUND_COMPLETE:
            wave = square_wave(frame, round_complete_period(frame), kRoundCompleteAmplitude);
            break;
        default:
            return 0.0f;  // silence
    }
    // A linear fade from full to 1/2048 over the tone.
    return wave * static_cast<float>(kToneFrames - frame) / static_cast<float>(kToneFrames);
}

// 2048 stereo frames, the same sample on both channels, then one push.
void play_tone(std::int32_t code) {
    float* samples = velkor_state_array__audio_samples;
    for (std::int32_t k = 0; k < kToneFrames; ++k) {
        const float s = tone_sample(code, k);
        samples[2 * k] = s;
        samples[2 * k + 1] = s;
    }
    velkor_jit_audio_push_f32_interleaved(kAudioSamplesArray, kToneFrames);
}

void mark_presented(std::int32_t revision) { velkor_state_scalar__presented_audio_revision = revision; }

}  // namespace

void post_audio_event(std::int32_t code) {
    velkor_state_scalar__game__audio_event = code;
    velkor_state_scalar__game__audio_event_revision =
        wrapping_add(velkor_state_scalar__game__audio_event_revision, 1);
}

// A prompt that cannot play yet stays pending and is tried again next tick; a
// tone or a stop is presented at once and never retried.
void handle_audio_event() {
    const std::int32_t revision = velkor_state_scalar__game__audio_event_revision;
    if (velkor_state_scalar__presented_audio_revision == revision) return;
    const std::int32_t code = velkor_state_scalar__game__audio_event;
    if (code == AUDIO_EVENT_STOP_VOICE) {
        stop_voice_prompt();
        mark_presented(revision);
        return;
    }
    ensure_audio_device();
    if (code == AUDIO_EVENT_GOAL_PROMPT) {
        if (play_goal_prompt() == 1) mark_presented(revision);
        return;
    }
    if (code >= AUDIO_EVENT_PROMPT_BASE && code <= AUDIO_EVENT_PROMPT_LAST) {
        if (play_voice_prompt(code - 7) == 1) mark_presented(revision);
        return;
    }
    mark_presented(revision);
    if (velkor_state_scalar__audio_ready == 0) return;
    play_tone(code);
}

float square_wave(std::int32_t t, std::int32_t period, float amplitude) {
    if (period <= 1) return 0.0f;
    return t % period < period / 2 ? amplitude : -amplitude;
}

std::int32_t find_same_event(std::int32_t goal) {
    switch (goal) {
        case 0:
            return 11;
        case 1:
            return 16;
        case 2:
            return 17;
        default:
            return 0;
    }
}

std::int32_t look_at_event(std::int32_t goal) {
    return goal >= 0 && goal <= 2 ? 19 + goal : 0;
}

std::int32_t find_same_event_for_goal() { return find_same_event(velkor_state_scalar__game__goal); }
std::int32_t look_at_event_for_goal() { return look_at_event(velkor_state_scalar__game__goal); }

}  // namespace velkor::game
