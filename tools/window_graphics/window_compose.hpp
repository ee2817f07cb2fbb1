// Putting the game's canvas on the window's pixels: at the canvas's own size
// pixel for pixel, at another size with bilinear filtering (a window pixel
// weighs the two canvas columns and two rows nearest its centre, in 256ths),
// in the window's 32-bit pixel layout. A window pixel depends on nothing but
// its place and the canvas, so when part of the canvas changes only the
// window pixels that show that part are put again, and they come out as a
// whole picture would have them. No allocation after set().
#pragma once

#include <cstdint>
#include <vector>

#include "window_fit.hpp"

namespace window_compose {

// Where a 32-bit window pixel keeps red, green and blue (8 bits each), and
// the bits it always has set (an alpha that is always opaque).
struct Layout {
    int red_shift = 16, green_shift = 8, blue_shift = 0;
    std::uint32_t always = 0;
};

// Pixel rows, `pitch` bytes apart.
struct Pixels {
    std::uint8_t* data = nullptr;
    int pitch = 0;
};

class Placement {
public:
    // The canvas of that size shown in that rectangle of the window.
    void set(window_fit::Size canvas, window_fit::Rect shown);
    window_fit::Size canvas() const { return canvas_; }
    window_fit::Rect shown() const { return shown_; }

    // The window pixels that show canvas pixels of the area (canvas
    // coordinates); empty (width 0) for an empty area.
    window_fit::Rect reach(window_fit::Rect area) const;

    // Puts the canvas (RGBA bytes, rows canvas_pitch apart) on the window
    // pixels of `part`, a rectangle within shown().
    void put(const std::uint8_t* canvas, int canvas_pitch, window_fit::Rect part, Pixels window, Layout layout);

private:
    // A window column's (or row's) canvas column and the next one, and the
    // next one's weight out of 256.
    struct Step {
        int from, next, weight;
    };
    static std::vector<Step> steps(int canvas_length, int shown_length);
    template <class Convert>
    void put_rows(const std::uint8_t* canvas, int canvas_pitch, window_fit::Rect part, Pixels window, Convert convert);

    window_fit::Size canvas_;
    window_fit::Rect shown_;
    bool same_size_ = false;
    std::vector<Step> columns_, rows_;
    // Per window column: its two canvas pixels' weights, four lanes each.
    std::vector<std::uint16_t __attribute__((vector_size(16)))> weights_;
    std::vector<std::uint8_t> mixed_;  // a canvas row: two rows mixed
};

}  // namespace window_compose
