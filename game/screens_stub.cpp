// The screens' drawing (placeholder bodies until each screen is drawn).
#include "game/screens.hpp"

namespace velkor::game {

std::int32_t render_game_screen() { return 0; }
void render_title_screen() {}
void render_play_screen() {}
void render_help_screen() {}
void render_first_run_screen() {}
void render_tutorial_screen() {}
void render_easy_help_overlay() {}
void highlight_goal_attribute(std::int32_t, float, float, float, float) {}
void highlight_attribute_on_unmatched() {}
void glow_matching_cards() {}
void render_settings_overlay() {}
void render_volume_value() {}

}  // namespace velkor::game
