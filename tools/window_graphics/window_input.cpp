// The window library's frame input: velkor_host_get_frame pumps the window's
// events and fills the game's input record (velkor/input_record.h) from them,
// and velkor_sleep_ms takes them as they come between two frames, so that a
// window resized or uncovered shows its picture again at once.
//
// What the words carry: time since the library was loaded; the tick index
// counts the calls from 0 at 60 ticks a second; screen size = the window in
// its own units, native = the display's mode, drawable = the window's pixels;
// content scale = drawable pixels per canvas unit, raster scale = drawable
// pixels per window unit; the logical, safe and available sizes are the
// canvas's; the quit word is set once the window was asked to close, and
// stays set. Keys: word 32 + k is 1 while the key of SDL scancode k is held,
// and for the one frame after a press that was released before it; F11 also
// puts the window in and out of full screen.
#include <SDL.h>

#include <algorithm>
#include <chrono>

#include "library_state.hpp"
#include "velkor/input_record.h"
#include "window_state.hpp"

namespace window_graphics {
namespace {

constexpr int kTickHz = 60;

window_fit::Point logical(const Window& w, float x, float y) {
    return window_fit::to_logical({x, y}, window_size(w), drawable_size(w), w.canvas);
}

// One event into the window's state; true when the window must be shown again.
bool take_event(Window& w, const SDL_Event& e) {
    const window_pointers::Source mouse{true, 0};
    switch (e.type) {
        case SDL_QUIT:
            w.close_requested = true;
            return false;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    w.close_requested = true;
                    return false;
                case SDL_WINDOWEVENT_LEAVE:
                    w.pointers.leave(mouse);
                    return false;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    w.pointers.drop_all();
                    return false;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                    return true;
                default:
                    return false;
            }
        case SDL_MOUSEMOTION:
            // A touch also moves and clicks the mouse; it counts as its finger only.
            if (e.motion.which != SDL_TOUCH_MOUSEID) {
                const window_fit::Point p = logical(w, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                w.pointers.move(mouse, p.x, p.y);
            }
            return false;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
                const window_fit::Point p = logical(w, static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                if (e.type == SDL_MOUSEBUTTONDOWN) {
                    w.pointers.press(mouse, p.x, p.y);
                } else {
                    w.pointers.release(mouse, p.x, p.y);
                }
            }
            return false;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            // Finger positions come as fractions of the window.
            const window_fit::Size size = window_size(w);
            const window_fit::Point p = logical(w, e.tfinger.x * static_cast<float>(size.width),
                                                e.tfinger.y * static_cast<float>(size.height));
            const window_pointers::Source finger{false, e.tfinger.fingerId};
            if (e.type == SDL_FINGERDOWN) {
                w.pointers.press(finger, p.x, p.y);
            } else if (e.type == SDL_FINGERUP) {
                w.pointers.release(finger, p.x, p.y);
            } else {
                w.pointers.move(finger, p.x, p.y);
            }
            return false;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // F11 puts the window in and out of full screen.
            if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_F11 && e.key.repeat == 0) {
                set_fullscreen(w, !w.fullscreen);
            }
            const auto k = static_cast<std::size_t>(e.key.keysym.scancode);
            if (k >= w.keys.size()) return false;
            w.keys[k] = e.type == SDL_KEYDOWN;
            if (e.type == SDL_KEYDOWN) w.keys_pressed[k] = true;
            return false;
        }
        default:
            return false;
    }
}

void fill_display(Window& w, std::int32_t* in, float* inf) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - w.started)
                        .count();
    in[HOST_I32_TIME_MS] = static_cast<std::int32_t>(us / 1000);
    in[HOST_I32_TIME_US] = static_cast<std::int32_t>(static_cast<std::uint32_t>(us));  // wraps after 71 minutes
    in[HOST_I32_TICK_INDEX] = static_cast<std::int32_t>(w.frames);
    in[HOST_I32_VERSION] = 1;
    in[HOST_I32_TICK_HZ] = kTickHz;
    in[HOST_I32_QUIT_REQUESTED] = w.close_requested ? 1 : 0;
    if (w.window == nullptr) return;

    const window_fit::Size size = window_size(w), drawable = drawable_size(w);
    const float raster = size.width > 0 ? static_cast<float>(drawable.width) / static_cast<float>(size.width) : 1.0f;
    const bool resized = drawable.width != w.last_drawable.width || drawable.height != w.last_drawable.height;
    w.generation += resized ? 1 : 0;
    w.density_generation += raster != w.last_raster_scale ? 1 : 0;
    w.last_drawable = drawable;
    w.last_raster_scale = raster;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(std::max(SDL_GetWindowDisplayIndex(w.window), 0), &mode) != 0) mode = {};
    const Uint32 flags = SDL_GetWindowFlags(w.window);

    in[HOST_I32_DISPLAY_RESIZED] = resized ? 1 : 0;
    in[HOST_I32_SCREEN_WIDTH_PX] = size.width;
    in[HOST_I32_SCREEN_HEIGHT_PX] = size.height;
    in[HOST_I32_NATIVE_WIDTH_PX] = mode.w;
    in[HOST_I32_NATIVE_HEIGHT_PX] = mode.h;
    in[HOST_I32_DRAWABLE_WIDTH_PX] = drawable.width;
    in[HOST_I32_DRAWABLE_HEIGHT_PX] = drawable.height;
    in[HOST_I32_WINDOW_FOCUSED] = (flags & SDL_WINDOW_INPUT_FOCUS) != 0 ? 1 : 0;
    in[HOST_I32_WINDOW_MINIMIZED] = (flags & SDL_WINDOW_MINIMIZED) != 0 ? 1 : 0;
    in[HOST_I32_DISPLAY_GENERATION] = w.generation;
    in[HOST_I32_DENSITY_GENERATION] = w.density_generation;

    const auto cw = static_cast<float>(w.canvas.width), ch = static_cast<float>(w.canvas.height);
    const window_fit::Rect shown = window_fit::place_canvas(w.canvas, drawable);
    inf[HOST_F32_CONTENT_SCALE] = cw > 0 ? static_cast<float>(shown.width) / cw : 1.0f;
    inf[HOST_F32_RASTER_SCALE] = raster;
    inf[HOST_F32_LOGICAL_WIDTH] = inf[HOST_F32_SAFE_WIDTH] = inf[HOST_F32_AVAILABLE_WIDTH] = cw;
    inf[HOST_F32_LOGICAL_HEIGHT] = inf[HOST_F32_SAFE_HEIGHT] = inf[HOST_F32_AVAILABLE_HEIGHT] = ch;
}

}  // namespace
}  // namespace window_graphics

using namespace window_graphics;

// Sleeps the time given, taking the window's events as they come: what they
// do to the pointers and keys waits for the next frame's record, as it would
// in the queue, and a window resized or uncovered is shown again at once
// instead of at the next frame (the picture fitted to its new size, where X
// would show black until then).
EXPORT void velkor_sleep_ms(std::uint32_t milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        bool open;
        {
            std::lock_guard<std::mutex> lock(window_mutex());
            open = window().window != nullptr;
        }
        if (!open) {
            SDL_Delay(static_cast<Uint32>(left));
            return;
        }
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, static_cast<int>(left)) != 1) continue;
        std::lock_guard<std::mutex> lock(window_mutex());
        if (take_event(window(), e)) present(window());
    }
}

// first: the game's host_i32 (768 words), second: its host_f32 (64 floats).
// The window is shown again when it was uncovered or resized, from the frame
// drawn last: a frame the host does not submit costs no drawing.
EXPORT void velkor_host_get_frame(void* first, void* second) {
    if (first == nullptr || second == nullptr) return;
    auto* in = static_cast<std::int32_t*>(first);
    auto* inf = static_cast<float*>(second);
    std::lock_guard<std::mutex> lock(window_mutex());
    Window& w = window();
    bool show = false;
    if (w.window != nullptr) {
        SDL_Event e;
        while (SDL_PollEvent(&e) == 1) show = take_event(w, e) || show;
    }
    if (show) present(w);

    std::fill(in, in + HOST_I32_WORDS, 0);
    std::fill(inf, inf + HOST_F32_WORDS, 0.0f);
    fill_display(w, in, inf);
    for (std::size_t k = 0; k < w.keys.size(); ++k) {
        in[HOST_I32_KEYS + k] = w.keys[k] || w.keys_pressed[k] ? 1 : 0;
    }
    w.keys_pressed.fill(false);
    w.pointers.fill(in, inf, static_cast<float>(w.canvas.width), static_cast<float>(w.canvas.height));
    ++w.frames;
}
