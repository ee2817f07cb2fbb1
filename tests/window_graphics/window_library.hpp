// The window library as its tests reach it: loaded once for the whole program
// and never closed (its picture renderer registers its types with GLib once
// per process), its entries looked up by name, and the frame steps a host
// takes: the input record filled, a frame submitted, events pushed into the
// library's SDL as the window would receive them.
#pragma once

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "velkor/input_record.h"

namespace window_test {

class WindowLibrary {
public:
    static const WindowLibrary& get() {
        static const WindowLibrary* const library = new WindowLibrary;
        return *library;
    }

    template <class F>
    F entry(const char* name) const {
        void* address = handle_ == nullptr ? nullptr : dlsym(handle_, name);
        if (address == nullptr) ADD_FAILURE() << "the window library lacks " << name;
        return reinterpret_cast<F>(address);
    }

    // The input record of one frame, as the library filled it.
    struct Input {
        std::array<std::int32_t, HOST_I32_WORDS> words{};
        std::array<float, HOST_F32_WORDS> floats{};
    };
    Input frame() const {
        Input in;
        entry<void (*)(void*, void*)>("velkor_host_get_frame")(in.words.data(), in.floats.data());
        return in;
    }

    // What the library put on the window's pixels (window_graphics_read_pixels),
    // RGB; the size must be the drawable size.
    std::vector<std::uint8_t> put_pixels(int width, int height) const {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4), rgb;
        EXPECT_EQ(entry<int (*)(unsigned char*, int, int)>("window_graphics_read_pixels")(rgba.data(), width, height),
                  1);
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        return rgb;
    }

    SDL_Window* window() const { return SDL_GetWindowFromID(entry<unsigned (*)()>("window_graphics_window_id")()); }

    // Opens the window, or asks for a new canvas size; fails the test when
    // the library refuses.
    void init_window(int width, int height) const {
        ASSERT_EQ(entry<int (*)(int, int, const char*)>("velkor_init_window")(width, height, "Kippamo Fenzo"), 1);
    }

    // Resizes the window and takes frames until the library sees the size
    // (two seconds at most).
    void resize(int width, int height) const {
        SDL_SetWindowSize(window(), width, height);
        int w = 0, h = 0;
        for (int i = 0; i < 200 && (w != width || h != height); ++i) {
            frame();
            entry<int (*)(int*, int*)>("window_graphics_drawable_size")(&w, &h);
            if (w != width || h != height) SDL_Delay(10);
        }
        ASSERT_EQ(w, width) << "the window did not take the size asked for";
        ASSERT_EQ(h, height) << "the window did not take the size asked for";
    }

    // A left button event at a point of the window, in its own units.
    void push_button(bool down, int x, int y) const {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = SDL_GetWindowID(window());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    // A touch of finger `id` at a point given as fractions of the window.
    void push_finger(Uint32 type, SDL_FingerID id, float x, float y) const {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        e.tfinger.pressure = type == SDL_FINGERUP ? 0.0f : 1.0f;
        e.tfinger.windowID = SDL_GetWindowID(window());
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    void push_window_event(Uint8 event) const {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window());
        e.window.event = event;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

private:
    WindowLibrary() : handle_(dlopen(VELKOR_WINDOW_GRAPHICS_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    void* handle_;
};

// RGB pixels that differ between two pictures of one size (all of them when
// the sizes differ).
inline std::size_t differing_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size()) / 3;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); i += 3) count += std::memcmp(&a[i], &b[i], 3) != 0;
    return count;
}

// Tests that open a window skip where there is no X server to open it in.
#define SKIP_WITHOUT_DISPLAY()                                                        \
    do {                                                                              \
        if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0') {             \
            GTEST_SKIP() << "no X server: DISPLAY is not set (the test command starts Xvfb)"; \
        }                                                                             \
    } while (false)

}  // namespace window_test
