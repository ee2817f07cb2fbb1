// Stub bodies until the real ones land.
#include "game/parent_gate.hpp"

namespace velkor::game {
void open_parent_gate(std::int32_t, std::int32_t) {}
std::int32_t update_parent_gate_hold(std::int32_t) { return 0; }
std::int32_t parent_gate_button_tap(std::int32_t, float, float) { return 0; }
std::int32_t close_parent_gate() { return 0; }
void cancel_parent_gate() {}
std::int32_t open_website(std::int32_t) { return 0; }
std::int32_t website_address_literal() { return 0; }
std::int32_t gate_hold_button_hit(float, float) { return 0; }
std::int32_t gate_cancel_hit(float, float) { return 0; }
std::int32_t website_button_hit(float, float) { return 0; }
void render_parent_gate_screen() {}

}  // namespace velkor::game
