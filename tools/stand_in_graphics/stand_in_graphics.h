/* The stand-in graphics library's own interface, for tests and the demo host.
 *
 * Every call that reaches one of the library's runtime entry points is kept as
 * one line, "name(arg, arg, ...)": integers in decimal, floats with %g, texts in
 * double quotes as given, byte buffers as their length. Handles count up from 1
 * per kind (sprites, fonts, text handles, tasks, sounds). */
#ifndef STAND_IN_GRAPHICS_H
#define STAND_IN_GRAPHICS_H

#include <stddef.h>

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

/* Replaces what the identity symbols return; NULL makes them return NULL. */
void stand_in_set_release_id(const char* text);
void stand_in_set_build_fingerprint(const char* text);

#ifdef __cplusplus
}
#endif

#endif
