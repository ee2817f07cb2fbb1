// Stub bodies until the real ones land.
#include "game/match_rules.hpp"

namespace velkor::game {
void configure_level(std::int32_t) {}
std::int32_t rng_next(std::int32_t) { return 0; }
void roll_target() {}
void roll_option(std::int32_t) {}
std::int32_t option_matches(std::int32_t) { return 0; }
void deal_round() {}
void deal_tutorial_round(std::int32_t) {}
std::int32_t tap_option(std::int32_t) { return 0; }
void reshuffle_unmatched() {}
void update_round() {}
void update_easy_help() {}
void reset_easy_help() {}
void start_level(std::int32_t) {}
std::int32_t level_playable(std::int32_t) { return 0; }
std::int32_t playable_level_count() { return 0; }
void leave_round_to_title() {}
std::int32_t round_number_shown() { return 0; }
float option_x(std::int32_t) { return 0; }
float option_y(std::int32_t) { return 0; }
float option_width(std::int32_t) { return 0; }
float option_height(std::int32_t) { return 0; }
std::int32_t option_at(float, float) { return 0; }
std::int32_t point_in_rect(float, float, float, float, float, float) { return 0; }
std::int32_t current_goal() { return 0; }

}  // namespace velkor::game
