// A fixture whose tests start, and leave, the runtime-held guest state as a
// new process has it: no registered or runtime-owned storage, direct storage
// slots, required lengths, fallback values, string literals or queued platform
// service requests, and no literal staging on the test's thread. Everything
// goes through the module's own clears, which keep each table's room.
//
// Host storage that a test registers usually lives on its stack, so the
// registrations are dropped again when the test ends.
#pragma once

#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/provisioning.hpp"
#include "support/reset_around.hpp"
#include "velkor/hot_reload.hpp"

namespace test_support {

inline void clear_guest_storage() {
    velkor::clear_registered_global_memory();
    velkor::clear_jit_i32_global_table();
    velkor::clear_jit_f32_global_table();
    velkor::clear_jit_f64_global_table();
    velkor::clear_jit_i32_array_global_table();
    velkor::clear_jit_f32_array_global_table();
    velkor::clear_jit_f64_array_global_table();
    (void)velkor::finish_jit_string_literal_staging();
    velkor::clear_jit_string_literal_table();
}

using FreshGuestStorage = ResetAround<clear_guest_storage>;

}  // namespace test_support
