// Sprite and composite widgets: sprites, option cards, the title letters, the
// background bubbles, level accents and the MENU button. A sprite entry's
// reference and size are read through the guest load functions; an entry
// without a reference (a picture that never loaded) draws nothing.
#include <cstdint>

#include "game/assets.hpp"
#include "game/draw_widgets.hpp"
#include "game/frame_writer.hpp"
#include "game/game_codes.hpp"
#include "game/game_state_table.hpp"
#include "velkor/guest_storage.h"

namespace velkor::game {
namespace {

// The field ids used to read a sprite entry through the guest load function: the same table and
// index with a different field id gives the entry's reference, width or height.
constexpr std::int32_t kSpriteRefField = name_id("sprite_ref");
constexpr std::int32_t kWidthField = name_id("width");
constexpr std::int32_t kHeightField = name_id("height");

// The word gap is added once, after the letter at index 6, and the letter gap after every letter
// but the last.
constexpr float kTitleWordGap = 34.0f;
constexpr float kTitleLetterGap = 4.0f;

// The picture size on option cards: smaller when nine cards share the screen.
float picture_size() { return velkor_state_scalar__game__option_count == 9 ? 116.0f : 150.0f; }

// Cycles through four accent colours by letter index, so i = 5 gives 5 % 4 = 1, which is blue; a
// negative i gives a negative remainder and falls to green.
Colour title_letter_colour(int i) {
    switch (i % 4) {
        case 0:
            return palette::kAccentRed;
        case 1:
            return palette::kAccentBlue;
        case 2:
            return palette::kAccentOrange;
        default:
            return palette::kAccentGreen;
    }
}

// One background bubble: entry is its index in the bubble sprite table, x, y and the square size
// go to draw_sprite, and alpha is already a byte from 0 to 255.
struct Bubble {
    std::int32_t entry;
    float x;
    float y;
    float size;
    std::int32_t alpha;
};
// Drawn in this order, so a later bubble is written after the earlier ones.
constexpr Bubble kBubbles[4] = {
    {kBubbleBlue, -150.0f, 1380.0f, 480.0f, 34},
    {kBubbleYellow, 600.0f, 1560.0f, 520.0f, 44},
    {kBubbleRed, -120.0f, -90.0f, 360.0f, 30},
    {kBubbleGreen, 690.0f, 600.0f, 330.0f, 28},
};

}  // namespace

// A result of 0 is treated by every caller here as a picture that never loaded.
std::int32_t sprite_ref_of(std::int32_t table, std::int32_t index) {
    return velkor_jit_global_i32_array_load(table, kSpriteRefField, index);
}

void draw_sprite(std::int32_t sprite_ref, std::int32_t extra, std::int32_t alpha, float x, float y, float width,
                 float height) {
    // Clamps the byte so the tint below stays in -256..-1; for example, 300 becomes 255 and -5
    // becomes 0.
    if (alpha < 0) alpha = 0;
    if (alpha > 255) alpha = 255;
    // 0xFFFFFF00 + alpha: the upper three bytes all ones.
    const std::int32_t tint = alpha - 256;
    // The whole picture (source rectangle all 0), pivot at its centre, scale 1.
    SpriteFloats floats{};
    floats.values[GFX_SPRITE_X] = x;
    floats.values[GFX_SPRITE_Y] = y;
    floats.values[GFX_SPRITE_WIDTH] = width;
    floats.values[GFX_SPRITE_HEIGHT] = height;
    floats.values[GFX_SPRITE_PIVOT_X] = width * 0.5f;
    floats.values[GFX_SPRITE_PIVOT_Y] = height * 0.5f;
    floats.values[GFX_SPRITE_SCALE_X] = 1.0f;
    floats.values[GFX_SPRITE_SCALE_Y] = 1.0f;
    floats.values[GFX_SPRITE_EXTRA] = static_cast<float>(extra);
    // The result is ignored, so a refused or rejected sprite just does not appear.
    gfx_single_sprite(sprite_ref, tint, floats);
}

void draw_table_sprite(std::int32_t table, std::int32_t index, std::int32_t alpha, std::int32_t extra, float x,
                       float y) {
    const std::int32_t ref = sprite_ref_of(table, index);
    const std::int32_t width = velkor_jit_global_i32_array_load(table, kWidthField, index);
    const std::int32_t height = velkor_jit_global_i32_array_load(table, kHeightField, index);
    // All three fields are read first; a missing reference or a size of 0 or less returns early,
    // before the writer would reject a zero-sized sprite anyway.
    if (ref == 0 || width <= 0 || height <= 0) return;
    draw_sprite(ref, extra, alpha, x, y, static_cast<float>(width), static_cast<float>(height));
}

// There are five colours per shape, so shape 2 with colour 3 gives entry 13; draw_option_card
// keeps shape in 0..5 and colour in 0..4, so entries run from 0 to 29.
std::int32_t shape_sprite_index(std::int32_t shape, std::int32_t colour) { return shape * 5 + colour; }

// Out-of-range values and NaN are clamped before the conversion, so that it
// is always defined.
std::int32_t alpha_byte(float alpha) {
    const float scaled = alpha * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    // Truncates rather than rounds: an alpha of 0.5 scales to 127.5 and gives 127.
    return static_cast<std::int32_t>(scaled);
}

// Draws the panel, then the picture centred in the card and pushed 20 units down, then the number
// centred across the card. For example, with y 100, height 400 and size 150, sy is 225 and the
// picture starts at 245; a number 40 high then sits at the larger of 108 and 197.
void draw_option_card(std::int32_t number, std::int32_t shape, std::int32_t colour, float x, float y, float width,
                      float height, float alpha) {
    draw_panel(x, y, width, height, 1.0f, 1.0f, 1.0f, alpha);
    const float size = picture_size();
    const float sx = align_x(1, x, width, size);
    const float sy = align_y(1, y, height, size);
    // An out-of-range shape or colour, or a sprite that never loaded, leaves the card without a
    // picture.
    if (shape >= 0 && shape < 6 && colour >= 0 && colour < 5) {
        const std::int32_t ref = sprite_ref_of(kSpritesTable, shape_sprite_index(shape, colour));
        if (ref != 0) draw_sprite(ref, 0, alpha_byte(alpha), sx, sy + 20.0f, size, size);
    }
    if (number >= 0 && number <= 30) {
        const float nx = align_x(1, x, width, run_width(kNumberRunsTable, number));
        const float below_top = y + 8.0f;
        const float above_picture = sy + 20.0f - run_height(kNumberRunsTable, number) - 8.0f;
        // Takes the larger of the two positions, so the number is never placed closer than 8 units
        // to the card's top edge.
        draw_number_run(number, nx, below_top > above_picture ? below_top : above_picture,
                        with_alpha(palette::kDarkText, alpha));
    }
}

// Measures the whole title, centres it on the canvas and draws each letter twice: first the
// shadow, offset by 3 and 5, then the letter over it. Letters at odd indices are lifted by 10.
void draw_title_letters(float centre_y) {
    // The word gap first, then each letter with its gap, less the gap after the last.
    float total = kTitleWordGap;
    for (std::int32_t i = 0; i < kTitleRunCount; ++i) total += run_width(kTitleRunsTable, i) + kTitleLetterGap;
    // For example, three letters 40, 50 and 30 wide give 34 + 44 + 54 + 34 = 166, and removing the
    // last gap gives 162.
    total -= kTitleLetterGap;
    float x = align_x(1, 0.0f, static_cast<float>(kCanvasWidth), total);
    const Colour shadow = palette::kTitleShadow;
    for (std::int32_t i = 0; i < kTitleRunCount; ++i) {
        const Colour c = title_letter_colour(i);
        const float lift = i % 2 == 1 ? 10.0f : 0.0f;
        const float ty = centre_y - run_height(kTitleRunsTable, i) * 0.5f - lift;
        draw_run(kTitleRunsTable, i, x + 3.0f, ty + 5.0f, shadow.red, shadow.green, shadow.blue, shadow.alpha);
        draw_run(kTitleRunsTable, i, x, ty, c.red, c.green, c.blue, 1.0f);
        x += run_width(kTitleRunsTable, i) + kTitleLetterGap;
        // This is the one place the word gap is used in the layout, which matches the single word
        // gap counted in total.
        if (i == 6) x += kTitleWordGap;
    }
}

void draw_bubbles() {
    for (const Bubble& b : kBubbles) {
        const std::int32_t ref = sprite_ref_of(kBubbleSpritesTable, b.entry);
        if (ref != 0) draw_sprite(ref, 0, b.alpha, b.x, b.y, b.size, b.size);
    }
}

// Levels 2, 3 and 4 pick green, orange and red, and any other level picks blue. Component 0 gives
// red, 1 gives green, and any other value gives blue.
float level_accent(std::int32_t level, std::int32_t component) {
    Colour c = palette::kAccentBlue;
    if (level == 2) c = palette::kAccentGreen;
    if (level == 3) c = palette::kAccentOrange;
    if (level == 4) c = palette::kAccentRed;
    if (component == 0) return c.red;
    if (component == 1) return c.green;
    return c.blue;
}

// A fixed 130 by 130 panel with its label centred in the same box.
void draw_menu_button() {
    draw_panel(730.0f, 40.0f, 130.0f, 130.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    draw_text_run_centered(text::kMenu, 730.0f, 40.0f, 130.0f, 130.0f, palette::kAccentBlue);
}

}  // namespace velkor::game
