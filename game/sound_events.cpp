// Sound events: posting, handling the latest one, and the synthesized tones.
#include "game/sound.hpp"

namespace velkor::game {

void post_audio_event(std::int32_t) {}
void handle_audio_event() {}
float square_wave(std::int32_t, std::int32_t, float) { return 0.0f; }
std::int32_t find_same_event(std::int32_t) { return 0; }
std::int32_t look_at_event(std::int32_t) { return 0; }
std::int32_t find_same_event_for_goal() { return 0; }
std::int32_t look_at_event_for_goal() { return 0; }

}  // namespace velkor::game
