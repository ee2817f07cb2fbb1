// Restore of a runtime snapshot and reset of registered global memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "hot_reload_guest_call.hpp"
#include "runtime/guest_storage/array_growth.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/provisioning.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "support/fresh_guest_storage.hpp"
#include "support/guest_storage_reads.hpp"
#include "velkor/guest_storage.h"
#include "velkor/hot_reload.hpp"
#include "velkor/platform_services.h"

namespace velkor {
namespace {

using RuntimeRestore = test_support::FreshGuestStorage;
using RuntimeReset = test_support::FreshGuestStorage;
using hot_reload_test::addr;
using hot_reload_test::HeldGuestCall;
using test_support::owned_cell;

// The key's direct storage slot, made when missing; null when that fails.
JitStorageSlot* slot(JitStorageKind kind, std::int32_t id, std::int32_t field = 0) {
    // A failed lookup becomes null, so callers can check it with ASSERT_NE.
    auto made = direct_storage_slot_address(kind, id, field);
    return made ? *made : nullptr;
}

// An unregistered key reads as StorageRef{0, 0}, so an address and a length can be compared in one
// EXPECT_EQ.
StorageRef registered(JitStorageKind kind, std::int32_t id, std::int32_t field = 0) {
    auto found = registered_storage(kind, id, field);
    return found ? *found : StorageRef{0, 0};
}

// The slot's current pointer and length in the registry's form; a slot cleared by a restore or
// reset reads {0, 0}. s must not be null.
StorageRef slot_ref(const JitStorageSlot* s) { return StorageRef{s->ptr, s->len}; }

template <class T>
const std::vector<T>* owned_array(std::int32_t id, std::int32_t field = 0) {
    // Finds the runtime-owned vector for the key while holding the table's lock; the result is
    // null when the runtime owns no array under that key.
    auto owned = owned_arrays<T>().lock("t");
    auto it = owned->find(array_key(id, field));
    return it == owned->end() ? nullptr : &it->second;
}

// A single poll of the platform service queue; a result of 1 means a response was waiting.
bool service_response_waiting() {
    PlatformServiceResponse response;
    return velkor_platform_service_poll(&response, VELKOR_PLATFORM_SERVICE_RESPONSE_TEXT_MAX) == 1;
}

// A bit of every kind of runtime-held state, with a slot on each owned key.
void populate() {
    // Ids 1 to 6 are written with no registration, so they are kept as fallback values rather than
    // in owned storage.
    velkor_jit_global_i32_store(1, 10);
    velkor_jit_global_f32_store(2, 2.5f);
    velkor_jit_global_f64_store(3, 3.5);
    velkor_jit_global_i32_array_store(4, 0, 2, 40);
    velkor_jit_global_f32_array_store(5, 0, 1, 5.5f);
    velkor_jit_global_f64_array_store(6, 7, 0, 6.5);
    // Each scalar kind gets a slot at id 20 before its owned cell is provisioned, so every owned
    // key has a slot to check after a restore.
    for (auto kind : {JitStorageKind::I32, JitStorageKind::F32, JitStorageKind::F64}) {
        ASSERT_NE(slot(kind, 20), nullptr);
        ASSERT_TRUE(provision_direct_scalar_storage(kind, 20).ok());
    }
    velkor_jit_global_i32_store(20, 200);
    velkor_jit_global_f64_store(20, 20.25);
    // One owned array of each kind under field 1 of ids 30 to 34, each provisioned with 16
    // elements and each with a slot made first.
    const std::pair<JitStorageKind, std::int32_t> arrays[] = {
        {JitStorageKind::I32, 30}, {JitStorageKind::F32, 31}, {JitStorageKind::F64, 32},
        {JitStorageKind::U8, 33},  {JitStorageKind::U16, 34},
    };
    for (auto [kind, id] : arrays) {
        ASSERT_NE(slot(kind, id, 1), nullptr);
        ASSERT_TRUE(provision_direct_array_storage(kind, id, 1, 16).ok());
    }
    // Index 15 is the last of the 16 provisioned elements, and 255 is the largest u8 value.
    velkor_jit_global_i32_array_store(30, 1, 15, -3);
    velkor_jit_global_i32_array_store(33, 1, 2, 255);
}

// Records the registered address and length of every owned key, then requires both the registry
// and each slot to give the same pair after two restores of a snapshot taken with nothing changed.
TEST_F(RuntimeRestore, AJustTakenSnapshotKeepsEveryAddressAndValue) {
    ASSERT_NO_FATAL_FAILURE(populate());
    struct Seen {
        JitStorageKind kind;
        std::int32_t id, field;
        StorageRef storage;
    };
    std::vector<Seen> before;
    for (auto kind : {JitStorageKind::I32, JitStorageKind::F32, JitStorageKind::F64}) {
        before.push_back({kind, 20, 0, registered(kind, 20)});
    }
    for (auto [kind, id] : {std::pair{JitStorageKind::I32, 30}, {JitStorageKind::F32, 31}, {JitStorageKind::F64, 32},
                            {JitStorageKind::U8, 33}, {JitStorageKind::U16, 34}}) {
        before.push_back({kind, id, 1, registered(kind, id, 1)});
    }
    const auto snapshot = snapshot_jit_runtime_state();
    restore_jit_runtime_state(snapshot);
    restore_jit_runtime_state(snapshot);  // the snapshot is not consumed
    for (const Seen& s : before) {
        SCOPED_TRACE(testing::Message() << "kind " << int(s.kind) << " id " << s.id);
        // A zero address here would mean populate left the key unprovisioned, and the equality
        // checks below would then pass on empty storage.
        EXPECT_NE(s.storage.address, 0u);
        EXPECT_EQ(registered(s.kind, s.id, s.field), s.storage);
        const JitStorageSlot* seen = slot(s.kind, s.id, s.field);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(slot_ref(seen), s.storage);
    }
    EXPECT_EQ(velkor_jit_global_i32_load(1), 10);
    EXPECT_EQ(velkor_jit_global_f32_load(2), 2.5f);
    EXPECT_EQ(velkor_jit_global_f64_load(3), 3.5);
    EXPECT_EQ(velkor_jit_global_i32_array_load(4, 0, 2), 40);
    EXPECT_EQ(velkor_jit_global_f32_array_load(5, 0, 1), 5.5f);
    EXPECT_EQ(velkor_jit_global_f64_array_load(6, 7, 0), 6.5);
    EXPECT_EQ(velkor_jit_global_i32_load(20), 200);
    EXPECT_EQ(velkor_jit_global_f64_load(20), 20.25);
    EXPECT_EQ(velkor_jit_global_i32_array_load(30, 1, 15), -3);
    EXPECT_EQ(velkor_jit_global_i32_array_load(33, 1, 2), 255);
}

// After the snapshot, the test changes a fallback, adds fallback id 99, writes past a fallback
// array's old length, and changes an owned cell and an owned array; the restore undoes every one
// of these.
TEST_F(RuntimeRestore, ValuesAndFallbacksReturnToTheSnapshot) {
    ASSERT_NO_FATAL_FAILURE(populate());
    const auto snapshot = snapshot_jit_runtime_state();
    velkor_jit_global_i32_store(1, -1);
    velkor_jit_global_i32_store(99, 99);  // a fallback the snapshot lacks
    velkor_jit_global_i32_array_store(4, 0, 9, 9);
    velkor_jit_global_i32_store(20, -200);
    velkor_jit_global_i32_array_store(30, 1, 15, 77);
    restore_jit_runtime_state(snapshot);
    EXPECT_EQ(velkor_jit_global_i32_load(1), 10);
    EXPECT_EQ(velkor_jit_global_i32_load(99), 0);
    EXPECT_EQ(velkor_jit_global_i32_array_load(4, 0, 9), 0);
    // When the snapshot was taken, array 4 held only index 2, so its element count goes back to 3
    // even though index 9 was written afterwards.
    EXPECT_EQ(jit_i32_array_capacity(4, 0), 3u);  // per-array element counts rebuilt
    EXPECT_EQ(velkor_jit_global_i32_load(20), 200);
    EXPECT_EQ(velkor_jit_global_i32_array_load(30, 1, 15), -3);
}

TEST_F(RuntimeRestore, OwnedCellsAbsentFromTheSnapshotAreFreedAndTheirRegistrationsDropped) {
    // 7: owned and registered at itself. 8: owned, but the id names host
    // memory. 9: owned and not registered at all (left out of a snapshot).
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::I32, 7).ok());
    // Key 8 is registered at host memory and then given an owned cell as well, and key 9 gets an
    // owned cell with no registration, by writing straight into the owned table.
    std::int32_t host = 5;
    register_global_i32_ptr(8, &host);
    (*owned_scalars<std::int32_t>().lock("t"))[8] = std::make_unique<std::int32_t>(1);
    (*owned_scalars<std::int32_t>().lock("t"))[9] = std::make_unique<std::int32_t>(2);
    JitStorageSlot* slot7 = slot(JitStorageKind::I32, 7);
    ASSERT_NE(slot7, nullptr);

    const auto snapshot = snapshot_jit_runtime_state();
    // Of the three keys, only 7 is owned and registered at its own cell, so the snapshot holds
    // exactly one owned i32 value.
    EXPECT_EQ(snapshot.owned_i32_values.size(), 1u);
    restore_jit_runtime_state(snapshot);
    EXPECT_NE(owned_cell<std::int32_t>(7), nullptr);
    EXPECT_EQ(owned_cell<std::int32_t>(8), nullptr);
    EXPECT_EQ(owned_cell<std::int32_t>(9), nullptr);
    // The restore frees the owned cells of 8 and 9 but keeps the host registration of 8.
    EXPECT_EQ(registered(JitStorageKind::I32, 8).address, addr(&host));

    // An empty snapshot frees cell 7, drops its registration and clears its slot to {0, 0}; key 8
    // still reads the host value 5.
    restore_jit_runtime_state(JitRuntimeSnapshot{});
    EXPECT_EQ(owned_cell<std::int32_t>(7), nullptr);
    EXPECT_FALSE(registered_storage(JitStorageKind::I32, 7, 0).ok());
    EXPECT_EQ(slot_ref(slot7), (StorageRef{0, 0}));
    EXPECT_EQ(velkor_jit_global_i32_load(7), 0);
    EXPECT_EQ(velkor_jit_global_i32_load(8), 5);
}

// The snapshot names owned cells 11 and 12, which do not exist yet; 11 is first registered at host
// memory, with a slot.
TEST_F(RuntimeRestore, OwnedCellsMissingNowAreCreatedAndRegistered) {
    JitRuntimeSnapshot snapshot;
    snapshot.owned_i32_values[11] = 110;
    snapshot.owned_f64_values[12] = 1.25;
    std::int32_t host = 4;
    register_global_i32_ptr(11, &host);
    JitStorageSlot* slot11 = slot(JitStorageKind::I32, 11);
    ASSERT_NE(slot11, nullptr);
    restore_jit_runtime_state(snapshot);
    const std::uintptr_t cell = addr(owned_cell<std::int32_t>(11));
    ASSERT_NE(cell, 0u);
    // Both the registration and the slot move from the host to the new cell with length 1, and the
    // host value stays 4.
    EXPECT_EQ(registered(JitStorageKind::I32, 11), (StorageRef{cell, 1}));
    EXPECT_EQ(slot_ref(slot11), (StorageRef{cell, 1}));
    EXPECT_EQ(velkor_jit_global_i32_load(11), 110);
    EXPECT_EQ(host, 4);
    EXPECT_EQ(velkor_jit_global_f64_load(12), 1.25);
}

// With capacity for 100 floats, a 40-element snapshot fits and keeps the address at100 with length
// 40; a 200-element snapshot does not, so the registry and the slot both report the vector's new
// data address.
TEST_F(RuntimeRestore, AnOwnedArrayKeepsItsStorageWhenItFitsAndItsSlotFollowsWhenItMoves) {
    ASSERT_TRUE(ensure_jit_f32_array_capacity(13, 0, 100).ok());
    JitStorageSlot* slot13 = slot(JitStorageKind::F32, 13);
    ASSERT_NE(slot13, nullptr);
    ASSERT_NE(owned_array<float>(13), nullptr);
    const std::uintptr_t at100 = addr(owned_array<float>(13)->data());
    JitRuntimeSnapshot shorter;
    shorter.owned_f32_array_values[JitArrayKey{13, 0}] = std::vector<float>(40, 0.5f);
    restore_jit_runtime_state(shorter);
    EXPECT_EQ(registered(JitStorageKind::F32, 13), (StorageRef{at100, 40}));
    EXPECT_EQ(slot_ref(slot13), (StorageRef{at100, 40}));
    EXPECT_EQ(velkor_jit_global_f32_array_load(13, 0, 39), 0.5f);
    EXPECT_EQ(velkor_jit_global_f32_array_load(13, 0, 40), 0.0f);  // past the restored length

    JitRuntimeSnapshot longer;
    std::vector<float> elements(200);
    for (std::size_t i = 0; i < elements.size(); ++i) elements[i] = static_cast<float>(i);
    longer.owned_f32_array_values[JitArrayKey{13, 0}] = elements;
    restore_jit_runtime_state(longer);
    const std::vector<float>* now = owned_array<float>(13);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(*now, elements);
    EXPECT_EQ(registered(JitStorageKind::F32, 13), (StorageRef{addr(now->data()), 200}));
    EXPECT_EQ(slot_ref(slot13), (StorageRef{addr(now->data()), 200}));
    EXPECT_EQ(velkor_jit_global_f32_array_load(13, 0, 199), 199.0f);
}

// Key 14 is registered at host memory but owned in the snapshot, so it ends up registered at the
// owned two-element vector with the host left as is; key 15 had a required length of 8 but comes
// back with 3 elements.
TEST_F(RuntimeRestore, RegistersOwnedArraysOverHostStorageAndBelowTheRequiredLength) {
    std::int32_t host[4] = {1, 2, 3, 4};
    register_global_i32_array(14, 0, host, 4);
    ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::U16, 15, 0, 8).ok());
    JitRuntimeSnapshot snapshot;
    snapshot.owned_i32_array_values[JitArrayKey{14, 0}] = {9, 9};
    snapshot.owned_u16_array_values[JitArrayKey{15, 0}] = {7, 7, 7};  // below the required 8
    restore_jit_runtime_state(snapshot);
    ASSERT_NE(owned_array<std::int32_t>(14), nullptr);
    EXPECT_EQ(registered(JitStorageKind::I32, 14), (StorageRef{addr(owned_array<std::int32_t>(14)->data()), 2}));
    EXPECT_EQ(host[0], 1);
    EXPECT_EQ(registered(JitStorageKind::U16, 15).length, 3u);
    EXPECT_EQ(velkor_jit_global_i32_array_load(15, 0, 2), 7);
}

// The empty snapshot frees u8 array 16 field 2, drops its registration and clears its slot, while
// host array 17 keeps its registration.
TEST_F(RuntimeRestore, OwnedArraysAbsentFromTheSnapshotAreFreedButHostArraysStay) {
    ASSERT_TRUE(ensure_jit_u8_array_capacity(16, 2, 4).ok());
    std::uint8_t host[3] = {1, 2, 3};
    register_global_u8_array(17, 0, host, 3);
    JitStorageSlot* slot16 = slot(JitStorageKind::U8, 16, 2);
    ASSERT_NE(slot16, nullptr);
    restore_jit_runtime_state(JitRuntimeSnapshot{});
    EXPECT_EQ(owned_array<std::uint8_t>(16, 2), nullptr);
    EXPECT_FALSE(registered_storage(JitStorageKind::U8, 16, 2).ok());
    EXPECT_EQ(slot_ref(slot16), (StorageRef{0, 0}));
    EXPECT_EQ(registered(JitStorageKind::U8, 17), (StorageRef{addr(host), 3}));
}

// With a guest call held open on another thread, both restores are refused and change nothing, so
// the values written after the snapshot and the array's registration all remain.
TEST_F(RuntimeRestore, RefusedWhileAGuestCallRunsOnAnotherThread) {
    ASSERT_NO_FATAL_FAILURE(populate());
    const auto snapshot = snapshot_jit_runtime_state();
    velkor_jit_global_i32_store(1, -1);
    velkor_jit_global_i32_store(20, -20);
    const StorageRef array30 = registered(JitStorageKind::I32, 30, 1);
    {
        HeldGuestCall guest;
        restore_jit_runtime_state(JitRuntimeSnapshot{});
        restore_jit_runtime_state(snapshot);
    }
    EXPECT_EQ(velkor_jit_global_i32_load(1), -1);
    EXPECT_EQ(velkor_jit_global_i32_load(20), -20);
    EXPECT_EQ(registered(JitStorageKind::I32, 30, 1), array30);
}

// ---------------------------------------------------------------------------
// Reset

TEST_F(RuntimeReset, ForgetsStorageAndTheServiceQueueButKeepsFallbacksAndLiterals) {
    // A reset drops registrations, owned cells, direct array slots, required lengths and queued
    // service work, but fallback values and string literals survive it.
    ASSERT_NO_FATAL_FAILURE(populate());
    std::int32_t host = 6;
    register_global_i32_ptr(40, &host);
    velkor_jit_global_i32_store(41, 41);  // a fallback value
    upsert_jit_string_literal(42, "kept");
    const std::uint8_t text[] = "load";
    // Queues a request so that the reset has queued work to drop; the refused case below still
    // finds a response waiting.
    ASSERT_EQ(velkor_platform_service_submit(1, 1, 1, text, 4), 1);

    clear_registered_global_memory();
    EXPECT_EQ(velkor_jit_global_i32_load(1), 10);
    EXPECT_EQ(velkor_jit_global_i32_array_load(4, 0, 2), 40);
    EXPECT_EQ(velkor_jit_global_i32_load(41), 41);
    // Key 40 had only a host registration and never a fallback, so it reads 0 once the
    // registration is dropped, and the host value is untouched.
    EXPECT_EQ(velkor_jit_global_i32_load(40), 0);  // registration dropped, no fallback
    EXPECT_EQ(velkor_jit_global_i32_load(20), 0);
    EXPECT_EQ(host, 6);
    EXPECT_EQ(jit_string_literal_value(42), "kept");
    EXPECT_FALSE(service_response_waiting());
    for (auto kind : {JitStorageKind::I32, JitStorageKind::F32, JitStorageKind::F64, JitStorageKind::U8,
                      JitStorageKind::U16}) {
        // No direct array slot is left under field 1 for any kind.
        EXPECT_EQ(direct_array_storage_slot_len_for_test(kind, 30 + static_cast<int>(kind), 1), std::nullopt);
    }
    EXPECT_EQ(owned_cell<double>(20), nullptr);
    // The reset also empties the required-length table, which would otherwise still demand 16
    // elements for the arrays made by populate.
    EXPECT_TRUE(direct_array_required_lengths().lock("t")->empty());
    // Registration works again, without the old required length.
    std::int32_t two[2] = {};
    // With the old required length of 16 gone, a two-element host array registers with length 2.
    register_global_i32_array(30, 1, two, 2);
    EXPECT_EQ(registered(JitStorageKind::I32, 30, 1).length, 2u);
}

// With a guest call held open, the reset is refused: owned cell 20, the slot of array 33 with its
// 16 elements, and the waiting service response all stay.
TEST_F(RuntimeReset, RefusedWhileAGuestCallRunsOnAnotherThread) {
    ASSERT_NO_FATAL_FAILURE(populate());
    const std::uint8_t text[] = "load";
    ASSERT_EQ(velkor_platform_service_submit(1, 1, 1, text, 4), 1);
    const StorageRef cell = registered(JitStorageKind::I32, 20);
    {
        HeldGuestCall guest;
        clear_registered_global_memory();
    }
    EXPECT_EQ(registered(JitStorageKind::I32, 20), cell);
    EXPECT_EQ(velkor_jit_global_i32_load(20), 200);
    EXPECT_EQ(direct_array_storage_slot_len_for_test(JitStorageKind::U8, 33, 1), 16u);
    EXPECT_TRUE(service_response_waiting());
}

}  // namespace
}  // namespace velkor
