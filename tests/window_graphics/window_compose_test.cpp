// Putting the canvas on the window's pixels: after part of the canvas changed,
// putting again only the window pixels that show that part gives the picture
// a whole put gives, at the canvas's size and scaled; a half-size window
// shows each square of four canvas pixels as their average; each pixel
// layout gets the canvas's colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <vector>

#include "window_compose.hpp"

namespace {

using window_compose::Layout;
using window_compose::Placement;
using window_fit::Rect;
using window_fit::Size;

// A small canvas with the same 9:20 aspect as 900 by 2000 keeps each test fast.
constexpr Size kCanvas{90, 200};

struct Canvas {
    std::vector<std::uint32_t> pixels =
        std::vector<std::uint32_t>(static_cast<std::size_t>(kCanvas.width) * kCanvas.height);

    // Random opaque colours over the area.
    void paint(Rect area, std::mt19937& random) {
        for (int y = area.y; y < area.y + area.height; ++y) {
            // The top byte is forced to 0xFF over the random 32 bits. The compose tests read the
            // lowest byte as red, the next as green and the third as blue.
            for (int x = area.x; x < area.x + area.width; ++x) pixels[y * kCanvas.width + x] = random() | 0xFF000000u;
        }
    }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(pixels.data()); }
};

struct Window {
    explicit Window(Size size) : size(size), pixels(static_cast<std::size_t>(size.width) * size.height) {}
    Size size;
    std::vector<std::uint32_t> pixels;
    // The window's pixels start zeroed, and their row stride is width * 4 bytes.
    window_compose::Pixels target() { return {reinterpret_cast<std::uint8_t*>(pixels.data()), size.width * 4}; }
};

struct Case {
    const char* name;
    Size window;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class PartialPut : public ::testing::TestWithParam<Case> {};

TEST_P(PartialPut, ThePartThatShowsAChangeIsPutAsTheWholePictureHasIt) {
    const Size window = GetParam().window;
    std::mt19937 random(7);
    Canvas canvas;
    canvas.paint({0, 0, kCanvas.width, kCanvas.height}, random);
    Placement placement;
    placement.set(kCanvas, window_fit::place_canvas(kCanvas, window));
    const Layout layout;
    Window shown(window);
    // The first whole put. After it, each change re-puts only the window pixels that show it into
    // this same buffer, so changes pile up and each comparison also checks every earlier partial
    // put.
    placement.put(canvas.bytes(), kCanvas.width * 4, placement.shown(), shown.target(), layout);

    // Areas inside, along each edge and a single pixel in a corner.
    const Rect changes[] = {{30, 50, 20, 40}, {0, 0, kCanvas.width, 3}, {kCanvas.width - 1, 0, 1, kCanvas.height},
                            {0, kCanvas.height - 7, 11, 7}, {kCanvas.width - 1, kCanvas.height - 1, 1, 1}};
    for (const Rect& change : changes) {
        canvas.paint(change, random);
        placement.put(canvas.bytes(), kCanvas.width * 4, placement.reach(change), shown.target(), layout);
        Window whole(window);
        // A fresh window put whole is the reference, and it must match pixel for pixel.
        placement.put(canvas.bytes(), kCanvas.width * 4, placement.shown(), whole.target(), layout);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < whole.pixels.size(); ++i) differing += shown.pixels[i] != whole.pixels[i];
        EXPECT_EQ(differing, 0u) << "after a change at " << change.x << "," << change.y << " " << change.width << "x"
                                 << change.height;
    }
}

// These cases cover scale 1, bars at the sides, exactly half, an uneven shrink (49 by 108 is not a
// whole fraction of 90 by 200) and an enlargement.
INSTANTIATE_TEST_SUITE_P(Windows, PartialPut,
                         ::testing::Values(Case{"CanvasSize", kCanvas}, Case{"WiderWithBars", {130, 200}},
                                           Case{"Half", {45, 100}}, Case{"UnevenlySmaller", {49, 108}},
                                           Case{"Larger", {120, 267}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowCompose, AtHalfSizeAPixelIsTheAverageOfItsFourCanvasPixels) {
    std::mt19937 random(11);
    Canvas canvas;
    canvas.paint({0, 0, kCanvas.width, kCanvas.height}, random);
    const Size half{kCanvas.width / 2, kCanvas.height / 2};
    Placement placement;
    placement.set(kCanvas, window_fit::place_canvas(kCanvas, half));
    Window shown(half);
    // This layout keeps red, green and blue at shifts 0, 8 and 16, as in the canvas, so the loop
    // below compares the same bytes on both sides and skips the top byte.
    placement.put(canvas.bytes(), kCanvas.width * 4, placement.shown(), shown.target(), Layout{0, 8, 16, 0});
    int worst = 0;
    for (int y = 0; y < half.height; ++y) {
        for (int x = 0; x < half.width; ++x) {
            for (int shift = 0; shift < 24; shift += 8) {
                int sum = 0;
                for (int k = 0; k < 4; ++k) {
                    sum += (canvas.pixels[(2 * y + k / 2) * kCanvas.width + 2 * x + k % 2] >> shift) & 0xFF;
                }
                const int got = static_cast<int>((shown.pixels[y * half.width + x] >> shift) & 0xFF);
                // The expected value is the rounded mean. For a sum of 5, (5 + 2) / 4 gives 1. A
                // difference of 1 is allowed, for rounding done another way.
                worst = std::max(worst, std::abs(got - (sum + 2) / 4));
            }
        }
    }
    EXPECT_LE(worst, 1);
}

// Red, green and blue where the layout keeps them, and its always-set bits.
TEST(WindowCompose, EachLayoutGetsTheCanvasColours) {
    // Red at 16 with the top byte forced, the canvas's own order, red at 24 with the low byte
    // forced, and red at 8 with blue at 24.
    const Layout layouts[] = {{16, 8, 0, 0xFF000000u}, {0, 8, 16, 0}, {24, 16, 8, 0xFFu}, {8, 16, 24, 0}};
    std::mt19937 random(3);
    Canvas canvas;
    canvas.paint({0, 0, kCanvas.width, kCanvas.height}, random);
    for (const Layout& layout : layouts) {
        Placement placement;
        placement.set(kCanvas, window_fit::place_canvas(kCanvas, kCanvas));
        Window shown(kCanvas);
        placement.put(canvas.bytes(), kCanvas.width * 4, placement.shown(), shown.target(), layout);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
            const std::uint32_t c = canvas.pixels[i], w = shown.pixels[i];
            // Canvas red, green and blue, taken from its low three bytes, moved to the layout's
            // shifts, plus the bits the layout always sets.
            const std::uint32_t expected = ((c & 0xFF) << layout.red_shift) |
                                           (((c >> 8) & 0xFF) << layout.green_shift) |
                                           (((c >> 16) & 0xFF) << layout.blue_shift) | layout.always;
            const std::uint32_t channels = (0xFFu << layout.red_shift) | (0xFFu << layout.green_shift) |
                                           (0xFFu << layout.blue_shift) | layout.always;
            // Only the bits the layout defines are compared. Any other bit of a window word may
            // hold anything.
            differing += (w & channels) != expected;
        }
        EXPECT_EQ(differing, 0u) << "red at bit " << layout.red_shift;
    }
}

}  // namespace
