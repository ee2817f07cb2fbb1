// The rules of the matching game: level configurations, the random generator,
// dealing rounds (random and the fixed tutorial rounds), taps on option cards
// with shakes and reshuffles, round phases and timers, level-one easy help,
// and the option cards' geometry with their hit test. No allocation.
#pragma once

#include <cstdint>

#include "game/game_codes.hpp"

namespace velkor::game {

inline constexpr std::int32_t kOptionSlots = 9;
inline constexpr std::int32_t kShakeTicks = 10;
inline constexpr std::int32_t kShuffleTicks = 12;
inline constexpr std::int32_t kCelebrationTicks = 180;
inline constexpr std::int32_t kNextRoundTicks = 60;
inline constexpr std::int32_t kEasyHelpFirstTicks = 900;
inline constexpr std::int32_t kEasyHelpStepTicks = 240;
inline constexpr std::int32_t kEasyHelpMaxTicks = 1620;
inline constexpr std::int32_t kEasyHelpLastStage = 4;

// Level configuration for levels 1..4 (any other level counts as 1); resets
// the easy help.
void configure_level(std::int32_t level);

// Advances the generator; the result is below bound (0 when bound <= 1).
std::int32_t rng_next(std::int32_t bound);

void roll_target();
void roll_option(std::int32_t slot);
// 1 when option card `slot` (0..8) shares the goal attribute with the target.
std::int32_t option_matches(std::int32_t slot);

// A new random round with at least one match.
void deal_round();
// The fixed tutorial round 0..2.
void deal_tutorial_round(std::int32_t round);

// A tap on option card `slot`: 1 for a match, else 0.
std::int32_t tap_option(std::int32_t slot);
void reshuffle_unmatched();

// Per-tick timers and phases; once per tick outside the grown-ups gate.
void update_round();
void update_easy_help();
void reset_easy_help();

void start_level(std::int32_t level);
std::int32_t level_playable(std::int32_t level);
std::int32_t playable_level_count();
void leave_round_to_title();
// The number shown after "ROUND" on the play screen.
std::int32_t round_number_shown();

// Option card `slot`'s rectangle: the layout of game/option_cards.hpp for
// game.option_count.
float option_x(std::int32_t slot);
float option_y(std::int32_t slot);
float option_width(std::int32_t slot);
float option_height(std::int32_t slot);
// The first option slot whose card holds the point, else -1.
std::int32_t option_at(float x, float y);
// 1 when x <= px <= x + width and y <= py <= y + height; 0 for a NaN.
std::int32_t point_in_rect(float px, float py, float x, float y, float width, float height);
std::int32_t current_goal();

}  // namespace velkor::game
