// The screens' drawing: the frame body, each screen, the level-one help
// highlights and the settings overlay. They run only inside render.
#pragma once

#include <cstdint>

#include "game/game_codes.hpp"

namespace velkor::game {

// The body of render: clear colour, screen, MENU button, settings. Returns 0.
std::int32_t render_game_screen();

void render_title_screen();
void render_play_screen();
void render_help_screen();
void render_first_run_screen();
void render_tutorial_screen();

void render_easy_help_overlay();
void highlight_goal_attribute(std::int32_t goal, float x, float y, float width, float height);
void highlight_attribute_on_unmatched();
void glow_matching_cards();

void render_settings_overlay();
void render_volume_value();

}  // namespace velkor::game
