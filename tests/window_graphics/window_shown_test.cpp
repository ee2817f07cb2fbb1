// The window library's window as X has it, which is what a person sees and
// types into: the pixels X shows (read with XGetImage, not from SDL's
// surface) after frames that change part of the picture, the window's size
// after the game asks for another, and keys typed on X's keyboard reaching
// the input record by scancode, one pressed and released between two frames
// too. Each test runs in a process of its own with an X server of its own
// (Xvfb), where the library opens its window.
#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/frame_writer.hpp"
#include "support/own_process.hpp"
#include "velkor/game.h"
#include "velkor/input_record.h"
#include "window/x_server.hpp"
#include "window_library.hpp"

namespace {

using namespace std::chrono_literals;
using velkor::game::gfx_clear_color;
using velkor::game::gfx_frame_construction_begin;
using velkor::game::gfx_frame_construction_end;
using velkor::game::gfx_rect;
using window_test::differing_pixels;
using window_test::WindowLibrary;

constexpr const char* kTitle = "Kippamo Fenzo";

// Runs the body in a process of its own, the window library's window on an
// X server of its own; skips without Xvfb.
void in_own_x_server(const std::function<void(const x_test::PrivateXServer&)>& body) {
    if (!x_test::xvfb_installed()) GTEST_SKIP() << "no Xvfb (tools/install_packages.sh all installs it)";
    test_support::in_own_process([&body] {
        const x_test::PrivateXServer x(1920, 1080);
        ASSERT_TRUE(x.failure().empty()) << x.failure();
        setenv("DISPLAY", x.name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        body(x);
    });
}

// Opens the library's window at that size and finds it on the X server; 0,
// after a failure, when the library or X has none.
unsigned long opened_window(const x_test::PrivateXServer& x, int width, int height) {
    WindowLibrary::get().init_window(width, height);
    const unsigned long window = x.find_window(kTitle, 5s);
    EXPECT_NE(window, 0u) << "no window titled " << kTitle;
    return window;
}

// A frame of the clear colour and one blue rectangle, submitted to the
// library.
void submit_rect(float x, float y) {
    gfx_frame_construction_begin();
    gfx_clear_color(0.95f, 0.92f, 0.85f, 1.0f);
    gfx_rect(x, y, 200, 120, 0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(gfx_frame_construction_end(0), 0);
    WindowLibrary::get().entry<void (*)(std::int32_t*, float*, std::uint8_t*)>("velkor_gfx_submit_u8")(
        gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
}

// Frames that move a rectangle, each changing a part of the picture, in a
// window at the canvas's size, in one scaled down and in one wider, with
// bars: after each, X shows what the library drew, the rectangle where it is
// now and not where it was.
TEST(WindowShown, XShowsEachFrameThatChangedPartOfThePicture) {
    in_own_x_server([](const x_test::PrivateXServer& x) {
        const WindowLibrary& lib = WindowLibrary::get();
        const unsigned long window = opened_window(x, 600, 800);
        ASSERT_NE(window, 0u);
        const struct {
            int width, height;
        } sizes[] = {{600, 800}, {450, 600}, {800, 800}};
        for (const auto& size : sizes) {
            ASSERT_NO_FATAL_FAILURE(lib.resize(size.width, size.height));
            const float places[][2] = {{20, 20}, {300, 500}, {320, 520}, {20, 20}};
            for (const auto& at : places) {
                submit_rect(at[0], at[1]);
                const x_test::Picture shown = x.picture(window);
                ASSERT_EQ(shown.width, size.width);
                ASSERT_EQ(shown.height, size.height);
                EXPECT_EQ(differing_pixels(shown.rgb, lib.put_pixels(size.width, size.height)), 0u)
                    << size.width << " x " << size.height << ", the rectangle at " << at[0] << ", " << at[1]
                    << ": pixels X shows that differ from what the library drew";
            }
            // The rectangle's middle is blue where it is now (at 1:1 its
            // pixels are the canvas's).
            if (size.width == 600) {
                const x_test::Picture shown = x.picture(window);
                const std::size_t middle = shown.offset(120, 80), old = shown.offset(420, 580);
                EXPECT_EQ(shown.rgb[middle + 2], 255);
                EXPECT_EQ(shown.rgb[middle], 0);
                EXPECT_NE(shown.rgb[old], 0) << "the rectangle still shows where it was";
            }
        }
    });
}

// The game's size requests after the first: the window takes each, fitted to
// the screen, and shows the new canvas whole. (The first, at the game's own
// size, is fitted to the screen's height, so that the others, which keep the
// window's place, lie on the screen too.)
TEST(WindowShown, ALaterSizeRequestResizesTheWindow) {
    in_own_x_server([](const x_test::PrivateXServer& x) {
        const WindowLibrary& lib = WindowLibrary::get();
        const struct {
            int width, height;          // asked for
            int shown_width, shown_height;  // the window's size on a 1920 x 1080 screen
        } requests[] = {{900, 2000, 486, 1080}, {600, 800, 600, 800}, {450, 500, 450, 500}, {640, 480, 640, 480}};
        unsigned long window = 0;
        for (const auto& r : requests) {
            const std::string asked = std::to_string(r.width) + " x " + std::to_string(r.height);
            lib.init_window(r.width, r.height);
            if (window == 0) window = x.find_window(kTitle, 5s);
            ASSERT_NE(window, 0u);
            x_test::Geometry at;
            for (int i = 0; i < 200; ++i) {
                lib.frame();
                at = x.geometry(window);
                if (at.width == r.shown_width && at.height == r.shown_height) break;
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_EQ(at.width, r.shown_width) << "asked for " << asked;
            EXPECT_EQ(at.height, r.shown_height) << "asked for " << asked;
            submit_rect(20, 20);
            EXPECT_EQ(differing_pixels(x.picture(window).rgb, lib.put_pixels(at.width, at.height)), 0u) << asked;
        }
    });
}

// The key words of the next frame that are set, by index.
std::vector<int> keys_set(const WindowLibrary::Input& in) {
    std::vector<int> set;
    for (int k = 0; k < 512; ++k) {
        if (in.words[static_cast<std::size_t>(HOST_I32_KEYS + k)] != 0) set.push_back(k);
    }
    return set;
}

// Waits until the library's SDL holds an event of this type, not taking it.
bool event_waiting(Uint32 type) {
    for (int i = 0; i < 200; ++i) {
        SDL_PumpEvents();
        SDL_Event e;
        if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, type, type) == 1) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Keys typed on X's keyboard: word 32 + k is set for SDL scancode k (the
// key's place on the keyboard, whatever it types) while the key is held,
// and for the frame after a press that was released before it.
TEST(WindowShown, TypedKeysReachTheRecordByScancode) {
    in_own_x_server([](const x_test::PrivateXServer& x) {
        const WindowLibrary& lib = WindowLibrary::get();
        const unsigned long window = opened_window(x, 600, 800);
        ASSERT_NE(window, 0u);
        x.focus(window);
        const struct {
            const char* name;
            unsigned long keysym;
            int scancode;
        } keys[] = {
            {"a letter", XK_a, SDL_SCANCODE_A},
            {"a digit", XK_7, SDL_SCANCODE_7},
            {"the space bar", XK_space, SDL_SCANCODE_SPACE},
            {"an arrow", XK_Left, SDL_SCANCODE_LEFT},
            {"escape", XK_Escape, SDL_SCANCODE_ESCAPE},
        };
        const std::vector<int> none;
        lib.frame();
        for (const auto& k : keys) {
            const std::vector<int> only{k.scancode};
            // Held over two frames, then released.
            x.key(k.keysym, true);
            ASSERT_TRUE(event_waiting(SDL_KEYDOWN)) << k.name;
            EXPECT_EQ(keys_set(lib.frame()), only) << k.name << " held";
            EXPECT_EQ(keys_set(lib.frame()), only) << k.name << " still held";
            x.key(k.keysym, false);
            ASSERT_TRUE(event_waiting(SDL_KEYUP)) << k.name;
            EXPECT_EQ(keys_set(lib.frame()), none) << k.name << " released";
            // Pressed and released between two frames: shown for one.
            x.key(k.keysym, true);
            x.key(k.keysym, false);
            ASSERT_TRUE(event_waiting(SDL_KEYUP)) << k.name;
            EXPECT_EQ(keys_set(lib.frame()), only) << k.name << " pressed and released between two frames";
            EXPECT_EQ(keys_set(lib.frame()), none) << k.name << " after that frame";
        }
    });
}

}  // namespace
