/* Stable entry points for a development host that swaps compiled guest code:
 * four trampolines that lead to the targets of the active host-entry record
 * (velkor/hot_reload.hpp), and the call through which guest code refuses a
 * code swap. The trampolines open no guest execution window and take no lock. */
#ifndef VELKOR_HOT_RELOAD_H
#define VELKOR_HOT_RELOAD_H

#include <stdint.h>

#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

/* The active record's main_entry / tick_entry result; -1 without a record. */
VELKOR_EXPORT int32_t velkor_jit_host_main_trampoline(void);
VELKOR_EXPORT int32_t velkor_jit_host_tick_trampoline(void);

/* Direct mode: render_entry's result. Wrapped mode: begin_render, then
 * render_entry (-1 when missing), then end_render with that result, whose
 * result is returned (-1 without end_render). -1 without calling anything when
 * there is no record or render_wrapped does not match the mode. */
VELKOR_EXPORT int32_t velkor_jit_host_render_trampoline(void);

/* Calls the active record's on_code_swap when the record enables it, with
 * external links suppressed on this thread meanwhile. */
VELKOR_EXPORT void velkor_jit_host_on_code_swap_trampoline(void);

/* Guest code: refuses the code swap whose hook runs on this thread. */
VELKOR_EXPORT void velkor_jit_reject_code_swap(void);

VELKOR_EXTERN_C_END

#endif
