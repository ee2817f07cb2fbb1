/* Arbitrary bytes through the external address validator and the action gate.
 * Checks: results are in range, an accepted address has the properties every
 * accepted address must have, and the gate agrees with the validator. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "velkor/platform_services.h"

static int32_t counting_opener(const uint8_t* url, int32_t len, void* user) {
    (void)url;
    (void)len;
    ++*(int*)user;
    return 1;
}

static void check_accepted(const uint8_t* p, size_t n) {
    if (n < 8 || n > 2048) abort();
    size_t start;
    if (n > 8 && memcmp(p, "https://", 8) == 0) {
        start = 8;
    } else if (memcmp(p, "http://", 7) == 0) {
        start = 7;
    } else {
        abort();
    }
    size_t end = start;
    while (end < n && p[end] != '/' && p[end] != '?' && p[end] != '#') ++end;
    if (end == start) abort(); /* empty authority */
    for (size_t i = start; i < end; ++i) {
        if (p[i] == '@' || p[i] >= 0x80) abort();
    }
    for (size_t i = 0; i < n; ++i) {
        if (p[i] <= 0x20 || p[i] == 0x7F || p[i] == '\\') abort();
        if (p[i] == '%' && i + 2 >= n) abort();
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    /* An exact-size copy, so that any read past the end is caught. */
    uint8_t* url = malloc(size > 0 ? size : 1);
    if (url == NULL) return 0;
    if (size > 0) memcpy(url, data, size);
    const int32_t len = (int32_t)size;

    const int32_t valid = velkor_external_url_validate(url, len);
    if (valid != 0 && valid != 1) abort();
    if (valid) check_accepted(url, size);

    ExternalUrlActionState state;
    velkor_external_url_action_begin_frame(&state, 1, 0);
    int calls = 0;
    const int32_t opened = velkor_external_url_action_request(&state, url, len, counting_opener, &calls);
    if (valid) {
        if (opened != 1 || calls != 1 || state.allowed != 0) abort();
        if (velkor_external_url_action_request(&state, url, len, counting_opener, &calls) != 0 || calls != 1) abort();
    } else if (opened != -1 || calls != 0 || state.allowed != 1) {
        abort();
    }
    free(url);
    return 0;
}
