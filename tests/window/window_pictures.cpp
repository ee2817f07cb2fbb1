// The canvas's place in a window, the headless pictures and their comparison.
#include "window/window_pictures.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/captured_output.hpp"
#include "support/saved_environment.hpp"
#include "tools/headless_host/options.hpp"

namespace window_pictures {
namespace {

// Reads with libpng's simplified API and returns a picture of width 0 when the file cannot be
// opened or decoded, so callers test the width. The format is set to RGB after the header is read,
// so libpng turns whatever the file holds into 3 bytes per pixel and PNG_IMAGE_SIZE sizes the
// buffer for that. A failed finish returns a fresh empty picture, not the half-filled buffer.
x_test::Picture read_png(const std::string& path) {
    x_test::Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) return {};
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

}  // namespace

// The smaller of the two ratios makes the canvas fit both ways. For a 1000 by 1000 window the
// ratios are 1.11 and 0.5, so the scale is 0.5, the canvas is 450 by 1000, and it sits at x 275, y
// 0. Integer halving puts an odd leftover pixel of the bars on the right or bottom.
x_test::Geometry shown_canvas(int window_width, int window_height) {
    const double scale = std::min(static_cast<double>(window_width) / kCanvasWidth,
                                  static_cast<double>(window_height) / kCanvasHeight);
    const int width = static_cast<int>(std::lround(kCanvasWidth * scale));
    const int height = static_cast<int>(std::lround(kCanvasHeight * scale));
    return {(window_width - width) / 2, (window_height - height) / 2, width, height};
}

// Scales the canvas point by the shown size over the canvas size, rounds, then adds the
// rectangle's corner. With the rectangle {275, 0, 450, 1000}, the canvas point (450, 1000) lands
// on window point (500, 500).
Point window_point(const x_test::Geometry& shown, float canvas_x, float canvas_y) {
    return {shown.x + static_cast<int>(std::lround(canvas_x * static_cast<float>(shown.width) / kCanvasWidth)),
            shown.y + static_cast<int>(std::lround(canvas_y * static_cast<float>(shown.height) / kCanvasHeight))};
}

x_test::Picture headless_picture(const std::filesystem::path& storage, const std::filesystem::path& out,
                                 const std::string& screen) {
    const test_support::SavedEnvironment environment;
    setenv("VELKOR_STORAGE_DIR", storage.c_str(), 1);
    setenv("VELKOR_RUNTIME_LIBRARY_PATH", VELKOR_STAND_IN_GRAPHICS_DIR "/full/libvelkor_graphics.so", 1);
    void* module = dlopen(VELKOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    // The run function stays null when the core does not load or lacks the symbol; either case
    // ends up in the single failure below, with dlerror's latest message.
    void* core = dlopen(VELKOR_HEADLESS_CORE, RTLD_NOW | RTLD_LOCAL);
    const auto run = core == nullptr
                         ? nullptr
                         : reinterpret_cast<headless::RunStepsFunction>(dlsym(core, headless::kRunStepsSymbol));
    if (module == nullptr || run == nullptr) {
        ADD_FAILURE() << "cannot load the module and the headless host core: " << dlerror();
        return {};
    }
    headless::Options options;
    options.exe_dir = std::filesystem::path(VELKOR_HEADLESS_CORE).parent_path().string();
    options.module = VELKOR_MODULE_PATH;
    options.out = out.string();
    options.assets = VELKOR_ASSET_ROOT;
    // A single step with 20 frames, as the header promises.
    const headless::Step steps[] = {{20, 0, 0}};
    // What the core prints is kept only to show in the failure message when it made no picture.
    test_support::CapturedOutput printed;
    run(&options, module, steps, std::size(steps));
    const std::string said = printed.finish();
    x_test::Picture picture = read_png((out / (screen + ".png")).string());
    if (picture.width == 0) ADD_FAILURE() << "the headless host made no picture of " << screen << ":\n" << said;
    return picture;
}

// Returns 255, the largest possible difference, when the rectangle holds no whole block, the
// reference is empty, or the rectangle runs past the window's picture. The comparison then fails
// rather than reading outside the picture.
double largest_block_difference(const x_test::Picture& window, const x_test::Geometry& shown,
                                const x_test::Picture& reference, int block) {
    const int columns = shown.width / block, rows = shown.height / block;
    if (columns == 0 || rows == 0 || reference.width == 0 || window.width < shown.x + shown.width ||
        window.height < shown.y + shown.height) {
        return 255;
    }
    // Sums of each square's pixels, per channel, and their counts: the
    // window's own pixels, and the reference pixels that fall in the square
    // once the reference is fitted to the canvas's rectangle.
    const auto cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    std::vector<double> shown_sum(cells * 3), reference_sum(cells * 3);
    std::vector<double> shown_count(cells), reference_count(cells);
    // Pixels in the partial blocks along the right and bottom edges get -1 and are left out of
    // both sums. For example, with a width of 450 and blocks of 16 there are 28 columns, and
    // pixels at x 448 and beyond are skipped.
    const auto cell = [&](int x, int y) -> long {
        const int column = x / block, row = y / block;
        if (column >= columns || row >= rows) return -1;
        return static_cast<long>(row) * columns + column;
    };
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const long c = cell(x, y);
            if (c < 0) continue;
            const std::size_t at = window.offset(shown.x + x, shown.y + y);
            for (int k = 0; k < 3; ++k) shown_sum[static_cast<std::size_t>(c) * 3 + k] += window.rgb[at + k];
            shown_count[static_cast<std::size_t>(c)] += 1;
        }
    }
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            // Each reference pixel is scaled into the shown rectangle's coordinates, so it joins
            // the block of the window pixels that show it. With a 900-wide reference on 450 shown
            // pixels, reference x 0 and 1 both fall at shown x 0.
            const long c = cell(x * shown.width / reference.width, y * shown.height / reference.height);
            if (c < 0) continue;
            const std::size_t at = reference.offset(x, y);
            for (int k = 0; k < 3; ++k) reference_sum[static_cast<std::size_t>(c) * 3 + k] += reference.rgb[at + k];
            reference_count[static_cast<std::size_t>(c)] += 1;
        }
    }
    double largest = 0;
    for (std::size_t c = 0; c < cells; ++c) {
        // A block that got no pixel on one side has no mean there, so it is skipped instead of
        // dividing by zero.
        if (shown_count[c] == 0 || reference_count[c] == 0) continue;
        for (std::size_t k = 0; k < 3; ++k) {
            largest = std::max(largest, std::abs(shown_sum[c * 3 + k] / shown_count[c] -
                                                 reference_sum[c * 3 + k] / reference_count[c]));
        }
    }
    return largest;
}

}  // namespace window_pictures
