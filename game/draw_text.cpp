// Text widgets: runs from the loaded tables, centred texts, multi-digit numbers.
#include "game/draw_widgets.hpp"

namespace velkor::game {

void draw_run(std::int32_t, std::int32_t, float, float, float, float, float, float) {}
void draw_text_run(std::int32_t, float, float, Colour) {}
void draw_number_run(std::int32_t, float, float, Colour) {}
void draw_celebration_run(std::int32_t, float, float, Colour) {}
void draw_text_run_centered(std::int32_t, float, float, float, float, Colour) {}
void draw_number_digits(std::int32_t, float, float) {}
float run_width(std::int32_t, std::int32_t) { return 0.0f; }
float run_height(std::int32_t, std::int32_t) { return 0.0f; }
float align_x(std::int32_t, float start, float, float) { return start; }
float align_y(std::int32_t, float start, float, float) { return start; }

}  // namespace velkor::game
