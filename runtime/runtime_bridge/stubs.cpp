// Networking, offline-web and realtime functions that this module does not
// support. Each checks what a real implementation checks first, so bad input
// gets the same answer, and otherwise reports the operation as unsupported.
#include <cstdint>

#include "runtime/guest_storage/array_growth.hpp"
#include "velkor/net_stubs.h"

namespace {

// Codes returned to the guest: -1 for an argument a real call would reject, -4 for a call that
// passed its checks but is not supported here, -11 when a guest array is too small.
constexpr std::int32_t kBadArgument = -1;
constexpr std::int32_t kUnsupported = -4;
constexpr std::int32_t kArrayTooShort = -11;

// Bounds read as "negative or above max" compare as unsigned, so a negative
// value fails like one that is too large.
constexpr bool within(std::int32_t value, std::uint32_t max) { return static_cast<std::uint32_t>(value) <= max; }

// Inclusive at both ends: between(7, 0, 7) is true.
constexpr bool between(std::int32_t value, std::int32_t lo, std::int32_t hi) { return value >= lo && value <= hi; }

// A second argument from 1 to 33554432 gets -4; 0, negatives and larger values get -1.
std::int32_t host_start(std::int32_t a2) { return between(a2, 1, 33554432) ? kUnsupported : kBadArgument; }

// Accepts 0 to 65536 inclusive; within(-1, 65536) casts -1 to 4294967295 and fails, giving -1.
std::int32_t offline_transfer(std::int32_t a2) { return within(a2, 65536) ? kUnsupported : kBadArgument; }

// True when the guest i32 array (field 0) has a known size of at least `count`.
bool array_holds(std::int32_t array, std::size_t count) {
    // An array with no known capacity counts as too short, the same as one smaller than count.
    const auto capacity = velkor::jit_i32_array_capacity(array, 0);
    return capacity && *capacity >= count;
}

}  // namespace

extern "C" {

// The status and support queries report 0 and change nothing.
std::int32_t velkor_jit_network_supported(void) { return 0; }
std::int32_t velkor_jit_network_host_port(void) { return 0; }
std::int32_t velkor_jit_network_host_status(void) { return 0; }
std::int32_t velkor_jit_network_host_random_seed(void) { return 0; }
std::int32_t velkor_jit_network_host_overflow_count(void) { return 0; }
std::int32_t velkor_jit_offline_web_network_supported(void) { return 0; }
std::int32_t velkor_jit_offline_web_network_last_sequence(void) { return 0; }

// The first argument is not checked; both start variants share the same second-argument range.
std::int32_t velkor_jit_network_host_start(std::int32_t, std::int32_t a2) { return host_start(a2); }
std::int32_t velkor_jit_network_host_start_bind(std::int32_t, std::int32_t a2) { return host_start(a2); }
std::int32_t velkor_jit_network_host_start_text(void) { return kUnsupported; }
std::int32_t velkor_jit_network_host_start_bind_text(void) { return kUnsupported; }

std::int32_t velkor_jit_network_host_poll(std::int32_t, std::int32_t a2, std::int32_t, std::int32_t a4) {
    // a2 below 3 or a negative a4 gives -1; anything else gives -4.
    if (a2 < 3 || a4 < 0) return kBadArgument;
    return kUnsupported;
}

std::int32_t velkor_jit_network_host_send(std::int32_t a1, std::int32_t, std::int32_t a3) {
    // a1 must be positive and a3 within 0 to 65536 for the call to reach -4.
    if (a1 <= 0 || !within(a3, 65536)) return kBadArgument;
    return kUnsupported;
}

// There is nothing to stop, so this does nothing.
void velkor_jit_network_host_stop(void) {}

std::int32_t velkor_jit_offline_web_network_connect(void) { return kUnsupported; }
std::int32_t velkor_jit_offline_web_network_status(void) { return kUnsupported; }
std::int32_t velkor_jit_offline_web_network_send(std::int32_t, std::int32_t a2) { return offline_transfer(a2); }
std::int32_t velkor_jit_offline_web_network_poll(std::int32_t, std::int32_t a2) { return offline_transfer(a2); }

std::int32_t velkor_jit_offline_web_network_checkpoint(std::int32_t a1, std::int32_t a2) {
    // a1 may be from -1 to 7 and a2 any non-negative value.
    if (!between(a1, -1, 7) || a2 < 0) return kBadArgument;
    return kUnsupported;
}

// This and the three realtime getters at the end of the list answer -1 with no arguments to check,
// not -4.
std::int32_t velkor_jit_offline_web_network_resume_seat(void) { return kBadArgument; }

std::int32_t velkor_jit_realtime_start(void) { return kUnsupported; }
std::int32_t velkor_jit_realtime_stop(void) { return kUnsupported; }
std::int32_t velkor_jit_realtime_pause(void) { return kUnsupported; }
std::int32_t velkor_jit_realtime_focus_lost(void) { return kUnsupported; }
std::int32_t velkor_jit_realtime_advance(void) { return kUnsupported; }
std::int32_t velkor_jit_realtime_rematch(void) { return kUnsupported; }
std::int32_t velkor_jit_realtime_disconnect(void) { return kUnsupported; }
std::int32_t velkor_jit_realtime_reconnect(void) { return kUnsupported; }
std::int32_t velkor_jit_realtime_schedule(void) { return kUnsupported; }
std::int32_t velkor_jit_realtime_record_hash(void) { return kUnsupported; }
std::int32_t velkor_jit_realtime_current_tick(void) { return kBadArgument; }
std::int32_t velkor_jit_realtime_current_epoch(void) { return kBadArgument; }
std::int32_t velkor_jit_realtime_resync_required(void) { return kBadArgument; }

std::int32_t velkor_jit_realtime_build_payload(std::int32_t, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                                               std::int32_t a5, std::int32_t a6, std::int32_t a7, std::int32_t a8,
                                               std::int32_t a9) {
    // Every field must be in range to get -4: a2 exactly 0, a3 from 0 to 7, a4 and a5 positive, a6
    // non-negative, a7 an unsigned 16-bit value, a8 and a9 signed 8-bit values; any miss gives -1.
    const bool valid = a2 == 0 && between(a3, 0, 7) && a4 > 0 && a5 > 0 && a6 >= 0 && between(a7, 0, 65535) &&
                       between(a8, -128, 127) && between(a9, -128, 127);
    return valid ? kUnsupported : kBadArgument;
}

std::int32_t velkor_jit_realtime_apply_snapshot(std::int32_t a1, std::int32_t a2, std::int32_t count,
                                                std::int32_t array1, std::int32_t array2, std::int32_t array3,
                                                std::int32_t array4, std::int32_t array5, std::int32_t array6) {
    // Scalar checks run before array checks, so bad scalars give -1 even when an array is also
    // short.
    if (a1 <= 0 || a2 < 0 || !between(count, 1, 8)) return kBadArgument;
    const auto n = static_cast<std::size_t>(count);
    // The six arrays are checked in order and the first one holding fewer than count elements
    // stops with -11; with count 3, an array of capacity 2 fails.
    for (std::int32_t array : {array1, array2, array3, array4, array5, array6}) {
        if (!array_holds(array, n)) return kArrayTooShort;
    }
    return kUnsupported;
}

std::int32_t velkor_jit_realtime_read_control(std::int32_t a1, std::int32_t array1, std::int32_t array2,
                                              std::int32_t array3) {
    if (a1 < 0) return kBadArgument;
    // Each of the three arrays needs room for at least one element.
    for (std::int32_t array : {array1, array2, array3}) {
        if (!array_holds(array, 1)) return kArrayTooShort;
    }
    return kUnsupported;
}

std::int32_t velkor_jit_realtime_submit_payload(std::int32_t array, std::int32_t a2) {
    if (a2 != 0) return kBadArgument;
    // Any known size will do, 0 included.
    if (!array_holds(array, 0)) return kArrayTooShort;
    return kUnsupported;
}

}  // extern "C"
