/*
 * Checks the guest execution window. Each invoke_* wrapper refuses a null pointer. Otherwise it
 * raises guest_execution_count for the duration of the call, passes the arguments through and
 * returns the guest's result in a Result. While a window is open, acquire_rebind_guard on another
 * thread is refused at once, a held guard makes a new call wait, and registration makes no change.
 * direct_array_rebind_guard needs a guard only for keys that have a direct slot, and a recorded
 * required length sets the smallest array a direct rebind accepts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "support/fresh_guest_storage.hpp"
#include "support/result_value.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

using GuestCall = test_support::FreshGuestStorage;
// The suite is named after the guard; the guard's own type is velkor::RebindGuard.
using RebindGuard = test_support::FreshGuestStorage;
using test_support::value_of;

// A null pointer is refused before any window opens: the count stays 0 and the guard can still be
// taken.
TEST_F(GuestCall, NullFunctionIsRefusedWithoutOpeningAWindow) {
    auto i32 = invoke_noarg_i32(nullptr);
    ASSERT_FALSE(i32.ok());
    EXPECT_EQ(i32.error(), "cannot invoke null function pointer");
    auto quad = invoke_i32_i32_i32_i32_to_void(nullptr, 1, 2, 3, 4);
    EXPECT_EQ(quad.error(), "cannot invoke null function pointer");
    EXPECT_EQ(guest_execution_count.load(), 0u);
    EXPECT_TRUE(acquire_rebind_guard().ok());
}

// 99 can never be a count seen inside a call, so it shows whether the guest ran.
std::uintptr_t count_seen_inside = 99;

TEST_F(GuestCall, CountIsOneInsideAndZeroAfter) {
    count_seen_inside = 99;
    // Unary plus turns the captureless lambda into the plain function pointer the wrappers take.
    auto result = invoke_noarg_i32(+[]() -> std::int32_t {
        count_seen_inside = guest_execution_count.load();
        return 42;
    });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, 42);
    EXPECT_EQ(count_seen_inside, 1u);
    EXPECT_EQ(guest_execution_count.load(), 0u);
}

struct Args {
    std::int32_t a = 0, b = 0, c = 0;
    float d = 0;
};
Args received;

TEST_F(GuestCall, ArgumentsPassUnchangedAlsoWhenContended) {
    received = Args{};
    // Hold the lock as a rebind guard so that the call has to wait for it.
    auto guard = acquire_rebind_guard();
    ASSERT_TRUE(guard.ok());
    auto call = std::async(std::launch::async, [] {
        return invoke_i32_i32_i32_f32_to_void(
            +[](std::int32_t a, std::int32_t b, std::int32_t c, float d) { received = Args{a, b, c, d}; }, -7,
            2147483647, 3, 0.25f);
    });
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Releasing the guard lets the waiting call proceed. Its arguments, including INT32_MAX and
    // 0.25, must arrive unchanged.
    guard.value().release();
    ASSERT_TRUE(call.get().ok());
    EXPECT_EQ(received.a, -7);
    EXPECT_EQ(received.b, 2147483647);
    EXPECT_EQ(received.c, 3);
    EXPECT_EQ(received.d, 0.25f);
}

TEST_F(GuestCall, ReturnValuesOfEachShapeComeBack) {
    EXPECT_EQ(value_of(invoke_noarg_u64(+[]() -> std::uint64_t { return 1ull << 40; })), 1ull << 40);
    EXPECT_EQ(value_of(invoke_i32_to_i32(+[](std::int32_t a) { return a * 2; }, 21)), 42);
    EXPECT_EQ(value_of(invoke_i32_i32_to_i32(+[](std::int32_t a, std::int32_t b) { return a - b; }, 1, 3)), -2);
    EXPECT_EQ(value_of(invoke_i32_i32_i32_to_i32(
                  +[](std::int32_t a, std::int32_t b, std::int32_t c) { return a * 100 + b * 10 + c; }, 1, 2, 3)),
              123);
}

// A guest call on one thread makes a rebind request on another fail at once.
std::atomic<bool> inside{false};
std::atomic<bool> leave{false};

TEST_F(RebindGuard, RefusedAtOnceOnAnotherThreadDuringAGuestCall) {
    inside = false;
    leave = false;
    std::thread guest([] {
        // An ASSERT inside the thread only leaves the lambda; the spin keeps the window open until
        // the main thread sets leave.
        ASSERT_TRUE(invoke_noarg_void(+[] {
                        inside = true;
                        while (!leave) std::this_thread::yield();
                    }).ok());
    });
    while (!inside) std::this_thread::yield();
    {
        // Checked without stopping the test: the guest must still be let go.
        const auto refused = acquire_rebind_guard();
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "storage rebinding is only allowed between guest execution windows");
    }
    leave = true;
    guest.join();
    // Once the guest has returned, the guard can be taken again.
    EXPECT_TRUE(acquire_rebind_guard().ok());
}

std::int32_t registered_inside = 5;

TEST_F(RebindGuard, RegistrationInsideAWindowChangesNothingAndDoesNotHang) {
    // The registration inside the call must return rather than wait for a guard that the open
    // window holds off.
    ASSERT_TRUE(invoke_noarg_void(+[] { velkor_jit_register_global_i32_ptr(77, &registered_inside); }).ok());
    EXPECT_FALSE(registered_storage(JitStorageKind::I32, 77, 0).ok());
}

// These start as errors so that a lambda that never ran cannot pass for a success.
Result<std::optional<velkor::RebindGuard>> guard_without_slot = Err("unset");
Result<std::optional<velkor::RebindGuard>> guard_with_slot = Err("unset");

// Key 5 has a slot and key 6 does not. Inside the window, key 6 gets success with an empty
// optional, meaning no guard was needed, while key 5 gets the refusal. Outside the window, key 5
// gets a real guard.
TEST_F(RebindGuard, DirectArrayGuardInsideAWindowDependsOnTheSlot) {
    ASSERT_TRUE(direct_array_storage_slot_address(JitStorageKind::F32, 5, 0).ok());
    ASSERT_TRUE(invoke_noarg_void(+[] {
                    guard_without_slot = direct_array_rebind_guard(JitStorageKind::F32, 6, 0);
                    guard_with_slot = direct_array_rebind_guard(JitStorageKind::F32, 5, 0);
                }).ok());
    ASSERT_TRUE(guard_without_slot.ok());
    EXPECT_FALSE(guard_without_slot->has_value());
    ASSERT_FALSE(guard_with_slot.ok());
    EXPECT_EQ(guard_with_slot.error(), "storage rebinding is only allowed between guest execution windows");

    auto outside = direct_array_rebind_guard(JitStorageKind::F32, 5, 0);
    ASSERT_TRUE(outside.ok());
    EXPECT_TRUE(outside->has_value());
}

// With no required length recorded, any length is accepted. With 8 recorded, lengths 8 and 9 pass
// and 7 is refused. The entry belongs to the I32 kind only, so a U8 key with the same id and field
// still accepts 7.
TEST_F(RebindGuard, RequiredLengthDecidesAcceptance) {
    const StorageKey key{JitStorageKind::I32, 3, 0};
    EXPECT_TRUE(accepts_direct_array_rebind(key, 0));
    EXPECT_TRUE(accepts_direct_array_rebind(key, 1000));
    (*direct_array_required_lengths().lock(kRequiredLengthTablePoison))[key] = 8;
    EXPECT_TRUE(accepts_direct_array_rebind(key, 8));
    EXPECT_TRUE(accepts_direct_array_rebind(key, 9));
    EXPECT_FALSE(accepts_direct_array_rebind(key, 7));
    EXPECT_TRUE(accepts_direct_array_rebind(StorageKey{JitStorageKind::U8, 3, 0}, 7));
}

}  // namespace
}  // namespace velkor
