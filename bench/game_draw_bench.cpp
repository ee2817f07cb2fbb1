// Costs of drawing one option card and one rounded rectangle into the command
// frame, and of synthesizing one tone (2048 stereo frames) for a sound event.
#include <benchmark/benchmark.h>

#include "game/assets.hpp"
#include "game/draw_widgets.hpp"
#include "game/frame_writer.hpp"
#include "game/game_state_table.hpp"
#include "game/sound.hpp"
#include "velkor/game.h"

namespace velkor::game {
namespace {

// A frame with room for n more rectangles, reset only when it runs out.
void make_room(std::int32_t rects) {
    if (velkor_state_array__gfx_cmd_i32[GFX_WORD_RECTS] + rects > GFX_QUAD_RECT_SLOTS ||
        velkor_state_array__gfx_cmd_i32[GFX_WORD_COMMANDS] + rects + 2 > GFX_MAX_COMMANDS ||
        velkor_state_array__gfx_cmd_i32[GFX_WORD_SPRITE_BATCHES] >= GFX_MAX_SPRITE_BATCHES) {
        gfx_frame_reset();
    }
}

// A loaded picture and number, as the loader leaves them.
void load_card_assets() {
    velkor_aot_bind_runtime_globals();
    const std::int32_t picture = shape_sprite_index(2, 1);
    velkor_state_array__sprites__sprite_ref[picture] = 9;
    velkor_state_array__sprites__width[picture] = 100;
    velkor_state_array__sprites__height[picture] = 100;
    velkor_state_array__number_runs__font[7] = 2;
    velkor_state_array__number_runs__handle[7] = 40;
    velkor_state_array__number_runs__width[7] = 40;
    velkor_state_array__number_runs__height[7] = 80;
    velkor_state_scalar__game__option_count = 6;
}

void BM_OptionCard(benchmark::State& state) {
    load_card_assets();
    gfx_frame_reset();
    for (auto _ : state) {
        make_room(42);
        draw_option_card(7, 2, 1, 54, 1030, 240, 320, 1.0f);
    }
}
BENCHMARK(BM_OptionCard);

void BM_RoundedRect(benchmark::State& state) {
    gfx_frame_reset();
    for (auto _ : state) {
        make_room(21);
        draw_rounded_rect(100, 500, 700, 900, 44, 1, 0.99f, 0.97f, 1);
    }
}
BENCHMARK(BM_RoundedRect);

// The device counts as open; without a library the push itself does nothing,
// so this is the synthesis and one guest call.
void BM_ToneSynthesis(benchmark::State& state) {
    velkor_aot_bind_runtime_globals();
    velkor_state_scalar__audio_ready = 1;
    for (auto _ : state) {
        post_audio_event(AUDIO_EVENT_ROUND_COMPLETE);
        handle_audio_event();
        benchmark::DoNotOptimize(velkor_state_array__audio_samples[4095]);
    }
}
BENCHMARK(BM_ToneSynthesis);

}  // namespace
}  // namespace velkor::game
