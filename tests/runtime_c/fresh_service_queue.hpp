// The platform service queue put back as a new process has it: nothing
// pending or queued, no handler, and the id counter at 0 so that the next id
// is 1. The queue's own reset keeps ids counting and the handler installed,
// so those two are put back apart.
#pragma once

#include "runtime_c/velkor_platform_services_internal.h"
#include "support/reset_around.hpp"

namespace velkor::test {

inline void clear_service_queue() {
    velkor_platform_service_set_handler(nullptr, nullptr);
    velkor_platform_service_reset();
    velkor_platform_service_set_last_id(0);
}

using FreshServiceQueue = test_support::ResetAround<clear_service_queue>;

}  // namespace velkor::test
