// Costs of the game as a host runs it: tick + render of every screen (median
// and worst of 1000 frames, allocations per frame), and bind + main with the
// stand-in runtime library.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "game/game_driver.hpp"
#include "game_screens.hpp"
#include "preference_root.hpp"
#include "velkor/command_frame.h"
#include "velkor/game.h"

// Allocations made anywhere in the process while a frame is measured.
namespace {
std::atomic<long> g_allocations{0};
}
// The replacement pairs malloc with free on purpose; gcc cannot see that
// through the replaced operators and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace velkor::game {
namespace {

using Clock = std::chrono::steady_clock;

// The stand-in library and the preference root, once per process.
void prepare_process() {
    static const bool ready = [] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", VELKOR_STAND_IN_GRAPHICS_DIR "/full/libvelkor_graphics.so", 1);
        return true;
    }();
    static const PreferenceRoot root;
    (void)ready;
}

void start_game() {
    prepare_process();
    velkor_aot_bind_runtime_globals();
    game_init();
}

// The input record for one frame: pointer 0 held at (x, y) or no pointer.
void fill_input(bool held, float x, float y) {
    std::memset(host_i32, 0, sizeof host_i32);
    std::memset(host_f32, 0, sizeof host_f32);
    host_i32[7] = held ? 1 : 0;
    host_i32[545] = held ? 1 : 0;
    host_f32[0] = x;
    host_f32[1] = y;
}

void enter(Screen screen) {
    start_game();
    show_screen(screen);
}

void BM_TickRender(benchmark::State& state, Screen screen) {
    constexpr int kFrames = 1000;
    std::vector<double> ns(kFrames);
    double median_sum = 0, worst = 0;
    long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        enter(screen);
        const bool held = screen == Screen::Gate;  // the hold button held down
        // The first frame may allocate (first calls into the library); it is
        // measured like the others but its allocations are not counted.
        fill_input(held, 450, 1000);
        game_tick();
        game_render();
        const long before = g_allocations.load();
        state.ResumeTiming();
        for (int f = 0; f < kFrames; ++f) {
            keep(screen, f);
            fill_input(held, 450, 1000);
            const auto start = Clock::now();
            game_tick();
            game_render();
            ns[f] = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        }
        state.PauseTiming();
        allocations += g_allocations.load() - before;
        std::sort(ns.begin(), ns.end());
        median_sum += ns[kFrames / 2];
        worst = std::max(worst, ns.back());
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["median_ns"] = median_sum / runs;
    state.counters["worst_ns"] = worst;
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / (runs * kFrames);
    state.counters["rects"] = gfx_cmd_i32[GFX_WORD_RECTS];
    state.counters["texts"] = gfx_cmd_i32[GFX_WORD_TEXT_RUNS];
    state.counters["sprites"] = gfx_cmd_i32[GFX_WORD_SPRITE_BATCHES];
}
BENCHMARK_CAPTURE(BM_TickRender, title, Screen::Title)->Iterations(5);
BENCHMARK_CAPTURE(BM_TickRender, first_run, Screen::FirstRun)->Iterations(5);
BENCHMARK_CAPTURE(BM_TickRender, play_level1, Screen::PlayLevel1)->Iterations(5);
BENCHMARK_CAPTURE(BM_TickRender, play_level4, Screen::PlayLevel4)->Iterations(5);
BENCHMARK_CAPTURE(BM_TickRender, celebration, Screen::Celebration)->Iterations(5);
BENCHMARK_CAPTURE(BM_TickRender, tutorial, Screen::Tutorial)->Iterations(5);
BENCHMARK_CAPTURE(BM_TickRender, settings, Screen::Settings)->Iterations(5);
BENCHMARK_CAPTURE(BM_TickRender, help, Screen::Help)->Iterations(5);
BENCHMARK_CAPTURE(BM_TickRender, gate, Screen::Gate)->Iterations(5);

// The start of a run: binding, then main (assets, sound, stored settings).
void BM_BindAndMain(benchmark::State& state) {
    prepare_process();
    for (auto _ : state) {
        velkor_aot_bind_runtime_globals();
        benchmark::DoNotOptimize(game_init());
    }
}
BENCHMARK(BM_BindAndMain)->Unit(benchmark::kMicrosecond);

// The input import alone: every frame field through the guest store calls.
void BM_ImportFrameInput(benchmark::State& state) {
    start_game();
    fill_input(true, 450, 1000);
    const std::int32_t frame = name_id("frame");
    for (auto _ : state) import_frame_input(frame);
}
BENCHMARK(BM_ImportFrameInput);

}  // namespace
}  // namespace velkor::game
