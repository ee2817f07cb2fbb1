// The window's size for a request, the canvas's place in a window, and the
// mapping of window points back onto the canvas, with sizes a desktop has:
// a window fitted to the display, resized, letterboxed and high-DPI.
#include <gtest/gtest.h>

#include "window_fit.hpp"

namespace {

using window_fit::Point;
using window_fit::Size;

TEST(WindowFit, RequestsShrinkToTheAreaKeepingTheirAspect) {
    const struct {
        Size request, area;
        bool grow;
        Size fitted;
    } rows[] = {
        {{900, 2000}, {1920, 1040}, false, {468, 1040}},   // a desktop below its panels: height-bound
        {{900, 2000}, {1920, 1080}, false, {486, 1080}},
        {{900, 2000}, {300, 2000}, false, {300, 667}},     // width-bound, 666.67 rounded
        {{600, 800}, {1920, 1080}, false, {600, 800}},     // fits: kept as asked
        {{600, 800}, {1920, 1080}, true, {810, 1080}},     // grows when asked to
        {{900, 2000}, {1, 1}, false, {1, 1}},              // never below a pixel
        {{900, 2000}, {0, 1080}, false, {900, 2000}},      // no area known: the request
    };
    for (const auto& r : rows) {
        const Size got = window_fit::fit_within(r.request, r.area, r.grow);
        EXPECT_EQ(got.width, r.fitted.width) << r.request.width << "x" << r.request.height << " in " << r.area.width
                                             << "x" << r.area.height;
        EXPECT_EQ(got.height, r.fitted.height) << r.request.width << "x" << r.request.height << " in "
                                               << r.area.width << "x" << r.area.height;
    }
}

TEST(WindowFit, CanvasIsCentredWithBarsOnTheOtherSides) {
    const struct {
        Size drawable;
        window_fit::Rect shown;
    } rows[] = {
        {{900, 2000}, {0, 0, 900, 2000}},    // its own size
        {{468, 1040}, {0, 0, 468, 1040}},    // the fitted window
        {{1000, 1000}, {275, 0, 450, 1000}},  // wide: bars left and right
        {{900, 1000}, {225, 0, 450, 1000}},
        {{450, 2000}, {0, 500, 450, 1000}},   // tall: bars above and below
    };
    for (const auto& r : rows) {
        const window_fit::Rect got = window_fit::place_canvas({900, 2000}, r.drawable);
        EXPECT_EQ(got.x, r.shown.x) << r.drawable.width << "x" << r.drawable.height;
        EXPECT_EQ(got.y, r.shown.y) << r.drawable.width << "x" << r.drawable.height;
        EXPECT_EQ(got.width, r.shown.width) << r.drawable.width << "x" << r.drawable.height;
        EXPECT_EQ(got.height, r.shown.height) << r.drawable.width << "x" << r.drawable.height;
    }
}

// A point of the window lands where the canvas shows it: the first card's
// centre in the game's layout, (241, 1010) on the 900 by 2000 canvas, at the
// place each window shows it.
TEST(WindowFit, WindowPointsMapOntoTheCanvasWhereTheyShowIt) {
    const struct {
        const char* window_kind;
        Size window, drawable;
        Point at, logical;
    } rows[] = {
        {"same size", {900, 2000}, {900, 2000}, {241, 1010}, {241, 1010}},
        {"fitted to the display", {468, 1040}, {468, 1040}, {125.32f, 525.2f}, {241, 1010}},
        {"resized narrower: bars above and below", {450, 1400}, {450, 1400}, {120.5f, 705}, {241, 1010}},
        {"resized wider: bars left and right", {1000, 1000}, {1000, 1000}, {395.5f, 505}, {241, 1010}},
        {"high-DPI, two pixels per unit", {450, 1000}, {900, 2000}, {120.5f, 505}, {241, 1010}},
        {"high-DPI and wider", {500, 500}, {1000, 1000}, {197.75f, 252.5f}, {241, 1010}},
        {"the top left corner of the canvas", {1000, 1000}, {1000, 1000}, {275, 0}, {0, 0}},
        {"on the left bar", {1000, 1000}, {1000, 1000}, {100, 500}, {-350, 1000}},
    };
    for (const auto& r : rows) {
        const Point got = window_fit::to_logical(r.at, r.window, r.drawable, {900, 2000});
        EXPECT_NEAR(got.x, r.logical.x, 0.01f) << r.window_kind;
        EXPECT_NEAR(got.y, r.logical.y, 0.01f) << r.window_kind;
    }
}

}  // namespace
