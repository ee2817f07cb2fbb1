// The frame body (clear colour, the current screen, the MENU button, the
// settings overlay) and the settings overlay with its volume slider.
#include <cstdint>

#include "game/assets.hpp"
#include "game/draw_widgets.hpp"
#include "game/frame_writer.hpp"
#include "game/game_record.hpp"
#include "game/parent_gate.hpp"
#include "game/screens.hpp"
#include "game/sound.hpp"

namespace velkor::game {
namespace {

// The track runs from x 170 to 730, so the volume text's right edge (kVolumeRight) lines up with
// the track's end. kVolumeLine is the y of the voice-over row.
constexpr float kTrackX = 170.0f;
constexpr float kTrackLength = 560.0f;
constexpr float kVolumeRight = 730.0f;
constexpr float kVolumeLine = 760.0f;
constexpr Colour kSliderTrack{0.9f, 0.87f, 0.82f, 1.0f};

float text_width(std::int32_t index) { return run_width(kTextRunsTable, index); }

}  // namespace

// Any screen value not listed, including play, falls through to render_play_screen. MENU is
// skipped on the gate and first-run screens. The settings overlay is drawn last so it covers MENU,
// but it never appears over the gate even when settings_open is set.
std::int32_t render_game_screen() {
    const Colour bg = palette::kBackground;
    gfx_clear_color(bg.red, bg.green, bg.blue, 1.0f);
    const std::int32_t screen = g::screen;
    switch (screen) {
        case SCREEN_TITLE:
            render_title_screen();
            break;
        case SCREEN_HELP:
            render_help_screen();
            break;
        case SCREEN_PARENT_GATE:
            render_parent_gate_screen();
            break;
        case SCREEN_FIRST_RUN:
            render_first_run_screen();
            break;
        case SCREEN_TUTORIAL:
            render_tutorial_screen();
            break;
        default:
            render_play_screen();
            break;
    }
    if (screen != SCREEN_PARENT_GATE && screen != SCREEN_FIRST_RUN) draw_menu_button();
    if (screen != SCREEN_PARENT_GATE && g::settings_open != 0) render_settings_overlay();
    return 0;
}

void render_settings_overlay() {
    // The dim layer is the one translucent rectangle: it must darken the screen.
    gfx_rect(0.0f, 0.0f, 900.0f, 2000.0f, 0.1f, 0.09f, 0.08f, 0.62f);
    // The shadow card sits 12 units below the light card.
    draw_rounded_rect(100, 512, 700, 900, 44, Colour{0.31f, 0.3f, 0.28f, 1.0f});
    draw_rounded_rect(100, 500, 700, 900, 44, Colour{1.0f, 0.99f, 0.97f, 1.0f});
    draw_text_run_centered(text::kSettings, 100, 540, 700, 140, palette::kDarkText);
    draw_text_run(text::kVoiceOver, 170, kVolumeLine, palette::kAccentBlue);
    render_volume_value();

    draw_rounded_rect(kTrackX, 1005, kTrackLength, 50, 25, kSliderTrack);
    // For example, a volume of 50 gives 560 × 50 / 100 = 280. The fill is widened to at least 50,
    // twice its radius of 25.
    const float w = kTrackLength * static_cast<float>(clamp_percent(g::voice_volume)) / 100.0f;
    if (w > 0.0f) draw_rounded_rect(kTrackX, 1005, w > 50.0f ? w : 50.0f, 50, 25, palette::kAccentBlue);
    // The 90-wide knob is centred on the fill's end, then clamped to x 142 to 668. At 50 it is
    // 405; at 0 it would be 125 and becomes 142; at 100 it would be 685 and becomes 668.
    float kx = kTrackX + w - 45.0f;
    if (kx < 142.0f) kx = 142.0f;
    if (kx > 668.0f) kx = 668.0f;
    // The grey disc sits 8 units below the white knob as its shadow. The 54-wide blue dot is inset
    // by 18, which centres it, since 18 + 54 + 18 = 90.
    draw_rounded_rect(kx, 993, 90, 90, 45, Colour{0.83f, 0.82f, 0.8f, 1.0f});
    draw_rounded_rect(kx, 985, 90, 90, 45, palette::kWhite);
    draw_rounded_rect(kx + 18, 1003, 54, 54, 27, palette::kAccentBlue);

    const Colour blue = palette::kAccentBlue;
    draw_button(220, 1200, 460, 150, blue.red, blue.green, blue.blue);
    draw_text_run_centered(text::kDone, 220, 1200, 460, 150, palette::kWhite);
}

// Right-aligned so that "%" ends at x = 730: "100" is one run, other values
// one or two digits with 2 units between them.
void render_volume_value() {
    const std::int32_t v = clamp_percent(g::voice_volume);
    const float percent_width = text_width(text::kPercent);
    float number_width;
    // Digit text runs are indexed by their own value. For example, 45 is measured as width(4) + 2
    // + width(5).
    if (v == 100) {
        number_width = text_width(text::kHundred);
    } else if (v < 10) {
        number_width = text_width(v);
    } else {
        number_width = text_width(v / 10) + 2.0f + text_width(v % 10);
    }
    // The 6 units are the gap between the number and "%". The whole group is shifted left from x
    // 730 by its total width.
    const float x = kVolumeRight - number_width - 6.0f - percent_width;
    const Colour c = palette::kDarkText;
    if (v == 100) {
        draw_text_run(text::kHundred, x, kVolumeLine, c);
    } else if (v < 10) {
        draw_text_run(v, x, kVolumeLine, c);
    } else {
        draw_text_run(v / 10, x, kVolumeLine, c);
        draw_text_run(v % 10, x + text_width(v / 10) + 2.0f, kVolumeLine, c);
    }
    draw_text_run(text::kPercent, x + number_width + 6.0f, kVolumeLine, c);
}

}  // namespace velkor::game
