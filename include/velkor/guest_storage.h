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

VELKOR_EXTERN_C_END

#endif
