// The canvas put on the window's pixels, copied or filtered (window_compose.hpp).
#include "window_compose.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace window_compose {
namespace {

inline std::uint32_t load(const std::uint8_t* row, int column) {
    std::uint32_t pixel;
    std::memcpy(&pixel, row + static_cast<std::size_t>(column) * 4, 4);
    return pixel;
}

// Two neighbouring canvas pixels mixed, the second at weight w out of 256,
// rounded: their eight bytes widened to 16 bits, weighed, and the halves
// added. Written with vector types, one multiply serves all channels.
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Lanes8 = std::uint16_t __attribute__((vector_size(16)));

inline std::uint32_t mix_pair(const std::uint8_t* pair, const Lanes8& weights) {
    Bytes8 bytes;
    std::memcpy(&bytes, pair, 8);
    const Lanes8 weighed = __builtin_convertvector(bytes, Lanes8) * weights;
    const Lanes8 second = __builtin_shuffle(weighed, Lanes8{4, 5, 6, 7, 4, 5, 6, 7});
    const Bytes8 mixed = __builtin_convertvector((weighed + second + 128) >> 8, Bytes8);
    std::uint32_t pixel;
    std::memcpy(&pixel, &mixed, 4);
    return pixel;
}

// A canvas pixel (red in the lowest byte) in the window's layout. The two
// layouts met in practice get their own conversions, a few fixed operations
// in loops of their own, which the compiler vectorises.
struct RedLow {
    std::uint32_t always;
    std::uint32_t operator()(std::uint32_t pixel) const { return (pixel & 0x00FFFFFFu) | always; }
};
struct BlueLow {
    std::uint32_t always;
    std::uint32_t operator()(std::uint32_t pixel) const {
        return (pixel & 0x0000FF00u) | ((pixel & 0xFFu) << 16) | ((pixel >> 16) & 0xFFu) | always;
    }
};
struct AnyOrder {
    Layout layout;
    std::uint32_t operator()(std::uint32_t pixel) const {
        return ((pixel & 0xFFu) << layout.red_shift) | (((pixel >> 8) & 0xFFu) << layout.green_shift) |
               (((pixel >> 16) & 0xFFu) << layout.blue_shift) | layout.always;
    }
};

// The bytes of two rows mixed, the second at weight w out of 256, rounded.
void mix_rows(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t w, std::uint8_t* out,
              std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>((top[i] * (256 - w) + bottom[i] * w + 128) >> 8);
    }
}

}  // namespace

// A window pixel's centre, d + 0.5, falls on canvas coordinate
// (d + 0.5) * canvas / shown, between the centres of columns `from` and `from + 1`.
std::vector<Placement::Step> Placement::steps(int canvas_length, int shown_length) {
    std::vector<Step> out(static_cast<std::size_t>(std::max(shown_length, 0)));
    const double scale = static_cast<double>(canvas_length) / shown_length;
    for (int d = 0; d < shown_length; ++d) {
        const double at = (d + 0.5) * scale - 0.5;
        int from = static_cast<int>(std::floor(at));
        int weight = static_cast<int>(std::lround((at - from) * 256));
        if (weight == 256) {
            ++from;
            weight = 0;
        }
        if (from < 0) from = weight = 0;
        if (from >= canvas_length - 1) {
            from = canvas_length - 1;
            weight = 0;
        }
        out[static_cast<std::size_t>(d)] = Step{from, std::min(from + 1, canvas_length - 1), weight};
    }
    return out;
}

void Placement::set(window_fit::Size canvas, window_fit::Rect shown) {
    canvas_ = canvas;
    shown_ = shown;
    same_size_ = shown.width == canvas.width && shown.height == canvas.height;
    columns_ = same_size_ ? std::vector<Step>{} : steps(canvas.width, shown.width);
    rows_ = same_size_ ? std::vector<Step>{} : steps(canvas.height, shown.height);
    weights_.clear();
    for (const Step& c : columns_) {
        const auto w = static_cast<std::uint16_t>(c.weight), keep = static_cast<std::uint16_t>(256 - c.weight);
        weights_.push_back(Lanes8{keep, keep, keep, keep, w, w, w, w});
    }
    // One pixel more than a row: the last column's neighbour, at weight 0.
    mixed_.assign(same_size_ ? 0 : static_cast<std::size_t>(canvas.width + 1) * 4, 0);
}

window_fit::Rect Placement::reach(window_fit::Rect area) const {
    if (area.width <= 0 || area.height <= 0) return {};
    if (same_size_) return {shown_.x + area.x, shown_.y + area.y, area.width, area.height};
    // The window columns whose two canvas columns meet [first, end): the
    // steps only grow, so they form one run.
    const auto run = [](const std::vector<Step>& steps, int first, int end, int* begin, int* stop) {
        const auto lo =
            std::partition_point(steps.begin(), steps.end(), [first](const Step& s) { return s.next < first; });
        const auto hi = std::partition_point(lo, steps.end(), [end](const Step& s) { return s.from < end; });
        *begin = static_cast<int>(lo - steps.begin());
        *stop = static_cast<int>(hi - steps.begin());
    };
    int x0, x1, y0, y1;
    run(columns_, area.x, area.x + area.width, &x0, &x1);
    run(rows_, area.y, area.y + area.height, &y0, &y1);
    if (x0 >= x1 || y0 >= y1) return {};
    return {shown_.x + x0, shown_.y + y0, x1 - x0, y1 - y0};
}

void Placement::put(const std::uint8_t* canvas, int canvas_pitch, window_fit::Rect part, Pixels window,
                    Layout layout) {
    if (part.width <= 0 || part.height <= 0) return;
    if (layout.red_shift == 0 && layout.green_shift == 8 && layout.blue_shift == 16) {
        put_rows(canvas, canvas_pitch, part, window, RedLow{layout.always});
    } else if (layout.red_shift == 16 && layout.green_shift == 8 && layout.blue_shift == 0) {
        put_rows(canvas, canvas_pitch, part, window, BlueLow{layout.always});
    } else {
        put_rows(canvas, canvas_pitch, part, window, AnyOrder{layout});
    }
}

// Scaled, a window row is the two canvas rows mixed first (the columns it
// needs), then each window pixel the two canvas columns of that row mixed.
template <class Convert>
void Placement::put_rows(const std::uint8_t* canvas, int canvas_pitch, window_fit::Rect part, Pixels window,
                         Convert convert) {
    const int first = part.x - shown_.x;
    for (int y = part.y; y < part.y + part.height; ++y) {
        auto* out =
            reinterpret_cast<std::uint32_t*>(window.data + static_cast<std::ptrdiff_t>(y) * window.pitch) + part.x;
        const int cy = y - shown_.y;
        if (same_size_) {
            const std::uint8_t* row = canvas + static_cast<std::ptrdiff_t>(cy) * canvas_pitch;
            for (int x = 0; x < part.width; ++x) out[x] = convert(load(row, first + x));
            continue;
        }
        const Step& r = rows_[static_cast<std::size_t>(cy)];
        const int from = columns_[static_cast<std::size_t>(first)].from;
        const int end = columns_[static_cast<std::size_t>(first + part.width - 1)].next + 1;
        const std::uint8_t* top = canvas + static_cast<std::ptrdiff_t>(r.from) * canvas_pitch + from * 4;
        const std::uint8_t* bottom = canvas + static_cast<std::ptrdiff_t>(r.next) * canvas_pitch + from * 4;
        mix_rows(top, bottom, static_cast<std::uint32_t>(r.weight), mixed_.data() + from * 4,
                 static_cast<std::size_t>(end - from) * 4);
        for (int x = 0; x < part.width; ++x) {
            const auto column = static_cast<std::size_t>(first + x);
            out[x] = convert(mix_pair(mixed_.data() + columns_[column].from * 4, weights_[column]));
        }
    }
}

}  // namespace window_compose
