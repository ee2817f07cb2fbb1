// Turns a released tap into an action: fixed rectangles tested in a fixed
// order per screen, and the settings, help and goal-prompt operations.
#pragma once

#include <cstdint>

namespace velkor::game {

void dispatch_tap(float x, float y);
void open_settings();
void close_settings();
void open_help();
void close_help();
void replay_goal_prompt();
std::int32_t help_button_hit(float x, float y);

}  // namespace velkor::game
