/* Function profiler: the hooks that just-in-time compiled guest code calls at
 * every function entry and exit. While profiling is off both return after one
 * load. The host controls the profiler through velkor/profiler.hpp. */
#ifndef VELKOR_PROFILER_H
#define VELKOR_PROFILER_H

#include <stdint.h>

#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

/* A leave whose function is not the innermost open call's empties the
 * thread's call stack and records nothing. */
VELKOR_EXPORT void velkor_jit_profile_frame_enter(uint32_t function);
VELKOR_EXPORT void velkor_jit_profile_frame_leave(uint32_t function);

VELKOR_EXTERN_C_END

#endif
