// Cost of drawing the game's real frames in the runtime library: the game
// ticks and renders the busiest screens, and each frame it writes is handed to
// the library's gfx_submit_u8, which alone is timed (ns per frame; median, p99
// and worst of the frames drawn). A changed frame is the next one whose render
// trace differs from the one submitted before, as a host submits them; a new
// screen is its frame drawn over a canvas that showed only the clear colour.
// Each screen's first frame, which rasterises its pictures and glyphs, is
// drawn before the timing starts and reported on its own (first_ns).
//
// The library is the stand-in built here (a 900 x 2000 canvas), or the one
// that VELKOR_RUNTIME_LIBRARY_PATH names. For the window library (run it
// with DISPLAY set, under Xvfb for instance), each screen is drawn in a
// 900 x 2000 window and in the window at its default size (fitted to the
// display), and the library's own split of a frame's time is reported too:
// drawing the canvas, putting it on the window's pixels, showing them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/game_driver.hpp"
#include "game_screens.hpp"
#include "preference_root.hpp"
#include "velkor/game.h"
#include "velkor/command_frame.h"
#include "velkor/input_record.h"
#include "velkor/render_trace.h"

namespace velkor::game {
namespace {

using Clock = std::chrono::steady_clock;

// The runtime library the game is bound to, reached by its own entries.
struct Library {
    void* handle = nullptr;
    bool window = false;  // the window library: it opens a window
    void (*submit)(std::int32_t*, float*, std::uint8_t*) = nullptr;
    void (*get_frame)(void*, void*) = nullptr;

    template <class F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

const Library& library() {
    static const Library lib = [] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", VELKOR_STAND_IN_GRAPHICS_DIR "/full/libvelkor_graphics.so", 0);
        Library l;
        // The module opened this file already; this is its copy.
        l.handle = dlopen(getenv("VELKOR_RUNTIME_LIBRARY_PATH"), RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr) {
            std::fprintf(stderr, "cannot open the runtime library: %s\n", dlerror());
            std::abort();
        }
        l.window = l.entry<void*>("window_graphics_window_id") != nullptr;
        l.submit = l.entry<void (*)(std::int32_t*, float*, std::uint8_t*)>("velkor_gfx_submit_u8");
        l.get_frame = l.entry<void (*)(void*, void*)>("velkor_host_get_frame");
        l.entry<int (*)(const char*)>("velkor_set_asset_root")(VELKOR_ASSET_ROOT);
        // The game's sound goes nowhere: the frames are what is measured.
        if (l.window) setenv("SDL_AUDIODRIVER", "dummy", 0);
        return l;
    }();
    return lib;
}

// Where the frames are drawn: the stand-in's canvas, or the window of the
// size asked for (0: the size it opened at, fitted to the display).
bool prepare_target(const Library& lib, int window_width, int window_height) {
    if (!lib.window) return lib.entry<int (*)(int, int)>("stand_in_render_enable")(kCanvasWidth, kCanvasHeight) == 1;
    static int default_width = 0, default_height = 0;
    const auto drawable = lib.entry<int (*)(int*, int*)>("window_graphics_drawable_size");
    if (default_width == 0) {
        if (lib.entry<int (*)(int, int, const char*)>("velkor_init_window")(kCanvasWidth, kCanvasHeight,
                                                                             "render bench") != 1) {
            return false;
        }
        lib.get_frame(host_i32, host_f32);
        drawable(&default_width, &default_height);
    }
    if (window_width == 0) {
        window_width = default_width;
        window_height = default_height;
    }
    lib.entry<int (*)(int, int, int, int, std::uint8_t)>("velkor_host_apply_window_placement")(0, 0, window_width,
                                                                                               window_height, 0);
    // The window takes its size once its events are read.
    int w = 0, h = 0;
    for (int i = 0; i < 100 && (w != window_width || h != window_height); ++i) {
        lib.get_frame(host_i32, host_f32);
        drawable(&w, &h);
        if (w != window_width || h != window_height) lib.entry<void (*)(std::uint32_t)>("velkor_sleep_ms")(10);
    }
    return w == window_width && h == window_height;
}

void enter(Screen screen) {
    velkor_aot_bind_runtime_globals();
    game_init();
    show_screen(screen);
}

// With mistakes, a wrong card is tapped every 16 frames: the cards shake
// (level 1) or are shuffled (level 4).
void steer(Screen screen, bool mistakes, long frame) {
    keep(screen, frame);
    if (!mistakes || frame % 16 != 0) return;
    for (std::int32_t slot = 0; slot < g::option_count; ++slot) {
        if (option_matches(slot) == 0) {
            tap_option(slot);
            return;
        }
    }
}

// The library's figures for the last frame: drawing, putting, showing.
void add_split(const Library& lib, double split[3]) {
    std::uint8_t record[96] = {};
    if (lib.entry<int (*)(void*, std::uint32_t)>("velkor_host_get_latest_performance_metrics_v1")(record, 96) != 1) {
        return;
    }
    for (int k = 0; k < 3; ++k) {
        float ms = 0;
        std::memcpy(&ms, record + 16 + 4 * k, 4);
        split[k] += ms;
    }
}

enum class Cost { ChangedFrame, NewScreen };

// Plays the next frame: the input, tick and render; the window library
// fills the input record from its window, as it does for a host.
void play(const Library& lib, Screen screen, bool mistakes, long frame) {
    steer(screen, mistakes, frame);
    if (lib.window) {
        lib.get_frame(host_i32, host_f32);
    } else {
        std::memset(host_i32, 0, sizeof host_i32);
        std::memset(host_f32, 0, sizeof host_f32);
    }
    game_tick();
    game_render();
}

std::uint32_t frame_trace() { return velkor_render_trace_native(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8); }

void BM_DrawFrame(benchmark::State& state, Cost cost, Screen screen, bool mistakes, int window_width,
                  int window_height) {
    static const PreferenceRoot root;
    const Library& lib = library();
    if (!lib.window && window_width == 0) {
        state.SkipWithError("only the window library has a default window size (VELKOR_RUNTIME_LIBRARY_PATH)");
        return;
    }
    enter(screen);
    if (!prepare_target(lib, window_width, window_height)) {
        state.SkipWithError("the library draws no canvas of that size");
        return;
    }
    if (lib.window) lib.entry<void (*)(std::uint8_t)>("velkor_host_set_performance_metrics_enabled")(1);
    long frame = 0;
    play(lib, screen, mistakes, frame++);
    const auto first = Clock::now();
    lib.submit(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
    state.counters["first_ns"] = std::chrono::duration<double, std::nano>(Clock::now() - first).count();
    std::uint32_t submitted = frame_trace();
    std::vector<double> ns;
    double split[3] = {};
    for (auto _ : state) {
        play(lib, screen, mistakes, frame++);
        if (cost == Cost::ChangedFrame) {
            constexpr long kPatience = 600;  // frames played for a change at most
            for (long waited = 0; frame_trace() == submitted && waited < kPatience; ++waited) {
                play(lib, screen, mistakes, frame++);
            }
            if (frame_trace() == submitted) {
                state.SkipWithError("the screen does not change");
                return;
            }
            submitted = frame_trace();
        } else {
            // The clear colour alone first: the same frame with no commands.
            const std::int32_t commands = gfx_cmd_i32[GFX_WORD_COMMANDS];
            gfx_cmd_i32[GFX_WORD_COMMANDS] = 0;
            lib.submit(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
            gfx_cmd_i32[GFX_WORD_COMMANDS] = commands;
        }
        const auto start = Clock::now();
        lib.submit(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
        const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        state.SetIterationTime(elapsed * 1e-9);
        ns.push_back(elapsed);
        if (lib.window) add_split(lib, split);
    }
    std::sort(ns.begin(), ns.end());
    const auto at = [&ns](double q) { return ns[std::min(ns.size() - 1, static_cast<std::size_t>(q * ns.size()))]; };
    state.counters["p50_ns"] = at(0.5);
    state.counters["p99_ns"] = at(0.99);
    state.counters["worst_ns"] = ns.back();
    if (lib.window) {
        const auto frames = static_cast<double>(ns.size());
        state.counters["draw_ms"] = split[0] / frames;
        state.counters["put_ms"] = split[1] / frames;
        state.counters["show_ms"] = split[2] / frames;
    }
}

// The screens that change from frame to frame, and the others, which cost
// only when they first show.
#define CHANGING_SCREENS(X)                                                                                    \
    X(tutorial, Screen::Tutorial, false) X(level_1_shake, Screen::PlayLevel1, true)                            \
    X(level_4_shuffle, Screen::PlayLevel4, true) X(celebration, Screen::Celebration, false)
#define STILL_SCREENS(X)                                                                                       \
    X(title, Screen::Title, false) X(first_run, Screen::FirstRun, false) X(level_1, Screen::PlayLevel1, false) \
    X(level_4, Screen::PlayLevel4, false) X(settings, Screen::Settings, false) X(help, Screen::Help, false)    \
    X(gate, Screen::Gate, false)

// Each at 900 x 2000 (the canvas, or a window of that size) and in the
// window at its default size.
#define REGISTER(cost, name, screen, mistakes)                                                                \
    BENCHMARK_CAPTURE(BM_DrawFrame, cost##_##name##_900x2000, Cost::cost, screen, mistakes, kCanvasWidth,       \
                      kCanvasHeight)                                                                          \
        ->UseManualTime();                                                                                    \
    BENCHMARK_CAPTURE(BM_DrawFrame, cost##_##name##_default_window, Cost::cost, screen, mistakes, 0, 0)         \
        ->UseManualTime();
#define CHANGED_FRAME(name, screen, mistakes) REGISTER(ChangedFrame, name, screen, mistakes)
#define NEW_SCREEN(name, screen, mistakes) REGISTER(NewScreen, name, screen, mistakes)
CHANGING_SCREENS(CHANGED_FRAME)
CHANGING_SCREENS(NEW_SCREEN)
STILL_SCREENS(NEW_SCREEN)

}  // namespace
}  // namespace velkor::game
