/* Guest print hooks. Output goes to standard output, or to the capture buffer
 * while the host has switched capture on (velkor/output_capture.hpp). */
#ifndef VELKOR_OUTPUT_CAPTURE_H
#define VELKOR_OUTPUT_CAPTURE_H

#include <stdint.h>

#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

/* The value in decimal; no separator or newline. */
VELKOR_EXPORT void velkor_jit_print_i32(int32_t value);

/* The text of a string handle (utf8 buffer or literal), each invalid UTF-8
 * sequence replaced by U+FFFD; no newline. A handle that is neither prints
 * nothing. */
VELKOR_EXPORT void velkor_jit_print_string(int32_t handle);

VELKOR_EXTERN_C_END

#endif
