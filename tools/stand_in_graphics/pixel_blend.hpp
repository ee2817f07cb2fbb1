// How the renderer puts colour on its canvas, byte for byte: a canvas pixel is
// four bytes, red, green, blue and alpha in that order in memory, and a colour
// at an alpha goes over it as straight-alpha source-over in floats, each
// result rounded to a byte. Every drawing path computes through these, so a
// picture comes out the same whichever path (or cache) drew it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace stand_in_render {

// The canvas is addressed as 32-bit pixels whose lowest byte is red.
static_assert(std::endian::native == std::endian::little);

struct Rgba {
    float r, g, b, a;
};

// Rounds half away from zero as lround does (the value is never negative),
// without its library call: this runs for every byte blended.
inline std::uint8_t to_byte(float v) {
    const float scaled = std::clamp(v, 0.0f, 1.0f) * 255.0f;
    return static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(scaled) + 0.5));
}

// A canvas pixel of the colour, opaque.
inline std::uint32_t opaque(float red, float green, float blue) {
    const std::uint8_t bytes[4] = {to_byte(red), to_byte(green), to_byte(blue), 255};
    std::uint32_t pixel;
    std::memcpy(&pixel, bytes, 4);
    return pixel;
}

// A colour at alpha a, clamped already to (0, 1], ready to go over pixels:
// the colour times a, a, and the part of a canvas byte that stays.
struct Over {
    float r, g, b, a, keep;
};

inline Over over(Rgba c, float a) { return Over{c.r * a, c.g * a, c.b * a, a, (1.0f - a) / 255.0f}; }

inline void blend_pixel(std::uint8_t* px, const Over& o) {
    px[0] = to_byte(o.r + px[0] * o.keep);
    px[1] = to_byte(o.g + px[1] * o.keep);
    px[2] = to_byte(o.b + px[2] * o.keep);
    px[3] = to_byte(o.a + px[3] * o.keep);
}

// One colour over many pixels: what it makes of each byte value, per
// channel, looked up instead of computed; each pixel becomes four loads.
class OverTable {
public:
    explicit OverTable(const Over& o) {
        const float part[4] = {o.r, o.g, o.b, o.a};
        for (int k = 0; k < 4; ++k) {
            for (int v = 0; v < 256; ++v) {
                table_[k][v] = std::uint32_t{to_byte(part[k] + static_cast<float>(v) * o.keep)} << (8 * k);
            }
        }
    }
    std::uint32_t operator()(std::uint32_t pixel) const {
        return table_[0][pixel & 0xFF] | table_[1][(pixel >> 8) & 0xFF] | table_[2][(pixel >> 16) & 0xFF] |
               table_[3][pixel >> 24];
    }

private:
    std::array<std::array<std::uint32_t, 256>, 4> table_;
};

}  // namespace stand_in_render
