// The stand-in draws submitted frames: rectangles blend where their commands
// say, text and sprites put ink inside their boxes, a frame drawn again only
// where it changed comes out as the whole frame would, a sprite shows the
// tint it is drawn in, stacked opaque rectangles cover all their pixels, the
// glyphs and pictures kept between frames stay within their bounds and go
// with their font or sprite, and sound becomes a WAV on the host's clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game/frame_writer.hpp"
#include "stand_in/shared_stand_in.hpp"
#include "support/captured_output.hpp"
#include "support/temporary_folder.hpp"
#include "tools/stand_in_graphics/glyph_cache.hpp"
#include "tools/stand_in_graphics/picture_cache.hpp"
#include "velkor/game.h"

namespace {

using namespace velkor::game;

class StandInRender : public ::testing::Test {
protected:
    void SetUp() override {
        in.reset();
        ASSERT_EQ(in.get<int (*)(int, int)>("stand_in_render_enable")(900, 2000), 1);
        in.get<int (*)(const char*)>("velkor_set_asset_root")(VELKOR_ASSET_ROOT);
        gfx_frame_construction_begin();
        gfx_clear_color(1.0f, 1.0f, 1.0f, 1.0f);
    }
    // A test that submitted no frame (sound, or a step that failed first)
    // leaves it open, and a begin over an open frame spoils the next one.
    void TearDown() override { gfx_frame_construction_end(1); }

    void submit() {
        ASSERT_EQ(gfx_frame_construction_end(0), 0);
        in.get<void (*)(std::int32_t*, float*, std::uint8_t*)>("velkor_gfx_submit_u8")(gfx_cmd_i32, gfx_cmd_f32,
                                                                                        gfx_cmd_u8);
    }

    std::uint32_t pixel(int x, int y) const { return in.get<std::uint32_t (*)(int, int)>("stand_in_pixel")(x, y); }

    // Every pixel of a canvas of that size.
    std::vector<std::uint32_t> picture(int width, int height) const {
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) pixels.push_back(pixel(x, y));
        }
        return pixels;
    }

    // A frame built by `items`, over the clear colour when one is given.
    template <class Items>
    void draw_frame(const float* clear, Items items) {
        gfx_frame_construction_begin();
        if (clear != nullptr) gfx_clear_color(clear[0], clear[1], clear[2], 1.0f);
        items();
        submit();
    }

    std::size_t cache_bytes() const { return in.get<std::size_t (*)()>("stand_in_render_cache_bytes")(); }
    int load_sprite(const char* path, int size) const {
        return in.get<int (*)(const char*, int, int)>("velkor_gfx_load_sprite")(path, size, size);
    }
    int load_font(int size) const {
        return in.get<int (*)(const char*, int)>("velkor_load_font")("assets/fonts/Basic-Regular.ttf", size);
    }
    int cache_text(int font, const char* text) const {
        return in.get<int (*)(int, const char*)>("velkor_gfx_cache_text")(font, text);
    }

    // Pixels inside (x, y, w, h) that differ from white.
    int ink(int x, int y, int w, int h) const {
        int count = 0;
        for (int j = y; j < y + h; ++j) {
            for (int i = x; i < x + w; ++i) count += pixel(i, j) != 0xFFFFFFFFu;
        }
        return count;
    }

    const StandIn& in = shared_stand_in();
};

TEST_F(StandInRender, RectanglesCoverTheirPixelsAndBlendInOrder) {
    gfx_rect(10, 20, 100, 50, 0.0f, 0.0f, 1.0f, 1.0f);
    gfx_rect(60, 20, 100, 50, 1.0f, 0.0f, 0.0f, 0.5f);
    submit();
    struct Case {
        int x, y;
        std::uint32_t rgba;
    } cases[] = {
        {10, 20, 0x0000FFFF},   // first pixel of the blue rectangle
        {59, 69, 0x0000FFFF},   // last blue pixel before the overlap
        {60, 20, 0x800080FF},   // red at half alpha over blue
        {159, 69, 0xFF8080FF},  // red at half alpha over the white clear colour
        {160, 20, 0xFFFFFFFF},  // just right of both
        {10, 70, 0xFFFFFFFF},   // just below both
        {9, 20, 0xFFFFFFFF},    // just left of both
    };
    for (const Case& c : cases) EXPECT_EQ(pixel(c.x, c.y), c.rgba) << c.x << "," << c.y;
    EXPECT_EQ(in.get<unsigned (*)()>("stand_in_rendered_frames")(), 1u);
}

TEST_F(StandInRender, TextAndSpritesPutInkInsideTheirBoxesOnly) {
    const int font = in.get<int (*)(const char*, int)>("velkor_load_font")("assets/fonts/Basic-Regular.ttf", 60);
    const int text = in.get<int (*)(int, const char*)>("velkor_gfx_cache_text")(font, "Kippa");
    const int sprite =
        in.get<int (*)(const char*, int, int)>("velkor_gfx_load_sprite")("assets/shapes/square-red.svg", 100, 100);
    gfx_text_run(font, text, 100, 300, 0.0f, 0.0f, 0.0f, 1.0f);
    SpriteFloats floats{{400, 600, 100, 100, 0, 0, 0, 0, 50, 50, 1, 1, 0}};
    gfx_single_sprite(sprite, -1, floats);
    submit();

    EXPECT_GT(ink(100, 300, 200, 75), 500);  // five glyphs at 60 pixels
    EXPECT_EQ(ink(0, 200, 900, 90), 0);      // nothing above the text's top
    EXPECT_EQ(ink(0, 400, 900, 190), 0);     // nor between the text and the sprite
    EXPECT_EQ(pixel(450, 650), 0xE5483FFFu);  // the picture's red at its centre
    EXPECT_EQ(ink(400, 700, 100, 50), 0);     // nothing below the sprite
    EXPECT_EQ(ink(500, 600, 50, 100), 0);     // nor right of it
}

// A run of capitals or of digits, at each size the game loads its font at,
// has its ink in the middle of the box that its measured width and height
// describe, so that a screen that centres the box centres what it shows.
TEST_F(StandInRender, CapitalsAndDigitsSitInTheMiddleOfTheirMeasuredBox) {
    const auto width_of = in.get<float (*)(int)>("velkor_gfx_measure_text_cached");
    const auto height_of = in.get<float (*)(int)>("velkor_gfx_measure_text_cached_height");
    ASSERT_EQ(gfx_frame_construction_end(1), 1);  // the fixture's frame is not used
    const float white[3] = {1.0f, 1.0f, 1.0f};
    for (const int size : {48, 72, 80, 96}) {
        const int font = load_font(size);
        for (const char* text : {"0123456789", "LEVEL MENU"}) {
            const int run = cache_text(font, text);
            const float x = 40, y = 300, width = width_of(run), height = height_of(run);
            ASSERT_GT(width, 0.0f);
            ASSERT_EQ(height, static_cast<float>(size));
            draw_frame(white, [&] { gfx_text_run(font, run, x, y, 0.0f, 0.0f, 0.0f, 1.0f); });
            // The rows and columns that hold ink, as their first and one past their last.
            int top = 2000, bottom = 0, left = 900, right = 0;
            for (int row = 200; row < 500; ++row) {
                for (int col = 0; col < 900; ++col) {
                    if (pixel(col, row) == 0xFFFFFFFFu) continue;
                    top = std::min(top, row), bottom = std::max(bottom, row + 1);
                    left = std::min(left, col), right = std::max(right, col + 1);
                }
            }
            ASSERT_LT(top, bottom) << text << " at " << size << " drew nothing";
            EXPECT_NEAR((top + bottom) * 0.5f, y + height * 0.5f, 2.0f)
                << text << " at " << size << ": ink on rows " << top << " to " << bottom - 1 << ", box " << y
                << " to " << y + height;
            EXPECT_NEAR((left + right) * 0.5f, x + width * 0.5f, 2.0f)
                << text << " at " << size << ": ink on columns " << left << " to " << right - 1 << ", box " << x
                << " to " << x + width;
        }
    }
}

TEST_F(StandInRender, UnknownHandlesAndAMissingPictureDrawNothing) {
    const int missing =
        in.get<int (*)(const char*, int, int)>("velkor_gfx_load_sprite")("assets/shapes/none.svg", 100, 100);
    gfx_text_run(77, 99, 100, 100, 0.0f, 0.0f, 0.0f, 1.0f);
    SpriteFloats floats{{400, 600, 100, 100, 0, 0, 0, 0, 50, 50, 1, 1, 0}};
    gfx_single_sprite(missing, -1, floats);
    gfx_single_sprite(4242, -1, floats);
    submit();
    EXPECT_EQ(ink(0, 0, 900, 800), 0);
}

// Each frame is drawn after the one before it, which redraws only where
// they differ, and then again on a fresh canvas, drawn whole: the two
// pictures are the same. The frames move, add, drop and change items of
// every kind (a text's last letter too), see-through ones over others, one
// starts from the last one's pixels instead of a clear colour, and one
// repeats the frame before.
TEST_F(StandInRender, AFrameRedrawnWhereItChangedEqualsTheWholeFrame) {
    ASSERT_EQ(gfx_frame_construction_end(1), 1);  // the fixture's frame is not used
    constexpr int kWidth = 300, kHeight = 400;
    const auto enable = in.get<int (*)(int, int)>("stand_in_render_enable");
    ASSERT_EQ(enable(kWidth, kHeight), 1);
    const int font = load_font(40);
    const int kippa = cache_text(font, "Kippa"), kippo = cache_text(font, "Kippo"), kipp = cache_text(font, "Kipp");
    const int square = load_sprite("assets/shapes/square-red.svg", 100);
    const int star = load_sprite("assets/shapes/star-blue.svg", 120);
    const float white[3] = {1.0f, 1.0f, 1.0f}, sand[3] = {0.95f, 0.92f, 0.85f};
    constexpr std::uint32_t kHalf = 0xFFFFFF80u, kGreenish = 0x80FF80FFu;
    // What a frame shows, drawn in this order: a rounded panel (opaque
    // rectangles of one colour, stacked), a blue rectangle and a
    // see-through red one over it, a text, the square and the star, and a
    // see-through veil over everything.
    struct Frame {
        const char* what;
        const float* clear;  // none: drawn over the last frame's pixels
        float panel_x, panel_y;  // no panel at x < -500
        float blue_x;            // no blue rectangle at x < -500
        bool see_through;
        int text;
        float text_x, text_y, text_red, text_alpha;
        std::uint32_t square_tint;  // no square for 0
        float star_x, star_y;
        bool veil;
    };
    const Frame frames[] = {
        {"first", white, -999, 0, 10, true, kippa, 20, 100, 0.1f, 1.0f, 0xFFFFFFFFu, 20, 250, false},
        {"the blue rectangle under the see-through one moves", white, -999, 0, 40, true, kippa, 20, 100, 0.1f, 1.0f,
         0xFFFFFFFFu, 20, 250, false},
        {"the see-through rectangle goes", white, -999, 0, 40, false, kippa, 20, 100, 0.1f, 1.0f, 0xFFFFFFFFu, 20, 250,
         false},
        {"the text's last letter goes", white, -999, 0, 40, false, kipp, 20, 100, 0.1f, 1.0f, 0xFFFFFFFFu, 20, 250,
         false},
        {"and comes back", white, -999, 0, 40, false, kippa, 20, 100, 0.1f, 1.0f, 0xFFFFFFFFu, 20, 250, false},
        {"the text alone changes colour", white, -999, 0, 40, false, kippa, 20, 100, 0.6f, 1.0f, 0xFFFFFFFFu, 20, 250,
         false},
        {"another text and colour, another tint", white, -999, 0, 40, false, kippo, 20, 100, 0.8f, 0.7f, kGreenish, 20,
         250, false},
        {"a panel comes first, under the rest", white, 100, 60, 40, false, kippo, 20, 100, 0.8f, 0.7f, kGreenish, 20,
         250, false},
        {"the same frame again", white, 100, 60, 40, false, kippo, 20, 100, 0.8f, 0.7f, kGreenish, 20, 250, false},
        {"no clear colour: a veil over the last frame", nullptr, -999, 0, -999, false, 0, 0, 0, 0, 0, 0, -999, 0, true},
        {"another clear colour, items half off the canvas", sand, -60, 360, -999, false, kippa, 250, -20, 0.1f, 1.0f, 0,
         240, 330, false},
        {"the panel moves within the canvas", sand, 20, 300, -999, false, kippa, 250, -20, 0.1f, 1.0f, 0, 240, 330,
         false},
    };
    const auto items = [&](const Frame& f) {
        for (int k = 0; k < 6 && f.panel_x > -500; ++k) {
            gfx_rect(f.panel_x + 6 - k, f.panel_y + k, 108 + 2 * k, 80 - 2 * k, 0.3f, 0.6f, 0.3f, 1.0f);
        }
        if (f.blue_x > -500) gfx_rect(f.blue_x, 10, 100, 50, 0.0f, 0.0f, 1.0f, 1.0f);
        if (f.see_through) gfx_rect(60, 20, 100, 50, 1.0f, 0.0f, 0.0f, 0.5f);
        if (f.text != 0) gfx_text_run(font, f.text, f.text_x, f.text_y, f.text_red, 0.1f, 0.1f, f.text_alpha);
        if (f.square_tint != 0) {
            gfx_single_sprite(square, static_cast<std::int32_t>(f.square_tint),
                              SpriteFloats{{150, 200, 100, 100, 0, 0, 0, 0, 50, 50, 1, 1, 0}});
        }
        if (f.star_x > -500) {
            gfx_single_sprite(star, static_cast<std::int32_t>(kHalf),
                              SpriteFloats{{f.star_x, f.star_y, 120, 120, 0, 0, 0, 0, 60, 60, 1, 1, 0}});
        }
        if (f.veil) gfx_rect(0, 0, kWidth, kHeight, 0.0f, 0.0f, 0.0f, 0.25f);
    };
    for (const Frame& f : frames) {
        draw_frame(f.clear, [&] { items(f); });
        const std::vector<std::uint32_t> redrawn = picture(kWidth, kHeight);
        // A frame without a clear colour draws over whatever is there: its
        // whole picture is the one drawn over the same pixels.
        if (f.clear != nullptr) {
            ASSERT_EQ(enable(kWidth, kHeight), 1);
            draw_frame(f.clear, [&] { items(f); });
        }
        const std::vector<std::uint32_t> whole = picture(kWidth, kHeight);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) differing += redrawn[i] != whole[i];
        EXPECT_EQ(differing, 0u) << f.what;
    }
    gfx_frame_construction_begin();  // for the fixture's TearDown
}

// A text shows all of its ink, up to the last column of its last letter: its
// pixels are those of the same text with more after it, as far as its last
// letter's advance reaches.
TEST_F(StandInRender, ATextShowsAllOfItsInk) {
    ASSERT_EQ(gfx_frame_construction_end(1), 1);
    constexpr int kHeight = 200, kX = 20, kY = 40;
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const auto measure = in.get<float (*)(int, const char*)>("velkor_measure_text");
    for (const int size : {40, 60}) {
        const int font = load_font(size);
        for (const std::string text : {"Kippa", "Fenzo 9", "gem", "Kippamo"}) {
            const auto drawn = [&](const std::string& shown) {
                draw_frame(white, [&] {
                    gfx_text_run(font, cache_text(font, shown.c_str()), kX, kY, 0.1f, 0.1f, 0.1f, 1.0f);
                });
                // Up to the space after the text.
                const int width = kX + static_cast<int>(measure(font, (text + " ").c_str()));
                std::vector<std::uint32_t> pixels;
                for (int y = 0; y < kHeight; ++y) {
                    for (int x = 0; x < width; ++x) pixels.push_back(pixel(x, y));
                }
                return pixels;
            };
            const std::vector<std::uint32_t> alone = drawn(text), followed = drawn(text + "   I");
            ASSERT_EQ(alone.size(), followed.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < alone.size(); ++i) differing += alone[i] != followed[i];
            EXPECT_EQ(differing, 0u) << "'" << text << "' at " << size << " pixels";
        }
    }
    gfx_frame_construction_begin();
}

// A sprite drawn in a tint shows that tint, also after it was drawn in
// another, in an earlier frame or beside it in the same one: each sprite of
// the last frame shows as on a renderer that drew only it.
TEST_F(StandInRender, ASpriteShowsTheTintItIsDrawnIn) {
    ASSERT_EQ(gfx_frame_construction_end(1), 1);
    constexpr int kWidth = 300, kHeight = 200, kSize = 100, kTop = 50;
    const float white[3] = {1.0f, 1.0f, 1.0f};
    constexpr std::uint32_t kPlain = 0xFFFFFFFFu, kGreenish = 0x80FF80FFu, kFaint = 0xFFFFFF60u;
    struct Sprite {
        std::uint32_t tint;
        int x;
    };
    const struct {
        const char* what;
        std::vector<std::vector<Sprite>> frames;
    } cases[] = {
        {"another tint in a later frame", {{{kPlain, 50}}, {{kGreenish, 50}}}},
        {"see-through in a later frame", {{{kGreenish, 50}}, {{kFaint, 50}}}},
        {"two tints side by side", {{{kPlain, 20}, {kGreenish, 170}}}},
        {"back to the first tint", {{{kPlain, 50}}, {{kGreenish, 50}}, {{kPlain, 50}}}},
    };
    // A renderer that drew nothing yet, and the square loaded on it.
    const auto fresh = [&] {
        in.reset();
        EXPECT_EQ(in.get<int (*)(int, int)>("stand_in_render_enable")(kWidth, kHeight), 1);
        in.get<int (*)(const char*)>("velkor_set_asset_root")(VELKOR_ASSET_ROOT);
        return load_sprite("assets/shapes/square-red.svg", kSize);
    };
    const auto draw = [&](int square, const std::vector<Sprite>& sprites) {
        draw_frame(white, [&] {
            for (const Sprite& s : sprites) {
                gfx_single_sprite(square, static_cast<std::int32_t>(s.tint),
                                  SpriteFloats{{static_cast<float>(s.x), kTop, kSize, kSize, 0, 0, 0, 0, kSize / 2.0f,
                                                kSize / 2.0f, 1, 1, 0}});
            }
        });
    };
    // The pixels of the square at x.
    const auto square_at = [&](int x) {
        std::vector<std::uint32_t> pixels;
        for (int y = kTop; y < kTop + kSize; ++y) {
            for (int i = x; i < x + kSize; ++i) pixels.push_back(pixel(i, y));
        }
        return pixels;
    };
    for (const auto& c : cases) {
        const int square = fresh();
        for (const auto& frame : c.frames) draw(square, frame);
        std::vector<std::vector<std::uint32_t>> shown;
        for (const Sprite& s : c.frames.back()) shown.push_back(square_at(s.x));
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const Sprite& s = c.frames.back()[k];
            draw(fresh(), {s});
            EXPECT_EQ(shown[k], square_at(s.x)) << c.what << ": the square at " << s.x;
        }
    }
    // The tints do look different.
    draw(fresh(), {{kPlain, 50}});
    const std::vector<std::uint32_t> plain = square_at(50);
    draw(fresh(), {{kGreenish, 50}});
    EXPECT_NE(square_at(50), plain);
    gfx_frame_construction_begin();
}

// Opaque rectangles of one colour, stacked (a rounded panel is drawn so),
// cover every pixel one of them covers, whatever their order and widths:
// each stack drawn over white against the pixels its rectangles cover.
TEST_F(StandInRender, AStackOfOpaqueRectanglesCoversEachOnesPixels) {
    ASSERT_EQ(gfx_frame_construction_end(1), 1);
    constexpr int kWidth = 200, kHeight = 100;
    const float white[3] = {1.0f, 1.0f, 1.0f};
    struct Rect {
        int x, y, width, height;
    };
    std::vector<Rect> panel;  // a rounded panel: rows widening to the middle
    for (int k = 0; k < 6; ++k) panel.push_back({16 - k, 10 + k, 108 + 2 * k, 80 - 2 * k});
    const struct {
        const char* what;
        std::vector<Rect> rects;
    } cases[] = {
        {"a narrower one after a wider one", {{10, 10, 120, 20}, {30, 10, 20, 20}}},
        {"a narrower one before a wider one", {{30, 10, 20, 20}, {10, 10, 120, 20}}},
        {"a wider one, then two inside it", {{10, 10, 150, 20}, {20, 10, 20, 20}, {60, 10, 20, 20}}},
        {"overlapping in a chain", {{10, 10, 40, 20}, {30, 10, 40, 30}, {60, 5, 40, 20}}},
        {"apart on the same rows", {{10, 10, 20, 20}, {50, 10, 20, 20}}},
        {"one ending where the next begins", {{10, 10, 20, 20}, {30, 10, 20, 20}}},
        {"a rounded panel", panel},
    };
    const std::uint32_t kBlue = 0x0000FFFFu, kWhite = 0xFFFFFFFFu;
    for (const auto& c : cases) {
        draw_frame(white, [&] {
            for (const Rect& r : c.rects) {
                gfx_rect(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                         static_cast<float>(r.height), 0.0f, 0.0f, 1.0f, 1.0f);
            }
        });
        std::size_t wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool covered = std::any_of(c.rects.begin(), c.rects.end(), [&](const Rect& r) {
                    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                });
                wrong += pixel(x, y) != (covered ? kBlue : kWhite);
            }
        }
        EXPECT_EQ(wrong, 0u) << c.what;
    }
    gfx_frame_construction_begin();
}

// Past its bound, the glyph cache starts again and the tinted pictures drawn
// longest ago go: the bytes kept stay within the bounds, and what is drawn
// again afterwards looks as it did.
TEST_F(StandInRender, CachedGlyphsAndPicturesStayWithinTheirBounds) {
    ASSERT_EQ(gfx_frame_construction_end(1), 1);
    constexpr int kWidth = 300, kHeight = 400;
    ASSERT_EQ(in.get<int (*)(int, int)>("stand_in_render_enable")(kWidth, kHeight), 1);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const int font = load_font(40);
    const int text = cache_text(font, "Kippa 123");
    const int square = load_sprite("assets/shapes/square-red.svg", 512);
    const auto draw = [&](std::uint32_t tint) {
        draw_frame(white, [&] {
            gfx_text_run(font, text, 20, 20, 0.1f, 0.1f, 0.1f, 1.0f);
            gfx_single_sprite(square, static_cast<std::int32_t>(tint),
                              SpriteFloats{{0, 100, 512, 512, 0, 0, 0, 0, 256, 256, 1, 1, 0}});
        });
    };
    draw(0xFFFFFFFFu);
    const std::vector<std::uint32_t> before = picture(kWidth, kHeight);
    const std::size_t picture_bytes = 512 * 512 * 4;
    const std::size_t bound =
        stand_in_render::GlyphCache::kGlyphBytes + stand_in_render::PictureCache::kTintedBytes + picture_bytes;

    // A thousand code points the font lacks, each kept as its own large
    // glyph (the font's empty box), measured at 400 pixels.
    const int large = load_font(400);
    std::string many;
    for (std::uint32_t cp = 0x4E00; cp < 0x4E00 + 1000; ++cp) {
        many += static_cast<char>(0xE0 | (cp >> 12));
        many += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        many += static_cast<char>(0x80 | (cp & 0x3F));
    }
    in.get<float (*)(int, const char*)>("velkor_measure_text")(large, many.c_str());
    EXPECT_LE(cache_bytes(), bound);
    // A hundred tints of a 512 x 512 picture, 1.3 MB each.
    for (std::uint32_t k = 0; k < 100; ++k) {
        draw(0xFFFFFF00u | (255 - k));
        ASSERT_LE(cache_bytes(), bound) << "after tint " << k;
    }

    draw(0xFFFFFFFFu);
    EXPECT_EQ(picture(kWidth, kHeight), before);
    gfx_frame_construction_begin();
}

// A released sprite or font draws nothing more, and the pictures or glyphs
// kept of it go: the cache holds what it held before it was loaded.
TEST_F(StandInRender, AReleasedSpriteOrFontTakesWhatWasKeptOfIt) {
    ASSERT_EQ(gfx_frame_construction_end(1), 1);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    struct Case {
        const char* what;
        std::function<int()> load;
        std::function<void(int)> draw;  // inside (100, 300, 300, 300)
        const char* release;
    } cases[] = {
        {"sprite", [&] { return load_sprite("assets/shapes/square-red.svg", 100); },
         [](int sprite) {
             gfx_single_sprite(sprite, static_cast<std::int32_t>(0xFFFFFF80u),
                               SpriteFloats{{200, 400, 100, 100, 0, 0, 0, 0, 50, 50, 1, 1, 0}});
         },
         "velkor_gfx_release_sprite"},
        {"font", [&] { return load_font(77); },  // a size no other font has
         [&](int font) { gfx_text_run(font, cache_text(font, "Kippa"), 100, 300, 0.0f, 0.0f, 0.0f, 1.0f); },
         "velkor_gfx_release_font"},
    };
    for (const Case& c : cases) {
        const std::size_t empty = cache_bytes();
        const int handle = c.load();
        draw_frame(white, [&] { c.draw(handle); });
        EXPECT_GT(ink(100, 300, 300, 300), 0) << c.what;
        EXPECT_GT(cache_bytes(), empty) << c.what;
        in.get<void (*)(int)>(c.release)(handle);
        EXPECT_EQ(cache_bytes(), empty) << "what was kept of a released " << c.what << " stays";
        draw_frame(white, [&] { c.draw(handle); });
        EXPECT_EQ(ink(100, 300, 300, 300), 0) << "a released " << c.what << " is drawn";
    }
    gfx_frame_construction_begin();
}

// A picture is drawn from its own shapes only. One that carries an image
// (a data: address, which librsvg decodes however large the image is) is
// left out, in every form that the XML and CSS parsers would turn into one,
// as is one asked for at more than 4096 pixels a side: nothing is drawn, and
// one line on standard error names the file and why. The same square drawn
// with the five references XML names itself is drawn.
TEST_F(StandInRender, APictureCarryingAnImageOrAskedForHugeIsLeftOutInOneLine) {
    ASSERT_EQ(gfx_frame_construction_end(1), 1);
    const test_support::TemporaryFolder dir("stand_in_pictures");
    ASSERT_FALSE(dir.path().empty());
    const std::string png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQD"
                            "wAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    const std::string square = "<rect x='0' y='0' width='100' height='100' fill='#3f6fe5'/>";
    const auto svg = [&](const std::string& inside, const std::string& before = "") {
        return before + "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                        "width='100' height='100'>" + square + inside + "</svg>";
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;  // nullptr: drawn
        int size = 100;
    } cases[] = {
        {"plain", svg("<title>red &amp; blue &lt;square&gt;</title>"), nullptr},
        {"image", svg("<image width='100' height='100' xlink:href='" + png + "'/>"), "it holds a data: address"},
        {"upper_case", svg("<image width='9' height='9' href='DATA:image/png;base64,AAAA'/>"),
         "it holds a data: address"},
        {"broken_by_a_line", svg("<image width='9' height='9' href='da\nta:image/png;base64,AAAA'/>"),
         "it holds a data: address"},
        {"character_reference", svg("<image width='9' height='9' href='&#100;ata:image/png;base64,AAAA'/>"),
         "it holds character references"},
        {"entity", svg("<image width='9' height='9' href='&d;image/png;base64,AAAA'/>",
                       "<!DOCTYPE svg [<!ENTITY d 'da'>]>"),
         "it declares entities"},
        {"css_escape", svg("<rect width='9' height='9' style='filter:url(\\64 ata:image/svg+xml,x#f)'/>"),
         "it holds CSS escapes"},
        {"other_encoding", "<?xml version='1.0' encoding='UTF-7'?>" + svg(""), "not UTF-8 text"},
        {"utf16", std::string("<\0s\0v\0g\0>\0", 10), "not UTF-8 text"},
        {"compressed", std::string("\x1f\x8b\x08\x00", 4), "a compressed SVG"},
        {"huge_size", svg(""), "asked for at 5000x5000, larger than 4096x4096 pixels", 5000},
    };
    const float white[3] = {1.0f, 1.0f, 1.0f};
    for (const Case& c : cases) {
        const std::string path = (dir.path() / (std::string(c.name) + ".svg")).string();
        std::ofstream(path, std::ios::binary) << c.bytes;
        test_support::CapturedOutput errors(STDERR_FILENO);
        const int sprite = in.get<int (*)(const char*, int, int)>("velkor_gfx_load_sprite")(path.c_str(), c.size, c.size);
        draw_frame(white, [&] {
            gfx_single_sprite(sprite, -1, SpriteFloats{{200, 400, 100, 100, 0, 0, 0, 0, 50, 50, 1, 1, 0}});
        });
        const std::string said = errors.finish();
        if (c.why == nullptr) {
            EXPECT_EQ(pixel(250, 450), 0x3F6FE5FFu) << c.name;
            EXPECT_EQ(said, "") << c.name;
        } else {
            EXPECT_EQ(ink(0, 0, 900, 800), 0) << c.name;
            EXPECT_EQ(said, "stand-in: left out " + path + ": " + c.why + "\n") << c.name;
        }
    }
    gfx_frame_construction_begin();
}

TEST_F(StandInRender, CanvasIsWrittenAsPng) {
    gfx_rect(0, 0, 900, 2000, 0.2f, 0.4f, 0.6f, 1.0f);
    submit();
    const test_support::TemporaryFolder dir("stand_in_render");
    ASSERT_FALSE(dir.path().empty());
    const std::string png = (dir.path() / "frame.png").string();
    ASSERT_EQ(in.get<int (*)(const char*)>("stand_in_write_png")(png.c_str()), 1);
    std::ifstream file(png, std::ios::binary);
    char signature[8] = {};
    file.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    EXPECT_GT(std::filesystem::file_size(png), 100u);
}

// Sounds pushed at 60 ticks per second land 800 frames per tick apart; where
// they overlap they add up, clamped; the recording ends at the clock's time.
TEST_F(StandInRender, SoundIsMixedAtTheClocksTimeIntoAWav) {
    in.get<int (*)(int, int, int)>("velkor_audio_init")(48000, 2, 2048);
    ASSERT_EQ(in.get<int (*)(int)>("stand_in_audio_capture")(1), 1);
    const auto clock = in.get<void (*)(long long, int)>("stand_in_audio_clock");
    const auto push = in.get<int (*)(const float*, int)>("velkor_audio_push_f32_interleaved");
    const struct {
        long long tick;
        std::vector<float> samples;
    } sounds[] = {
        {1, {0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f}},  // frames 800 to 803
        {1, {0.75f, -0.75f, 0.75f, -0.75f}},                          // 800 and 801, on top of it
        {2, {1.0f, -2.0f}},                                           // 1600
        {2, std::vector<float>(2 * 900, 0.25f)},                      // 1600 to 2499, cut at 2400
    };
    for (const auto& s : sounds) {
        clock(s.tick, 60);
        push(s.samples.data(), static_cast<int>(s.samples.size() / 2));
    }
    clock(3, 60);
    EXPECT_EQ(in.get<std::size_t (*)()>("stand_in_audio_frames")(), 2400u);

    const test_support::TemporaryFolder dir("stand_in_sound");
    ASSERT_FALSE(dir.path().empty());
    const std::string wav = (dir.path() / "session.wav").string();
    ASSERT_EQ(in.get<int (*)(const char*)>("stand_in_write_wav")(wav.c_str()), 1);
    ASSERT_EQ(std::filesystem::file_size(wav), 44u + 2400u * 4u);
    std::ifstream sound(wav, std::ios::binary);
    std::vector<char> bytes(44 + 2400 * 4);
    sound.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    std::vector<std::int16_t> pcm(2400 * 2);
    std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
    const struct {
        int frame;
        std::int16_t left, right;
    } expected[] = {
        {0, 0, 0},          {799, 0, 0},                // silence before the first sound
        {800, 32767, -32767}, {801, 32767, -32767},     // 1.25 and -1.25, clamped rather than wrapped
        {802, 16384, -16384}, {803, 16384, -16384},     // the first sound alone
        {804, 0, 0},          {1599, 0, 0},             // silence between
        {1600, 32767, -32767},                          // 1.25 and -1.75, clamped
        {1601, 8192, 8192},   {2399, 8192, 8192},       // the long sound up to the end
    };
    for (const auto& e : expected) {
        EXPECT_EQ(pcm[2 * e.frame], e.left) << e.frame;
        EXPECT_EQ(pcm[2 * e.frame + 1], e.right) << e.frame;
    }

    // Seven hours do not fit a WAV file's 32-bit sizes: the recording ends
    // with the last whole frame below 4 GB.
    clock(7LL * 3600 * 60, 60);
    EXPECT_EQ(in.get<std::size_t (*)()>("stand_in_audio_frames")(), (0xFFFFFFFFu - 36u) / 4u);
}

}  // namespace
