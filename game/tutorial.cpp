// Stub bodies until the real ones land.
#include "game/tutorial.hpp"

namespace velkor::game {
void start_tutorial() {}
void set_tutorial_step(std::int32_t, std::int32_t) {}
std::int32_t tutorial_tap_big_card() { return 0; }
std::int32_t tutorial_tap_goal_banner() { return 0; }
std::int32_t tutorial_tap_attribute() { return 0; }
std::int32_t tutorial_tap_card_area() { return 0; }
void complete_tutorial_round() {}
void update_tutorial() {}
void finish_tutorial_instruction(std::int32_t) {}
void replay_tutorial_instruction() {}
void request_tutorial_exit() {}
void cancel_tutorial_exit() {}
void leave_tutorial() {}
void set_tutorial_status(std::int32_t) {}
void save_tutorial_status() {}

}  // namespace velkor::game
