/* Render trace: decides whether a command frame is canonical and returns a
 * 32-bit fingerprint of exactly what it would draw, in drawing order; 0 when
 * the frame is not canonical. */
#ifndef VELKOR_RENDER_TRACE_H
#define VELKOR_RENDER_TRACE_H

#include <stdint.h>

#include "velkor/command_frame.h"
#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

/* Trace of a frame held in words (67888), floats (146564) and bytes (65536).
 * words and floats must be non-null (else 0); with bytes null, text bytes of
 * byte-form runs are not fed. */
VELKOR_EXPORT uint32_t velkor_render_trace_native(const int32_t* words, const float* floats, const uint8_t* bytes);

/* Guest side: the trace of the guest arrays words_id (i32), floats_id (f32)
 * and bytes_id (u8), field 0; 0 unless the lengths are exactly the region
 * sizes and the frame carries the magic and version 7 or 8. */
VELKOR_EXPORT uint32_t velkor_jit_render_trace(int32_t words_id, int32_t words_len, int32_t floats_id,
                                               int32_t floats_len, int32_t bytes_id, int32_t bytes_len);

VELKOR_EXTERN_C_END

#endif
