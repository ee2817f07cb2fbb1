// Sprite and composite widgets: sprites, option cards, the title letters,
// the background bubbles, level accents and the MENU button.
#include "game/draw_widgets.hpp"

namespace velkor::game {

std::int32_t sprite_ref_of(std::int32_t, std::int32_t) { return 0; }
void draw_sprite(std::int32_t, std::int32_t, std::int32_t, float, float, float, float) {}
void draw_table_sprite(std::int32_t, std::int32_t, std::int32_t, std::int32_t, float, float) {}
std::int32_t shape_sprite_index(std::int32_t shape, std::int32_t colour) { return shape * 5 + colour; }
void draw_option_card(std::int32_t, std::int32_t, std::int32_t, float, float, float, float, float) {}
void draw_title_letters(float) {}
void draw_bubbles() {}
float level_accent(std::int32_t, std::int32_t) { return 0.0f; }
void draw_menu_button() {}

}  // namespace velkor::game
