// The game's colours: the widget palette and the few colours only screens use.
#pragma once

namespace velkor::game {

// Red, green, blue, alpha, each 0 to 1.
struct Colour {
    float red;
    float green;
    float blue;
    float alpha;
};

constexpr Colour with_alpha(Colour c, float alpha) { return Colour{c.red, c.green, c.blue, alpha}; }

namespace palette {
inline constexpr Colour kBackground{1.0f, 0.972f, 0.918f, 1.0f};
inline constexpr Colour kCardShadow{0.89f, 0.82f, 0.71f, 1.0f};
inline constexpr Colour kDarkText{0.15f, 0.2f, 0.22f, 1.0f};
inline constexpr Colour kAccentBlue{0.14f, 0.43f, 0.78f, 1.0f};
inline constexpr Colour kAccentGreen{0.22f, 0.62f, 0.27f, 1.0f};
inline constexpr Colour kAccentOrange{0.95f, 0.55f, 0.05f, 1.0f};
inline constexpr Colour kAccentRed{0.92f, 0.27f, 0.27f, 1.0f};
inline constexpr Colour kTitleShadow{0.35f, 0.27f, 0.16f, 0.18f};
inline constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
// Screen-only colours.
inline constexpr Colour kMutedGrey{0.42f, 0.4f, 0.38f, 1.0f};
inline constexpr Colour kSlate{0.27f, 0.35f, 0.39f, 1.0f};
inline constexpr Colour kGoldenFrame{1.0f, 0.8f, 0.26f, 1.0f};
}  // namespace palette

}  // namespace velkor::game
