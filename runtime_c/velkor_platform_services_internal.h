/* Internal view of the platform service queue, for the module's own tests
 * and fuzzers. Not exported. */
#ifndef VELKOR_PLATFORM_SERVICES_INTERNAL_H
#define VELKOR_PLATFORM_SERVICES_INTERNAL_H

#include "velkor/platform_services.h"

VELKOR_EXTERN_C_BEGIN

typedef struct VelkorServiceQueueView {
    int32_t request_count;
    int32_t response_count;
    uint64_t last_id;
    PlatformServiceRequest requests[VELKOR_PLATFORM_SERVICE_SLOTS];
    PlatformServiceResponse responses[VELKOR_PLATFORM_SERVICE_SLOTS];
} VelkorServiceQueueView;

/* Copies the queue's state under its lock: the counts, the id counter and
 * the slots in use (the others are left as they were). */
void velkor_platform_service_inspect(VelkorServiceQueueView* out);

/* Moves the id counter, so that tests reach the wrap-around from the largest
 * id to 1 and the skipping of ids still pending. */
void velkor_platform_service_set_last_id(uint64_t last_id);

VELKOR_EXTERN_C_END

#endif
