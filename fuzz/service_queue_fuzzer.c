/* Random sequences of submit, publish, poll, reset and handler changes on the
 * platform service queue, with handlers that accept, decline, fail, or call
 * back into the queue from inside. After every step the queue's state is
 * checked: at most 16 requests and 16 responses, ids never 0 and distinct, no
 * key pending twice, every response answering one pending request, and well
 * formed records. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "runtime_c/velkor_platform_services_internal.h"
#include "velkor/platform_services.h"

#define CHECK(cond) \
    do {            \
        if (!(cond)) abort(); \
    } while (0)

/* The harness's own code (the state check, which reads every queued record
 * after every step, and the input reader) is left out of coverage and
 * address instrumentation: instrumented, it cost most of each run, and its
 * loops counted as coverage of their own, filling the corpus with inputs
 * that differ only in how full the queue is. It reads only the input and
 * its own copy of the state. */
#if defined(__clang__)
#define HARNESS_CODE __attribute__((no_sanitize("coverage", "address", "undefined")))
#else
#define HARNESS_CODE
#endif

typedef struct Input {
    const uint8_t* p;
    size_t n;
} Input;

HARNESS_CODE static uint8_t take(Input* in) {
    if (in->n == 0) return 0;
    --in->n;
    return *in->p++;
}

static int32_t take_i32(Input* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= (uint32_t)take(in) << (8 * i);
    return (int32_t)v;
}

/* Ids the handler was told about, newest last. */
static uint64_t seen_ids[32];
static size_t seen_count;
static int handler_depth;

enum { H_ACCEPT, H_DECLINE, H_FAIL, H_PUBLISH_INSIDE, H_SUBMIT_INSIDE, H_POLL_INSIDE, H_MODES };

HARNESS_CODE __attribute__((noinline)) static void check_state(void) {
    VelkorServiceQueueView v;
    velkor_platform_service_inspect(&v);
    CHECK(v.request_count >= 0 && v.request_count <= VELKOR_PLATFORM_SERVICE_SLOTS);
    CHECK(v.response_count >= 0 && v.response_count <= VELKOR_PLATFORM_SERVICE_SLOTS);
    CHECK(v.response_count <= v.request_count);
    for (int32_t i = 0; i < v.request_count; ++i) {
        const PlatformServiceRequest* r = &v.requests[i];
        CHECK(r->id != 0);
        CHECK(r->kind > 0 && r->arg > 0 && r->key > 0 && r->reserved == 0);
        CHECK(r->len >= 1 && r->len <= 128 && r->text[r->len] == 0);
        for (uint32_t k = 0; k < r->len; ++k) CHECK(r->text[k] >= 0x20 && r->text[k] <= 0x7E);
        for (int32_t j = 0; j < i; ++j) {
            CHECK(v.requests[j].id != r->id);
            CHECK(v.requests[j].key != r->key);
        }
    }
    for (int32_t i = 0; i < v.response_count; ++i) {
        const PlatformServiceResponse* s = &v.responses[i];
        CHECK(s->status >= 1 && s->status <= 5);
        CHECK(s->len >= 0 && s->len <= 512 && s->char_count >= 0 && s->char_count <= s->len);
        CHECK((s->len == 0) == (s->char_count == 0));
        uint8_t tail = 0; /* the bytes after the text, all zero */
        for (size_t k = (size_t)s->len; k < sizeof s->text; ++k) tail |= s->text[k];
        CHECK(tail == 0);
        int answers = 0;
        for (int32_t j = 0; j < v.request_count; ++j) {
            const PlatformServiceRequest* r = &v.requests[j];
            answers += r->kind == s->kind && r->arg == s->arg && r->key == s->key;
        }
        CHECK(answers == 1);
        for (int32_t j = 0; j < i; ++j) {
            CHECK(!(v.responses[j].kind == s->kind && v.responses[j].arg == s->arg && v.responses[j].key == s->key));
        }
    }
}

static int32_t do_submit(Input* in) {
    const uint8_t shape = take(in);
    const int32_t kind = (shape & 0x80) ? take_i32(in) : 1 + (shape & 3);
    const int32_t arg = (shape & 0x40) ? take_i32(in) : 1 + ((shape >> 2) & 3);
    const int32_t key = (shape & 0x20) ? take_i32(in) : 1 + take(in) % 24;
    int32_t len = take(in) % 132;
    uint8_t text[131];
    memset(text, 'x', sizeof text);
    for (int32_t i = 0; i < len; ++i) {
        const uint8_t b = take(in);
        text[i] = (shape & 0x10) ? b : (uint8_t)(0x20 + b % 95);
    }
    if (take(in) == 0xFF) len = take_i32(in);
    const int32_t r = velkor_platform_service_submit(kind, arg, key, text, len > 131 ? 131 : len);
    CHECK(r >= -1 && r <= 1);
    return r;
}

static void do_publish(Input* in) {
    const uint8_t shape = take(in);
    uint64_t id;
    if (seen_count > 0 && (shape & 1)) {
        id = seen_ids[take(in) % seen_count];
    } else {
        id = (uint64_t)(uint32_t)take_i32(in);
    }
    const int32_t status = (int32_t)(take(in) % 8) - 1;
    const int32_t code = take_i32(in);
    int32_t len = (int32_t)((take(in) | (take(in) << 8)) % 520);
    uint8_t text[520];
    for (int32_t i = 0; i < len; ++i) text[i] = (shape & 2) ? take(in) : (uint8_t)('a' + take(in) % 26);
    const uint8_t* p = (shape & 4) && len == 0 ? NULL : text;
    const int32_t r = velkor_platform_service_publish_response(id, status, code, p, len);
    CHECK(r >= -1 && r <= 1);
    if (id == 0 || status < 1 || status > 5 || len > 512) CHECK(r == -1);
}

static void do_poll(Input* in) {
    const int32_t cap = (int32_t)((take(in) | (take(in) << 8)) % 530) - 2;
    PlatformServiceResponse out;
    memset(&out, 0xA5, sizeof out);
    const int32_t r = velkor_platform_service_poll(&out, cap);
    CHECK(r >= -1 && r <= 1);
    if (cap < 0) CHECK(r == -1);
    if (r == 1) {
        CHECK(out.len >= 0 && out.len <= cap && out.status >= 1 && out.status <= 5);
        CHECK(out.text[out.len] == 0);
    }
}

static int handler_mode;
static Input* handler_input;

static int32_t fuzz_handler(const PlatformServiceRequest* request, void* user) {
    CHECK(user == &handler_mode);
    CHECK(request->id != 0 && request->reserved == 0 && request->text[request->len] == 0);
    if (seen_count == sizeof seen_ids / sizeof seen_ids[0]) {
        memmove(seen_ids, seen_ids + 1, sizeof seen_ids - sizeof seen_ids[0]);
        --seen_count;
    }
    seen_ids[seen_count++] = request->id;
    int32_t result = 1;
    ++handler_depth;
    switch (handler_mode) {
        case H_DECLINE:
            result = 0;
            break;
        case H_FAIL:
            result = (int32_t)take(handler_input) + 2;
            break;
        case H_PUBLISH_INSIDE:
            result = velkor_platform_service_publish_response(request->id, 1 + take(handler_input) % 5, 0,
                                                              (const uint8_t*)request->text, (int32_t)request->len);
            CHECK(result == 1);
            break;
        case H_SUBMIT_INSIDE:
            if (handler_depth < 4) (void)do_submit(handler_input);
            break;
        case H_POLL_INSIDE:
            do_poll(handler_input);
            break;
        default:
            break;
    }
    --handler_depth;
    return result;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in = {data, size};
    handler_input = &in;
    seen_count = 0;
    velkor_platform_service_set_handler(NULL, NULL);
    velkor_platform_service_reset();
    /* Now and then start just below the largest id, to cross the wrap to 1. */
    if (size > 0 && data[0] == 0xFE) velkor_platform_service_set_last_id(UINT64_MAX - (uint64_t)(size % 8));
    while (in.n > 0) {
        const uint8_t op = take(&in);
        switch (op % 6) {
            case 0:
            case 1:
                (void)do_submit(&in);
                break;
            case 2:
                do_publish(&in);
                break;
            case 3:
                do_poll(&in);
                break;
            case 4:
                if ((op >> 3) % 8 == 0) velkor_platform_service_reset();
                break;
            default: {
                const uint8_t mode = take(&in) % (H_MODES + 1);
                handler_mode = mode;
                if (mode == H_MODES) {
                    velkor_platform_service_set_handler(NULL, NULL);
                } else {
                    velkor_platform_service_set_handler(fuzz_handler, &handler_mode);
                }
                break;
            }
        }
        check_state();
    }
    return 0;
}
