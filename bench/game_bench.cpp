// Costs of binding the game's globals and of writing one rectangle, one text
// run and one single sprite into the command frame.
#include <benchmark/benchmark.h>

#include "game/frame_writer.hpp"
#include "game/game_state_table.hpp"
#include "velkor/game.h"

namespace velkor::game {
namespace {

void BM_BindRuntimeGlobals(benchmark::State& state) {
    for (auto _ : state) velkor_aot_bind_runtime_globals();
}
BENCHMARK(BM_BindRuntimeGlobals);

// Each writer benchmark starts a fresh frame when the region is nearly full;
// the reset rewrites a few header words.
void BM_Rect(benchmark::State& state) {
    gfx_frame_reset();
    for (auto _ : state) {
        if (velkor_state_array__gfx_cmd_i32[GFX_WORD_RECTS] >= GFX_QUAD_RECT_SLOTS) gfx_frame_reset();
        gfx_rect(10, 20, 300, 40, 0.2f, 0.4f, 0.8f, 1.0f);
    }
}
BENCHMARK(BM_Rect);

void BM_TextRun(benchmark::State& state) {
    gfx_frame_reset();
    for (auto _ : state) {
        if (velkor_state_array__gfx_cmd_i32[GFX_WORD_TEXT_RUNS] >= GFX_MAX_TEXT_RUNS) gfx_frame_reset();
        gfx_text_run(3, 17, 100, 200, 1, 1, 1, 1);
    }
}
BENCHMARK(BM_TextRun);

void BM_SingleSprite(benchmark::State& state) {
    const SpriteFloats floats{{100, 200, 120, 120, 0, 0, 0, 0, 0.5f, 0.5f, 1, 1, 0}};
    gfx_frame_reset();
    for (auto _ : state) {
        if (velkor_state_array__gfx_cmd_i32[GFX_WORD_SPRITE_BATCHES] >= GFX_MAX_SPRITE_BATCHES) gfx_frame_reset();
        benchmark::DoNotOptimize(gfx_single_sprite(7, static_cast<std::int32_t>(0xFFFFFFFFu), floats));
    }
}
BENCHMARK(BM_SingleSprite);

}  // namespace
}  // namespace velkor::game
