// The screens around play: the title screen with its level rows, the help
// screen and the first-run screen.
#include <cstdint>

#include "game/assets.hpp"
#include "game/draw_widgets.hpp"
#include "game/game_record.hpp"
#include "game/match_rules.hpp"
#include "game/screens.hpp"

namespace velkor::game {
namespace {

// Passes 1 for each of draw_panel's four trailing arguments; the title screen, the level rows and
// the help rows all use this panel.
void white_panel(float x, float y, float width, float height) { draw_panel(x, y, width, height, 1, 1, 1, 1); }

// Passes only the red, green and blue channels of kAccentBlue, because draw_button takes no alpha,
// then centres the label in the same box in white. The help screen's website button and the
// first-run tutorial button use it.
void blue_button(float x, float y, float width, float height, std::int32_t label) {
    const Colour blue = palette::kAccentBlue;
    draw_button(x, y, width, height, blue.red, blue.green, blue.blue);
    draw_text_run_centered(label, x, y, width, height, palette::kWhite);
}

// Builds an opaque colour from level_accent's channels 0, 1 and 2 for the level.
Colour accent_of(std::int32_t level) {
    return Colour{level_accent(level, 0), level_accent(level, 1), level_accent(level, 2), 1.0f};
}

// Multiplies red, green and blue by the factor and keeps alpha, so a factor below 1 darkens. For
// example, a channel of 0.5 scaled by 0.68 becomes 0.34.
Colour scaled(Colour c, float factor) { return Colour{c.red * factor, c.green * factor, c.blue * factor, c.alpha}; }

// The number from number_runs centred in a box.
void centred_number(std::int32_t number, float x, float y, float width, float height, Colour c) {
    // Alignment mode 1 is used on both axes, with the run's own width and height from
    // kNumberRunsTable, so the number lands in the middle of the box.
    draw_number_run(number, align_x(1, x, width, run_width(kNumberRunsTable, number)),
                    align_y(1, y, height, run_height(kNumberRunsTable, number)), c);
}

void level_row(std::int32_t level) {
    // The rows are 310 apart and each panel is 250 tall, leaving 60 between rows. Level 1 sits at
    // y 500, level 2 at 810 and level 3 at 1120.
    const float y = 500.0f + static_cast<float>(level - 1) * 310.0f;
    const Colour accent = accent_of(level);
    white_panel(80, y, 740, 250);
    // The darker copy is drawn 10 units lower first and the accent badge on top of it, so only a
    // darker lower edge shows below the badge.
    draw_rounded_rect(110, y + 45, 170, 170, 40, scaled(accent, 0.68f));
    draw_rounded_rect(110, y + 35, 170, 170, 40, accent);
    centred_number(level, 110, y + 35, 170, 170, palette::kWhite);
    draw_text_run(text::kLevel, 320, y + 52, palette::kDarkText);
    // The level value is used directly as a text run index, as render_volume_value does with
    // digits. It is placed after the width of "LEVEL" plus a 16-unit gap.
    draw_text_run(level, 320 + run_width(kTextRunsTable, text::kLevel) + 16, y + 52, palette::kDarkText);
    // "START HERE", "SHUFFLE MISTAKES", "EXTRA OPTIONS", "NINE CHOICES".
    draw_text_run(text::kStartHere + level - 1, 320, y + 132, accent);
}

// Each help row's circle colour code and the colour of the digit drawn on it; only the yellow row
// uses dark text.
struct HelpRow {
    std::int32_t circle_colour;
    Colour digit;
};
// There are four entries, indexed by r in render_help_screen's loop from 0 to 3.
constexpr HelpRow kHelpRows[4] = {
    {COLOR_BLUE, palette::kWhite},
    {COLOR_RED, palette::kWhite},
    {COLOR_GREEN, palette::kWhite},
    {COLOR_YELLOW, palette::kDarkText},
};

}  // namespace

// Drawn back to front. The two buttons span x 70 to 570 and 620 to 820 and end at y 480, just
// above the first level row at 500.
void render_title_screen() {
    draw_bubbles();
    draw_title_letters(236);
    draw_text_run_centered(text::kChooseALevel, 100, 296, 700, 90, palette::kMutedGrey);
    white_panel(70, 390, 500, 90);
    draw_text_run_centered(text::kLearnToPlay, 70, 390, 500, 90, palette::kAccentBlue);
    white_panel(620, 390, 200, 90);
    draw_text_run_centered(text::kHelp, 620, 390, 200, 90, palette::kAccentBlue);
    // The loop runs from 1 to playable_level_count, so a count of zero or less draws no rows.
    const std::int32_t levels = playable_level_count();
    for (std::int32_t level = 1; level <= levels; ++level) level_row(level);
}

void render_help_screen() {
    draw_bubbles();
    draw_text_run_centered(text::kHowToPlay, 0, 230, 900, 120, palette::kDarkText);
    for (std::int32_t r = 0; r < 4; ++r) {
        // Rows are 245 apart, so the last row (r = 3) starts at 1165 and its panel ends at 1355,
        // above the website button at 1470.
        const float y = 430.0f + 245.0f * static_cast<float>(r);
        white_panel(80, y, 740, 190);
        const std::int32_t circle = sprite_ref_of(kSpritesTable, shape_sprite_index(SHAPE_CIRCLE, kHelpRows[r].circle_colour));
        // A sprite reference of 0 skips the circle, but the row's digit is still drawn over that
        // spot.
        if (circle != 0) draw_sprite(circle, 0, 255, 96, y + 45, 100, 100);
        // r + 1 is used directly as a text run index to show the row's number, 1 to 4.
        draw_text_run_centered(r + 1, 96, y + 45, 100, 100, kHelpRows[r].digit);
        draw_text_run_centered(text::kHelpRowFirst + r, 190, y, 610, 190, palette::kDarkText);
    }
    // Uses the same box that website_button_hit tests, 150, 1470, 600 by 180.
    blue_button(150, 1470, 600, 180, text::kWebsiteButton);
}

void render_first_run_screen() {
    draw_bubbles();
    draw_title_letters(210);
    draw_text_run_centered(text::kLearnToPlay, 80, 320, 740, 130, palette::kAccentBlue);
    // The golden frame reaches 14 units beyond the sample card on each side: 316 against 330, and
    // 268 wide against 240.
    draw_rounded_rect(316, 486, 268, 358, 42, palette::kGoldenFrame);
    draw_option_card(2, SHAPE_SQUARE, COLOR_BLUE, 330, 500, 240, 330, 1);
    blue_button(150, 920, 600, 200, text::kStartTutorial);
    draw_text_run_centered(text::kSkipForNow, 250, 1230, 400, 150, palette::kMutedGrey);
    // A thin bar from x 290 to 610, centred at x 450 like the skip label's box, which spans 250 to
    // 650.
    draw_rounded_rect(290, 1352, 320, 6, 3, palette::kMutedGrey);
}

}  // namespace velkor::game
