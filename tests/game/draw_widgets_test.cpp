// The drawing widgets: the exact rectangles, runs and sprites they write for a
// few inputs, and that they skip what never loaded.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/assets.hpp"
#include "game/draw_widgets.hpp"
#include "game_fixture.hpp"

namespace velkor::game {
namespace {

using namespace testing;

// The game's globals bound, no library, an empty frame.
class Widgets : public GameTest {
protected:
    // Each test starts from bound globals and an empty frame, so counts such as rect_count() start
    // at 0.
    void SetUp() override {
        GameTest::SetUp();
        velkor_aot_bind_runtime_globals();
        gfx_frame_reset();
    }
};

// Geometry is compared to within 1e-3, and colours below to within 1e-5.
void expect_rect(const Rect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.x, x, 1e-3);
    EXPECT_NEAR(r.y, y, 1e-3);
    EXPECT_NEAR(r.width, w, 1e-3);
    EXPECT_NEAR(r.height, h, 1e-3);
}

void expect_colour(const Rect& r, float red, float green, float blue, float alpha) {
    EXPECT_NEAR(r.red, red, 1e-5);
    EXPECT_NEAR(r.green, green, 1e-5);
    EXPECT_NEAR(r.blue, blue, 1e-5);
    EXPECT_NEAR(r.alpha, alpha, 1e-5);
}

TEST_F(Widgets, RoundedRectangleIsACentreBandAndTwentySlices) {
    draw_rounded_rect(10, 20, 200, 100, 40, 0.2f, 0.3f, 0.4f, 1);
    const auto out = rects();
    ASSERT_EQ(out.size(), 21u);
    // The centre band spans the full width and covers the height between the rounded ends: y is 20
    // + 40 = 60 and the height is 100 − 2 × 40 = 20.
    expect_rect(out[0], 10, 60, 200, 20);
    const float step = 2.0f;
    // There are twenty slices of step radius / 20 = 2. Slice i starts dy = 2i below the top and is
    // inset by 40 − √(40² − t²), with t measured at the slice's middle. Worked for i = 0: t = 39,
    // √79 ≈ 8.89, inset ≈ 31.11, width ≈ 137.78.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const float dy = i * step;
        const float t = 40 - dy - step * 0.5f;
        const float inset = 40 - std::sqrt(40.0f * 40.0f - t * t);
        expect_rect(out[1 + i], 10 + inset, 20 + dy, 200 - 2 * inset, 100 - 2 * dy);
        expect_colour(out[1 + i], 0.2f, 0.3f, 0.4f, 1);
    }
    // Slices run from the outer edge inward, so the first one is the narrowest.
    EXPECT_LT(out[1].width, out[20].width);
}

TEST_F(Widgets, RoundedRectanglePreBlendsTranslucentColoursOverTheBackground) {
    struct Case {
        float alpha;
        float red, green, blue;
    };
    // Translucent colours are mixed over (1, 0.972, 0.918) and written opaque. At alpha 0.5, green
    // is 0.972 × 0.5 = 0.486 and blue is 0.918 × 0.5 = 0.459. An alpha of 0.999 still comes out
    // unmixed, and a negative alpha acts as 0.
    for (const Case& c : std::vector<Case>{{1.0f, 1, 0, 0},
                                           {0.999f, 1, 0, 0},
                                           {0.5f, 1, 0.486f, 0.459f},
                                           {0.0f, 1, 0.972f, 0.918f},
                                           {-2.0f, 1, 0.972f, 0.918f}}) {
        SCOPED_TRACE(c.alpha);
        gfx_frame_reset();
        draw_rounded_rect(0, 0, 100, 100, 10, 1, 0, 0, c.alpha);
        ASSERT_EQ(rect_count(), 21);
        for (const Rect& r : rects()) expect_colour(r, c.red, c.green, c.blue, 1);
    }
}

TEST_F(Widgets, RoundedRectangleRadiusIsClampedAndSmallRadiiGiveOneRectangle) {
    struct Case {
        float width, height, radius;
        int rects;
        float band_y, band_height;  // of the first rectangle
    };
    // The radius is clamped to half the smaller side, and below 2 the shape is one plain
    // rectangle. Worked: width 30 gives radius 15, so the band is at y 15 with height 100 − 30 =
    // 70; width 3 gives 1.5, which is under 2.
    for (const Case& c : std::vector<Case>{{30, 100, 40, 21, 15, 70},   // half the width
                                           {100, 10, 40, 21, 5, 0},     // half the height
                                           {100, 100, 1.9f, 1, 0, 100}, // below 2
                                           {3, 100, 10, 1, 0, 100}}) {  // 1.5 after the clamp
        SCOPED_TRACE(c.radius);
        gfx_frame_reset();
        draw_rounded_rect(0, 0, c.width, c.height, c.radius, 0, 0, 0, 1);
        ASSERT_EQ(rect_count(), c.rects);
        expect_rect(rect_at(0), 0, c.band_y, c.width, c.band_height);
    }
}

// Whole and fractional radii, small and past any precomputed range: every
// slice carries exactly the bits of the eight-step square root formula.
TEST_F(Widgets, RoundedRectangleSlicesAreExactlyTheSquareRootFormula) {
    std::vector<float> radii;
    for (int r = 2; r <= 70; ++r) radii.push_back(static_cast<float>(r));
    for (float r : {2.5f, 13.7f, 27.999f, 44.25f, 64.5f, 120.0f, 333.3f}) radii.push_back(r);
    for (const float radius : radii) {
        SCOPED_TRACE(radius);
        gfx_frame_reset();
        // The checks compare bit patterns, so the expected values are computed with the same float
        // operations in the same order. A reordered sum or a different square root could differ in
        // the last bit.
        draw_rounded_rect(7.5f, 11.25f, 1000, 1000, radius, 0.3f, 0.4f, 0.5f, 1);
        ASSERT_EQ(rect_count(), 21);
        const float step = radius / 20;
        for (int i = 0; i < 20; ++i) {
            const float dy = static_cast<float>(i) * step;
            const float t = radius - dy - step * 0.5f;
            const float inset = radius - newton_sqrt(radius * radius - t * t);
            const Rect r = rect_at(1 + i);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(r.x), std::bit_cast<std::uint32_t>(7.5f + inset)) << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(r.width), std::bit_cast<std::uint32_t>(1000 - 2.0f * inset)) << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(r.y), std::bit_cast<std::uint32_t>(11.25f + dy)) << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(r.height), std::bit_cast<std::uint32_t>(1000 - 2.0f * dy)) << i;
        }
    }
}

TEST_F(Widgets, NewtonSquareRoot) {
    // Zero, negative and NaN inputs all give 0.
    EXPECT_EQ(newton_sqrt(0), 0.0f);
    EXPECT_EQ(newton_sqrt(-4), 0.0f);
    EXPECT_EQ(newton_sqrt(NAN), 0.0f);
    EXPECT_FLOAT_EQ(newton_sqrt(4), 2.0f);
    EXPECT_FLOAT_EQ(newton_sqrt(0.25f), 0.5f);
    // Eight steps and no other stop: a large value is not yet exact.
    EXPECT_NEAR(newton_sqrt(1600), 40.0f, 1e-3);
    EXPECT_NE(newton_sqrt(1600), 40.0f);
}

TEST_F(Widgets, OutlineIsFourRectanglesAroundTheBox) {
    // With thickness 5, top and bottom span x − 5 (95) with width w + 10 (60), at y − 5 and at y +
    // h. The sides sit between them, at x − 5 and x + w.
    draw_outline(100, 200, 50, 60, 5, 0.1f, 0.2f, 0.3f, 0.4f);
    const auto out = rects();
    ASSERT_EQ(out.size(), 4u);
    expect_rect(out[0], 95, 195, 60, 5);
    expect_rect(out[1], 95, 260, 60, 5);
    expect_rect(out[2], 95, 200, 5, 60);
    expect_rect(out[3], 150, 200, 5, 60);
    for (const Rect& r : out) expect_colour(r, 0.1f, 0.2f, 0.3f, 0.4f);
}

TEST_F(Widgets, GlowCyclesItsColourEvery240Ticks) {
    struct Case {
        int tick;
        float red, green, blue;
    };
    // The colour at tick 30 lies halfway between the tick 0 and tick 60 colours ((0.05 + 0.62) / 2
    // = 0.335), and tick 240 repeats tick 0.
    for (const Case& c : std::vector<Case>{{0, 0.05f, 0.68f, 0.96f},
                                           {30, 0.335f, 0.5f, 0.96f},
                                           {60, 0.62f, 0.32f, 0.96f},
                                           {180, 0.98f, 0.7f, 0.08f},
                                           {240, 0.05f, 0.68f, 0.96f}}) {
        SCOPED_TRACE(c.tick);
        velkor_state_scalar__game__tick_count = c.tick;
        gfx_frame_reset();
        draw_glow(10, 20, 30, 40);
        const auto out = rects();
        // The glow is three outlines of four rectangles each, from outside in: thickness 22 at
        // alpha 0.18, 14 at 0.38, and 7 at 0.95. For example, the first starts at 10 − 22 = −12
        // and is 30 + 44 = 74 wide.
        ASSERT_EQ(out.size(), 12u);
        expect_colour(out[0], c.red, c.green, c.blue, 0.18f);
        expect_colour(out[4], c.red, c.green, c.blue, 0.38f);
        expect_colour(out[8], c.red, c.green, c.blue, 0.95f);
        expect_rect(out[0], -12, -2, 74, 22);
        expect_rect(out[4], -4, 6, 58, 14);
        expect_rect(out[8], 3, 13, 44, 7);
    }
}

TEST_F(Widgets, PanelAndButtonLayers) {
    draw_panel(10, 20, 100, 80, 1, 1, 1, 1);
    // A panel is two rounded rectangles of 21 each, shadow then face, with radius 28. The face
    // band is at 20 + 28 = 48 with height 80 − 56 = 24.
    ASSERT_EQ(rect_count(), 42);
    expect_rect(rect_at(0), 10, 58, 100, 24);  // shadow band, 10 lower
    expect_colour(rect_at(0), 0.89f, 0.82f, 0.71f, 1);
    expect_rect(rect_at(21), 10, 48, 100, 24);
    expect_colour(rect_at(21), 1, 1, 1, 1);

    gfx_frame_reset();
    // A button adds a third rounded rectangle, a stripe. The radius is 36 (band height 150 − 72 =
    // 78), and the shadow is 12 lower in the face colour × 0.68. The stripe is inset 24 per side
    // (300 − 48 = 252), in the face colour mixed 22% toward white (0.5 + 0.5 × 0.22 = 0.61).
    draw_button(100, 200, 300, 150, 0.5f, 0.25f, 1);
    ASSERT_EQ(rect_count(), 63);
    expect_rect(rect_at(0), 100, 248, 300, 78);
    expect_colour(rect_at(0), 0.34f, 0.17f, 0.68f, 1);
    expect_rect(rect_at(21), 100, 236, 300, 78);
    expect_colour(rect_at(21), 0.5f, 0.25f, 1, 1);
    expect_rect(rect_at(42), 124, 217, 252, 0);  // the stripe's centre band
    expect_colour(rect_at(42), 0.61f, 0.415f, 1, 1);
}

TEST_F(Widgets, DigitsOfANumber) {
    // Run d holds digit d with handle 100 + d and width 10 + d, so each drawn handle reads back as
    // its digit.
    for (int d = 0; d < 10; ++d) put_text_run(d, 100 + d, 10.0f + d, 48);
    struct Case {
        int number;
        std::vector<int> digits;
        std::vector<float> xs;
    };
    // Each digit starts 2 after the previous run's width. For 80, "8" is 18 wide, so "0" starts at
    // 50 + 18 + 2 = 70. Both 0 and -7 draw a single run, the one at index 1.
    for (const Case& c : std::vector<Case>{{0, {1}, {50}},
                                           {-7, {1}, {50}},
                                           {10, {1, 0}, {50, 63}},
                                           {80, {8, 0}, {50, 70}},
                                           {100, {1, 0, 0}, {50, 63, 75}},
                                           {2147483647, {2, 1, 4, 7, 4, 8, 3, 6, 4, 7}, {50}}}) {
        SCOPED_TRACE(c.number);
        gfx_frame_reset();
        draw_number_digits(c.number, 50, 60);
        ASSERT_EQ(text_run_count(), static_cast<int>(c.digits.size()));
        for (std::size_t i = 0; i < c.digits.size(); ++i) {
            const TextRun run = text_run_at(static_cast<int>(i));
            EXPECT_EQ(run.handle, 100 + c.digits[i]);
            if (i < c.xs.size()) {
                EXPECT_FLOAT_EQ(run.x, c.xs[i]);
            }
            EXPECT_FLOAT_EQ(run.y, 60);
            EXPECT_FLOAT_EQ(run.red, 0.15f);
            EXPECT_FLOAT_EQ(run.alpha, 1);
        }
    }
}

// Index 105 and -1 fall outside the text table, 31 outside the number runs, and 2 outside the
// celebration runs. These, and runs with handle 0 or font 0, are skipped before reaching the
// frame, so no drop is counted.
TEST_F(Widgets, RunsOutsideTheirTableOrNotLoadedDrawNothing) {
    put_text_run(40, 7, 100, 40);
    put_text_run(41, 0, 100, 40);     // handle 0: the text failed to load
    put_text_run(42, 8, 100, 40, 0);  // font 0
    put_number_run(30, 9, 60, 80);
    const Colour c = palette::kAccentBlue;
    draw_text_run(105, 0, 0, c);
    draw_text_run(-1, 0, 0, c);
    draw_text_run(41, 0, 0, c);
    draw_text_run(42, 0, 0, c);
    draw_number_run(31, 0, 0, c);
    draw_celebration_run(2, 0, 0, c);
    draw_text_run_centered(105, 0, 0, 10, 10, c);
    EXPECT_EQ(text_run_count(), 0);
    EXPECT_EQ(header_word(GFX_WORD_DROPPED_TEXT_RUNS), 0);

    // The run is centred in the 300 × 100 box at (100, 200): x = 100 + (300 − 100) / 2 = 200 and y
    // = 200 + (100 − 40) / 2 = 230.
    draw_text_run_centered(40, 100, 200, 300, 100, c);
    draw_number_run(30, 5, 6, with_alpha(c, 0.5f));
    ASSERT_EQ(text_run_count(), 2);
    EXPECT_FLOAT_EQ(text_run_at(0).x, 200);
    EXPECT_FLOAT_EQ(text_run_at(0).y, 230);
    EXPECT_EQ(text_run_at(0).handle, 7);
    EXPECT_EQ(text_run_at(1).handle, 9);
    EXPECT_FLOAT_EQ(text_run_at(1).alpha, 0.5f);
}

TEST_F(Widgets, Alignment) {
    // Mode 1 centres (100 + (300 − 100) / 2) and mode 2 aligns the end (100 + 300 − 100). Mode 0,
    // or an unknown mode such as 7, keeps the start.
    EXPECT_FLOAT_EQ(align_x(1, 100, 300, 100), 200);
    EXPECT_FLOAT_EQ(align_y(2, 100, 300, 100), 300);
    EXPECT_FLOAT_EQ(align_x(0, 100, 300, 100), 100);
    EXPECT_FLOAT_EQ(align_y(7, 100, 300, 100), 100);
}

TEST_F(Widgets, SpriteTintAndInstanceValues) {
    // The third argument is clamped to 0..255 and becomes the tint's low byte over white: 300
    // gives 0xFF, -4 gives 0x00 and 128 gives 0x80.
    draw_sprite(12, 0, 300, 1, 2, 40, 60);
    draw_sprite(13, 5, -4, 1, 2, 40, 60);
    draw_sprite(14, 0, 128, 1, 2, 40, 60);
    ASSERT_EQ(sprite_count(), 3);
    EXPECT_EQ(sprite_at(0).ref, 12);
    EXPECT_EQ(static_cast<std::uint32_t>(sprite_at(0).tint), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<std::uint32_t>(sprite_at(1).tint), 0xFFFFFF00u);
    EXPECT_EQ(static_cast<std::uint32_t>(sprite_at(2).tint), 0xFFFFFF80u);
    // The values hold position, size, four zero source fields, half the size (20, 30), scale 1 and
    // 1, and the second argument in slot 12.
    const float expected[13] = {1, 2, 40, 60, 0, 0, 0, 0, 20, 30, 1, 1, 0};
    for (int i = 0; i < 13; ++i) EXPECT_FLOAT_EQ(sprite_at(0).values[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(sprite_at(1).values[12], 5);
}

TEST_F(Widgets, TableSpriteNeedsAReferenceAndASize) {
    // An entry draws only with a nonzero reference, a width above 0 and a height not negative;
    // index 32 lies past the table. The one sprite drawn takes its 80 × 90 size from the table.
    put_sprite(3, 0);
    put_sprite(4, 21, 0, 100);
    put_sprite(5, 22, 100, -1);
    put_sprite(6, 23, 80, 90);
    for (int i = 3; i <= 6; ++i) draw_table_sprite(kSpritesTable, i, 255, 0, 7, 8);
    draw_table_sprite(kSpritesTable, 32, 255, 0, 7, 8);
    ASSERT_EQ(sprite_count(), 1);
    EXPECT_EQ(sprite_at(0).ref, 23);
    EXPECT_FLOAT_EQ(sprite_at(0).values[2], 80);
    EXPECT_FLOAT_EQ(sprite_at(0).values[3], 90);
    EXPECT_EQ(sprite_ref_of(kSpritesTable, 6), 23);
    // Shape 3 with colour 2 is 3 × 5 + 2 = 17.
    EXPECT_EQ(shape_sprite_index(3, 2), 17);
}

TEST_F(Widgets, OptionCardPictureAndNumber) {
    put_sprite(shape_sprite_index(1, 2), 31);
    put_number_run(7, 70, 40, 80);
    velkor_state_scalar__game__option_count = 6;
    // With six options the picture is 150 wide: x = 54 + (240 − 150) / 2 = 99 and y = 1030 + (320
    // − 150) / 2 + 20. The card alpha 0.5 gives 0.5 × 255 = 127.5, which becomes tint 127.
    draw_option_card(7, 1, 2, 54, 1030, 240, 320, 0.5f);
    EXPECT_EQ(rect_count(), 42);
    ASSERT_EQ(sprite_count(), 1);
    const Sprite s = sprite_at(0);
    EXPECT_EQ(s.ref, 31);
    EXPECT_EQ(s.tint & 0xFF, 127);
    // The picture is centred and moved 20 down; the number sits 8 above it.
    EXPECT_FLOAT_EQ(s.values[0], 54 + 45);
    EXPECT_FLOAT_EQ(s.values[1], 1030 + 85 + 20);
    EXPECT_FLOAT_EQ(s.values[2], 150);
    ASSERT_EQ(text_run_count(), 1);
    EXPECT_FLOAT_EQ(text_run_at(0).x, 54 + 100);
    EXPECT_FLOAT_EQ(text_run_at(0).y, 1030 + 85 + 20 - 80 - 8);
    EXPECT_FLOAT_EQ(text_run_at(0).alpha, 0.5f);

    // Nine cards: a 116-unit picture even on a big card; the number never
    // closer than 8 to the top.
    gfx_frame_reset();
    velkor_state_scalar__game__option_count = 9;
    // The card is 240 × 330, so the picture y is 230 + (330 − 116) / 2 + 20, and the 80-high
    // number sits 88 above it.
    draw_option_card(7, 1, 2, 330, 230, 240, 330, 1);
    EXPECT_FLOAT_EQ(sprite_at(0).values[2], 116);
    EXPECT_FLOAT_EQ(sprite_at(0).values[1], 230 + 107 + 20);
    EXPECT_FLOAT_EQ(text_run_at(0).y, 230 + 107 + 20 - 88);

    gfx_frame_reset();
    // Worked: the picture y is (100 − 116) / 2 + 20 = 12, so the number would sit at 12 − 88 = −76
    // and is raised to 8.
    draw_option_card(7, 1, 2, 0, 0, 240, 100, 1);
    EXPECT_FLOAT_EQ(text_run_at(0).y, 8);
}

TEST_F(Widgets, OptionCardWithoutAPictureDrawsPanelAndNumber) {
    put_number_run(3, 70, 40, 80);
    for (int i = 0; i < kSpriteCount; ++i) put_sprite(i, 40 + i);
    struct Case {
        int shape, colour;
    };
    // Shapes outside 0..5 and colours outside 0..4 find no picture, but the card still draws its
    // panel and number.
    for (const Case& c : std::vector<Case>{{6, 0}, {-1, 0}, {0, 5}, {0, -1}}) {
        gfx_frame_reset();
        draw_option_card(3, c.shape, c.colour, 0, 0, 240, 320, 1);
        EXPECT_EQ(rect_count(), 42);
        EXPECT_EQ(text_run_count(), 1);
        EXPECT_EQ(sprite_count(), 0) << c.shape << " " << c.colour;
    }
    gfx_frame_reset();
    put_sprite(0, 0);  // a picture that did not load
    // Number 31 has no run and the picture's reference is 0, so only the panel is drawn.
    draw_option_card(31, 0, 0, 0, 0, 240, 320, 1);
    EXPECT_EQ(sprite_count(), 0);
    EXPECT_EQ(text_run_count(), 0);
}

TEST_F(Widgets, TitleLettersAreCentredWithShadowsAndLifts) {
    for (int i = 0; i < kTitleRunCount; ++i) {
        velkor_state_array__title_runs__font[i] = 4;
        velkor_state_array__title_runs__handle[i] = 200 + i;
        velkor_state_array__title_runs__width[i] = 40;
        velkor_state_array__title_runs__height[i] = 96;
    }
    draw_title_letters(236);
    // Each letter is drawn as a shadow run followed by the letter run, giving 24 runs for 12
    // letters.
    ASSERT_EQ(text_run_count(), 24);
    // 12 letters of 40 with 4 between, and 34 between the words: 558 wide.
    const float x0 = (900 - 558) / 2.0f;
    // Letters are centred across a 900-wide area, with the top at 236 minus half the 96 height.
    // The shadow sits 3 right and 5 down at alpha 0.18, and the second letter is lifted 10.
    const TextRun shadow = text_run_at(0), k = text_run_at(1), i = text_run_at(3);
    EXPECT_FLOAT_EQ(k.x, x0);
    EXPECT_FLOAT_EQ(k.y, 236 - 48);
    EXPECT_FLOAT_EQ(shadow.x, x0 + 3);
    EXPECT_FLOAT_EQ(shadow.y, 236 - 48 + 5);
    EXPECT_FLOAT_EQ(shadow.alpha, 0.18f);
    EXPECT_FLOAT_EQ(k.red, 0.92f);
    EXPECT_FLOAT_EQ(i.x, x0 + 44);
    EXPECT_FLOAT_EQ(i.y, 236 - 48 - 10);
    EXPECT_FLOAT_EQ(i.blue, 0.78f);
    // Run 15 is the eighth letter: seven 44-unit steps plus the 34 word gap.
    EXPECT_FLOAT_EQ(text_run_at(15).x, x0 + 7 * 44 + 34);  // "F"
    EXPECT_EQ(text_run_at(23).handle, 211);

    // Measured widths are rarely whole: the total is summed from the word gap
    // on, each letter with its gap, and the last gap taken off at the end.
    for (int i = 0; i < kTitleRunCount; ++i) velkor_state_array__title_runs__width[i] = 14.7f;
    float total = 34.0f;
    for (int i = 0; i < kTitleRunCount; ++i) total += 14.7f + 4.0f;
    total -= 4.0f;
    gfx_frame_reset();
    draw_title_letters(236);
    // This is an exact float comparison, so the total must be summed in this order to round the
    // same way the drawing code does.
    EXPECT_EQ(text_run_at(1).x, (900.0f - total) * 0.5f);
}

TEST_F(Widgets, BubblesAndMenuButton) {
    for (int b = 0; b < kBubbleSpriteCount; ++b) velkor_state_array__bubble_sprites__sprite_ref[b] = 60 + b;
    // Bubbles draw in the order 2, 3, 0, 1 of the bubble table, each at a fixed position, size and
    // alpha.
    draw_bubbles();
    ASSERT_EQ(sprite_count(), 4);
    struct Expected {
        int ref;
        float x, y, size;
        int alpha;
    };
    const Expected expected[4] = {{62, -150, 1380, 480, 34}, {63, 600, 1560, 520, 44}, {60, -120, -90, 360, 30},
                                  {61, 690, 600, 330, 28}};
    for (int b = 0; b < 4; ++b) {
        const Sprite s = sprite_at(b);
        EXPECT_EQ(s.ref, expected[b].ref);
        EXPECT_EQ(s.tint & 0xFF, expected[b].alpha);
        EXPECT_FLOAT_EQ(s.values[0], expected[b].x);
        EXPECT_FLOAT_EQ(s.values[1], expected[b].y);
        EXPECT_FLOAT_EQ(s.values[2], expected[b].size);
    }

    gfx_frame_reset();
    put_text_run(text::kMenu, 77, 60, 48);
    draw_menu_button();
    // The menu button is one panel of 42 rectangles, with the kMenu run placed inside it.
    EXPECT_EQ(rect_count(), 42);
    ASSERT_EQ(text_run_count(), 1);
    EXPECT_FLOAT_EQ(text_run_at(0).x, 765);
    EXPECT_FLOAT_EQ(text_run_at(0).y, 81);
}

TEST_F(Widgets, LevelAccent) {
    EXPECT_FLOAT_EQ(level_accent(1, 0), 0.14f);
    EXPECT_FLOAT_EQ(level_accent(2, 1), 0.62f);
    EXPECT_FLOAT_EQ(level_accent(3, 2), 0.05f);
    EXPECT_FLOAT_EQ(level_accent(4, 0), 0.92f);
    EXPECT_FLOAT_EQ(level_accent(9, 7), 0.78f);
}

TEST_F(Widgets, AFullFrameCountsWhatItDrops) {
    // This leaves room for ten rectangles. The 42-rectangle panel then fills those ten and drops
    // the other 32, and the header counts the 32.
    for (int i = 0; i < GFX_QUAD_RECT_SLOTS - 10; ++i) gfx_rect(0, 0, 1, 1, 0, 0, 0, 1);
    draw_panel(0, 0, 100, 100, 1, 1, 1, 1);
    EXPECT_EQ(rect_count(), GFX_QUAD_RECT_SLOTS);
    EXPECT_EQ(header_word(GFX_WORD_DROPPED_RECTS), 32);
}

}  // namespace
}  // namespace velkor::game
