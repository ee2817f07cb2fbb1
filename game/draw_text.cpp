// Text widgets: runs from the loaded tables, centred texts, multi-digit numbers.
// A run's font and handle are read through the guest load functions, so an
// entry that never loaded reads 0 and draws nothing; its measured size is read
// from the game's own tables.
#include <cstdint>

#include "game/assets.hpp"
#include "game/draw_widgets.hpp"
#include "game/frame_writer.hpp"
#include "game/game_state_table.hpp"
#include "velkor/guest_storage.h"

namespace velkor::game {
namespace {

// The field ids used to read a run's font and handle through the guest load function.
constexpr std::int32_t kFontField = name_id("font");
constexpr std::int32_t kHandleField = name_id("handle");

// Points at one table's width and height arrays in the game state; count bounds the indices for
// both arrays.
struct RunSizes {
    const float* width;
    const float* height;
    std::int32_t count;
};

// Any table id not listed gives a count of 0, so run_width and run_height return 0 and never read
// through the null pointers.
RunSizes sizes_of(std::int32_t table) {
    switch (table) {
        case kTextRunsTable:
            return {velkor_state_array__text_runs__width, velkor_state_array__text_runs__height, kTextRunCount};
        case kNumberRunsTable:
            return {velkor_state_array__number_runs__width, velkor_state_array__number_runs__height,
                    kNumberRunCount};
        case kCelebrationRunsTable:
            return {velkor_state_array__celebration_runs__width, velkor_state_array__celebration_runs__height,
                    kCelebrationRunCount};
        case kTitleRunsTable:
            return {velkor_state_array__title_runs__width, velkor_state_array__title_runs__height, kTitleRunCount};
        default:
            return {nullptr, nullptr, 0};
    }
}

// Checks the index against the table's count here, because draw_run does no range check of its
// own.
void draw_in_table(std::int32_t table, std::int32_t count, std::int32_t index, float x, float y, Colour c) {
    if (index < 0 || index >= count) return;
    draw_run(table, index, x, y, c.red, c.green, c.blue, c.alpha);
}

// For example, with start 100, extent 200 and size 50, mode 1 gives 175, mode 2 gives 250 and any
// other mode gives 100.
float align(std::int32_t mode, float start, float extent, float size) {
    if (mode == 1) return start + (extent - size) * 0.5f;
    if (mode == 2) return start + extent - size;
    return start;
}

}  // namespace

void draw_run(std::int32_t table, std::int32_t index, float x, float y, float red, float green, float blue,
              float alpha) {
    const std::int32_t font = velkor_jit_global_i32_array_load(table, kFontField, index);
    const std::int32_t handle = velkor_jit_global_i32_array_load(table, kHandleField, index);
    // gfx_text_run would also refuse a handle of 0 or less, but it would count that run as
    // dropped; returning here keeps runs that never loaded out of that count.
    if (font <= 0 || handle <= 0) return;
    gfx_text_run(font, handle, x, y, red, green, blue, alpha);
}

void draw_text_run(std::int32_t index, float x, float y, Colour colour) {
    draw_in_table(kTextRunsTable, kTextRunCount, index, x, y, colour);
}

void draw_number_run(std::int32_t number, float x, float y, Colour colour) {
    draw_in_table(kNumberRunsTable, kNumberRunCount, number, x, y, colour);
}

void draw_celebration_run(std::int32_t index, float x, float y, Colour colour) {
    draw_in_table(kCelebrationRunsTable, kCelebrationRunCount, index, x, y, colour);
}

void draw_text_run_centered(std::int32_t index, float box_x, float box_y, float box_width, float box_height,
                            Colour colour) {
    if (index < 0 || index >= kTextRunCount) return;
    // Centres the run on both axes, using its measured size.
    draw_text_run(index, align_x(1, box_x, box_width, run_width(kTextRunsTable, index)),
                  align_y(1, box_y, box_height, run_height(kTextRunsTable, index)), colour);
}

// Most significant digit first, each from text_runs 0..9, 2 units apart.
void draw_number_digits(std::int32_t number, float x, float y) {
    // Any number below 1 is drawn as 1.
    if (number < 1) number = 1;
    std::int32_t divisor = 1;
    // Finds the largest power of ten not above number; for 347 the divisor grows to 100 in two
    // steps. The limit of nine multiplications keeps the divisor at 10^9 or less, which fits in an
    // int32.
    for (int multiplied = 0; multiplied < 9 && number / divisor >= 10; ++multiplied) divisor *= 10;
    // An int32 has at most ten digits, and the loop returns once the divisor reaches 1; for 347 it
    // draws 3, then 4, then 7.
    for (int drawn = 0; drawn < 10; ++drawn) {
        const std::int32_t digit = (number / divisor) % 10;
        draw_text_run(digit, x, y, palette::kDarkText);
        if (divisor == 1) return;
        divisor /= 10;
        x += run_width(kTextRunsTable, digit) + 2.0f;
    }
}

float run_width(std::int32_t table, std::int32_t index) {
    const RunSizes s = sizes_of(table);
    // Both size readers give 0 for an index outside the table.
    return index >= 0 && index < s.count ? s.width[index] : 0.0f;
}

float run_height(std::int32_t table, std::int32_t index) {
    const RunSizes s = sizes_of(table);
    return index >= 0 && index < s.count ? s.height[index] : 0.0f;
}

float align_x(std::int32_t mode, float start, float extent, float size) { return align(mode, start, extent, size); }
float align_y(std::int32_t mode, float start, float extent, float size) { return align(mode, start, extent, size); }

}  // namespace velkor::game
