/* Opening an outside web address from guest code. The address must pass the
 * validator (velkor/platform_services.h); it then goes to the calling thread's
 * opener that the host installed, else to the graphics runtime library. While
 * the thread suppresses links (during a code swap) nothing is opened. */
#ifndef VELKOR_EXTERNAL_URL_H
#define VELKOR_EXTERNAL_URL_H

#include <stdint.h>

#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

/* text is a string handle of at most 2048 bytes. -1: unresolvable, too long or
 * not an acceptable address. 0: suppressed, or no opener and no library
 * symbol. Otherwise the opener's result, unchanged (1 means opened). */
VELKOR_EXPORT int32_t velkor_jit_open_external_url(int32_t text);

VELKOR_EXTERN_C_END

#endif
