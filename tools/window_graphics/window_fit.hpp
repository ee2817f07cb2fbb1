// Where the game's canvas sits in the window, and back again. The canvas is
// shown at the largest size that fits the window's drawable pixels, keeping
// its aspect, centred with bars on the two other sides; a point the window
// reports goes through the exact inverse into the canvas's logical units:
//
//   shown    = the canvas size scaled to fit the drawable, rounded to pixels
//   bar      = (drawable size - shown) / 2, rounded down
//   drawable = window point * drawable size / window size   (high-DPI windows)
//   logical  = (drawable - bar) * canvas size / shown       (each axis)
//
// Pure arithmetic, no allocations.
#pragma once

namespace window_fit {

struct Size {
    int width = 0;
    int height = 0;
};

// A rectangle in drawable pixels.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Point {
    float x = 0;
    float y = 0;
};

// The largest size of the request's aspect within the area, each side rounded
// to the nearest pixel and at least 1; with grow false, never larger than the
// request (a request that fits is kept as it is). A side of 0 or less in
// either size gives the request unchanged.
Size fit_within(Size request, Size area, bool grow);

// The canvas's rectangle within a drawable of the given size.
Rect place_canvas(Size canvas, Size drawable);

// A point of the window, in the window's own units (as the mouse reports
// it), in the canvas's logical units. Points on the bars lie outside the
// canvas (below 0 or past its size).
Point to_logical(Point window_point, Size window, Size drawable, Size canvas);

}  // namespace window_fit
