// What the window shows against what the headless host pictures: where the
// game's canvas sits in a window, the headless PNG of a screen (made by the
// headless host core in this process), and how far two pictures are apart.
#pragma once

#include <filesystem>
#include <string>

#include "window/x_server.hpp"

namespace window_pictures {

inline constexpr int kCanvasWidth = 900;
inline constexpr int kCanvasHeight = 2000;

// The canvas's rectangle in a window of this size: as large as fits,
// keeping its aspect, centred between bars.
x_test::Geometry shown_canvas(int window_width, int window_height);

// The window point (relative to the window) that shows this canvas point.
struct Point {
    int x = 0, y = 0;
};
Point window_point(const x_test::Geometry& shown, float canvas_x, float canvas_y);

// The headless host's PNG of the screen the game opens on with the
// preferences in `storage`: its core plays 20 frames in this process, with
// the stand-in, into `out`. Empty, after a failure is added, when it made
// none of that name.
x_test::Picture headless_picture(const std::filesystem::path& storage, const std::filesystem::path& out,
                                 const std::string& screen);

// The two pictures compared within `shown` (the canvas's rectangle in the
// window's picture), with the reference fitted to it: both averaged over
// squares of `block` window pixels, the largest difference of one square's
// mean in one channel (0 to 255). Averaging leaves out how the window's
// scaling filters edges, while a shift, a wrong screen or wrong colours show.
double largest_block_difference(const x_test::Picture& window, const x_test::Geometry& shown,
                                const x_test::Picture& reference, int block);

}  // namespace window_pictures
