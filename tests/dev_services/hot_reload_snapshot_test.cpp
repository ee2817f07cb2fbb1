// The runtime state snapshot: size accounting, the limit, and what is copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "hot_reload_guest_call.hpp"
#include "runtime/guest_storage/array_growth.hpp"
#include "runtime/guest_storage/provisioning.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "support/fresh_guest_storage.hpp"
#include "velkor/guest_storage.h"
#include "velkor/hot_reload.hpp"

namespace velkor {
namespace {

using RuntimeSnapshot = test_support::FreshGuestStorage;
using hot_reload_test::addr;
using hot_reload_test::HeldGuestCall;

// Sums the sizes of all fourteen value tables of a snapshot, so a test can check that the copy
// holds exactly the entries it created and nothing else.
std::size_t entries(const JitRuntimeSnapshot& s) {
    return s.i32_globals.size() + s.f32_globals.size() + s.f64_globals.size() + s.i32_array_globals.size() +
           s.f32_array_globals.size() + s.f64_array_globals.size() + s.owned_i32_values.size() +
           s.owned_f32_values.size() + s.owned_f64_values.size() + s.owned_i32_array_values.size() +
           s.owned_f32_array_values.size() + s.owned_f64_array_values.size() + s.owned_u8_array_values.size() +
           s.owned_u16_array_values.size();
}

// The limit at which the snapshot is just accepted: the size the pass accounts.
std::size_t accounted_bytes() {
    // Reads the accounted size out of a refusal: a limit of 0 is refused whenever anything at all
    // is accounted, and the error text carries the required byte count.
    const auto refused = snapshot_jit_runtime_state_bounded(0);
    // Acceptance at a limit of zero means nothing is accounted, as EmptyTablesFitALimitOfZero
    // shows for fresh storage.
    if (refused.ok()) return 0;
    const std::string& text = refused.error();
    // stoull reads the digits after the fixed prefix and stops at the following space, so
    // "requires 32 bytes; limit is 0 bytes" yields 32.
    return std::stoull(text.substr(std::string("live runtime snapshot requires ").size()));
}

// Fresh storage accounts zero bytes, so even a zero limit is accepted, and both the bounded and
// the unbounded snapshot come back with no entries.
TEST_F(RuntimeSnapshot, EmptyTablesFitALimitOfZero) {
    auto snapshot = snapshot_jit_runtime_state_bounded(0);
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    EXPECT_EQ(entries(*snapshot), 0u);
    EXPECT_EQ(entries(snapshot_jit_runtime_state()), 0u);
}

TEST_F(RuntimeSnapshot, TheLimitIsInclusiveAndTheRefusalNamesBothSizes) {
    velkor_jit_global_i32_store(1, 11);                // 4 + 4
    velkor_jit_global_f64_array_store(2, 0, 3, 2.5);   // 12 + 8
    // With the units checked in the next test, the i32 fallback costs 8 and the f64 fallback
    // element 24, so 8 + 24 = 32; 31 is refused and the message reports both figures.
    EXPECT_EQ(snapshot_jit_runtime_state_bounded(31).error(),
              "live runtime snapshot requires 32 bytes; limit is 31 bytes");
    // A limit equal to the accounted size is accepted, so the bound is inclusive.
    auto snapshot = snapshot_jit_runtime_state_bounded(32);
    ASSERT_TRUE(snapshot.ok());
    EXPECT_EQ(snapshot->i32_globals.at(1), 11);
    EXPECT_EQ(snapshot->f64_array_globals.at(JitArrayElementKey{2, 0, 3}), 2.5);
    EXPECT_EQ(entries(*snapshot), 2u);
}

// Each case adds one entry to a table not touched before, so the rise in the accounted size after
// each step is exactly that table's unit.
TEST_F(RuntimeSnapshot, EveryTableCountsWithItsOwnUnit) {
    struct Case {
        const char* name;
        void (*make)();
        std::size_t bytes;
    };
    const Case cases[] = {
        {"i32 fallback", [] { velkor_jit_global_i32_store(1, 1); }, 8},
        {"f32 fallback", [] { velkor_jit_global_f32_store(1, 1); }, 8},
        {"f64 fallback", [] { velkor_jit_global_f64_store(1, 1); }, 16},
        {"i32 fallback element", [] { velkor_jit_global_i32_array_store(1, 2, 3, 4); }, 16},
        {"f32 fallback element", [] { velkor_jit_global_f32_array_store(1, 2, 3, 4); }, 16},
        {"f64 fallback element", [] { velkor_jit_global_f64_array_store(1, 2, 3, 4); }, 24},
        {"owned i32 cell", [] { (void)provision_direct_scalar_storage(JitStorageKind::I32, 5); }, 4},
        {"owned f32 cell", [] { (void)provision_direct_scalar_storage(JitStorageKind::F32, 5); }, 4},
        {"owned f64 cell", [] { (void)provision_direct_scalar_storage(JitStorageKind::F64, 5); }, 8},
        {"owned i32 array", [] { (void)ensure_jit_i32_array_capacity(6, 0, 3); }, 12},
        {"owned f32 array", [] { (void)ensure_jit_f32_array_capacity(6, 0, 3); }, 12},
        {"owned f64 array", [] { (void)ensure_jit_f64_array_capacity(6, 0, 3); }, 24},
        {"owned u8 array", [] { (void)ensure_jit_u8_array_capacity(7, 0, 3); }, 3},
        {"owned u16 array", [] { (void)ensure_jit_u16_array_capacity(8, 0, 3); }, 6},
    };
    // Running total of the expected units; after all fourteen cases it reaches 161.
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        expected += c.bytes;
        // Checking after every step pins each table's unit separately rather than only the final
        // sum.
        EXPECT_EQ(accounted_bytes(), expected);
    }
    const JitRuntimeSnapshot s = snapshot_jit_runtime_state();
    EXPECT_EQ(entries(s), 14u);  // one entry in each field
    // The u16 array copies its 3 elements, although it accounts 6 bytes for them.
    EXPECT_EQ(s.owned_u8_array_values.at(JitArrayKey{7, 0}).size(), 3u);
    EXPECT_EQ(s.owned_u16_array_values.at(JitArrayKey{8, 0}).size(), 3u);
}

TEST_F(RuntimeSnapshot, AnOwnedArrayCountsAndCopiesItsLengthNotItsCapacity) {
    // Owned i32 array at key (3, 9) with length 10.
    ASSERT_TRUE(ensure_jit_i32_array_capacity(3, 9, 10).ok());
    {
        // Locks the owned i32 array table directly so the vector's capacity can grow without
        // changing its length. The scope releases the lock before the snapshot runs.
        auto owned = owned_arrays<std::int32_t>().lock("t");
        auto* vector = owned->get(array_key(3, 9));
        ASSERT_NE(vector, nullptr);
        ASSERT_EQ(vector->size(), 10u);
        // Capacity becomes at least 64 while size stays 10.
        vector->reserve(64);
        (*vector)[9] = 42;
    }
    // 10 elements × 4 bytes = 40. The reserved 64 slots, which would be 256 bytes, are not
    // counted.
    EXPECT_EQ(accounted_bytes(), 40u);
    const auto s = snapshot_jit_runtime_state();
    const auto& copy = s.owned_i32_array_values.at(JitArrayKey{3, 9});
    ASSERT_EQ(copy.size(), 10u);
    // The copy is sized to the length, so it carries none of the spare capacity.
    EXPECT_EQ(copy.capacity(), 10u);
    EXPECT_EQ(copy[9], 42);
}

TEST_F(RuntimeSnapshot, AnOwnedCellIsCopiedOnlyWhileRegisteredAtItsOwnAddress) {
    // f64 cell registered at its own address: copied with its current value.
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::F64, 4).ok());
    // The f64 hook writes through the owned cell registered at id 4, which is why the snapshot
    // later reads 6.25.
    velkor_jit_global_f64_store(4, 6.25);
    // f32 cell whose id now names the host's variable: counted, not copied.
    float host = 1.0f;
    // Id 5 now names the host variable, so the owned f32 cell placed in the table below is not at
    // the registered address.
    register_global_f32_ptr(5, &host);
    (*owned_scalars<float>().lock("t"))[5] = std::make_unique<float>(3.0f);
    // An owned i32 cell that is not registered at all: counted, not copied.
    (*owned_scalars<std::int32_t>().lock("t"))[6] = std::make_unique<std::int32_t>(8);

    // All three owned cells count their value size, 8 + 4 + 4 = 16, even though only the f64 cell
    // is copied.
    EXPECT_EQ(accounted_bytes(), 8u + 4 + 4);
    const auto s = snapshot_jit_runtime_state();
    EXPECT_EQ(s.owned_f64_values.at(4), 6.25);
    EXPECT_EQ(s.owned_f32_values.count(5), 0u);
    EXPECT_EQ(s.owned_i32_values.count(6), 0u);
    // The snapshot holds values, not cells.
    velkor_jit_global_f64_store(4, -1.0);
    // A store after the snapshot leaves the copied value at 6.25.
    EXPECT_EQ(s.owned_f64_values.at(4), 6.25);
}

TEST_F(RuntimeSnapshot, HostStorageIsNeitherCountedNorCopied) {
    std::int32_t host_array[4] = {1, 2, 3, 4};
    std::int32_t host_scalar = 5;
    register_global_i32_array(9, 0, host_array, 4);
    register_global_i32_ptr(10, &host_scalar);
    // Host-registered storage adds nothing to the accounted size and nothing to the copy.
    EXPECT_EQ(accounted_bytes(), 0u);
    EXPECT_EQ(entries(snapshot_jit_runtime_state()), 0u);
}

TEST_F(RuntimeSnapshot, RunsWhileAGuestCallIsInProgressAndChangesNoTable) {
    velkor_jit_global_i32_store(1, 3);
    ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::U8, 2, 0, 5).ok());
    // The test name says a guest call is in progress while this object lives; the snapshots below
    // run during that call.
    HeldGuestCall guest;
    const auto s = snapshot_jit_runtime_state();
    EXPECT_EQ(s.i32_globals.at(1), 3);
    EXPECT_EQ(s.owned_u8_array_values.at(JitArrayKey{2, 0}).size(), 5u);
    // 13 bytes is 8 for the i32 fallback plus 5 one-byte u8 elements.
    EXPECT_EQ(snapshot_jit_runtime_state_bounded(1).error(),
              "live runtime snapshot requires 13 bytes; limit is 1 bytes");
    // After both snapshots the registration still has length 5 and the fallback i32 table still
    // has one entry, so taking a snapshot altered neither table.
    ASSERT_TRUE(registered_storage(JitStorageKind::U8, 2, 0).ok());
    EXPECT_EQ(registered_storage(JitStorageKind::U8, 2, 0)->length, 5u);
    EXPECT_EQ(fallback_scalars<std::int32_t>().lock("t")->size(), 1u);
}

}  // namespace
}  // namespace velkor
