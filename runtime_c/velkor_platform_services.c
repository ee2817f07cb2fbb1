/* External address validation, the per-frame action gate, and the platform
 * service request queue. Plain C: the validator and the gate touch only their
 * arguments; the queue is one process-wide record behind one mutex. */
#include <assert.h>
#include <pthread.h>
#include <stddef.h>
#include <string.h>

#include "runtime_c/velkor_platform_services_internal.h"
#include "velkor/platform_services.h"

/* These asserts stop the build if either record changes size or moves id, len, char_count or text;
   request and response text both begin at byte 28. */
static_assert(sizeof(PlatformServiceRequest) == 160, "request record must be 160 bytes");
static_assert(offsetof(PlatformServiceRequest, id) == 16, "request id at byte 16");
static_assert(offsetof(PlatformServiceRequest, len) == 24, "request len at byte 24");
static_assert(offsetof(PlatformServiceRequest, text) == 28, "request text at byte 28");
static_assert(sizeof(PlatformServiceResponse) == 544, "response record must be 544 bytes");
static_assert(offsetof(PlatformServiceResponse, char_count) == 24, "response char_count at byte 24");
static_assert(offsetof(PlatformServiceResponse, text) == 28, "response text at byte 28");

/* ---- UTF-8 ------------------------------------------------------------- */

/* Length of the well-formed UTF-8 sequence that starts at p[0] (a byte of
 * 0x80 or above) within n bytes, or 0 when it is malformed or truncated.
 * Rejects overlong forms, surrogates and code points above U+10FFFF. */
static size_t utf8_sequence(const uint8_t* p, size_t n, uint32_t* code_point) {
    /* The lead byte picks the sequence length and the allowed range of the second byte; C0, C1 and
       F5 to FF never start a sequence, and a bare continuation byte lands in the else branch. */
    const uint8_t b = p[0];
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF; /* allowed range of the second byte */
    uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0Fu;
        if (b == 0xE0) lo = 0xA0; /* overlong */
        if (b == 0xED) hi = 0x9F; /* surrogates */
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07u;
        if (b == 0xF0) lo = 0x90; /* overlong */
        if (b == 0xF4) hi = 0x8F; /* above U+10FFFF */
    } else {
        return 0;
    }
    /* A sequence cut off by the end of the buffer is rejected before any byte past it is read. */
    if (n < len) return 0;
    /* Only the second byte gets a narrowed range; after E0 it must be A0 to BF, so E0 80 80, an
       overlong U+0000, fails here. */
    if (p[1] < lo || p[1] > hi) return 0;
    cp = (cp << 6) | (p[1] & 0x3Fu);
    for (size_t k = 2; k < len; ++k) {
        /* Later bytes only need the 10xxxxxx continuation form. */
        if ((p[k] & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (p[k] & 0x3Fu);
    }
    *code_point = cp;
    return len;
}

/* ---- External address validator --------------------------------------- */

enum { URL_MIN_LEN = 8, URL_MAX_LEN = 2048, HOST_MAX_LEN = 253, LABEL_MAX_LEN = 63 };

static int is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

static int is_hex(uint8_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

static int is_label_byte(uint8_t c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

/* 1 to 5 decimal digits, value 1 to 65535. */
static int valid_port(const uint8_t* p, size_t n) {
    /* Five digits at most keep value below 100000, so the uint32_t cannot overflow; 0 and 99999
       both fail the range check. */
    if (n < 1 || n > 5) return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!is_digit(p[i])) return 0;
        value = value * 10u + (uint32_t)(p[i] - '0');
    }
    return value >= 1 && value <= 65535;
}

/* Groups of 1 to 4 hex digits separated by single colons, with at most one
 * "::" anywhere; exactly 8 groups without it, at most 7 with it. */
static int valid_ipv6(const uint8_t* p, size_t n) {
    size_t i = 0;
    int groups = 0;
    int compressed = 0;
    /* A leading "::" uses up the one allowed compression, and "::" by itself is a valid address. */
    if (n >= 2 && p[0] == ':' && p[1] == ':') {
        compressed = 1;
        i = 2;
        if (i == n) return 1;
    }
    for (;;) {
        size_t digits = 0;
        /* The scan stops at a fifth hex digit, so a group like 12345 counts as 5 and is rejected
           below. */
        while (i < n && is_hex(p[i]) && digits < 5) {
            ++i;
            ++digits;
        }
        if (digits < 1 || digits > 4) return 0;
        ++groups;
        if (i == n) break;
        if (p[i] != ':') return 0;
        /* A "::" in the middle or at the end uses up the compression, and a second one fails, so
           1::2::3 is rejected. */
        if (i + 1 < n && p[i + 1] == ':') {
            if (compressed) return 0;
            compressed = 1;
            i += 2;
            if (i == n) break;
        } else {
            i += 1;
            if (i == n) return 0; /* a single trailing colon */
        }
    }
    /* With compression the "::" must stand for at least one group, so seven is the most:
       1:2:3:4:5:6:7::8 has 8 groups and fails, while ::1 has 1 and passes. */
    return compressed ? groups <= 7 : groups == 8;
}

/* A bracketed IPv6 literal, optionally followed by ":" and a port. */
static int valid_bracketed_authority(const uint8_t* a, size_t n) {
    /* The first "]" ends the literal, and content excludes the opening "[". */
    const uint8_t* close = memchr(a, ']', n);
    if (close == NULL) return 0;
    const size_t content = (size_t)(close - a) - 1;
    if (content < 2 || !valid_ipv6(a + 1, content)) return 0;
    /* rest counts the bytes after "]": "[::1]" has none and passes, "[::1]:8080" needs a colon and
       then a valid port, and anything else fails. */
    const size_t rest = n - (size_t)(close - a) - 1;
    if (rest == 0) return 1;
    return close[1] == ':' && valid_port(close + 2, rest - 1);
}

/* Labels of letters, digits and hyphens; an all-numeric host must be a
 * dotted-quad IPv4 address. */
static int valid_host(const uint8_t* h, size_t n) {
    /* An empty host, one over 253 bytes, or one that starts or ends with a dot fails at once. */
    if (n < 1 || n > HOST_MAX_LEN || h[0] == '.' || h[n - 1] == '.') return 0;
    int labels = 0;
    int all_numeric = 1;
    int quad_ok = 1; /* every label so far is a valid dotted-quad part */
    size_t start = 0;
    /* start moves one past each dot; after the last label end equals n, so start becomes n + 1 and
       the loop ends. Two dots in a row make an empty label, which fails the length check. */
    while (start <= n) {
        size_t end = start;
        while (end < n && h[end] != '.') ++end;
        const size_t len = end - start;
        if (len < 1 || len > LABEL_MAX_LEN) return 0;
        if (h[start] == '-' || h[end - 1] == '-') return 0;
        int numeric = 1;
        uint32_t value = 0;
        for (size_t i = start; i < end; ++i) {
            if (!is_label_byte(h[i])) return 0;
            if (!is_digit(h[i])) {
                numeric = 0;
            } else if (value < 1000) {
                value = value * 10u + (uint32_t)(h[i] - '0');
            }
        }
        ++labels;
        if (!numeric) {
            all_numeric = 0;
        } else if (len > 3 || (len > 1 && h[start] == '0') || value > 255) {
            quad_ok = 0;
        }
        start = end + 1;
    }
    if (all_numeric) return labels == 4 && quad_ok;
    return 1;
}

static int valid_authority(const uint8_t* a, size_t n) {
    if (n == 0) return 0;
    for (size_t i = 0; i < n; ++i) {
        /* An "@" or any non-ASCII byte anywhere in the authority fails it. */
        if (a[i] == '@' || a[i] >= 0x80) return 0;
    }
    /* A leading "[" hands the whole authority to the bracketed form. */
    if (a[0] == '[') return valid_bracketed_authority(a, n);
    const uint8_t* colon = memchr(a, ':', n);
    if (colon == NULL) return valid_host(a, n);
    const size_t host_len = (size_t)(colon - a);
    const size_t port_len = n - host_len - 1;
    /* A second colon fails an unbracketed authority; a colon with nothing before it gives an empty
       host, which valid_host rejects. */
    if (memchr(colon + 1, ':', port_len) != NULL) return 0;
    return valid_host(a, host_len) && valid_port(colon + 1, port_len);
}

/* Every byte: no controls, space, DEL or backslash; "%" starts a two-digit hex
 * escape; non-ASCII bytes form complete, well-formed UTF-8 other than the C1
 * controls. */
static int valid_url_bytes(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = p[i];
        if (c >= 0x80) {
            uint32_t cp = 0;
            const size_t len = utf8_sequence(p + i, n - i, &cp);
            /* Code points U+0080 to U+009F, encoded C2 80 to C2 9F, are rejected even though they
               are well formed. */
            if (len == 0 || (cp >= 0x80 && cp <= 0x9F)) return 0;
            i += len;
            continue;
        }
        if (c <= 0x20 || c == 0x7F || c == '\\') return 0;
        /* n - i < 3 catches a "%" too close to the end before the two bytes after it are read. */
        if (c == '%' && (n - i < 3 || !is_hex(p[i + 1]) || !is_hex(p[i + 2]))) return 0;
        ++i;
    }
    return 1;
}

int32_t velkor_external_url_validate(const uint8_t* url, int32_t len) {
    /* The 8-byte minimum keeps both prefix compares within the buffer. */
    if (url == NULL || len < URL_MIN_LEN || len > URL_MAX_LEN) return 0;
    const size_t n = (size_t)len;
    size_t start;
    if (n > 8 && memcmp(url, "https://", 8) == 0) {
        start = 8;
    } else if (memcmp(url, "http://", 7) == 0) {
        start = 7;
    } else {
        return 0;
    }
    size_t end = start;
    while (end < n && url[end] != '/' && url[end] != '?' && url[end] != '#') ++end;
    if (!valid_authority(url + start, end - start)) return 0;
    return valid_url_bytes(url, n);
}

/* ---- Action gate -------------------------------------------------------- */

void velkor_external_url_action_begin_frame(ExternalUrlActionState* state, int32_t allowed, int32_t suppressed) {
    if (state == NULL) return;
    /* A frame allows at most one open: allowed is set here and cleared by the first request that
       gets past the checks. */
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
    /* An invalid address gives -1 before the state is looked at, so it is reported even in a
       suppressed frame; a valid address that is not opened gives 0. */
    if (!velkor_external_url_validate(url, len)) return -1;
    if (state == NULL || state->suppressed != 0 || state->allowed == 0) return 0;
    state->allowed = 0; /* used up even when the opener is missing or fails */
    if (opener == NULL) return 0;
    return opener(url, len, user) > 0 ? 1 : 0;
}

/* ---- Platform service queue -------------------------------------------- */

static pthread_mutex_t service_lock = PTHREAD_MUTEX_INITIALIZER;

/* Zero-initialized as a static, so there is no handler, no request and last_id is 0, making 1 the
   first id handed out. Both tables keep their records oldest first. */
static struct {
    PlatformServiceRequest requests[VELKOR_PLATFORM_SERVICE_SLOTS];
    PlatformServiceResponse responses[VELKOR_PLATFORM_SERVICE_SLOTS];
    int32_t request_count;
    int32_t response_count;
    uint64_t last_id;
    PlatformServiceHandler handler;
    void* user;
} service_state;

static void lock_service(void) { pthread_mutex_lock(&service_lock); }

static void unlock_service(void) { pthread_mutex_unlock(&service_lock); }

/* Index of the pending request with this id, or -1. Lock held. */
static int32_t pending_index_by_id(uint64_t id) {
    for (int32_t i = 0; i < service_state.request_count; ++i) {
        if (service_state.requests[i].id == id) return i;
    }
    return -1;
}

/* The first id after last_id, wrapping to 1, that no pending request holds.
 * At most 15 requests are pending here, so the search ends quickly. */
static uint64_t next_request_id(void) {
    uint64_t id = service_state.last_id;
    do {
        /* The id wraps from UINT64_MAX to 1, so 0 is never handed out, and publish_response
           rejects id 0. */
        id = id == UINT64_MAX ? 1 : id + 1;
    } while (pending_index_by_id(id) >= 0);
    return id;
}

void velkor_platform_service_set_handler(PlatformServiceHandler handler, void* user) {
    lock_service();
    service_state.handler = handler;
    /* user is dropped together with the handler, so a cleared handler leaves no user pointer
       behind. */
    service_state.user = handler != NULL ? user : NULL;
    unlock_service();
}

static int printable_ascii(const uint8_t* text, int32_t len) {
    for (int32_t i = 0; i < len; ++i) {
        if (text[i] < 0x20 || text[i] > 0x7E) return 0;
    }
    return 1;
}

int32_t velkor_platform_service_submit(int32_t kind, int32_t arg, int32_t key, const uint8_t* text, int32_t len) {
    /* Every rejection here happens before the lock is taken and before anything is queued. */
    if (kind <= 0 || arg <= 0 || key <= 0 || text == NULL || len < 1 ||
        len > VELKOR_PLATFORM_SERVICE_REQUEST_TEXT_MAX || !printable_ascii(text, len)) {
        return -1;
    }
    PlatformServiceRequest request;
    /* The record is built outside the lock, and zeroing it first leaves the text bytes past len at
       zero. */
    memset(&request, 0, sizeof request);
    request.kind = kind;
    request.arg = arg;
    request.key = key;
    request.len = (uint32_t)len;
    memcpy(request.text, text, (size_t)len);

    lock_service();
    /* Only one pending request per key: a second submit with a key still pending gives -1 even
       when kind and arg differ. */
    for (int32_t i = 0; i < service_state.request_count; ++i) {
        if (service_state.requests[i].key == key) {
            unlock_service();
            return -1;
        }
    }
    /* A full request table gives 0, which the caller can tell apart from the -1 of bad input. */
    if (service_state.request_count >= VELKOR_PLATFORM_SERVICE_SLOTS) {
        unlock_service();
        return 0;
    }
    const uint64_t id = next_request_id();
    request.id = id;
    service_state.last_id = id;
    service_state.requests[service_state.request_count++] = request;
    /* Handler and user are read under the lock, so the call below uses a pair that was set
       together. */
    const PlatformServiceHandler handler = service_state.handler;
    void* const user = service_state.user;
    unlock_service();

    /* The handler runs unlocked on this thread, so it may publish or submit.
     * It gets its own copy; the id is kept apart in case it writes to it. */
    int32_t status = VELKOR_PLATFORM_SERVICE_STATUS_DECLINED;
    if (handler != NULL) {
        const int32_t result = handler(&request, user);
        /* A result of 1 means the handler took the request, and its id stays pending with no
           response yet; 0 queues a declined response and any other value a failed one. */
        if (result == 1) return 1;
        if (result != 0) status = VELKOR_PLATFORM_SERVICE_STATUS_FAILED;
    }
    (void)velkor_platform_service_publish_response(id, status, 0, NULL, 0);
    /* Returns 1 whether or not the declined or failed response above found room in the response
       queue. */
    return 1;
}

/* Counts the characters of len bytes of well-formed UTF-8 without NUL; -1
 * when the text is not such. */
static int32_t response_char_count(const uint8_t* text, int32_t len) {
    const size_t n = (size_t)len;
    int32_t chars = 0;
    size_t i = 0;
    while (i < n) {
        /* A zero byte makes the text invalid; each ASCII byte counts one and each multibyte
           sequence one, so the 3 bytes of "aé" count 2. */
        if (text[i] == 0) return -1;
        if (text[i] < 0x80) {
            ++i;
        } else {
            uint32_t cp = 0;
            const size_t seq = utf8_sequence(text + i, n - i, &cp);
            if (seq == 0) return -1;
            i += seq;
        }
        ++chars;
    }
    return chars;
}

int32_t velkor_platform_service_publish_response(uint64_t id, int32_t status, int32_t code, const uint8_t* text,
                                                 int32_t len) {
    /* Status must be 1 to 5 and len from 0 to the response text maximum; with len 0 the text
       pointer is never used and char_count stays 0. */
    if (id == 0 || status < 1 || status > 5 || len < 0 || len > VELKOR_PLATFORM_SERVICE_RESPONSE_TEXT_MAX) {
        return -1;
    }
    int32_t chars = 0;
    if (len > 0) {
        if (text == NULL) return -1;
        chars = response_char_count(text, len);
        if (chars < 0) return -1;
    }

    lock_service();
    /* The id must belong to a pending request; once its response has been polled the request is
       gone, and the same id gives -1. */
    const int32_t index = pending_index_by_id(id);
    if (index < 0) {
        unlock_service();
        return -1;
    }
    const PlatformServiceRequest* request = &service_state.requests[index];
    /* Responses match requests by kind, arg and key, not by id, so one request can have only one
       queued response, and a second publish gives -1. */
    for (int32_t i = 0; i < service_state.response_count; ++i) {
        const PlatformServiceResponse* queued = &service_state.responses[i];
        if (queued->kind == request->kind && queued->arg == request->arg && queued->key == request->key) {
            unlock_service();
            return -1;
        }
    }
    /* A full response queue gives 0 and leaves the request pending, so the publish can be tried
       again. */
    if (service_state.response_count >= VELKOR_PLATFORM_SERVICE_SLOTS) {
        unlock_service();
        return 0;
    }
    PlatformServiceResponse* response = &service_state.responses[service_state.response_count++];
    memset(response, 0, sizeof *response);
    response->kind = request->kind;
    response->arg = request->arg;
    response->key = request->key;
    response->status = status;
    response->code = code;
    response->len = len;
    response->char_count = chars;
    if (len > 0) memcpy(response->text, text, (size_t)len);
    unlock_service();
    return 1;
}

int32_t velkor_platform_service_poll(PlatformServiceResponse* out, int32_t text_cap) {
    /* text_cap 0 is accepted and can only take responses that carry no text. */
    if (out == NULL || text_cap < 0) return -1;
    lock_service();
    if (service_state.response_count == 0) {
        unlock_service();
        return 0;
    }
    /* Responses come out oldest first; when the oldest text is longer than text_cap it stays
       queued, and each poll returns -1 until a larger cap is given or the queue is reset. */
    const PlatformServiceResponse* oldest = &service_state.responses[0];
    if (oldest->len > text_cap) {
        unlock_service();
        return -1;
    }
    memcpy(out, oldest, sizeof *out);
    for (int32_t i = 0; i < service_state.request_count; ++i) {
        const PlatformServiceRequest* r = &service_state.requests[i];
        /* The request behind this response is found by the same kind, arg and key match and
           removed, which frees its slot and its key for new submits. */
        if (r->kind == out->kind && r->arg == out->arg && r->key == out->key) {
            memmove(&service_state.requests[i], &service_state.requests[i + 1],
                    (size_t)(service_state.request_count - i - 1) * sizeof(PlatformServiceRequest));
            --service_state.request_count;
            break;
        }
    }
    /* The remaining responses shift down one place, so index 0 stays the oldest. */
    memmove(&service_state.responses[0], &service_state.responses[1],
            (size_t)(service_state.response_count - 1) * sizeof(PlatformServiceResponse));
    --service_state.response_count;
    unlock_service();
    return 1;
}

void velkor_platform_service_reset(void) {
    lock_service();
    /* Handler, user and last_id are kept, so ids after a reset continue from the last one handed
       out. */
    service_state.request_count = 0;
    service_state.response_count = 0;
    memset(service_state.requests, 0, sizeof service_state.requests);
    memset(service_state.responses, 0, sizeof service_state.responses);
    unlock_service();
}

/* out needs room for every slot in use; only that many records are copied, and its slots beyond
   the counts are left as they were. */
void velkor_platform_service_inspect(VelkorServiceQueueView* out) {
    lock_service();
    out->request_count = service_state.request_count;
    out->response_count = service_state.response_count;
    out->last_id = service_state.last_id;
    /* Only the slots in use: the fuzzer inspects after every step. */
    memcpy(out->requests, service_state.requests,
           (size_t)service_state.request_count * sizeof(PlatformServiceRequest));
    memcpy(out->responses, service_state.responses,
           (size_t)service_state.response_count * sizeof(PlatformServiceResponse));
    unlock_service();
}

/* The next submit takes the first free id after this value, so setting UINT64_MAX makes the next
   id 1. */
void velkor_platform_service_set_last_id(uint64_t last_id) {
    lock_service();
    service_state.last_id = last_id;
    unlock_service();
}
