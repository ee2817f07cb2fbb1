// Sound: events posted by the rules and screens, the tones synthesized for
// them, the fifteen voice prompts loaded as asset tasks, and the voice volume.
// Everything runs on the host's thread inside main and tick; nothing allocates.
#pragma once

#include <cstdint>

#include "runtime/common/fnv1a.hpp"

namespace velkor::game {

inline constexpr std::int32_t AUDIO_EVENT_CORRECT = 1;
inline constexpr std::int32_t AUDIO_EVENT_MISTAKE = 2;
inline constexpr std::int32_t AUDIO_EVENT_ROUND_COMPLETE = 3;
inline constexpr std::int32_t AUDIO_EVENT_GOAL_PROMPT = 4;
inline constexpr std::int32_t AUDIO_EVENT_STOP_VOICE = 5;
// Events 10 to 21 play the prompt in slot event - 7.
inline constexpr std::int32_t AUDIO_EVENT_PROMPT_BASE = 10;
inline constexpr std::int32_t AUDIO_EVENT_PROMPT_LAST = 21;

inline constexpr std::int32_t PROMPT_SLOT_EMPTY = 0;
inline constexpr std::int32_t PROMPT_SLOT_REQUESTED = 1;
inline constexpr std::int32_t PROMPT_SLOT_READY = 3;
inline constexpr std::int32_t PROMPT_SLOT_FAILED = 4;

inline constexpr std::int32_t kPromptSlotCount = 15;
inline constexpr std::int32_t kPromptAudioAssetsTable = name_id("prompt_audio_assets");
inline constexpr std::int32_t kAudioSamplesArray = name_id("audio_samples");
inline constexpr std::int32_t kToneFrames = 2048;

// Events.
void post_audio_event(std::int32_t code);
void handle_audio_event();

// The sound device and the prompts.
void ensure_audio_device();
void request_voice_prompts();
void release_voice_prompts();
std::int32_t request_voice_prompt(std::int32_t table, std::int32_t slot, std::int32_t path);
void clear_voice_prompt(std::int32_t table, std::int32_t slot);
std::int32_t poll_voice_prompt(std::int32_t table, std::int32_t slot);
std::int32_t voice_prompt_ready(std::int32_t table, std::int32_t slot);
std::int32_t play_voice_prompt(std::int32_t slot);
std::int32_t play_goal_prompt();
void stop_voice_prompt();
void update_voice();
float voice_gain();

// Tones.
float square_wave(std::int32_t t, std::int32_t period, float amplitude);

// Goal-dependent prompt events (0 for a goal outside 0..2).
std::int32_t find_same_event(std::int32_t goal);
std::int32_t look_at_event(std::int32_t goal);
std::int32_t find_same_event_for_goal();
std::int32_t look_at_event_for_goal();

// Volume.
std::int32_t clamp_percent(std::int32_t value);
void set_voice_volume(std::int32_t value);
std::int32_t volume_from_slider(float x);

}  // namespace velkor::game
