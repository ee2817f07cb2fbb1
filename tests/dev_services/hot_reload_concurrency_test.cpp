// Guest calls on several threads while another thread snapshots, restores
// and resets in a loop: no storage moves or is freed under a running guest.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "hot_reload_guest_call.hpp"
#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/provisioning.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "support/fresh_guest_storage.hpp"
#include "velkor/guest_storage.h"
#include "velkor/hot_reload.hpp"

namespace velkor {
namespace {

using HotReloadConcurrency = test_support::FreshGuestStorage;
constexpr std::int32_t kArray = 50;  // runtime-owned i32 array
constexpr std::int32_t kCell = 51;   // runtime-owned f64 cell
constexpr std::int32_t kBytes = 52;  // runtime-owned u8 array
constexpr std::int32_t kLength = 64;

std::atomic<int> moved_under_guest{0};
std::atomic<int> wrong_value{0};
std::atomic<int> guest_calls{0};

// One guest call: takes the array's address once and relies on it (reading
// through it) for the whole call, while also using the locked loads and
// stores. Every element it reads must be what the same call stored.
void guest() {
    const std::int32_t* array = velkor_jit_global_i32_array_ptr(kArray, 0, kLength);
    if (array == nullptr) {
        ++moved_under_guest;
        return;
    }
    const std::int32_t stamp = guest_calls.fetch_add(1) + 1;
    for (std::int32_t i = 0; i < kLength; ++i) velkor_jit_global_i32_array_store(kArray, 0, i, stamp + i);
    for (std::int32_t i = 0; i < kLength; ++i) {
        if (array[i] != stamp + i || velkor_jit_global_i32_array_load(kArray, 0, i) != stamp + i) ++wrong_value;
    }
    velkor_jit_global_f64_store(kCell, stamp);
    velkor_jit_global_i32_array_store(kBytes, 0, stamp % 16, stamp & 0xff);
    if (velkor_jit_global_f64_load(kCell) != stamp) ++wrong_value;
    const auto now = registered_storage(JitStorageKind::I32, kArray, 0);
    if (!now || now->address != reinterpret_cast<std::uintptr_t>(array) ||
        velkor_jit_global_i32_array_ptr(kArray, 0, kLength) != array) {
        ++moved_under_guest;
    }
}

TEST_F(HotReloadConcurrency, GuestCallsRunWhileAnotherThreadSnapshotsRestoresAndResets) {
    moved_under_guest = 0;
    wrong_value = 0;
    guest_calls = 0;
    ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::I32, kArray, 0, kLength).ok());
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::F64, kCell).ok());
    ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::U8, kBytes, 0, 16).ok());
    const JitRuntimeSnapshot initial = snapshot_jit_runtime_state();

    std::atomic<bool> stop{false};
    std::vector<std::thread> guests;
    for (int t = 0; t < 3; ++t) {
        guests.emplace_back([&] {
            while (!stop) {
                const auto called = invoke_noarg_void(&guest);
                if (!called) {
                    ADD_FAILURE() << called.error();
                    stop = true;  // the host then stops too, without waiting for more calls
                }
            }
        });
    }
    std::thread host([&] {
        // At least 400 rounds, and on until the guests have made 2000 calls.
        for (int round = 0; !stop && (round < 400 || guest_calls.load() < 2000); ++round) {
            auto taken = snapshot_jit_runtime_state_bounded(1 << 20);
            if (!taken) {
                ADD_FAILURE() << taken.error();
                break;  // the guests still stop below
            }
            restore_jit_runtime_state(*taken);
            if (round % 4 == 1) restore_jit_runtime_state(initial);
            if (round % 8 == 3) clear_registered_global_memory();
            if (round % 8 == 5) {
                // Storage behind a slot again after a reset (refused during a guest call).
                if (provision_direct_array_storage(JitStorageKind::I32, kArray, 0, kLength).ok()) {
                    (void)direct_array_storage_slot_address(JitStorageKind::I32, kArray, 0);
                }
            }
        }
        stop = true;
    });
    host.join();
    for (auto& t : guests) t.join();

    EXPECT_GT(guest_calls.load(), 0);
    EXPECT_EQ(moved_under_guest.load(), 0);
    EXPECT_EQ(wrong_value.load(), 0);
    EXPECT_EQ(guest_execution_count.load(), 0u);
    // Nothing is left half done: a final restore takes effect.
    restore_jit_runtime_state(initial);
    EXPECT_EQ(velkor_jit_global_i32_array_load(kArray, 0, 0), 0);
    ASSERT_TRUE(registered_storage(JitStorageKind::I32, kArray, 0).ok());
    EXPECT_EQ(registered_storage(JitStorageKind::I32, kArray, 0)->length, static_cast<std::size_t>(kLength));
}

}  // namespace
}  // namespace velkor
