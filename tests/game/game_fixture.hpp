// Test helpers for the game: a fixture that starts each test as a new process
// would, the stand-in library as the runtime library, the game's globals bound,
// and readers for what a frame holds.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/frame_writer.hpp"
#include "game/game_state_table.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "runtime_bridge/stand_in.hpp"
#include "support/fresh_guest_storage.hpp"
#include "support/own_process.hpp"
#include "support/saved_environment.hpp"
#include "velkor/game.h"

namespace velkor::game::testing {

inline std::byte* storage_of(const game_state::StateGlobal& g) {
    if (g.storage.i32 != nullptr) return reinterpret_cast<std::byte*>(g.storage.i32);
    if (g.storage.f32 != nullptr) return reinterpret_cast<std::byte*>(g.storage.f32);
    return reinterpret_cast<std::byte*>(g.storage.u8);
}

inline std::size_t storage_bytes(const game_state::StateGlobal& g) {
    const std::size_t width = g.kind == game_state::ElementKind::U8 ? 1 : 4;
    return width * static_cast<std::size_t>(g.is_array() ? g.capacity : 1);
}

// The bytes of every game global, in the state table's order.
inline std::vector<std::byte> game_global_bytes() {
    std::vector<std::byte> bytes;
    for (const auto& g : game_state::kStateGlobals) {
        bytes.insert(bytes.end(), storage_of(g), storage_of(g) + storage_bytes(g));
    }
    return bytes;
}

// Taken before main, while every global still holds its value at load.
inline const std::vector<std::byte> kGameGlobalsAtLoad = game_global_bytes();

inline void restore_game_globals() {
    const std::byte* from = kGameGlobalsAtLoad.data();
    for (const auto& g : game_state::kStateGlobals) {
        std::memcpy(storage_of(g), from, storage_bytes(g));
        from += storage_bytes(g);
    }
}

// The path of the runtime library that the assets table was loaded from.
inline std::string loaded_runtime_library() {
    const auto api = graphics_assets_api();
    Dl_info info{};
    if (!api.ok() || dladdr(reinterpret_cast<void*>((*api)->velkor_gfx_load_sprite), &info) == 0) return "";
    return info.dli_fname != nullptr ? info.dli_fname : "";
}

// Each test of the game starts as a new process finds the module: every game
// global at its value at load, no guest storage bound, and the environment is
// put back afterwards.
//
// The assets table has no way back: loaded once, or failed once, it stays so.
// Tests in this process share the full stand-in through it; a test that needs
// another variant or no library runs its body in a process of its own
// (test_support::in_own_process), and the fixture fails a test that loaded
// anything else here, where every later test would find it.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::clear_guest_storage();
        restore_game_globals();
    }
    void TearDown() override {
        if (!graphics_assets_api_load_started()) return;
        EXPECT_EQ(loaded_runtime_library(), stand_in_path("full"))
            << "the test loaded another runtime library into this process, where later tests would find it: "
               "its body belongs in a process of its own";
    }

private:
    test_support::SavedEnvironment environment_;
};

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
    // Once loaded, the assets table keeps its library: a test asking for
    // another one here would run against that one instead.
    if (graphics_assets_api_load_started()) {
        EXPECT_EQ(loaded_runtime_library(), variant.empty() ? "" : stand_in->path())
            << "the runtime library is already loaded in this process: run the test's body in a process of its own";
    }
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
