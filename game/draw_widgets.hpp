// Drawing widgets: texts, numbers, sprites, rounded rectangles, outlines, the
// glow, panels, buttons, cards, the title, the bubbles and the MENU button.
// They are stateless, allocate nothing and write only through the frame writer.
#pragma once

#include <cstdint>

#include "game/palette.hpp"

namespace velkor::game {

// Texts and numbers. A run whose font or handle is 0 or less, or an index
// outside its table, draws nothing.
void draw_run(std::int32_t table, std::int32_t index, float x, float y, float red, float green, float blue,
              float alpha);
void draw_text_run(std::int32_t index, float x, float y, Colour colour);
void draw_number_run(std::int32_t number, float x, float y, Colour colour);
void draw_celebration_run(std::int32_t index, float x, float y, Colour colour);
void draw_text_run_centered(std::int32_t index, float box_x, float box_y, float box_width, float box_height,
                            Colour colour);
void draw_number_digits(std::int32_t number, float x, float y);

// The measured size of a run, read from the game's own tables; 0 for an index
// outside the table or a table that holds no runs.
float run_width(std::int32_t table, std::int32_t index);
float run_height(std::int32_t table, std::int32_t index);

// Mode 1 centres, mode 2 aligns to the far edge, anything else to the start.
float align_x(std::int32_t mode, float start, float extent, float size);
float align_y(std::int32_t mode, float start, float extent, float size);

// Sprites, each drawn as a one-instance batch.
std::int32_t sprite_ref_of(std::int32_t table, std::int32_t index);
void draw_sprite(std::int32_t sprite_ref, std::int32_t extra, std::int32_t alpha, float x, float y, float width,
                 float height);
void draw_table_sprite(std::int32_t table, std::int32_t index, std::int32_t alpha, std::int32_t extra, float x,
                       float y);
std::int32_t shape_sprite_index(std::int32_t shape, std::int32_t colour);
// An alpha of 0 to 1 as a sprite alpha byte, truncated; NaN gives 0.
std::int32_t alpha_byte(float alpha);

// Shapes built from opaque rectangles.
void draw_rounded_rect(float x, float y, float width, float height, float radius, float red, float green, float blue,
                       float alpha);
// The same with a palette colour.
inline void draw_rounded_rect(float x, float y, float width, float height, float radius, Colour c) {
    draw_rounded_rect(x, y, width, height, radius, c.red, c.green, c.blue, c.alpha);
}
float newton_sqrt(float value);
void draw_outline(float x, float y, float width, float height, float thickness, float red, float green, float blue,
                  float alpha);
void draw_glow(float x, float y, float width, float height);
void draw_panel(float x, float y, float width, float height, float red, float green, float blue, float alpha);
void draw_button(float x, float y, float width, float height, float red, float green, float blue);

// Composite widgets.
void draw_option_card(std::int32_t number, std::int32_t shape, std::int32_t colour, float x, float y, float width,
                      float height, float alpha);
void draw_title_letters(float centre_y);
void draw_bubbles();
float level_accent(std::int32_t level, std::int32_t component);
void draw_menu_button();

}  // namespace velkor::game
