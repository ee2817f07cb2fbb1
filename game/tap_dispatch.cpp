// Stub bodies until the real ones land.
#include "game/tap_dispatch.hpp"

namespace velkor::game {
void dispatch_tap(float, float) {}
void open_settings() {}
void close_settings() {}
void open_help() {}
void close_help() {}
void replay_goal_prompt() {}
std::int32_t help_button_hit(float, float) { return 0; }

}  // namespace velkor::game
