// The window host's frame in the X server that DISPLAY names, with the
// window library: input (host_get_frame), tick + render, then drawing and
// presenting (gfx_submit_u8) unless the frame did not change. On the busiest
// screens, at 900 x 2000 and at the size the window opens at on a 1920 x 1080
// display (486 x 1080); p50 and p99 per frame against the goal (p99 within
// half a 60 Hz frame, 8.33 ms, at 900 x 2000, a quarter, 4.17 ms, at the
// opening size), and what a frame that did not change costs. Without DISPLAY
// each benchmark is skipped with the reason. For comparison, the headless
// host draws a frame at 900 x 2000 in about 35 ms.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "game/game_codes.hpp"
#include "tools/host_common/frame_loop.hpp"
#include "tools/host_common/game_binding.hpp"
#include "tools/host_common/game_spots.hpp"
#include "velkor/input_record.h"

namespace {

namespace fs = std::filesystem;
namespace game = velkor::game;
using Clock = std::chrono::steady_clock;

enum class Screen { Title, Tutorial, Level4, Celebration };

struct Size {
    int width, height;
    double goal_ms;
};
constexpr Size kFull{900, 2000, 1000.0 / 60 / 2};
constexpr Size kOpening{486, 1080, 1000.0 / 60 / 4};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The game and the window library, loaded once for the process as the window
// host loads them (the module through this program's own link).
struct Played {
    std::optional<velkor::VelkorGraphicsApi> api;
    host::Game game;
    std::string failure;
};

Played& played() {
    static Played p = [] {
        Played p;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", VELKOR_WINDOW_GRAPHICS_LIBRARY, 1);
        auto api = velkor::VelkorGraphicsApi::load(VELKOR_WINDOW_GRAPHICS_LIBRARY);
        if (!api) {
            p.failure = api.error();
            return p;
        }
        void* module = dlopen("libkippamo_fenzo.so", RTLD_NOW | RTLD_NOLOAD);
        if (const std::string missing = p.game.resolve(module); !missing.empty()) {
            p.failure = "the module lacks " + missing;
            return p;
        }
        if (!api->set_asset_root(VELKOR_ASSET_ROOT)) p.failure = "the library refused the asset root";
        p.api.emplace(std::move(*api));
        p.game.bind();
        return p;
    }();
    return p;
}

// A preference folder of the run's own, new and empty, removed at the end.
struct Preferences {
    Preferences() {
        std::string pattern = (fs::temp_directory_path() / "kippamo-window-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
        setenv("VELKOR_STORAGE_DIR", path.c_str(), 1);
    }
    ~Preferences() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Frames that bring the game to a screen: a tap is pointer 0 pressed and
// released at a canvas point in one frame, written over the input record
// that the library filled.
class Driver {
public:
    Driver(host::FrameLoop& loop, const host::Game& game) : loop_(loop), game_(game) {}
    void frame(bool tap = false, float x = 0, float y = 0) {
        loop_.take_input();
        if (tap) {
            game_.input[HOST_I32_POINTER_COUNT] = 1;
            game_.input[HOST_I32_POINTERS + HOST_POINTER_WENT_DOWN] = 1;
            game_.input[HOST_I32_POINTERS + HOST_POINTER_WENT_UP] = 1;
            game_.input_f[HOST_POINTER_X] = x;
            game_.input_f[HOST_POINTER_Y] = y;
        }
        loop_.play();
        if (!loop_.unchanged()) loop_.submit();
    }
    void idle(int frames) {
        for (int i = 0; i < frames; ++i) frame();
    }
    void tap(host::Spot spot) {
        frame(true, spot.x, spot.y);
        idle(20);
    }
    void go_to(Screen screen) {
        idle(5);
        if (screen == Screen::Tutorial) {
            tap(host::kStartTutorial);
            return;
        }
        tap(host::kSkipForNow);  // the title
        if (screen == Screen::Title) return;
        tap(host::level_row(4));
        idle(120);  // the cards are dealt
        if (screen == Screen::Level4) return;
        for (int i = 0; i < *game_.option_count && *game_.phase == game::PHASE_PLAYING; ++i) {
            if (game_.option_matched[i] == 0 && game_.matches(i)) tap({game_.card_x(i), game_.card_y(i)});
        }
    }

private:
    host::FrameLoop& loop_;
    const host::Game& game_;
};

// Each iteration is one frame of the window host's loop on the screen: the
// celebration is kept going as it plays, the others stand as they are.
void BM_WindowFrame(benchmark::State& state, Screen screen, Size size) {
    if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) {
        state.SkipWithError("no display: DISPLAY and WAYLAND_DISPLAY are unset (tools/run_tests.sh starts an Xvfb)");
        return;
    }
    Played& p = played();
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    const host::Game& g = p.game;
    const Preferences preferences;
    g.main();
    const auto opened = p.api->init_window(g.window_width(), g.window_height(), "Kippamo Fenzo");
    if (!opened || !*opened) {
        state.SkipWithError("the library could not open a window");
        return;
    }
    (void)p.api->apply_window_placement({0, 0, size.width, size.height}, false);
    host::FrameLoop loop(*p.api, g);
    Driver driver(loop, g);
    driver.go_to(screen);
    if (screen == Screen::Celebration && *g.phase != game::PHASE_CELEBRATING) {
        state.SkipWithError("the game did not reach its celebration");
        return;
    }

    std::vector<double> total, input, ticked, drawn;
    long frames = 0, submitted = 0;
    for (auto _ : state) {
        if (screen == Screen::Celebration) *g.phase_ticks = 20 + static_cast<int>(frames % 150);
        const auto t0 = Clock::now();
        loop.take_input();
        const auto t1 = Clock::now();
        loop.play();
        const auto t2 = Clock::now();
        const bool draw = !loop.unchanged();
        if (draw) loop.submit();
        const auto t3 = Clock::now();
        total.push_back(ms(t3 - t0));
        input.push_back(ms(t1 - t0));
        ticked.push_back(ms(t2 - t1));
        if (draw) drawn.push_back(ms(t3 - t2));
        submitted += draw ? 1 : 0;
        ++frames;
    }
    const auto percentile = [](std::vector<double> v, double p) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
    };
    state.counters["p50_ms"] = percentile(total, 0.50);
    state.counters["p99_ms"] = percentile(total, 0.99);
    state.counters["goal_p99_ms"] = size.goal_ms;
    state.counters["within_goal"] = percentile(total, 0.99) <= size.goal_ms ? 1 : 0;
    state.counters["input_p50_ms"] = percentile(input, 0.50);
    state.counters["tick_render_p50_ms"] = percentile(ticked, 0.50);
    state.counters["draw_present_p50_ms"] = percentile(drawn, 0.50);
    state.counters["drawn_frames"] = static_cast<double>(submitted);
    state.counters["frames"] = static_cast<double>(frames);
    if (const auto placement = p.api->window_placement()) {
        state.counters["window_w"] = placement->window.width;
        state.counters["window_h"] = placement->window.height;
    }
}

// The busiest screens (every frame of the celebration and of the tutorial's
// pointing hand changes), level 4's nine cards once dealt, and the title,
// which stands still: there a frame should cost no drawing.
BENCHMARK_CAPTURE(BM_WindowFrame, celebration_900x2000, Screen::Celebration, kFull)->MinTime(3);
BENCHMARK_CAPTURE(BM_WindowFrame, celebration_486x1080, Screen::Celebration, kOpening)->MinTime(3);
BENCHMARK_CAPTURE(BM_WindowFrame, tutorial_900x2000, Screen::Tutorial, kFull)->MinTime(3);
BENCHMARK_CAPTURE(BM_WindowFrame, tutorial_486x1080, Screen::Tutorial, kOpening)->MinTime(3);
BENCHMARK_CAPTURE(BM_WindowFrame, level4_900x2000, Screen::Level4, kFull)->MinTime(1);
BENCHMARK_CAPTURE(BM_WindowFrame, level4_486x1080, Screen::Level4, kOpening)->MinTime(1);
BENCHMARK_CAPTURE(BM_WindowFrame, unchanged_title_900x2000, Screen::Title, kFull)->MinTime(1);
BENCHMARK_CAPTURE(BM_WindowFrame, unchanged_title_486x1080, Screen::Title, kOpening)->MinTime(1);

}  // namespace
