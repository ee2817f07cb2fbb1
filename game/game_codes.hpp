// Codes shared by the game's rules, screens and driver: screens, round phases,
// goals, card colours and shapes, and the canvas the game draws on.
#pragma once

#include <cstdint>

#include "runtime/common/fnv1a.hpp"

namespace velkor::game {

// game.screen
inline constexpr std::int32_t SCREEN_TITLE = 0;
inline constexpr std::int32_t SCREEN_PLAY = 1;
inline constexpr std::int32_t SCREEN_HELP = 2;
inline constexpr std::int32_t SCREEN_PARENT_GATE = 3;
inline constexpr std::int32_t SCREEN_FIRST_RUN = 5;
inline constexpr std::int32_t SCREEN_TUTORIAL = 6;

// game.phase
inline constexpr std::int32_t PHASE_PLAYING = 0;
inline constexpr std::int32_t PHASE_CELEBRATING = 1;
inline constexpr std::int32_t PHASE_NEXT_ROUND = 2;

// game.goal: the attribute a card must share with the target.
inline constexpr std::int32_t GOAL_COLOR = 0;
inline constexpr std::int32_t GOAL_SHAPE = 1;
inline constexpr std::int32_t GOAL_NUMBER = 2;

inline constexpr std::int32_t COLOR_RED = 0;
inline constexpr std::int32_t COLOR_GREEN = 1;
inline constexpr std::int32_t COLOR_BLUE = 2;
inline constexpr std::int32_t COLOR_YELLOW = 3;
inline constexpr std::int32_t COLOR_BLACK = 4;

inline constexpr std::int32_t SHAPE_CIRCLE = 0;
inline constexpr std::int32_t SHAPE_SQUARE = 1;
inline constexpr std::int32_t SHAPE_TRIANGLE = 2;
inline constexpr std::int32_t SHAPE_HEXAGON = 3;
inline constexpr std::int32_t SHAPE_STAR = 4;
inline constexpr std::int32_t SHAPE_CURVY = 5;

// The portrait logical canvas, in logical units (and the window size asked
// for at start-up, in pixels).
inline constexpr std::int32_t kCanvasWidth = 900;
inline constexpr std::int32_t kCanvasHeight = 2000;

// Preferences: the namespace and keys, as literal ids.
inline constexpr std::int32_t kStorageNamespace = name_id("kippamo_fenzo");
inline constexpr std::int32_t kVoiceVolumeKey = name_id("voice_volume");
inline constexpr std::int32_t kTutorialStatusKey = name_id("tutorial_status");

// The game's fixed random seed.
inline constexpr std::int32_t kGameSeed = 395;

}  // namespace velkor::game
