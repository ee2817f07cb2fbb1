// Shape widgets: rounded rectangles, outlines, the glow, panels and buttons.
// Everything is built from opaque axis-aligned rectangles; a translucent
// rounded rectangle is pre-blended over the background instead, since its
// overlapping slices would otherwise darken where they overlap.
#include <array>
#include <cstdint>

#include "game/draw_widgets.hpp"
#include "game/frame_writer.hpp"
#include "game/game_state_table.hpp"

namespace velkor::game {
namespace {

constexpr int kSlices = 20;
constexpr float kPanelRadius = 28.0f;
constexpr float kButtonRadius = 36.0f;
constexpr std::int32_t kGlowCycleTicks = 240;
constexpr std::int32_t kGlowSegmentTicks = 60;

// The glow's colour cycle: each segment fades from its colour to the next.
constexpr Colour kGlowStops[4] = {
    {0.05f, 0.68f, 0.96f, 1.0f},
    {0.62f, 0.32f, 0.96f, 1.0f},
    {0.98f, 0.32f, 0.64f, 1.0f},
    {0.98f, 0.7f, 0.08f, 1.0f},
};

struct GlowRing {
    float thickness;
    float alpha;
};
constexpr GlowRing kGlowRings[3] = {{22.0f, 0.18f}, {14.0f, 0.38f}, {7.0f, 0.95f}};

float lerp(float from, float to, float f) { return from + (to - from) * f; }

constexpr float newton_sqrt_steps(float value) {
    if (!(value > 0.0f)) return 0.0f;
    float guess = value < 1.0f ? 1.0f : value;
    for (int step = 0; step < 8; ++step) guess = 0.5f * (guess + value / guess);
    return guess;
}

// How far slice i of a rounded rectangle of the given radius is inset from
// each side: the circle's width at the slice's middle row.
constexpr float slice_inset(float radius, int i) {
    const float step = radius / kSlices;
    const float dy = static_cast<float>(i) * step;
    const float t = radius - dy - step * 0.5f;
    return radius - newton_sqrt_steps(radius * radius - t * t);
}

// The insets of every whole radius up to 64 (all the screens use), worked
// out at compile time by the same float steps, so drawing them costs no
// division; other radii are worked out per call.
constexpr int kTabledRadii = 64;
struct SliceInsets {
    float inset[kSlices];
};
constexpr auto kInsetTable = [] {
    std::array<SliceInsets, kTabledRadii + 1> table{};
    for (int r = 2; r <= kTabledRadii; ++r) {
        for (int i = 0; i < kSlices; ++i) table[r].inset[i] = slice_inset(static_cast<float>(r), i);
    }
    return table;
}();

}  // namespace

float newton_sqrt(float value) { return newton_sqrt_steps(value); }

//   slice 0  (tallest, narrowest)      ....####....
//   slice 19 (widest, nearly flat)     .##########.
//   centre band                        ############
// Each slice is inset by the circle's width at its row, so together they step
// the four corners.
void draw_rounded_rect(float x, float y, float width, float height, float radius, float red, float green, float blue,
                       float alpha) {
    if (alpha < 0.999f) {
        if (alpha < 0.0f) alpha = 0.0f;
        const Colour bg = palette::kBackground;
        red = lerp(bg.red, red, alpha);
        green = lerp(bg.green, green, alpha);
        blue = lerp(bg.blue, blue, alpha);
    }
    if (radius * 2.0f > width) radius = width * 0.5f;
    if (radius * 2.0f > height) radius = height * 0.5f;
    if (radius < 2.0f) {
        gfx_rect(x, y, width, height, red, green, blue, 1.0f);
        return;
    }
    gfx_rect(x, y + radius, width, height - 2.0f * radius, red, green, blue, 1.0f);
    SliceInsets computed;
    const SliceInsets* insets = &computed;
    if (radius <= static_cast<float>(kTabledRadii) && radius == static_cast<float>(static_cast<int>(radius))) {
        insets = &kInsetTable[static_cast<int>(radius)];
    } else {
        for (int i = 0; i < kSlices; ++i) computed.inset[i] = slice_inset(radius, i);
    }
    const float step = radius / kSlices;
    for (int i = 0; i < kSlices; ++i) {
        const float dy = static_cast<float>(i) * step;
        const float inset = insets->inset[i];
        gfx_rect(x + inset, y + dy, width - 2.0f * inset, height - 2.0f * dy, red, green, blue, 1.0f);
    }
}

void draw_outline(float x, float y, float width, float height, float thickness, float red, float green, float blue,
                  float alpha) {
    const float t = thickness;
    gfx_rect(x - t, y - t, width + 2.0f * t, t, red, green, blue, alpha);
    gfx_rect(x - t, y + height, width + 2.0f * t, t, red, green, blue, alpha);
    gfx_rect(x - t, y, t, height, red, green, blue, alpha);
    gfx_rect(x + width, y, t, height, red, green, blue, alpha);
}

void draw_glow(float x, float y, float width, float height) {
    // The remainder keeps the dividend's sign, so a negative tick count (only
    // from a restored snapshot) falls outside 0..3 and uses segment 0.
    const std::int32_t p = velkor_state_scalar__game__tick_count % kGlowCycleTicks;
    std::int32_t segment = p / kGlowSegmentTicks;
    if (segment < 0 || segment > 3) segment = 0;
    const float f = static_cast<float>(p % kGlowSegmentTicks) / static_cast<float>(kGlowSegmentTicks);
    const Colour& from = kGlowStops[segment];
    const Colour& to = kGlowStops[(segment + 1) % 4];
    const float red = lerp(from.red, to.red, f);
    const float green = lerp(from.green, to.green, f);
    const float blue = lerp(from.blue, to.blue, f);
    for (const GlowRing& ring : kGlowRings) draw_outline(x, y, width, height, ring.thickness, red, green, blue, ring.alpha);
}

void draw_panel(float x, float y, float width, float height, float red, float green, float blue, float alpha) {
    const Colour shadow = palette::kCardShadow;
    draw_rounded_rect(x, y + 10.0f, width, height, kPanelRadius, shadow.red, shadow.green, shadow.blue, alpha);
    draw_rounded_rect(x, y, width, height, kPanelRadius, red, green, blue, alpha);
}

void draw_button(float x, float y, float width, float height, float red, float green, float blue) {
    draw_rounded_rect(x, y + 12.0f, width, height, kButtonRadius, red * 0.68f, green * 0.68f, blue * 0.68f, 1.0f);
    draw_rounded_rect(x, y, width, height, kButtonRadius, red, green, blue, 1.0f);
    draw_rounded_rect(x + 24.0f, y + 12.0f, width - 48.0f, 10.0f, 5.0f, lerp(red, 1.0f, 0.22f),
                      lerp(green, 1.0f, 0.22f), lerp(blue, 1.0f, 0.22f), 1.0f);
}

}  // namespace velkor::game
