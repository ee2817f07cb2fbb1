// The option cards' place on the canvas and the match rule, as pure functions
// of their inputs: the game's rules call them with its own state, hosts with
// the state they read through the module's exported globals.
#pragma once

#include <cstdint>

#include "game/game_codes.hpp"

namespace velkor::game {

// The cards stand in rows of three: two rows of 240 x 320 with six cards,
// three rows of 240 x 250 with nine.
inline constexpr float kOptionCardWidth = 240.0f;

constexpr float option_card_x(std::int32_t slot) { return 54.0f + static_cast<float>(slot % 3) * 276.0f; }

constexpr float option_card_y(std::int32_t slot, std::int32_t option_count) {
    if (option_count == 9) return 960.0f + static_cast<float>(slot / 3) * 286.0f;
    return 1030.0f + static_cast<float>(slot / 3) * 360.0f;
}

constexpr float option_card_height(std::int32_t option_count) { return option_count == 9 ? 250.0f : 320.0f; }

static_assert(option_card_x(2) + kOptionCardWidth <= static_cast<float>(kCanvasWidth));
static_assert(option_card_y(8, 9) + option_card_height(9) <= static_cast<float>(kCanvasHeight));
static_assert(option_card_y(5, 6) + option_card_height(6) <= static_cast<float>(kCanvasHeight));

// The attributes a card shows.
struct CardFace {
    std::int32_t number, shape, color;
};

// Whether the card shares the goal attribute with the target; any goal other
// than colour or shape compares numbers.
constexpr bool shares_goal(std::int32_t goal, CardFace card, CardFace target) {
    if (goal == GOAL_COLOR) return card.color == target.color;
    if (goal == GOAL_SHAPE) return card.shape == target.shape;
    return card.number == target.number;
}

}  // namespace velkor::game
