/* The stand-in graphics library's own interface, for tests and the demo host.
 *
 * Every call that reaches one of the library's runtime entry points is kept as
 * one line, "name(arg, arg, ...)": integers in decimal, floats with %g, texts in
 * double quotes as given, byte buffers as their length. Handles count up from 1
 * per kind (sprites, fonts, text handles, tasks, sounds). */
#ifndef STAND_IN_GRAPHICS_H
#define STAND_IN_GRAPHICS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Recorded calls, oldest first. The text of stand_in_call lives until the next
 * stand_in_reset. */
size_t stand_in_call_count(void);
const char* stand_in_call(size_t index);

/* Forgets calls, handles, results and identity overrides. */
void stand_in_reset(void);

/* Makes the named entry point return value from now on (integer and float
 * entries alike), in place of its usual result. */
void stand_in_set_result(const char* symbol, double value);

/* How many polls an asset task answers "loading" (1) before "ready" (3); 1
 * until set. Applies to tasks already requested too. */
void stand_in_set_task_loading_polls(int polls);

/* Replaces what the identity symbols return; NULL makes them return NULL. */
void stand_in_set_release_id(const char* text);
void stand_in_set_build_fingerprint(const char* text);

/* The native atlas (its records in the library's layouts: resident 88 bytes,
 * page 56, pair 16). Until it is set, the atlas query answers 0. A committed
 * plan moves the residents and raises the token by 1. */
void stand_in_atlas_set(uint64_t snapshot_token, uint32_t flags, uint64_t stage_peak_cap_bytes,
                        const void* residents, size_t resident_count, const void* pages, size_t page_count,
                        const void* pairs, size_t pair_count);
/* The result of a query with all capacities 0 (usually 1). */
void stand_in_atlas_set_sizing_result(int32_t result);
/* When non-zero, each sizing query adds one pair, so the next query differs. */
void stand_in_atlas_set_grow_after_sizing(int grow);
/* Copies up to capacity residents; returns how many there are. */
size_t stand_in_atlas_residents(void* out, size_t capacity);
uint64_t stand_in_atlas_token(void);
unsigned stand_in_atlas_commits(void);

#ifdef __cplusplus
}
#endif

#endif
