// The game's skeleton behind the entry points: start-up, state reset, the
// per-tick order of work, the copy of the host input record into the frame
// record, and the window-size request.
#pragma once

#include <cstdint>

namespace velkor::game {

// host_req_flags: the latest request is a window size.
inline constexpr std::int32_t HOST_REQ_WINDOW_SIZE = 1;

std::int32_t game_init();
std::int32_t game_tick();
// The body of render: frame begin, the current screen, frame end.
std::int32_t game_render();

void reset_game_state(std::int32_t seed);
void import_frame_input(std::int32_t record_id);
void import_frame_keys(std::int32_t record_id);
void choose_first_screen();
std::int32_t request_window(std::int32_t width_px, std::int32_t height_px, std::int32_t title);
void post_window_size_request(std::int32_t width_px, std::int32_t height_px);

}  // namespace velkor::game
