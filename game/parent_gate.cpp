// The grown-ups gate: its hold counter, the press that opens the website, and
// its screen.
#include "game/parent_gate.hpp"

#include "game/draw_widgets.hpp"
#include "game/frame_writer.hpp"
#include "game/game_codes.hpp"
#include "game/game_record.hpp"
#include "game/match_rules.hpp"
#include "game/palette.hpp"
#include "game/string_literals.hpp"
#include "velkor/external_url.h"

namespace velkor::game {
namespace {

// text_runs entries drawn on the gate screen.
inline constexpr std::int32_t kTextForGrownUps = 58;
inline constexpr std::int32_t kTextHoldBelow = 59;
inline constexpr std::int32_t kTextHoldToOpen = 60;
inline constexpr std::int32_t kTextCancel = 61;
inline constexpr std::int32_t kTextOpensWebsite = 62;
inline constexpr std::int32_t kTextReleased = 64;
inline constexpr std::int32_t kTextTapToOpen = 65;

// A name_id computed at compile time from the build's website macro; website_address_literal hands
// it to callers.
inline constexpr std::int32_t kWebsiteAddress = name_id(VELKOR_GAME_WEBSITE_ADDRESS);

// Returns to the screen the gate was opened from and forgets the gate.
void leave_gate() {
    // The screen is restored first. Zeroing the reason makes update_parent_gate_hold return 0
    // until the gate is opened again.
    g::screen = g::parent_gate_return_screen;
    g::parent_gate_reason = 0;
    g::parent_gate_return_screen = 0;
    g::parent_gate_hold_ticks = 0;
    g::parent_gate_authorized = 0;
}

}  // namespace

// Any reason other than GATE_REASON_WEBSITE is ignored and leaves the screen unchanged. A return
// screen outside 0 to 2 falls back to SCREEN_TITLE; for example, 5 becomes the title. Hold and
// authorization start at zero, so every opening needs a full hold.
void open_parent_gate(std::int32_t reason, std::int32_t return_screen) {
    if (reason != GATE_REASON_WEBSITE) return;
    g::parent_gate_reason = reason;
    g::parent_gate_return_screen = return_screen >= 0 && return_screen <= 2 ? return_screen : SCREEN_TITLE;
    g::parent_gate_hold_ticks = 0;
    g::parent_gate_authorized = 0;
    g::screen = SCREEN_PARENT_GATE;
}

// The counter rises by one per tick while held, up to kGateHoldTicks (45), and any release resets
// it to 0. For example, letting go at tick 44 starts over. It returns 1 only in the tick the gate
// first becomes authorized, because authorized stays 1 afterwards.
std::int32_t update_parent_gate_hold(std::int32_t holding) {
    if (g::screen != SCREEN_PARENT_GATE || g::parent_gate_reason == 0) return 0;
    if (holding == 0) {
        g::parent_gate_hold_ticks = 0;
        return 0;
    }
    if (g::parent_gate_hold_ticks < kGateHoldTicks) ++g::parent_gate_hold_ticks;
    if (g::parent_gate_hold_ticks >= kGateHoldTicks && g::parent_gate_authorized == 0) {
        g::parent_gate_authorized = 1;
        return 1;
    }
    return 0;
}

// A press closes the gate only when the gate is already authorized and the press lands inside the
// hold button.
std::int32_t parent_gate_button_tap(std::int32_t pressed, float x, float y) {
    if (pressed == 0 || g::screen != SCREEN_PARENT_GATE || g::parent_gate_authorized == 0 ||
        gate_hold_button_hit(x, y) == 0) {
        return 0;
    }
    return close_parent_gate();
}

std::int32_t close_parent_gate() {
    // The reason is read before leave_gate clears it, so the caller learns why the gate was open.
    if (g::screen != SCREEN_PARENT_GATE || g::parent_gate_authorized == 0) return 0;
    const std::int32_t reason = g::parent_gate_reason;
    leave_gate();
    return reason;
}

// Cancelling needs no authorization; it only checks that the gate screen is showing.
void cancel_parent_gate() {
    if (g::screen != SCREEN_PARENT_GATE) return;
    leave_gate();
}

std::int32_t open_website(std::int32_t address) { return velkor_jit_open_external_url(address); }

std::int32_t website_address_literal() { return kWebsiteAddress; }

// These rectangles match the buttons render_parent_gate_screen draws: hold at 150, 900 and cancel
// at 250, 1280.
std::int32_t gate_hold_button_hit(float x, float y) { return point_in_rect(x, y, 150, 900, 600, 240); }

std::int32_t gate_cancel_hit(float x, float y) { return point_in_rect(x, y, 250, 1280, 400, 160); }

std::int32_t website_button_hit(float x, float y) { return point_in_rect(x, y, 150, 1470, 600, 180); }

void render_parent_gate_screen() {
    const bool authorized = g::parent_gate_authorized != 0;
    gfx_rect(0, 0, 900, 2000, 0.05f, 0.07f, 0.09f, 0.86f);
    draw_rounded_rect(100, 412, 700, 1080, 44, 0.1f, 0.11f, 0.12f, 1);
    // The dark card is drawn 12 units lower first, so it shows as a shadow under the light card.
    draw_rounded_rect(100, 400, 700, 1080, 44, 1, 0.99f, 0.97f, 1);
    draw_text_run_centered(kTextForGrownUps, 100, 480, 700, 120, palette::kDarkText);
    draw_text_run_centered(authorized ? kTextReleased : kTextHoldBelow, 100, 620, 700, 100, palette::kAccentBlue);
    draw_text_run_centered(kTextOpensWebsite, 100, 700, 700, 100, palette::kSlate);

    const Colour& blue = palette::kAccentBlue;
    draw_button(150, 900, 600, 240, blue.red, blue.green, blue.blue);
    draw_text_run_centered(authorized ? kTextTapToOpen : kTextHoldToOpen, 150, 900, 600, 150, palette::kWhite);

    // After authorization, releasing resets hold_ticks to 0, so the bar uses kGateHoldTicks to
    // stay full.
    const std::int32_t progress = authorized ? kGateHoldTicks : g::parent_gate_hold_ticks;
    draw_rounded_rect(180, 1070, 540, 28, 14, 0.09f, 0.29f, 0.53f, 1);
    // For example, 9 of 45 ticks gives a fill of 540 × 9 / 45 = 108. Any nonzero fill is widened
    // to at least 28, twice the corner radius of 14.
    const float fill = 540.0f * static_cast<float>(progress) / static_cast<float>(kGateHoldTicks);
    if (fill > 0) draw_rounded_rect(180, 1070, fill > 28 ? fill : 28, 28, 14, 0.8f, 0.95f, 0.4f, 1);

    draw_button(250, 1280, 400, 160, 0.4f, 0.42f, 0.46f);
    draw_text_run_centered(kTextCancel, 250, 1280, 400, 160, palette::kWhite);
}

}  // namespace velkor::game
