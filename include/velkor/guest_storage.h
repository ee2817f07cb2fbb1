/* Guest storage runtime: the C interface that compiled guest code and the
 * game's binding call, and the counter of guest calls in progress. */
#ifndef VELKOR_GUEST_STORAGE_H
#define VELKOR_GUEST_STORAGE_H

#include <stdint.h>

#include "velkor/export.h"

#ifdef __cplusplus
#include <atomic>
/* Guest calls in progress (0 or 1); a host may read it. */
extern "C" VELKOR_EXPORT std::atomic<uintptr_t> guest_execution_count;
#else
extern VELKOR_EXPORT _Atomic uintptr_t guest_execution_count;
#endif

VELKOR_EXTERN_C_BEGIN

/* Registration. Array forms ignore a length of 0 or less. */
VELKOR_EXPORT void velkor_jit_register_global_i32_ptr(int32_t id, int32_t* value);
VELKOR_EXPORT void velkor_jit_register_global_f32_ptr(int32_t id, float* value);
VELKOR_EXPORT void velkor_jit_register_global_f64_ptr(int32_t id, double* value);
VELKOR_EXPORT void velkor_jit_register_global_i32_array(int32_t id, int32_t field, int32_t* data, int32_t length);
VELKOR_EXPORT void velkor_jit_register_global_f32_array(int32_t id, int32_t field, float* data, int32_t length);
VELKOR_EXPORT void velkor_jit_register_global_f64_array(int32_t id, int32_t field, double* data, int32_t length);
VELKOR_EXPORT void velkor_jit_register_global_u8_array(int32_t id, int32_t field, uint8_t* data, int32_t length);
VELKOR_EXPORT void velkor_jit_register_global_u16_array(int32_t id, int32_t field, uint16_t* data, int32_t length);

/* String literals: a null or non-UTF-8 text is ignored; the text ends at its
 * first NUL. */
VELKOR_EXPORT void velkor_jit_upsert_string_literal(int32_t id, const char* text);
VELKOR_EXPORT void velkor_jit_clear_string_literal_table(void);

/* Guest loads and stores by name id. None reports an error: a global without
 * storage reads 0 unless a fallback value was stored for it, a negative index
 * reads 0 and its store is dropped, a store past registered storage is
 * dropped, a store to a global without storage becomes its fallback value.
 * u8 and u16 arrays are reached through the i32 element forms. */
VELKOR_EXPORT int32_t velkor_jit_global_i32_load(int32_t id);
VELKOR_EXPORT float velkor_jit_global_f32_load(int32_t id);
VELKOR_EXPORT double velkor_jit_global_f64_load(int32_t id);
VELKOR_EXPORT void velkor_jit_global_i32_store(int32_t id, int32_t value);
VELKOR_EXPORT void velkor_jit_global_f32_store(int32_t id, float value);
VELKOR_EXPORT void velkor_jit_global_f64_store(int32_t id, double value);
VELKOR_EXPORT int32_t velkor_jit_global_i32_array_load(int32_t id, int32_t field, int32_t index);
VELKOR_EXPORT float velkor_jit_global_f32_array_load(int32_t id, int32_t field, int32_t index);
VELKOR_EXPORT double velkor_jit_global_f64_array_load(int32_t id, int32_t field, int32_t index);
VELKOR_EXPORT void velkor_jit_global_i32_array_store(int32_t id, int32_t field, int32_t index, int32_t value);
VELKOR_EXPORT void velkor_jit_global_f32_array_store(int32_t id, int32_t field, int32_t index, float value);
VELKOR_EXPORT void velkor_jit_global_f64_array_store(int32_t id, int32_t field, int32_t index, double value);

/* The array's address with at least min_len elements, growing runtime-owned
 * storage when needed; null when min_len < 1 or the array cannot grow. */
VELKOR_EXPORT int32_t* velkor_jit_global_i32_array_ptr(int32_t id, int32_t field, int32_t min_len);
VELKOR_EXPORT float* velkor_jit_global_f32_array_ptr(int32_t id, int32_t field, int32_t min_len);
VELKOR_EXPORT double* velkor_jit_global_f64_array_ptr(int32_t id, int32_t field, int32_t min_len);

/* Collection pseudo-scalars: selector 1 ".length", 2 ".max_length",
 * 3 ".char_length"; other selectors read 0 and ignore stores. */
VELKOR_EXPORT int32_t velkor_jit_collection_i32_load(int32_t collection, int32_t selector);
VELKOR_EXPORT void velkor_jit_collection_i32_store(int32_t collection, int32_t selector, int32_t value);

/* Element copies between field 0 of two arrays; indices saturate at the i32
 * limits. Every read happens before the first write, so memmove is memcpy. */
VELKOR_EXPORT void velkor_jit_sys_memcpy_i32(int32_t dst, int32_t dst_start, int32_t src, int32_t src_start,
                                             int32_t count);
VELKOR_EXPORT void velkor_jit_sys_memmove_i32(int32_t dst, int32_t dst_start, int32_t src, int32_t src_start,
                                              int32_t count);
VELKOR_EXPORT void velkor_jit_sys_memcpy_f32(int32_t dst, int32_t dst_start, int32_t src, int32_t src_start,
                                             int32_t count);
VELKOR_EXPORT void velkor_jit_sys_memmove_f32(int32_t dst, int32_t dst_start, int32_t src, int32_t src_start,
                                              int32_t count);
VELKOR_EXPORT void velkor_jit_sys_memcpy_u8(int32_t dst, int32_t dst_start, int32_t src, int32_t src_start,
                                            int32_t count);
VELKOR_EXPORT void velkor_jit_sys_memmove_u8(int32_t dst, int32_t dst_start, int32_t src, int32_t src_start,
                                             int32_t count);

VELKOR_EXTERN_C_END

#endif
