/* The host input record, written once: the words of host_i32 and host_f32
 * that a host fills before each tick, as the game reads them. Words not
 * named here are not read by the game.
 *
 *   host_i32: header words 0..31 | keys 32..543 | pointers 544 + 4i (id, is down,
 *             went down, went up), i = 0..7
 *   host_f32: pointers 6i (x, y, dx, dy in logical units, x, y normalized) |
 *             display words 48..57 */
#ifndef VELKOR_INPUT_RECORD_H
#define VELKOR_INPUT_RECORD_H

enum {
    /* host_i32 */
    HOST_I32_TIME_MS = 0,
    HOST_I32_POINTER_COUNT = 7, /* taken as 0..8 */
    HOST_I32_DROPPED_POINTERS = 8,
    HOST_I32_QUIT_REQUESTED = 9,
    HOST_I32_TICK_INDEX = 10,
    HOST_I32_DISPLAY_RESIZED = 11,
    HOST_I32_SCREEN_WIDTH_PX = 12,
    HOST_I32_SCREEN_HEIGHT_PX = 13,
    HOST_I32_VERSION = 14,
    HOST_I32_FLAGS = 15,
    HOST_I32_TICK_HZ = 16,
    HOST_I32_WINDOW_FOCUSED = 17,
    HOST_I32_WINDOW_MINIMIZED = 18,
    HOST_I32_TIME_US = 19,
    HOST_I32_NATIVE_WIDTH_PX = 22,
    HOST_I32_NATIVE_HEIGHT_PX = 23,
    HOST_I32_DRAWABLE_WIDTH_PX = 24,
    HOST_I32_DRAWABLE_HEIGHT_PX = 25,
    HOST_I32_DISPLAY_GENERATION = 30,
    HOST_I32_DENSITY_GENERATION = 31,
    HOST_I32_KEYS = 32, /* state of key k at 32 + k */
    HOST_I32_KEY_COUNT = 512,
    HOST_I32_POINTERS = 544,
    HOST_I32_POINTER_STRIDE = 4,
    HOST_POINTER_ID = 0, /* offsets within a pointer's integer words */
    HOST_POINTER_IS_DOWN = 1,
    HOST_POINTER_WENT_DOWN = 2,
    HOST_POINTER_WENT_UP = 3,
    HOST_MAX_POINTERS = 8,
    HOST_I32_WORDS = 768,

    /* host_f32 */
    HOST_F32_POINTER_STRIDE = 6,
    HOST_POINTER_X = 0, /* offsets within a pointer's float words */
    HOST_POINTER_Y = 1,
    HOST_POINTER_DX = 2,
    HOST_POINTER_DY = 3,
    HOST_POINTER_X_NORMALIZED = 4,
    HOST_POINTER_Y_NORMALIZED = 5,
    HOST_F32_CONTENT_SCALE = 48,
    HOST_F32_RASTER_SCALE = 49,
    HOST_F32_LOGICAL_WIDTH = 50,
    HOST_F32_LOGICAL_HEIGHT = 51,
    HOST_F32_SAFE_X = 52,
    HOST_F32_SAFE_Y = 53,
    HOST_F32_SAFE_WIDTH = 54,
    HOST_F32_SAFE_HEIGHT = 55,
    HOST_F32_AVAILABLE_WIDTH = 56,
    HOST_F32_AVAILABLE_HEIGHT = 57,
    HOST_F32_WORDS = 64
};

#if defined(__cplusplus)
#define VELKOR_INPUT_ASSERT(condition) static_assert(condition, #condition)
#else
#define VELKOR_INPUT_ASSERT(condition) _Static_assert(condition, #condition)
#endif
VELKOR_INPUT_ASSERT(HOST_I32_POINTERS == HOST_I32_KEYS + HOST_I32_KEY_COUNT);
VELKOR_INPUT_ASSERT(HOST_I32_POINTERS + HOST_I32_POINTER_STRIDE * HOST_MAX_POINTERS <= HOST_I32_WORDS);
VELKOR_INPUT_ASSERT(HOST_F32_POINTER_STRIDE * HOST_MAX_POINTERS <= HOST_F32_CONTENT_SCALE);
VELKOR_INPUT_ASSERT(HOST_F32_AVAILABLE_HEIGHT < HOST_F32_WORDS);
#undef VELKOR_INPUT_ASSERT

#endif
