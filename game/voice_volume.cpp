// The voice volume: 0 to 100, its gain, and the settings slider's mapping.
#include <cstdint>

#include "game/game_state_table.hpp"
#include "game/sound.hpp"

namespace velkor::game {
namespace {

constexpr float kSliderStart = 170.0f;
constexpr float kSliderLength = 560.0f;

}  // namespace

float voice_gain() { return static_cast<float>(velkor_state_scalar__game__voice_volume) / 100.0f; }

std::int32_t clamp_percent(std::int32_t value) { return value < 0 ? 0 : value > 100 ? 100 : value; }

void set_voice_volume(std::int32_t value) { velkor_state_scalar__game__voice_volume = clamp_percent(value); }

// A NaN position counts as the slider's start, so the conversion below is
// always of a value between 0 and 100.
std::int32_t volume_from_slider(float x) {
    const float d = x - kSliderStart;
    if (!(d > 0.0f)) return 0;
    if (d >= kSliderLength) return 100;
    return static_cast<std::int32_t>(d * 100.0f / kSliderLength);
}

}  // namespace velkor::game
