// Voice prompts: the sound device, the fifteen prompt slots and their asset
// tasks, playing and stopping a prompt, and the voice volume.
#include "game/sound.hpp"

namespace velkor::game {

void ensure_audio_device() {}
void request_voice_prompts() {}
void release_voice_prompts() {}
std::int32_t request_voice_prompt(std::int32_t, std::int32_t, std::int32_t) { return 0; }
void clear_voice_prompt(std::int32_t, std::int32_t) {}
std::int32_t poll_voice_prompt(std::int32_t, std::int32_t) { return 0; }
std::int32_t voice_prompt_ready(std::int32_t, std::int32_t) { return 0; }
std::int32_t play_voice_prompt(std::int32_t) { return 0; }
std::int32_t play_goal_prompt() { return 0; }
void stop_voice_prompt() {}
void update_voice() {}
float voice_gain() { return 0.0f; }
std::int32_t clamp_percent(std::int32_t value) { return value < 0 ? 0 : value > 100 ? 100 : value; }
void set_voice_volume(std::int32_t) {}
std::int32_t volume_from_slider(float) { return 0; }

}  // namespace velkor::game
