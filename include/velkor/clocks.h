/* Clocks and small services for guest code and hosts. The two clocks follow
 * the host's recording clock while one is set, so that a recorded run sees the
 * same times on every replay; otherwise they read the wall clock. */
#ifndef VELKOR_CLOCKS_H
#define VELKOR_CLOCKS_H

#include <stdint.h>

#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

/* Recording clock: frame * 1000 / fps, at most 2147483647. Wall clock:
 * milliseconds since the Unix epoch in wrapping 32-bit arithmetic. */
VELKOR_EXPORT int32_t velkor_get_time_ms(void);
/* As velkor_get_time_ms, in microseconds. */
VELKOR_EXPORT int32_t velkor_get_time_us(void);

VELKOR_EXPORT float velkor_jit_sin_fast(float x);
VELKOR_EXPORT float velkor_jit_cos_fast(float x);
/* Returns at once: guest code never blocks its frame. */
VELKOR_EXPORT void velkor_jit_sleep_ms(int32_t ms);

/* Printable ASCII clipboard text through the graphics runtime library. Load
 * stores the bytes at indices 0.. of field 0 of the destination array and
 * returns their count, or -1; save returns the library's result, or 0. */
VELKOR_EXPORT int32_t velkor_jit_clipboard_load_ascii(int32_t destination, int32_t cap);
VELKOR_EXPORT int32_t velkor_jit_clipboard_save_ascii(int32_t text, int32_t len);

VELKOR_EXTERN_C_END

#endif
