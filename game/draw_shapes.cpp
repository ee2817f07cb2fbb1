// Shape widgets: rounded rectangles, outlines, the glow, panels and buttons,
// all built from opaque rectangles.
#include "game/draw_widgets.hpp"

namespace velkor::game {

void draw_rounded_rect(float, float, float, float, float, float, float, float, float) {}
float newton_sqrt(float) { return 0.0f; }
void draw_outline(float, float, float, float, float, float, float, float, float) {}
void draw_glow(float, float, float, float) {}
void draw_panel(float, float, float, float, float, float, float, float) {}
void draw_button(float, float, float, float, float, float, float) {}

}  // namespace velkor::game
