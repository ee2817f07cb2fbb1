// What the window shows is what the stand-in draws for the headless pictures:
// the same frame, read back from the window, equals the stand-in's canvas at
// the same size, inside bars of the frame's clear colour when the window is
// wider, and its average where the window is half the size. A frame that
// changes part of the picture shows as the whole frame would. The texts the
// game measures are measured as they are drawn, from the start. A window
// that is uncovered is shown again without drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef VELKOR_TEST_XLIB
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include "game/frame_writer.hpp"
#include "runtime_bridge/stand_in.hpp"
#include "velkor/game.h"
#include "window_library.hpp"

namespace {

using namespace velkor::game;
using window_test::differing_pixels;
using window_test::WindowLibrary;

constexpr int kWidth = 600, kHeight = 800;
constexpr float kClear[3] = {0.95f, 0.92f, 0.85f};

// One copy of the stand-in for the whole program, never closed (as the
// window library: their picture renderer registers its types once).
const StandIn& stand_in() {
    static const StandIn* const copy = new StandIn;
    return *copy;
}

// Submits to a library by its own entries: the picture frame below, with the
// font, text and sprites that library loaded.
class Drawer {
public:
    template <class Library>
    explicit Drawer(const Library& lib) {
        lib.template get<int (*)(const char*)>("velkor_set_asset_root")(VELKOR_ASSET_ROOT);
        font_ = lib.template get<int (*)(const char*, int)>("velkor_load_font")("assets/fonts/Basic-Regular.ttf", 48);
        text_ = lib.template get<int (*)(int, const char*)>("velkor_gfx_cache_text")(font_, "Kippamo Fenzo 123");
        const auto sprite = lib.template get<int (*)(const char*, int, int)>("velkor_gfx_load_sprite");
        square_ = sprite("assets/shapes/square-red.svg", 120, 120);
        star_ = sprite("assets/shapes/star-blue.svg", 160, 160);
        submit_ = lib.template get<void (*)(std::int32_t*, float*, std::uint8_t*)>("velkor_gfx_submit_u8");
    }

    // Rectangles opaque and see-through, text and sprites, one tinted; a
    // moved frame has the star and the black bar elsewhere.
    void draw(bool moved = false) const {
        gfx_frame_construction_begin();
        gfx_clear_color(kClear[0], kClear[1], kClear[2], 1.0f);
        gfx_rect(20, 20, 560, 200, 0.2f, 0.5f, 0.9f, 1.0f);
        gfx_rect(300, 120, 260, 300, 1.0f, 0.6f, 0.1f, 0.5f);
        gfx_text_run(font_, text_, 40, 60, 0.1f, 0.1f, 0.1f, 1.0f);
        gfx_single_sprite(square_, -1, SpriteFloats{{60, 420, 120, 120, 0, 0, 0, 0, 60, 60, 1, 1, 0}});
        gfx_single_sprite(star_, static_cast<std::int32_t>(0xFFFFFF80u),
                          SpriteFloats{{moved ? 200.0f : 320.0f, 500, 160, 160, 0, 0, 0, 0, 80, 80, 1.25f, 1.25f, 0}});
        gfx_rect(0, moved ? 700.0f : 760.0f, 600, 40, 0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(gfx_frame_construction_end(0), 0);
        submit_(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
    }

private:
    int font_ = 0, text_ = 0, square_ = 0, star_ = 0;
    void (*submit_)(std::int32_t*, float*, std::uint8_t*) = nullptr;
};

// The window library under the stand-in helper's names.
struct WindowEntries {
    template <class F>
    F get(const char* name) const {
        return WindowLibrary::get().entry<F>(name);
    }
};

// The stand-in's canvas of the frame, RGB.
std::vector<std::uint8_t> stand_in_picture(bool moved = false) {
    const StandIn& in = stand_in();
    in.reset();
    EXPECT_EQ(in.get<int (*)(int, int)>("stand_in_render_enable")(kWidth, kHeight), 1);
    Drawer(in).draw(moved);
    std::vector<std::uint8_t> rgb;
    const auto pixel = in.get<std::uint32_t (*)(int, int)>("stand_in_pixel");
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t p = pixel(x, y);
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(p >> 24), static_cast<std::uint8_t>(p >> 16),
                                   static_cast<std::uint8_t>(p >> 8)});
        }
    }
    return rgb;
}

// What the window shows, RGB.
std::vector<std::uint8_t> shown_picture(int width, int height) {
    return WindowLibrary::get().put_pixels(width, height);
}

// What the window shows after the frame was submitted to it, RGB.
std::vector<std::uint8_t> window_picture(int width, int height) {
    Drawer(WindowEntries{}).draw();
    return shown_picture(width, height);
}

std::uint8_t byte(float v) { return static_cast<std::uint8_t>(v * 255.0f + 0.5f); }

class WindowPicture : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        expected_ = stand_in_picture();
        ASSERT_NO_FATAL_FAILURE(WindowLibrary::get().init_window(kWidth, kHeight));
    }
    std::vector<std::uint8_t> expected_;
};

TEST_F(WindowPicture, AtTheCanvasSizeTheWindowShowsTheStandInsPixels) {
    ASSERT_NO_FATAL_FAILURE(WindowLibrary::get().resize(kWidth, kHeight));
    EXPECT_EQ(differing_pixels(window_picture(kWidth, kHeight), expected_), 0u)
        << "pixels that differ from the stand-in's";
}

// 200 pixels wider: the canvas in the middle, pixel for pixel, bars of the
// clear colour beside it.
TEST_F(WindowPicture, AWiderWindowShowsTheCanvasBetweenBars) {
    constexpr int kBar = 100;
    ASSERT_NO_FATAL_FAILURE(WindowLibrary::get().resize(kWidth + 2 * kBar, kHeight));
    const std::vector<std::uint8_t> shown = window_picture(kWidth + 2 * kBar, kHeight);
    std::size_t differing = 0, bar_pixels = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth + 2 * kBar; ++x) {
            const std::uint8_t* s = &shown[(static_cast<std::size_t>(y) * (kWidth + 2 * kBar) + x) * 3];
            if (x < kBar || x >= kBar + kWidth) {
                ++bar_pixels;
                differing += s[0] != byte(kClear[0]) || s[1] != byte(kClear[1]) || s[2] != byte(kClear[2]);
            } else {
                differing += std::memcmp(s, &expected_[(static_cast<std::size_t>(y) * kWidth + x - kBar) * 3], 3) != 0;
            }
        }
    }
    EXPECT_EQ(bar_pixels, 2u * kBar * kHeight);
    EXPECT_EQ(differing, 0u);
}

// Half the size: each window pixel shows its four canvas pixels blended (a
// pixel of smooth scaling, within a few levels of their average).
TEST_F(WindowPicture, AHalfSizeWindowShowsTheCanvasScaledDown) {
    constexpr int kW = kWidth / 2, kH = kHeight / 2;
    ASSERT_NO_FATAL_FAILURE(WindowLibrary::get().resize(kW, kH));
    const std::vector<std::uint8_t> shown = window_picture(kW, kH);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int k = 0; k < 4; ++k) {
                    sum += expected_[((static_cast<std::size_t>(2 * y + k / 2)) * kWidth + 2 * x + k % 2) * 3 + c];
                }
                const int d = std::abs(shown[(static_cast<std::size_t>(y) * kW + x) * 3 + c] - (sum + 2) / 4);
                total += d;
                worst = std::max(worst, d);
            }
        }
    }
    EXPECT_LT(total / (kW * kH * 3), 1.0) << "mean difference per channel";
    EXPECT_LE(worst, 8);
}

// A frame that moves the star and the bar after one that did not: the window
// puts on its pixels only what changed, and shows what it shows when it puts
// the whole picture again (uncovered), at the canvas's size the stand-in's
// pixels of that frame.
TEST_F(WindowPicture, AChangedFrameShowsAsTheWholeFrameWould) {
    const WindowLibrary& lib = WindowLibrary::get();
    const std::vector<std::uint8_t> moved = stand_in_picture(true);
    const struct {
        int width, height;
    } sizes[] = {{kWidth, kHeight}, {kWidth / 2, kHeight / 2}, {kWidth * 3 / 4 + 1, kHeight}};
    for (const auto& size : sizes) {
        ASSERT_NO_FATAL_FAILURE(lib.resize(size.width, size.height));
        const Drawer drawer{WindowEntries{}};
        drawer.draw();
        drawer.draw(true);
        const std::vector<std::uint8_t> changed = shown_picture(size.width, size.height);
        lib.push_window_event(SDL_WINDOWEVENT_EXPOSED);
        lib.frame();
        EXPECT_EQ(differing_pixels(changed, shown_picture(size.width, size.height)), 0u)
            << size.width << " x " << size.height;
        if (size.width == kWidth && size.height == kHeight) {
            EXPECT_EQ(differing_pixels(changed, moved), 0u) << "pixels that differ from the stand-in's";
        }
    }
}

// An uncovered or restored window is shown again from the frame drawn last:
// one presentation more, no frame drawn.
TEST_F(WindowPicture, AnUncoveredWindowIsShownAgainWithoutDrawing) {
    const WindowLibrary& lib = WindowLibrary::get();
    Drawer(WindowEntries{}).draw();
    lib.entry<void (*)(std::uint8_t)>("velkor_host_set_performance_metrics_enabled")(1);
    const auto counts = [&lib] {
        std::uint8_t record[96] = {};
        EXPECT_EQ(lib.entry<int (*)(void*, std::uint32_t)>("velkor_host_get_latest_performance_metrics_v1")(record, 96),
                  1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 80), 4), "sdl2");
        std::uint32_t submitted = 0, presented = 0;
        std::memcpy(&submitted, record + 8, 4);
        std::memcpy(&presented, record + 12, 4);
        return std::pair{submitted, presented};
    };
    lib.frame();
    const auto before = counts();
    lib.push_window_event(SDL_WINDOWEVENT_EXPOSED);
    lib.frame();
    const auto after = counts();
    EXPECT_EQ(after.first, before.first);
    EXPECT_EQ(after.second, before.second + 1);
}

#ifdef VELKOR_TEST_XLIB
// What X shows of the window, RGB, read as another client reads it; empty
// unless it has the size given.
std::vector<std::uint8_t> x_picture(Display* x, ::Window window, int width, int height) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, window, &attributes);
    if (attributes.width != width || attributes.height != height) return {};
    XImage* image = XGetImage(x, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image, col, y);
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                   static_cast<std::uint8_t>(p)});
        }
    }
    XDestroyImage(image);
    return rgb;
}

// A window that X resizes (as a window manager or the person does) shows its
// picture fitted to the new size while the host still sleeps before its next
// frame: X shows neither black where the window grew nor the old picture
// unscaled in a corner. What X shows then is what it shows once the window
// was shown again whole.
TEST_F(WindowPicture, AResizedWindowShowsItsPictureFittedBeforeTheNextFrame) {
    const WindowLibrary& lib = WindowLibrary::get();
    ASSERT_NO_FATAL_FAILURE(lib.resize(kWidth, kHeight));
    Drawer(WindowEntries{}).draw();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(lib.window(), &info), SDL_TRUE) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const ::Window window = info.info.x11.window;
    const auto sleep = lib.entry<void (*)(std::uint32_t)>("velkor_sleep_ms");
    const struct {
        int width, height;
    } sizes[] = {{800, 700}, {500, 900}, {300, 400}, {kWidth, kHeight}};
    for (const auto& size : sizes) {
        XResizeWindow(x, window, size.width, size.height);
        XSync(x, False);
        // The host's pauses between two frames, until the library has seen
        // the new size (a loaded machine may take several) and then once more
        // for the exposures that follow it; no frame is drawn meanwhile.
        int seen_width = 0, seen_height = 0;
        for (int pause = 0; pause < 50 && (seen_width != size.width || seen_height != size.height); ++pause) {
            sleep(100);
            SDL_GetWindowSize(lib.window(), &seen_width, &seen_height);
        }
        sleep(100);
        const std::vector<std::uint8_t> at_once = x_picture(x, window, size.width, size.height);
        lib.push_window_event(SDL_WINDOWEVENT_EXPOSED);
        lib.frame();
        EXPECT_EQ(differing_pixels(at_once, x_picture(x, window, size.width, size.height)), 0u)
            << size.width << " x " << size.height << ": pixels that X showed before the next frame, and not after";
    }
    XCloseDisplay(x);
}
#endif

// The texts the game lays out before its window exists are measured with
// the font's advances, as the stand-in measures them when it draws.
TEST(WindowText, TextIsMeasuredAsItIsDrawn) {
    const StandIn& in = stand_in();
    in.reset();
    ASSERT_EQ(in.get<int (*)(int, int)>("stand_in_render_enable")(kWidth, kHeight), 1);
    float widths[2] = {};
    const auto measure = [](const auto& lib) {
        lib.template get<int (*)(const char*)>("velkor_set_asset_root")(VELKOR_ASSET_ROOT);
        const int font =
            lib.template get<int (*)(const char*, int)>("velkor_load_font")("assets/fonts/Basic-Regular.ttf", 48);
        return lib.template get<float (*)(int, const char*)>("velkor_measure_text")(font, "Kippamo Fenzo");
    };
    widths[0] = measure(in);
    widths[1] = measure(WindowEntries{});
    EXPECT_EQ(widths[1], widths[0]);
    EXPECT_NE(widths[1], 13 * 48 * 0.5f);  // half the size per byte: not measured
}

}  // namespace
