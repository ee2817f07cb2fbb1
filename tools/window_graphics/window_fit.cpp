// The canvas's place in the window and the inverse mapping of window points.
#include "window_fit.hpp"

#include <algorithm>
#include <cstdint>

namespace window_fit {

// A request or area with a side of 0 or less comes back unchanged, and so does a request that
// already fits when grow is false.
Size fit_within(Size request, Size area, bool grow) {
    if (request.width <= 0 || request.height <= 0 || area.width <= 0 || area.height <= 0) return request;
    if (!grow && request.width <= area.width && request.height <= area.height) return request;
    // The sides are widened to 64 bits so that products such as area.width * rh cannot overflow
    // int.
    const std::int64_t rw = request.width, rh = request.height;
    // Width-bound when area.w / area.h <= request.w / request.h, compared
    // without division.
    if (static_cast<std::int64_t>(area.width) * rh <= static_cast<std::int64_t>(area.height) * rw) {
        // Rounds area.width * rh / rw to the nearest pixel by adding half the divisor: request
        // 320x180 in area 1000x700 gives (360000 + 320) / 640 = 563 for 562.5.
        const auto height = static_cast<int>((static_cast<std::int64_t>(area.width) * rh * 2 + rw) / (2 * rw));
        // Clamping keeps the side at least 1 and never past the area.
        return {area.width, std::clamp(height, 1, area.height)};
    }
    // Height-bound case: request 320x180 in area 1600x700 gives (448000 + 180) / 360 = 1244, about
    // 1244.44 rounded.
    const auto width = static_cast<int>((static_cast<std::int64_t>(area.height) * rw * 2 + rh) / (2 * rh));
    return {std::clamp(width, 1, area.width), area.height};
}

Rect place_canvas(Size canvas, Size drawable) {
    const Size shown = fit_within(canvas, drawable, true);
    // Integer halving rounds each bar down: drawable 1000x700 with shown 1000x563 gives y = 137 /
    // 2 = 68.
    return {(drawable.width - shown.width) / 2, (drawable.height - shown.height) / 2, shown.width, shown.height};
}

Point to_logical(Point window_point, Size window, Size drawable, Size canvas) {
    if (window.width <= 0 || window.height <= 0 || canvas.width <= 0 || canvas.height <= 0) return window_point;
    const Rect shown = place_canvas(canvas, drawable);
    if (shown.width <= 0 || shown.height <= 0) return window_point;
    // Window units are scaled to drawable pixels first; with window 500x350, drawable 1000x700 and
    // shown {0, 68, 1000, 563}, the point (250, 200) becomes (500, 400) and then logical (160,
    // about 106.1) for a 320x180 canvas.
    const double px = static_cast<double>(window_point.x) * drawable.width / window.width;
    const double py = static_cast<double>(window_point.y) * drawable.height / window.height;
    return {static_cast<float>((px - shown.x) * canvas.width / shown.width),
            static_cast<float>((py - shown.y) * canvas.height / shown.height)};
}

}  // namespace window_fit
