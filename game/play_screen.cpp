// The play screen: header, target card, goal banner, the option cards with
// their leave, reshuffle and shake animations, the celebration, and the
// highlights of the level-one easy help (also used by the tutorial).
#include <cstdint>

#include "game/assets.hpp"
#include "game/draw_widgets.hpp"
#include "game/game_record.hpp"
#include "game/match_rules.hpp"
#include "game/screens.hpp"

namespace velkor::game {
namespace {

// The target card and the goal banner, where the glows go.
constexpr float kTargetX = 330, kTargetY = 230, kTargetW = 240, kTargetH = 330;
constexpr float kBannerX = 190, kBannerY = 680, kBannerW = 520, kBannerH = 180;
constexpr float kFadeTicks = 60.0f;
constexpr Colour kDivider{0.9f, 0.87f, 0.82f, 1.0f};
constexpr Colour kCelebration{0.12f, 0.55f, 0.25f, 1.0f};

// Cards in play, never more than the table holds.
std::int32_t cards_shown() {
    const std::int32_t n = g::option_count;
    return n < 0 ? 0 : n > kOptionSlots ? kOptionSlots : n;
}

// The goal's texts: any goal but colour and shape matches by number.
std::int32_t goal_offset(std::int32_t goal) { return goal == GOAL_COLOR || goal == GOAL_SHAPE ? goal : GOAL_NUMBER; }

float text_width(std::int32_t index) { return run_width(kTextRunsTable, index); }
float text_height(std::int32_t index) { return run_height(kTextRunsTable, index); }

void header() {
    draw_panel(40, 48, 660, 114, 1, 1, 1, 1);
    if (g::screen == SCREEN_TUTORIAL) {
        draw_text_run_centered(text::kLearnToPlay, 40, 48, 660, 114, palette::kDarkText);
        return;
    }
    // Level and round belong to a real round; any other screen value keeps the panel empty.
    if (g::screen != SCREEN_PLAY) return;
    const float ty = align_y(1, 48, 114, text_height(text::kLevel));
    const Colour accent{level_accent(g::level, 0), level_accent(g::level, 1), level_accent(g::level, 2), 1.0f};
    draw_text_run(text::kLevel, 80, ty, palette::kDarkText);
    draw_text_run(g::level, 80 + text_width(text::kLevel) + 16, ty, accent);
    draw_rounded_rect(340, 78, 6, 54, 3, kDivider);
    draw_text_run(text::kRound, 386, ty, palette::kDarkText);
    draw_number_digits(round_number_shown(), 386 + text_width(text::kRound) + 16, ty);
}

// The target frame, card and banner fade out while celebrating and in during
// the next-round pause.
float fade() {
    const float t = static_cast<float>(g::phase_ticks) / kFadeTicks;
    if (g::phase == PHASE_CELEBRATING) return t < 1.0f ? 1.0f - t : 0.0f;
    if (g::phase == PHASE_NEXT_ROUND) return t;
    return 1.0f;
}

void target_and_banner(float a) {
    draw_rounded_rect(316, 216, 268, 358, 42, with_alpha(palette::kGoldenFrame, a));
    draw_option_card(g::target_number, g::target_shape, g::target_color, kTargetX, kTargetY, kTargetW, kTargetH, a);

    draw_panel(kBannerX, kBannerY, kBannerW, kBannerH, 1, 1, 1, a);
    const std::int32_t goal = goal_offset(g::goal);
    const std::int32_t title = text::kMatchByColor + goal;
    const float x0 = align_x(1, kBannerX, kBannerW, 110 + text_width(title));
    const Colour dark = with_alpha(palette::kDarkText, a);
    if (goal == GOAL_NUMBER) {
        draw_text_run_centered(text::kOneTwoThree, x0, 720, 100, 100, dark);
    } else {
        draw_table_sprite(kSpritesTable, kColorGoalIconSprite + goal, alpha_byte(a), 0, x0, 720);
    }
    draw_text_run(title, x0 + 110, align_y(1, kBannerY, kBannerH, text_height(title)), dark);
}

// Where card i stands this frame: its slot, moved by the animations.
void card_position(std::int32_t i, float& x, float& y) {
    x = option_x(i);
    y = option_y(i);
    if (g::phase == PHASE_CELEBRATING) {
        // Each card 5 ticks after the previous: a short rise, then a fall
        // off the bottom of the canvas.
        const float d = static_cast<float>(g::phase_ticks - 5 * i);
        if (d > 0 && d <= 24) {
            y -= d * 80.0f / 24.0f;
        } else if (d > 24 && d < 120) {
            y = y - 80.0f + (d - 24.0f) * 1680.0f / 96.0f;
        } else if (d >= 120) {
            y += 1600.0f;
        }
    }
    if (g::shuffle_ticks > 0) {
        std::int32_t from = g::shuffle_from[i];
        if (from < 0 || from >= kOptionSlots) from = i;
        const float fx = option_x(from), fy = option_y(from);
        const float t = static_cast<float>(12 - g::shuffle_ticks) / 12.0f;
        x = fx + (x - fx) * t;
        y = fy + (y - fy) * t;
    }
    if (g::shake_index == i && g::shake_ticks > 0) x += g::shake_ticks % 4 >= 2 ? -18.0f : 18.0f;
}

void option_cards() {
    const std::int32_t n = cards_shown();
    for (std::int32_t i = 0; i < n; ++i) {
        float x, y;
        card_position(i, x, y);
        draw_option_card(g::option_number[i], g::option_shape[i], g::option_color[i], x, y, 240, option_height(i),
                         g::option_matched[i] != 0 ? 0.18f : 1.0f);
    }
}

void celebration() {
    const float great = run_width(kCelebrationRunsTable, 0);
    draw_celebration_run(0, align_x(1, 0, 900, great), 1780, kCelebration);
    std::int32_t n = (239 - g::phase_ticks) / 60;
    if (n < 1) n = 1;
    const float next_in = run_width(kCelebrationRunsTable, 1);
    const float x = align_x(1, 0, 900, next_in + 30 + run_width(kNumberRunsTable, n));
    draw_celebration_run(1, x, 1880, palette::kSlate);
    draw_number_run(n, x + next_in + 30, 1872, palette::kSlate);
}

}  // namespace

void render_play_screen() {
    header();
    target_and_banner(fade());
    option_cards();
    render_easy_help_overlay();
    if (g::phase == PHASE_CELEBRATING) celebration();
}

void render_easy_help_overlay() {
    if (g::screen != SCREEN_PLAY || g::level != 1 || g::phase != PHASE_PLAYING) return;
    const std::int32_t stage = g::easy_help_stage;
    if (stage <= 0) return;
    draw_glow(kTargetX, kTargetY, kTargetW, kTargetH);
    if (stage >= 2) draw_glow(kBannerX, kBannerY, kBannerW, kBannerH);
    if (stage >= 3) highlight_goal_attribute(g::goal, kTargetX, kTargetY, kTargetW, kTargetH);
    if (stage >= 4) glow_matching_cards();
}

// The number's place for the number goal, else the picture's box.
void highlight_goal_attribute(std::int32_t goal, float x, float y, float width, float height) {
    if (goal == GOAL_NUMBER) {
        draw_glow(x + 34, y + 8, width - 68, 82);
        return;
    }
    const float size = g::option_count == 9 ? 116.0f : 150.0f;
    draw_glow(align_x(1, x, width, size), align_y(1, y, height, size) + 20, size, size);
}

void highlight_attribute_on_unmatched() {
    const std::int32_t n = cards_shown();
    for (std::int32_t i = 0; i < n; ++i) {
        if (g::option_matched[i] == 0) highlight_goal_attribute(g::goal, option_x(i), option_y(i), 240, option_height(i));
    }
}

void glow_matching_cards() {
    const std::int32_t n = cards_shown();
    for (std::int32_t i = 0; i < n; ++i) {
        if (g::option_matched[i] == 0 && option_matches(i) != 0) draw_glow(option_x(i), option_y(i), 240, option_height(i));
    }
}

}  // namespace velkor::game
