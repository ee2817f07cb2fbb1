/* The per-frame action gate for external addresses: at most one validated
 * address opened per allowed frame. Touches only its arguments. */
#include <stddef.h>

#include "velkor/platform_services.h"

void velkor_external_url_action_begin_frame(ExternalUrlActionState* state, int32_t allowed, int32_t suppressed) {
    if (state == NULL) return;
    state->allowed = allowed != 0;
    state->suppressed = suppressed != 0;
}

void velkor_external_url_action_clear(ExternalUrlActionState* state) {
    if (state == NULL) return;
    state->allowed = 0;
    state->suppressed = 0;
}

int32_t velkor_external_url_action_request(ExternalUrlActionState* state, const uint8_t* url, int32_t len,
                                           VelkorExternalUrlActionOpener opener, void* user) {
    if (!velkor_external_url_validate(url, len)) return -1;
    if (state == NULL || state->suppressed != 0 || state->allowed == 0) return 0;
    state->allowed = 0; /* used up even when the opener is missing or fails */
    if (opener == NULL) return 0;
    return opener(url, len, user) > 0 ? 1 : 0;
}
