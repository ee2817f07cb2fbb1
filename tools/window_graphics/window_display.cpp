// The window library's window: making it at the size the game asks for,
// drawing each submitted frame with the shared software renderer into the
// canvas and putting what changed on the window's pixels, pacing, placement,
// focus, monitor bounds and the performance metrics. The canvas stays at the
// size the game asked for; the window shows it fitted (window_fit.hpp,
// window_compose.hpp). The window's pixels are SDL's window surface, which on
// X11 is shared memory that the server copies from: showing a frame costs the
// pixels that changed, where a renderer would draw and send the whole window.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "library_state.hpp"
#include "stand_in_graphics.h"
#include "stand_in_render.hpp"
#include "velkor/command_frame.h"
#include "window_graphics.h"
#include "window_state.hpp"

namespace window_graphics {
namespace {

using Clock = std::chrono::steady_clock;

float ms_since(Clock::time_point t) { return std::chrono::duration<float, std::milli>(Clock::now() - t).count(); }

// The library always draws: the texts the game measures at start-up, before
// its window exists, are measured as they will be drawn, and the pictures
// are made as the game loads its sprites.
const bool kDrawsAlways = (stand_in_render::draw_always(), true);

// The usable area of the display the window is on (the first display before
// there is a window).
window_fit::Size usable_area(const Window& w) {
    const int display = w.window != nullptr ? std::max(SDL_GetWindowDisplayIndex(w.window), 0) : 0;
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(display, &area) != 0) return {};
    return {area.w, area.h};
}

// The canvas at the requested size; a canvas of another size starts blank,
// as the stand-in's does.
bool make_canvas(Window& w, window_fit::Size size) {
    if (w.canvas.width == size.width && w.canvas.height == size.height) return true;
    w.drawn = false;
    w.shown_on = nullptr;
    w.canvas = size;
    return stand_in_render_enable(size.width, size.height) == 1;
}

// The window surface's pixel layout; false, with SDL's error set, for one
// that is not 32 bits of 8-bit channels.
bool layout_of(const SDL_Surface* surface, window_compose::Layout* layout) {
    const SDL_PixelFormat* f = surface->format;
    if (f->BytesPerPixel != 4 || f->Rloss != 0 || f->Gloss != 0 || f->Bloss != 0) {
        SDL_SetError("the window's pixels are %s, not 32 bits of 8-bit channels", SDL_GetPixelFormatName(f->format));
        return false;
    }
    *layout = window_compose::Layout{f->Rshift, f->Gshift, f->Bshift, f->Amask};
    return true;
}

// SDL falls back on a driver whose windows nobody sees (offscreen, dummy)
// when no display answers; a player needs one that shows, unless that driver
// was named on its own in SDL_VIDEODRIVER.
bool shows_windows() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    if (driver == nullptr) return false;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
    if (named != nullptr && std::strcmp(named, driver) == 0) return true;
    SDL_SetError("no display to show it on (DISPLAY and WAYLAND_DISPLAY reach none; SDL found only its '%s' driver)",
                 driver);
    return false;
}

bool open_window(Window& w, int width, int height, const char* title) {
    if (!start_sdl(SDL_INIT_VIDEO)) return false;
    w.video = true;
    if (!shows_windows()) return false;
    // On X11 the window surface is the server's shared memory, not a
    // texture that an OpenGL renderer draws: see the top of this file.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const window_fit::Size size = window_fit::fit_within({width, height}, usable_area(w), false);
    w.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (w.window == nullptr) return false;
    if (w.fullscreen) {
        w.fullscreen = false;
        set_fullscreen(w, true);
    }
    const SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    window_compose::Layout layout;
    return surface != nullptr && layout_of(surface, &layout);
}

// What open_window made of a window that could not be finished.
void close_window(Window& w) {
    if (w.window != nullptr) SDL_DestroyWindow(w.window);
    if (w.video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    w.window = nullptr;
    w.shown_on = nullptr;
    w.video = false;
}

// Clear colour floats to the bars' bytes.
std::uint8_t byte_of(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Raises the window above others and asks for the input focus; false
// without a window.
bool raise_window(Window& w) {
    if (w.window == nullptr) return false;
    SDL_RaiseWindow(w.window);
    return true;
}

// Fills the window's pixels outside the canvas's rectangle with the bars'
// colour (all of them before a frame is drawn).
void fill_bars(Window& w, SDL_Surface* surface, window_fit::Rect shown) {
    const Uint32 colour = SDL_MapRGB(surface->format, w.bars[0], w.bars[1], w.bars[2]);
    if (!w.drawn) {
        SDL_FillRect(surface, nullptr, colour);
        return;
    }
    const int right = shown.x + shown.width, bottom = shown.y + shown.height;
    const SDL_Rect bars[4] = {{0, 0, surface->w, shown.y},
                              {0, bottom, surface->w, surface->h - bottom},
                              {0, shown.y, shown.x, shown.height},
                              {right, shown.y, surface->w - right, shown.height}};
    for (const SDL_Rect& bar : bars) {
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, colour);
    }
}

// The window rectangles whose pixels were put, to be shown.
struct Shown {
    std::array<SDL_Rect, stand_in_render::Areas::kMost> rects;
    int count = 0;
};

// Puts the canvas on the window's pixels: the regions of it that show the
// changed areas, or the whole picture with its bars when there are none
// given, the window's surface is new or the canvas moved on it. Nothing
// when the window has no usable surface.
std::optional<Shown> put_canvas(Window& w, const stand_in_render::Areas* changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    window_compose::Layout layout;
    if (surface == nullptr || !layout_of(surface, &layout)) return std::nullopt;
    const window_fit::Rect shown = window_fit::place_canvas(w.canvas, {surface->w, surface->h});
    const window_fit::Rect placed = w.placement.shown();
    const bool moved = w.placement.canvas().width != w.canvas.width || w.placement.canvas().height != w.canvas.height ||
                       placed.x != shown.x || placed.y != shown.y || placed.width != shown.width ||
                       placed.height != shown.height;
    if (moved) w.placement.set(w.canvas, shown);
    // A surface made anew (the window was resized) holds nothing yet.
    const bool whole = changed == nullptr || moved || surface != w.shown_on || surface->w != w.shown_size.width ||
                       surface->h != w.shown_size.height;
    Shown put;
    if (whole) {
        fill_bars(w, surface, shown);
        put.rects[put.count++] = SDL_Rect{0, 0, surface->w, surface->h};
    }
    struct Regions {
        window_compose::Placement* placement;
        const window_fit::Rect* regions;
        int count;
        window_compose::Pixels window;
        window_compose::Layout layout;
    };
    std::array<window_fit::Rect, stand_in_render::Areas::kMost> regions;
    int count = 0;
    if (whole) {
        regions[count++] = shown;
    } else {
        for (const stand_in_render::Area& a : *changed) {
            const window_fit::Rect region = w.placement.reach({a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0});
            if (region.width <= 0) continue;
            regions[count++] = region;
            put.rects[put.count++] = SDL_Rect{region.x, region.y, region.width, region.height};
        }
    }
    if (w.drawn && count > 0) {
        Regions all{&w.placement, regions.data(), count,
                    {static_cast<std::uint8_t*>(surface->pixels), surface->pitch}, layout};
        stand_in_render::read_canvas(
            w.canvas.width, w.canvas.height,
            [](const std::uint8_t* rgba, void* context) {
                const Regions& r = *static_cast<const Regions*>(context);
                for (int i = 0; i < r.count; ++i) {
                    r.placement->put(rgba, r.placement->canvas().width * 4, r.regions[i], r.window, r.layout);
                }
            },
            &all);
    }
    w.shown_on = surface;
    w.shown_size = {surface->w, surface->h};
    return put;
}

// Has the window show the pixels put.
void show(Window& w, const Shown& put) {
    if (put.count > 0) SDL_UpdateWindowSurfaceRects(w.window, put.rects.data(), put.count);
}

}  // namespace

std::mutex& window_mutex() {
    static std::mutex m;
    return m;
}

Window& window() {
    static Window w;
    return w;
}

bool start_sdl(Uint32 subsystems) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(subsystems) == 0;
}

window_fit::Size window_size(const Window& w) {
    window_fit::Size size;
    if (w.window != nullptr) SDL_GetWindowSize(w.window, &size.width, &size.height);
    return size;
}

window_fit::Size drawable_size(const Window& w) {
    const SDL_Surface* surface = w.window != nullptr ? SDL_GetWindowSurface(w.window) : nullptr;
    return surface != nullptr ? window_fit::Size{surface->w, surface->h} : window_fit::Size{};
}

void present(Window& w) {
    if (w.window == nullptr) return;
    const auto t0 = Clock::now();
    if (const std::optional<Shown> put = put_canvas(w, nullptr)) show(w, *put);
    w.present_ms = ms_since(t0);
    ++w.presented;
}

// A window manager makes the window full screen; without one (a bare X
// server) the window covers its display itself, without its border, and goes
// back to where it was after.
void set_fullscreen(Window& w, bool on) {
    if (w.window == nullptr || on == w.fullscreen) {
        w.fullscreen = on;
        return;
    }
    if (window_manager_runs(w.window)) {
        if (SDL_SetWindowFullscreen(w.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
            say("cannot change full screen", SDL_GetError());
            return;
        }
    } else if (on) {
        SDL_Rect display{};
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(w.window), 0), &display) != 0) {
            say("cannot go full screen", SDL_GetError());
            return;
        }
        SDL_GetWindowPosition(w.window, &w.windowed.x, &w.windowed.y);
        SDL_GetWindowSize(w.window, &w.windowed.w, &w.windowed.h);
        SDL_SetWindowBordered(w.window, SDL_FALSE);
        SDL_SetWindowPosition(w.window, display.x, display.y);
        SDL_SetWindowSize(w.window, display.w, display.h);
        SDL_RaiseWindow(w.window);
    } else {
        SDL_SetWindowBordered(w.window, SDL_TRUE);
        SDL_SetWindowPosition(w.window, w.windowed.x, w.windowed.y);
        SDL_SetWindowSize(w.window, w.windowed.w, w.windowed.h);
    }
    w.fullscreen = on;
}

void say(const char* what, const char* detail) {
    std::fprintf(stderr, "window graphics: %s%s%s\n", what, detail != nullptr && *detail != 0 ? ": " : "",
                 detail != nullptr ? detail : "");
}

}  // namespace window_graphics

using namespace window_graphics;

// ---- Window, frames and pacing ----

// The first call opens the window; a later one makes it the new size (fitted
// to the display again) and retitles it. 0, after one line naming SDL's
// error, when the window or pixels it can show cannot be made.
EXPORT int velkor_init_window(int width, int height, const char* title) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return 0;
    std::lock_guard<std::mutex> lock(window_mutex());
    Window& w = window();
    const char* text = title != nullptr ? title : "";
    if (w.window == nullptr && !open_window(w, width, height, text)) {
        say("cannot make the window", SDL_GetError());
        close_window(w);
        return 0;
    }
    if (w.canvas.width != 0 && (w.canvas.width != width || w.canvas.height != height)) {
        const window_fit::Size size = window_fit::fit_within({width, height}, usable_area(w), false);
        SDL_SetWindowSize(w.window, size.width, size.height);
    }
    SDL_SetWindowTitle(w.window, text);
    if (!make_canvas(w, {width, height})) {
        say("cannot make the window's picture", SDL_GetError());
        return 0;
    }
    present(w);
    return 1;
}

// Draws the frame into the canvas and shows the window pixels that changed;
// a frame that changed no pixel and not the bars shows nothing again.
EXPORT void velkor_gfx_submit_u8(std::int32_t* commands, float* floats, std::uint8_t* bytes) {
    std::lock_guard<std::mutex> lock(window_mutex());
    Window& w = window();
    ++w.submitted;
    if (w.window == nullptr || w.canvas.width == 0 || commands == nullptr || floats == nullptr) return;
    const auto t0 = Clock::now();
    const stand_in_render::Areas changed = stand_in_render::submit(commands, floats, bytes);
    w.draw_ms = ms_since(t0);
    const std::array<std::uint8_t, 3> bars = w.bars;
    if ((commands[GFX_WORD_FLAGS] & GFX_FRAME_CLEAR_SET) != 0) {
        for (int k = 0; k < 3; ++k) {
            w.bars[static_cast<std::size_t>(k)] = byte_of(floats[GFX_CLEAR_COLOR_FLOATS_AT + k]);
        }
    }
    const bool first = !w.drawn;
    w.drawn = w.drawn || !changed.empty();
    if (changed.empty() && bars == w.bars && !first) return;
    const auto t1 = Clock::now();
    const std::optional<Shown> put = put_canvas(w, bars == w.bars && !first ? &changed : nullptr);
    w.upload_ms = ms_since(t1);
    const auto t2 = Clock::now();
    if (put) show(w, *put);
    w.present_ms = ms_since(t2);
    ++w.presented;
}

// ---- Performance metrics ----

// The two words carry nothing this library uses.
EXPORT void velkor_host_set_performance_metrics(std::uintptr_t, std::uintptr_t) {}

EXPORT int velkor_host_performance_metrics_enabled(void) {
    std::lock_guard<std::mutex> lock(window_mutex());
    return window().metrics_enabled ? 1 : 0;
}

EXPORT void velkor_host_set_performance_metrics_enabled(std::uint8_t enabled) {
    std::lock_guard<std::mutex> lock(window_mutex());
    window().metrics_enabled = enabled != 0;
}

// The 72 metric bytes, little-endian: u32 frames submitted, u32 frames
// presented (submitted ones and re-presented ones), f32 milliseconds the last
// submission took to draw, to put the canvas on the window's pixels and to
// show them, i32 drawable width and height; the rest 0. The backend is
// "sdl2 " and the name of SDL's video driver ("sdl2 x11").
EXPORT int velkor_host_get_latest_performance_metrics_v1(void* record, std::uint32_t size) {
    std::lock_guard<std::mutex> lock(window_mutex());
    const Window& w = window();
    std::uint8_t metrics[72] = {};
    const window_fit::Size drawable = drawable_size(w);
    std::memcpy(metrics, &w.submitted, 4);
    std::memcpy(metrics + 4, &w.presented, 4);
    std::memcpy(metrics + 8, &w.draw_ms, 4);
    std::memcpy(metrics + 12, &w.upload_ms, 4);
    std::memcpy(metrics + 16, &w.present_ms, 4);
    std::memcpy(metrics + 20, &drawable.width, 4);
    std::memcpy(metrics + 24, &drawable.height, 4);
    std::string backend = "sdl2";
    if (const char* driver = SDL_GetCurrentVideoDriver(); w.window != nullptr && driver != nullptr) {
        backend += std::string(" ") + driver;
    }
    return library_state::write_metrics_record(record, size, metrics, backend.c_str());
}

// ---- Native window: placement, focus, monitor bounds ----

// Window x, y, width, height; its display's x, y, width, height; maximized,
// fullscreen; scales: drawable pixels per window unit, and per canvas unit.
EXPORT int velkor_host_get_window_placement(std::int32_t* ints, std::uint32_t int_count, float* floats,
                                            std::uint32_t float_count) {
    std::lock_guard<std::mutex> lock(window_mutex());
    const Window& w = window();
    if (w.window == nullptr || ints == nullptr || floats == nullptr || int_count < 10 || float_count < 2) return 0;
    SDL_Rect monitor{};
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(w.window), 0), &monitor) != 0) return 0;
    const window_fit::Size size = window_size(w), drawable = drawable_size(w);
    if (size.width <= 0 || drawable.width <= 0) return 0;
    int x = 0, y = 0;
    SDL_GetWindowPosition(w.window, &x, &y);
    const Uint32 flags = SDL_GetWindowFlags(w.window);
    const std::int32_t values[10] = {x, y, size.width, size.height, monitor.x, monitor.y, monitor.w, monitor.h,
                                     (flags & SDL_WINDOW_MAXIMIZED) != 0 ? 1 : 0,
                                     w.fullscreen ? 1 : 0};
    std::memcpy(ints, values, sizeof values);
    floats[0] = static_cast<float>(drawable.width) / static_cast<float>(size.width);
    const window_fit::Rect shown = window_fit::place_canvas(w.canvas, drawable);
    floats[1] = w.canvas.width > 0 ? static_cast<float>(shown.width) / static_cast<float>(w.canvas.width) : 1.0f;
    return 1;
}

// Moves and sizes the window; a non-zero flag maximizes it instead.
EXPORT int velkor_host_apply_window_placement(int x, int y, int width, int height, std::uint8_t flag) {
    std::lock_guard<std::mutex> lock(window_mutex());
    Window& w = window();
    if (w.window == nullptr || width <= 0 || height <= 0) return 0;
    if (flag != 0) {
        SDL_MaximizeWindow(w.window);
        return 1;
    }
    SDL_RestoreWindow(w.window);
    SDL_SetWindowPosition(w.window, x, y);
    SDL_SetWindowSize(w.window, width, height);
    return 1;
}

EXPORT int velkor_host_focus_window(void) {
    std::lock_guard<std::mutex> lock(window_mutex());
    return raise_window(window()) ? 1 : 0;
}

// 2 when the window has the keyboard focus after being raised, else 1; 0
// without a window.
EXPORT int velkor_host_focus_game_window(void) {
    std::lock_guard<std::mutex> lock(window_mutex());
    Window& w = window();
    if (!raise_window(w)) return 0;
    return (SDL_GetWindowFlags(w.window) & SDL_WINDOW_INPUT_FOCUS) != 0 ? 2 : 1;
}

// The usable bounds of the display holding the point (the first display when
// none does); both scales are the display's dots per inch over 96, or 1.
EXPORT int velkor_host_get_monitor_usable_bounds(int x, int y, std::int32_t* ints, std::uint32_t int_count,
                                                 float* floats, std::uint32_t float_count) {
    if (ints == nullptr || floats == nullptr || int_count < 4 || float_count < 2) return 0;
    std::lock_guard<std::mutex> lock(window_mutex());
    const VideoInUse video;
    if (!video) return 0;
    int display = 0;
    const SDL_Point point{x, y};
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&point, &bounds)) {
            display = i;
            break;
        }
    }
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return 0;
    float dpi = 0;
    const float scale = SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi > 0 ? dpi / 96.0f : 1.0f;
    const std::int32_t values[4] = {usable.x, usable.y, usable.w, usable.h};
    std::memcpy(ints, values, sizeof values);
    floats[0] = floats[1] = scale;
    return 1;
}

// ---- The window library's own interface ----

EXPORT unsigned window_graphics_window_id(void) {
    std::lock_guard<std::mutex> lock(window_mutex());
    return window().window != nullptr ? SDL_GetWindowID(window().window) : 0;
}

EXPORT int window_graphics_set_fullscreen(int on) {
    std::lock_guard<std::mutex> lock(window_mutex());
    set_fullscreen(window(), on != 0);
    return window().fullscreen == (on != 0) ? 1 : 0;
}

EXPORT int window_graphics_drawable_size(int* width, int* height) {
    std::lock_guard<std::mutex> lock(window_mutex());
    const window_fit::Size size = drawable_size(window());
    if (width != nullptr) *width = size.width;
    if (height != nullptr) *height = size.height;
    return size.width > 0 ? 1 : 0;
}

// Reads the window's pixels as they are: what the frames submitted and the
// window's events have put there.
EXPORT int window_graphics_read_pixels(unsigned char* rgba, int width, int height) {
    std::lock_guard<std::mutex> lock(window_mutex());
    const Window& w = window();
    const SDL_Surface* surface = w.window != nullptr ? SDL_GetWindowSurface(w.window) : nullptr;
    if (rgba == nullptr || surface == nullptr || surface->w != width || surface->h != height) return 0;
    return SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch,
                             SDL_PIXELFORMAT_RGBA32, rgba, width * 4) == 0
               ? 1
               : 0;
}
