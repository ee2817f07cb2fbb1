/* Preferences for guest code: a 32-bit integer or a short printable ASCII text
 * per (namespace, key), kept in one file each under the storage root. Every
 * failure is silent: loads fall back to the default (integers) or -1 (texts),
 * saves return 0. Namespace, key and text are string handles. */
#ifndef VELKOR_PREFERENCES_H
#define VELKOR_PREFERENCES_H

#include <stdint.h>

#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

/* The stored value, else default_value. */
VELKOR_EXPORT int32_t velkor_jit_storage_load_i32(int32_t name_space, int32_t key, int32_t default_value);
/* 1 saved, 0 not saved. */
VELKOR_EXPORT int32_t velkor_jit_storage_save_i32(int32_t name_space, int32_t key, int32_t value);
/* Stores the text's bytes at indices 0.. of field 0 of the destination array
 * and returns their count; -1 when nothing was loaded. */
VELKOR_EXPORT int32_t velkor_jit_storage_load_ascii(int32_t name_space, int32_t key, int32_t destination,
                                                    int32_t max_len);
/* Saves the first len bytes of the text; 1 saved, 0 not saved. */
VELKOR_EXPORT int32_t velkor_jit_storage_save_ascii(int32_t name_space, int32_t key, int32_t text, int32_t len);

VELKOR_EXTERN_C_END

#endif
