/* A C11 host built against the installed module: every public C header, the
 * version, and one call into the module. */
#include <stdio.h>

#include "all_c_headers.h"
#include "velkor/version.h"

int main(void) {
    velkor_aot_bind_runtime_globals();
    printf("kippamo_fenzo %s (C)\n", KIPPAMO_FENZO_VERSION);
    return 0;
}
