// Stub bodies until the real ones land.
#include "game/game_driver.hpp"

namespace velkor::game {
std::int32_t game_init() { return 0; }
std::int32_t game_tick() { return 0; }
std::int32_t game_render() { return 0; }
void reset_game_state(std::int32_t) {}
void import_frame_input(std::int32_t) {}
void import_frame_keys(std::int32_t) {}
void choose_first_screen() {}
std::int32_t request_window(std::int32_t, std::int32_t, std::int32_t) { return 0; }
void post_window_size_request(std::int32_t, std::int32_t) {}

}  // namespace velkor::game
