// The window library's input record in a real window: a click lands on the
// canvas point under it however the window was resized, a click whose press
// and release both came between two frames is still a tap, the record says
// what the window is, losing the focus drops a finger whose release was lost,
// and a close request reaches the record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "support/captured_output.hpp"
#include "support/own_process.hpp"
#include "velkor/input_record.h"
#include "window_library.hpp"

namespace {

using window_test::WindowLibrary;

// The first card's centre on the game's 900 by 2000 canvas, (241, 1010), and
// where windows of several sizes show it (window units = pixels on X).
TEST(WindowInput, AClickLandsOnTheCanvasPointUnderIt) {
    SKIP_WITHOUT_DISPLAY();
    const WindowLibrary& lib = WindowLibrary::get();
    lib.init_window(900, 2000);
    const struct {
        const char* window_kind;
        int width, height;
        int x, y;
        float logical_x, logical_y;
    } rows[] = {
        {"half the canvas", 450, 1000, 120, 505, 240, 1010},
        {"resized wider: bars left and right", 1000, 1000, 395, 505, 240, 1010},
        {"resized narrower: bars above and below", 450, 1400, 120, 705, 240, 1010},
        {"small", 225, 500, 60, 252, 240, 1008},
        {"a click on the bar beside the canvas", 1000, 1000, 100, 500, -350, 1000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.window_kind);
        lib.resize(r.width, r.height);
        lib.push_button(true, r.x, r.y);
        lib.push_button(false, r.x, r.y);
        const WindowLibrary::Input pressed = lib.frame();
        const WindowLibrary::Input released = lib.frame();
        for (const WindowLibrary::Input* in : {&pressed, &released}) {
            ASSERT_GE(in->words[HOST_I32_POINTER_COUNT], 1);
            EXPECT_FLOAT_EQ(in->floats[HOST_POINTER_X], r.logical_x);
            EXPECT_FLOAT_EQ(in->floats[HOST_POINTER_Y], r.logical_y);
        }
        // The press in the first frame, the release in the next: the game
        // taps on the release.
        EXPECT_EQ(pressed.words[HOST_I32_POINTERS + HOST_POINTER_WENT_DOWN], 1);
        EXPECT_EQ(pressed.words[HOST_I32_POINTERS + HOST_POINTER_IS_DOWN], 1);
        EXPECT_EQ(pressed.words[HOST_I32_POINTERS + HOST_POINTER_WENT_UP], 0);
        EXPECT_EQ(released.words[HOST_I32_POINTERS + HOST_POINTER_WENT_UP], 1);
        EXPECT_EQ(released.words[HOST_I32_POINTERS + HOST_POINTER_IS_DOWN], 0);
        EXPECT_EQ(released.words[HOST_I32_POINTERS + HOST_POINTER_WENT_DOWN], 0);
        // What the record says of the window.
        EXPECT_EQ(released.words[HOST_I32_DRAWABLE_WIDTH_PX], r.width);
        EXPECT_EQ(released.words[HOST_I32_DRAWABLE_HEIGHT_PX], r.height);
        EXPECT_EQ(released.floats[HOST_F32_LOGICAL_WIDTH], 900.0f);
        EXPECT_EQ(released.floats[HOST_F32_LOGICAL_HEIGHT], 2000.0f);
    }
}

TEST(WindowInput, TheRecordDescribesTheWindowAndTheClock) {
    SKIP_WITHOUT_DISPLAY();
    const WindowLibrary& lib = WindowLibrary::get();
    lib.init_window(900, 2000);
    lib.resize(1000, 1000);
    const WindowLibrary::Input first = lib.frame();
    SDL_Delay(20);
    const WindowLibrary::Input second = lib.frame();
    EXPECT_EQ(second.words[HOST_I32_TICK_INDEX], first.words[HOST_I32_TICK_INDEX] + 1);
    EXPECT_EQ(second.words[HOST_I32_TICK_HZ], 60);
    EXPECT_GE(second.words[HOST_I32_TIME_MS] - first.words[HOST_I32_TIME_MS], 20);
    EXPECT_EQ(second.words[HOST_I32_SCREEN_WIDTH_PX], 1000);
    EXPECT_EQ(second.words[HOST_I32_DISPLAY_RESIZED], 0);  // not since the frame before
    EXPECT_GT(second.words[HOST_I32_NATIVE_WIDTH_PX], 0);
    EXPECT_FLOAT_EQ(second.floats[HOST_F32_CONTENT_SCALE], 0.5f);  // 450 pixels show 900 units
    EXPECT_FLOAT_EQ(second.floats[HOST_F32_RASTER_SCALE], 1.0f);
    EXPECT_EQ(second.floats[HOST_F32_SAFE_WIDTH], 900.0f);
    EXPECT_EQ(second.floats[HOST_F32_AVAILABLE_HEIGHT], 2000.0f);
    EXPECT_EQ(second.words[HOST_I32_QUIT_REQUESTED], 0);
}

// A finger whose release never came (it went to another window) stays
// pointer 0, the one the game acts on, until the window loses the focus;
// then a touch is pointer 0 again and its tap reaches the game.
TEST(WindowInput, LosingTheFocusDropsAFingerThatStayedDown) {
    SKIP_WITHOUT_DISPLAY();
    const WindowLibrary& lib = WindowLibrary::get();
    lib.init_window(900, 2000);
    lib.resize(450, 1000);
    lib.frame();
    lib.push_finger(SDL_FINGERDOWN, 5, 0.25f, 0.25f);
    const WindowLibrary::Input stuck = lib.frame();
    ASSERT_GE(stuck.words[HOST_I32_POINTER_COUNT], 1);
    const std::int32_t stuck_id = stuck.words[HOST_I32_POINTERS + HOST_POINTER_ID];
    lib.push_finger(SDL_FINGERDOWN, 6, 0.5f, 0.5f);
    lib.push_finger(SDL_FINGERUP, 6, 0.5f, 0.5f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lib.frame().words[HOST_I32_POINTERS + HOST_POINTER_ID], stuck_id) << "the stuck finger is pointer 0";
    }
    lib.push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(lib.frame().words[HOST_I32_POINTER_COUNT], 0);
    lib.push_finger(SDL_FINGERDOWN, 7, 0.5f, 0.5f);
    lib.push_finger(SDL_FINGERUP, 7, 0.5f, 0.5f);
    const WindowLibrary::Input pressed = lib.frame();
    const WindowLibrary::Input released = lib.frame();
    EXPECT_EQ(pressed.words[HOST_I32_POINTERS + HOST_POINTER_WENT_DOWN], 1);
    EXPECT_EQ(released.words[HOST_I32_POINTERS + HOST_POINTER_WENT_UP], 1);
    EXPECT_FLOAT_EQ(released.floats[HOST_POINTER_X], 450.0f);
    EXPECT_FLOAT_EQ(released.floats[HOST_POINTER_Y], 1000.0f);
}

// The window manager's close request (the window's close button) reaches
// the record and stays there; the window itself is left for the host to end.
TEST(WindowInput, ACloseRequestSetsTheQuitWord) {
    SKIP_WITHOUT_DISPLAY();
    // The request stays for the life of the process.
    test_support::in_own_process([] {
        const WindowLibrary& lib = WindowLibrary::get();
        lib.init_window(300, 400);
        EXPECT_EQ(lib.frame().words[HOST_I32_QUIT_REQUESTED], 0);
        lib.push_window_event(SDL_WINDOWEVENT_CLOSE);
        EXPECT_EQ(lib.frame().words[HOST_I32_QUIT_REQUESTED], 1);
        EXPECT_EQ(lib.frame().words[HOST_I32_QUIT_REQUESTED], 1);
        EXPECT_NE(lib.window(), nullptr);
    });
}

// SDL's video drivers to try, with no display for them: X11 alone finds
// none; with its offscreen driver as a fall-back SDL would make a window
// nobody sees, which no player can use either.
class WindowRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowRefused, WithoutADisplayTheWindowIsRefusedInOneLine) {
    test_support::in_own_process([] {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", GetParam(), 1);
        const WindowLibrary& lib = WindowLibrary::get();
        test_support::CapturedOutput errors(STDERR_FILENO);
        EXPECT_EQ(lib.entry<int (*)(int, int, const char*)>("velkor_init_window")(900, 2000, "Kippamo Fenzo"), 0);
        const std::string said = errors.finish();
        EXPECT_EQ(said.find("window graphics: cannot make the window: "), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(lib.entry<unsigned (*)()>("window_graphics_window_id")(), 0u);
    });
}

INSTANTIATE_TEST_SUITE_P(Drivers, WindowRefused, ::testing::Values("x11", "x11,offscreen"),
                         [](const auto& info) { return info.index == 0 ? "X11" : "X11OrOffscreen"; });

}  // namespace
