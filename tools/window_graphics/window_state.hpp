// The window library's window, shared by its entries: the SDL window, the
// canvas size (the size the game asked for) and where the canvas sits on the
// window's pixels, the pointers and keys read from its events, and the
// figures the performance metrics report. One lock guards it all; every entry
// takes it for the whole call.
#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "window_compose.hpp"
#include "window_fit.hpp"
#include "window_pointers.hpp"

namespace window_graphics {

struct Window {
    bool video = false;  // SDL's video started for the window
    SDL_Window* window = nullptr;
    window_fit::Size canvas;
    bool drawn = false;                      // the canvas holds a frame
    SDL_Surface* shown_on = nullptr;         // the window surface the whole picture went on last
    window_fit::Size shown_size;             // and its size
    window_compose::Placement placement;     // the canvas's place on it
    std::array<std::uint8_t, 3> bars{};      // the bars' colour: the frame's clear colour
    bool close_requested = false;
    bool fullscreen = false;                 // asked for (before the window exists too) and shown
    SDL_Rect windowed{};                     // the window's place before it covered the display itself

    // Input, read by velkor_host_get_frame.
    window_pointers::Pointers pointers;
    std::array<bool, 512> keys{};            // held now
    std::array<bool, 512> keys_pressed{};    // went down since the last frame
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::int64_t frames = 0;
    window_fit::Size last_drawable;
    float last_raster_scale = 0;
    std::int32_t generation = 0, density_generation = 0;

    // Performance metrics (velkor_host_get_latest_performance_metrics_v1):
    // the last submission's time drawing the canvas, putting it on the
    // window's pixels and showing them.
    bool metrics_enabled = false;
    std::uint32_t submitted = 0, presented = 0;
    float draw_ms = 0, upload_ms = 0, present_ms = 0;
};

std::mutex& window_mutex();
Window& window();

// Starts the SDL subsystems named, leaving signals to the host (SDL would
// otherwise turn Ctrl-C into a quit event). False with SDL's error set.
bool start_sdl(Uint32 subsystems);

// SDL's video for the length of one call (an open window keeps it going
// beyond): the clipboard and the displays need it.
class VideoInUse {
public:
    VideoInUse() : started_(start_sdl(SDL_INIT_VIDEO)) {}
    ~VideoInUse() {
        if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    VideoInUse(const VideoInUse&) = delete;
    VideoInUse& operator=(const VideoInUse&) = delete;
    explicit operator bool() const { return started_; }

private:
    bool started_;
};

// The sizes presenting and input mapping use: the window in its own units
// and its pixels (more of them on a high-DPI screen).
window_fit::Size window_size(const Window& w);
window_fit::Size drawable_size(const Window& w);

// Shows the last frame drawn fitted into the window, bars in the frame's
// clear colour, all of the window's pixels; nothing happens without a window.
void present(Window& w);

// Whether a window manager looks after the window: on X, one that names
// itself on the root window as the desktop's conventions ask (a bare X
// server has none); on any other system, always.
bool window_manager_runs(SDL_Window* window);

// Puts the window in or out of full screen (F11, the host's --fullscreen);
// without a window yet, the window opens so.
void set_fullscreen(Window& w, bool on);

// One line on standard error, prefixed with the library's name.
void say(const char* what, const char* detail);

}  // namespace window_graphics
