// The grown-ups gate in front of the website link: a button held for 45 ticks
// authorizes, a fresh press then opens the site; CANCEL closes the gate.
#pragma once

#include <cstdint>

namespace velkor::game {

inline constexpr std::int32_t GATE_REASON_WEBSITE = 1;
inline constexpr std::int32_t kGateHoldTicks = 45;

void open_parent_gate(std::int32_t reason, std::int32_t return_screen);
// 1 in the tick the gate becomes authorized, else 0.
std::int32_t update_parent_gate_hold(std::int32_t holding);
// The gate's reason when a press on the authorized hold button closed it, else 0.
std::int32_t parent_gate_button_tap(std::int32_t pressed, float x, float y);
std::int32_t close_parent_gate();
void cancel_parent_gate();
// Opens the web address `address` (a string handle); 1 when it was opened.
std::int32_t open_website(std::int32_t address);
// The string handle of the website the gate leads to.
std::int32_t website_address_literal();

std::int32_t gate_hold_button_hit(float x, float y);
std::int32_t gate_cancel_hit(float x, float y);
std::int32_t website_button_hit(float x, float y);

// The whole frame body for the gate screen.
void render_parent_gate_screen();

}  // namespace velkor::game
