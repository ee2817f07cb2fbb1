/* The platform service request queue: one process-wide record behind one
 * mutex. Every function that takes the lock leaves through one unlock; the
 * checks made under the lock live in helpers that never touch it. */
#include <assert.h>
#include <pthread.h>
#include <stddef.h>
#include <string.h>

#include "runtime_c/velkor_platform_services_internal.h"
#include "runtime_c/velkor_utf8.h"
#include "velkor/platform_services.h"

static_assert(sizeof(PlatformServiceRequest) == 160, "request record must be 160 bytes");
static_assert(offsetof(PlatformServiceRequest, id) == 16, "request id at byte 16");
static_assert(offsetof(PlatformServiceRequest, len) == 24, "request len at byte 24");
static_assert(offsetof(PlatformServiceRequest, text) == 28, "request text at byte 28");
static_assert(sizeof(PlatformServiceResponse) == 544, "response record must be 544 bytes");
static_assert(offsetof(PlatformServiceResponse, char_count) == 24, "response char_count at byte 24");
static_assert(offsetof(PlatformServiceResponse, text) == 28, "response text at byte 28");

static pthread_mutex_t service_lock = PTHREAD_MUTEX_INITIALIZER;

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

/* ---- Helpers called with the lock held ---------------------------------- */

/* Index of the pending request with this id, or -1. */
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
        id = id == UINT64_MAX ? 1 : id + 1;
    } while (pending_index_by_id(id) >= 0);
    return id;
}

/* Queues the request under a new id: -1 when its key is already pending, 0
 * when the queue is full, else 1 with the id written into the request. */
static int32_t enqueue_request(PlatformServiceRequest* request) {
    for (int32_t i = 0; i < service_state.request_count; ++i) {
        if (service_state.requests[i].key == request->key) return -1;
    }
    if (service_state.request_count >= VELKOR_PLATFORM_SERVICE_SLOTS) return 0;
    request->id = next_request_id();
    service_state.last_id = request->id;
    service_state.requests[service_state.request_count++] = *request;
    return 1;
}

/* Queues the answer to pending request id: -1 when no such request is pending
 * or an answer to it is already queued, 0 when the queue is full, else 1. */
static int32_t enqueue_response(uint64_t id, int32_t status, int32_t code, const uint8_t* text, int32_t len,
                                int32_t chars) {
    const int32_t index = pending_index_by_id(id);
    if (index < 0) return -1;
    const PlatformServiceRequest* request = &service_state.requests[index];
    for (int32_t i = 0; i < service_state.response_count; ++i) {
        const PlatformServiceResponse* queued = &service_state.responses[i];
        if (queued->kind == request->kind && queued->arg == request->arg && queued->key == request->key) return -1;
    }
    if (service_state.response_count >= VELKOR_PLATFORM_SERVICE_SLOTS) return 0;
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
    return 1;
}

/* Moves the oldest response to out and retires the request it answers: 0 when
 * none is queued, -1 when its text is longer than text_cap, else 1. */
static int32_t take_oldest_response(PlatformServiceResponse* out, int32_t text_cap) {
    if (service_state.response_count == 0) return 0;
    const PlatformServiceResponse* oldest = &service_state.responses[0];
    if (oldest->len > text_cap) return -1;
    memcpy(out, oldest, sizeof *out);
    for (int32_t i = 0; i < service_state.request_count; ++i) {
        const PlatformServiceRequest* r = &service_state.requests[i];
        if (r->kind == out->kind && r->arg == out->arg && r->key == out->key) {
            memmove(&service_state.requests[i], &service_state.requests[i + 1],
                    (size_t)(service_state.request_count - i - 1) * sizeof(PlatformServiceRequest));
            --service_state.request_count;
            break;
        }
    }
    memmove(&service_state.responses[0], &service_state.responses[1],
            (size_t)(service_state.response_count - 1) * sizeof(PlatformServiceResponse));
    --service_state.response_count;
    return 1;
}

/* ---- Argument checks (no lock) ----------------------------------------- */

static int printable_ascii(const uint8_t* text, int32_t len) {
    for (int32_t i = 0; i < len; ++i) {
        if (text[i] < 0x20 || text[i] > 0x7E) return 0;
    }
    return 1;
}

/* Counts the characters of len bytes of well-formed UTF-8 without NUL; -1
 * when the text is not such. */
static int32_t response_char_count(const uint8_t* text, int32_t len) {
    const size_t n = (size_t)len;
    int32_t chars = 0;
    size_t i = 0;
    while (i < n) {
        if (text[i] == 0) return -1;
        if (text[i] < 0x80) {
            ++i;
        } else {
            uint32_t cp = 0;
            const size_t seq = velkor_utf8_sequence(text + i, n - i, &cp);
            if (seq == 0) return -1;
            i += seq;
        }
        ++chars;
    }
    return chars;
}

/* ---- Entry points -------------------------------------------------------- */

void velkor_platform_service_set_handler(PlatformServiceHandler handler, void* user) {
    lock_service();
    service_state.handler = handler;
    service_state.user = handler != NULL ? user : NULL;
    unlock_service();
}

int32_t velkor_platform_service_submit(int32_t kind, int32_t arg, int32_t key, const uint8_t* text, int32_t len) {
    if (kind <= 0 || arg <= 0 || key <= 0 || text == NULL || len < 1 ||
        len > VELKOR_PLATFORM_SERVICE_REQUEST_TEXT_MAX || !printable_ascii(text, len)) {
        return -1;
    }
    PlatformServiceRequest request;
    memset(&request, 0, sizeof request);
    request.kind = kind;
    request.arg = arg;
    request.key = key;
    request.len = (uint32_t)len;
    memcpy(request.text, text, (size_t)len);

    lock_service();
    const int32_t queued = enqueue_request(&request);
    const PlatformServiceHandler handler = service_state.handler;
    void* const user = service_state.user;
    unlock_service();
    if (queued != 1) return queued;

    /* The handler runs unlocked on this thread, so it may publish or submit.
     * It gets its own copy; the id is kept apart in case it writes to it. */
    const uint64_t id = request.id;
    int32_t status = VELKOR_PLATFORM_SERVICE_STATUS_DECLINED;
    if (handler != NULL) {
        const int32_t result = handler(&request, user);
        if (result == 1) return 1;
        if (result != 0) status = VELKOR_PLATFORM_SERVICE_STATUS_FAILED;
    }
    (void)velkor_platform_service_publish_response(id, status, 0, NULL, 0);
    return 1;
}

int32_t velkor_platform_service_publish_response(uint64_t id, int32_t status, int32_t code, const uint8_t* text,
                                                 int32_t len) {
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
    const int32_t result = enqueue_response(id, status, code, text, len, chars);
    unlock_service();
    return result;
}

int32_t velkor_platform_service_poll(PlatformServiceResponse* out, int32_t text_cap) {
    if (out == NULL || text_cap < 0) return -1;
    lock_service();
    const int32_t result = take_oldest_response(out, text_cap);
    unlock_service();
    return result;
}

void velkor_platform_service_reset(void) {
    lock_service();
    service_state.request_count = 0;
    service_state.response_count = 0;
    memset(service_state.requests, 0, sizeof service_state.requests);
    memset(service_state.responses, 0, sizeof service_state.responses);
    unlock_service();
}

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

void velkor_platform_service_set_last_id(uint64_t last_id) {
    lock_service();
    service_state.last_id = last_id;
    unlock_service();
}
