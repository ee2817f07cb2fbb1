/* Statement debugger: the hooks that just-in-time compiled guest code calls
 * and the switch that turns them on. While JIT_DEBUG_ENABLED is false every
 * hook returns after one load, taking no lock. */
#ifndef VELKOR_DEBUGGER_H
#define VELKOR_DEBUGGER_H

#include <stdint.h>

#include "velkor/export.h"

#ifdef __cplusplus
#include <atomic>
/* Set by the host to switch the hooks on; cleared by disable_jit_debugger. */
extern "C" VELKOR_EXPORT std::atomic<bool> JIT_DEBUG_ENABLED;
#else
extern VELKOR_EXPORT _Atomic _Bool JIT_DEBUG_ENABLED;
#endif

VELKOR_EXTERN_C_BEGIN

/* Call stack, kept while a host is attached. A leave whose function is not
 * the innermost frame's empties the whole stack. */
VELKOR_EXPORT void velkor_jit_debug_frame_enter(int32_t function);
VELKOR_EXPORT void velkor_jit_debug_frame_leave(int32_t function);

/* Before each statement. Blocks the calling thread while it is stopped there,
 * until the host resumes or disables the debugger. */
VELKOR_EXPORT void velkor_jit_debug_statement(int32_t function, int32_t statement);

/* Values of the innermost frame: begin forgets all of them, a value replaces
 * the one published before under its slot. They need a frame on the stack but
 * no attached host. */
VELKOR_EXPORT void velkor_jit_debug_values_begin(void);
VELKOR_EXPORT void velkor_jit_debug_value_i64(uint32_t slot, uint32_t kind, int64_t value);
VELKOR_EXPORT void velkor_jit_debug_value_f64(uint32_t slot, uint32_t kind, double value);

VELKOR_EXTERN_C_END

#endif
