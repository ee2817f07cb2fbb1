/* Platform services: the external address validator, the per-frame action
 * gate for opening addresses, and the platform service request queue through
 * which guest code asks the host for services and picks up the answers. */
#ifndef VELKOR_PLATFORM_SERVICES_H
#define VELKOR_PLATFORM_SERVICES_H

#include <stdint.h>

#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

/* ---- External addresses ------------------------------------------------ */

/* Owned by the host; reset once a frame with
 * velkor_external_url_action_begin_frame. Both fields are 0 or 1. */
typedef struct ExternalUrlActionState {
    int32_t allowed;
    int32_t suppressed;
} ExternalUrlActionState;

/* Opens an address for the action gate; a result above 0 means opened. */
typedef int32_t (*VelkorExternalUrlActionOpener)(const uint8_t* url, int32_t len, void* user);

/* 1 when the len bytes at url form an acceptable http or https address,
 * else 0. Pure; callable from any thread. */
VELKOR_EXPORT int32_t velkor_external_url_validate(const uint8_t* url, int32_t len);

/* Stores allowed != 0 and suppressed != 0 as 0/1. A null state is ignored. */
VELKOR_EXPORT void velkor_external_url_action_begin_frame(ExternalUrlActionState* state, int32_t allowed,
                                                          int32_t suppressed);

/* Clears both fields. A null state is ignored. */
VELKOR_EXPORT void velkor_external_url_action_clear(ExternalUrlActionState* state);

/* -1: invalid address. 0: not allowed, suppressed, no opener or the opener
 * failed. 1: opened. A valid request that was allowed uses the allowance up,
 * whatever the opener does. */
VELKOR_EXPORT int32_t velkor_external_url_action_request(ExternalUrlActionState* state, const uint8_t* url,
                                                         int32_t len, VelkorExternalUrlActionOpener opener,
                                                         void* user);

/* ---- Platform service queue -------------------------------------------- */

enum {
    VELKOR_PLATFORM_SERVICE_SLOTS = 16,
    VELKOR_PLATFORM_SERVICE_REQUEST_TEXT_MAX = 128,
    VELKOR_PLATFORM_SERVICE_RESPONSE_TEXT_MAX = 512
};

/* A pending request (160 bytes). text holds len bytes followed by a NUL. */
typedef struct PlatformServiceRequest {
    int32_t kind;
    int32_t arg;
    int32_t key;
    int32_t reserved; /* always 0 */
    uint64_t id;      /* never 0 */
    uint32_t len;     /* 1 to 128 */
    char text[VELKOR_PLATFORM_SERVICE_REQUEST_TEXT_MAX + 1];
    /* 3 bytes of padding */
} PlatformServiceRequest;

/* A response (544 bytes). text holds len bytes of UTF-8, a NUL, then zeros. */
typedef struct PlatformServiceResponse {
    int32_t kind;
    int32_t arg;
    int32_t key;
    int32_t status;     /* 1 to 5 */
    int32_t code;       /* free for the host */
    int32_t len;        /* 0 to 512 */
    int32_t char_count; /* UTF-8 characters in text */
    char text[VELKOR_PLATFORM_SERVICE_RESPONSE_TEXT_MAX + 1];
    /* 3 bytes of padding */
} PlatformServiceResponse;

/* Statuses the queue publishes by itself. */
enum {
    VELKOR_PLATFORM_SERVICE_STATUS_DECLINED = 4,
    VELKOR_PLATFORM_SERVICE_STATUS_FAILED = 5
};

/* Told about each new request, on the submitting thread with no lock held.
 * The record lives only during the call. Returns 1 accepted (a response will
 * be published later), 0 declined, anything else failed. */
typedef int32_t (*PlatformServiceHandler)(const PlatformServiceRequest* request, void* user);

/* Installs the handler and its user pointer; null removes it. */
VELKOR_EXPORT void velkor_platform_service_set_handler(PlatformServiceHandler handler, void* user);

/* -1 bad request or its key already pending, 0 queue full, 1 queued. */
VELKOR_EXPORT int32_t velkor_platform_service_submit(int32_t kind, int32_t arg, int32_t key, const uint8_t* text,
                                                     int32_t len);

/* -1 rejected, 0 response list full, 1 stored. */
VELKOR_EXPORT int32_t velkor_platform_service_publish_response(uint64_t id, int32_t status, int32_t code,
                                                               const uint8_t* text, int32_t len);

/* -1 bad arguments or the oldest response's text is longer than text_cap
 * (it stays queued), 0 nothing waiting, 1 the oldest response was taken. */
VELKOR_EXPORT int32_t velkor_platform_service_poll(PlatformServiceResponse* out, int32_t text_cap);

/* Drops every pending request and queued response; ids keep counting and the
 * handler stays installed. */
VELKOR_EXPORT void velkor_platform_service_reset(void);

/* Guest side. text is a string handle; -1 when it does not resolve, len is
 * not 1 to the resolved length or a byte is not printable ASCII; otherwise as
 * velkor_platform_service_submit. */
VELKOR_EXPORT int32_t velkor_jit_platform_service_submit(int32_t kind, int32_t arg, int32_t key, int32_t text,
                                                         int32_t len);

/* Guest side. header and text are name ids of guest i32 arrays: the response's
 * kind, arg, key, status and code go to header[0..4], its bytes to text and
 * their counts to <text>.length and <text>.char_length. -1, 0 or 1 as the
 * host poll. */
VELKOR_EXPORT int32_t velkor_jit_platform_service_poll(int32_t header, int32_t header_cap, int32_t text,
                                                       int32_t text_cap);

VELKOR_EXTERN_C_END

#endif
