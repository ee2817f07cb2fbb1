// Test helpers for the game: the stand-in library as the runtime library, the
// game's globals bound, and readers for what a frame holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/frame_writer.hpp"
#include "game/game_state_table.hpp"
#include "runtime_bridge/stand_in.hpp"
#include "velkor/game.h"

namespace velkor::game::testing {

// Points the runtime at a stand-in variant (or at no library when the variant
// is empty) before anything loads it, then binds the game's globals.
inline std::unique_ptr<StandIn> use_library(const std::string& variant) {
    std::unique_ptr<StandIn> stand_in;
    if (variant.empty()) {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", "/nonexistent/libvelkor_graphics.so", 1);
    } else {
        stand_in = std::make_unique<StandIn>(variant);
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in->path().c_str(), 1);
    }
    unsetenv("VELKOR_RUNTIME_DLL_PATH");
    velkor_aot_bind_runtime_globals();
    return stand_in;
}

// Calls whose line starts with the given name.
inline std::vector<std::string> calls_named(const StandIn& stand_in, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& line : stand_in.calls()) {
        if (line.compare(0, name.size() + 1, name + "(") == 0) out.push_back(line);
    }
    return out;
}

struct Rect {
    float x, y, width, height, red, green, blue, alpha;
};

struct TextRun {
    std::int32_t font, handle;
    float x, y, red, green, blue, alpha;
};

struct Sprite {
    std::int32_t ref, tint;
    float values[GFX_SPRITE_INSTANCE_FLOAT_STRIDE];
};

inline std::int32_t header_word(int w) { return gfx_cmd_i32[w]; }
inline std::int32_t rect_count() { return gfx_cmd_i32[GFX_WORD_RECTS]; }
inline std::int32_t text_run_count() { return gfx_cmd_i32[GFX_WORD_TEXT_RUNS]; }
inline std::int32_t sprite_count() { return gfx_cmd_i32[GFX_WORD_SPRITE_BATCHES]; }

inline Rect rect_at(int r) {
    const float* f = gfx_cmd_f32 + GFX_QUAD_RECT_FLOATS_AT + 8 * (GFX_QUAD_RECT_SLOTS - 1 - r);
    return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
}

inline TextRun text_run_at(int t) {
    const std::int32_t* w = gfx_cmd_i32 + GFX_TEXT_RUN_WORDS_AT + 3 * t;
    const float* f = gfx_cmd_f32 + GFX_TEXT_RUN_FLOATS_AT + 6 * t;
    return {w[0], -w[1], f[0], f[1], f[2], f[3], f[4], f[5]};
}

// The single instance of sprite batch b.
inline Sprite sprite_at(int b) {
    const int instance = gfx_cmd_i32[GFX_SPRITE_BATCH_WORDS_AT + 8 * b];
    Sprite s{gfx_cmd_i32[GFX_SPRITE_INSTANCE_WORDS_AT + 3 * instance], gfx_cmd_i32[GFX_SPRITE_INSTANCE_WORDS_AT + 3 * instance + 1], {}};
    for (int i = 0; i < GFX_SPRITE_INSTANCE_FLOAT_STRIDE; ++i) s.values[i] = gfx_cmd_f32[GFX_SPRITE_INSTANCE_FLOATS_AT + 13 * instance + i];
    return s;
}

// Every rectangle of the frame so far.
inline std::vector<Rect> rects() {
    std::vector<Rect> out;
    for (int r = 0; r < rect_count(); ++r) out.push_back(rect_at(r));
    return out;
}

// A loaded run in one of the run tables, as the loader would leave it.
inline void put_run(std::int32_t* font, std::int32_t* handle, float* width, float* height, int index,
                    std::int32_t f, std::int32_t h, float w, float ht) {
    font[index] = f;
    handle[index] = h;
    width[index] = w;
    height[index] = ht;
}

inline void put_text_run(int index, std::int32_t handle, float width, float height, std::int32_t font = 1) {
    put_run(velkor_state_array__text_runs__font, velkor_state_array__text_runs__handle,
            velkor_state_array__text_runs__width, velkor_state_array__text_runs__height, index, font, handle, width,
            height);
}

inline void put_number_run(int index, std::int32_t handle, float width, float height) {
    put_run(velkor_state_array__number_runs__font, velkor_state_array__number_runs__handle,
            velkor_state_array__number_runs__width, velkor_state_array__number_runs__height, index, 2, handle, width,
            height);
}

inline void put_sprite(int index, std::int32_t ref, std::int32_t width = 100, std::int32_t height = 100) {
    velkor_state_array__sprites__sprite_ref[index] = ref;
    velkor_state_array__sprites__width[index] = width;
    velkor_state_array__sprites__height[index] = height;
}

}  // namespace velkor::game::testing
