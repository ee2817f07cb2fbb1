// Where the game has something to tap, in canvas units, inside its hit
// rectangles: for what plays it by taps (the headless host's script, the
// window host's tests and benchmark).
#pragma once

#include <cstdint>

#include "game/option_cards.hpp"

namespace host {

struct Spot {
    float x, y;
};
inline constexpr Spot kMenu{795, 105};
inline constexpr Spot kStartTutorial{450, 1020};
inline constexpr Spot kSkipForNow{450, 1300};
inline constexpr Spot kBigCard{450, 395};
inline constexpr Spot kGoalBanner{450, 770};
inline constexpr Spot kCardArea{450, 1370};
inline constexpr Spot kHelpButton{720, 435};
inline constexpr Spot kWebsiteButton{450, 1560};
inline constexpr Spot kGateHold{450, 1020};
inline constexpr Spot kSettingsDone{450, 1275};
inline constexpr float kSliderY = 1030;
// The title screen's row of a level, 1 to 4.
constexpr Spot level_row(int level) { return {450, 625.0f + static_cast<float>(level - 1) * 310.0f}; }
// The centre of option card `slot` of `count`, by the game's own layout.
constexpr Spot card_centre(std::int32_t slot, std::int32_t count) {
    namespace game = velkor::game;
    return {game::option_card_x(slot) + game::kOptionCardWidth / 2,
            game::option_card_y(slot, count) + game::option_card_height(count) / 2};
}

}  // namespace host
