/*
 * Checks how array storage for an (id, field) key is grown and measured. The ensure_* functions
 * create or enlarge a runtime-owned, zero-filled vector, register it for the key, and move in
 * fallback elements below the new length. They never shrink storage and never grow host-owned
 * storage; the preflight_* forms predict the same outcome. Inside a guest call opened by
 * invoke_noarg_void, growth is refused only for keys exposed through a direct slot. Each test
 * starts from the fresh tables that the FreshGuestStorage fixture provides.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stop_token>
#include <thread>
#include <vector>

#include "runtime/guest_storage/array_growth.hpp"
#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/provisioning.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "support/fresh_guest_storage.hpp"
#include "support/result_value.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

using ArrayGrowth = test_support::FreshGuestStorage;
using ArrayCapacity = test_support::FreshGuestStorage;
using ScalarKnown = test_support::FreshGuestStorage;
using CommandBytes = test_support::FreshGuestStorage;
using test_support::value_of;

// StorageRef and direct slots hold addresses as integers, so pointers are converted before
// comparing.
std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Returns the runtime-owned vector for the key, or nullptr when there is none. The table lock is
// dropped on return, so callers read the result while no other thread is changing the table.
template <class T>
const std::vector<T>* owned(std::int32_t id, std::int32_t field) {
    auto table = owned_arrays<T>().lock("t");
    auto it = table->find(array_key(id, field));
    return it == table->end() ? nullptr : &it->second;
}

// After growth to 8, a request for 4 is already met: the registration keeps the same address and
// length 8, and the capacity still reports 8.
TEST_F(ArrayGrowth, CreatesZerosAndNeverShrinks) {
    ASSERT_TRUE(ensure_jit_i32_array_capacity(1, 0, 8).ok());
    const auto* vec = owned<std::int32_t>(1, 0);
    ASSERT_NE(vec, nullptr);
    EXPECT_EQ(*vec, std::vector<std::int32_t>(8, 0));
    const StorageRef first{addr(vec->data()), 8};
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 1, 0)), first);
    ASSERT_TRUE(ensure_jit_i32_array_capacity(1, 0, 4).ok());
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 1, 0)), first);
    EXPECT_EQ(jit_i32_array_capacity(1, 0), 8u);
}

// A zero-length request still creates and registers an empty vector. A load at index 0 is then out
// of range and reads 0.
TEST_F(ArrayGrowth, LengthZeroRegistersAnEmptyVector) {
    ASSERT_TRUE(ensure_jit_f64_array_capacity(2, 3, 0).ok());
    ASSERT_NE(owned<double>(2, 3), nullptr);
    ASSERT_TRUE(registered_storage(JitStorageKind::F64, 2, 3).ok());
    EXPECT_EQ(registered_storage(JitStorageKind::F64, 2, 3)->length, 0u);
    EXPECT_EQ(velkor_jit_global_f64_array_load(2, 3, 0), 0.0);
}

// The slot exists before any storage does. Growing from 2 to 100000 reallocates the vector, and
// the slot must be updated to the new buffer and length. The element stored at index 1 is carried
// over, and new elements start at zero.
TEST_F(ArrayGrowth, GrowthMovesTheVectorAndItsSlotFollows) {
    auto slot = direct_array_storage_slot_address(JitStorageKind::F32, 3, 0);
    ASSERT_TRUE(slot.ok());
    ASSERT_TRUE(ensure_jit_f32_array_capacity(3, 0, 2).ok());
    velkor_jit_global_f32_array_store(3, 0, 1, 7.5f);
    ASSERT_TRUE(ensure_jit_f32_array_capacity(3, 0, 100000).ok());
    const auto* vec = owned<float>(3, 0);
    ASSERT_NE(vec, nullptr);
    ASSERT_EQ(vec->size(), 100000u);
    EXPECT_EQ((*slot)->ptr, addr(vec->data()));
    EXPECT_EQ((*slot)->len, 100000u);
    EXPECT_EQ((*vec)[1], 7.5f);
    EXPECT_EQ((*vec)[99999], 0.0f);
}

// Fallback elements below the new length move in; those at or beyond it stay.
// Run once with few other fallback elements and once with many, so that both
// ways of finding the key's elements are used.
TEST_F(ArrayGrowth, MovesFallbackElementsBelowTheLength) {
    // The id differs between rounds (10, then 60), so the first round's registration cannot affect
    // the second.
    for (std::int32_t others : {0, 50}) {
        SCOPED_TRACE(others);
        const std::int32_t id = 10 + others;
        for (std::int32_t i = 0; i < others; ++i) velkor_jit_global_i32_array_store(9999, 0, i, 1);
        // Index 2 lies below the new length of 10 and moves. Index 12 lies beyond it and stays.
        // Field 4 is a different key and is not touched.
        velkor_jit_global_i32_array_store(id, 0, 2, 5);
        velkor_jit_global_i32_array_store(id, 0, 12, 9);
        velkor_jit_global_i32_array_store(id, 4, 3, 8);  // another field
        ASSERT_TRUE(ensure_jit_i32_array_capacity(id, 0, 10).ok());
        const auto* vec = owned<std::int32_t>(id, 0);
        ASSERT_NE(vec, nullptr);
        std::vector<std::int32_t> expected(10, 0);
        expected[2] = 5;
        EXPECT_EQ(*vec, expected);
        auto fallback = fallback_elements<std::int32_t>().lock("t");
        EXPECT_EQ(fallback->find(ElementKey{id, 0, 2}), nullptr);
        EXPECT_NE(fallback->find(ElementKey{id, 0, 12}), nullptr);
        EXPECT_NE(fallback->find(ElementKey{id, 4, 3}), nullptr);
        // Only index 12 is left for the key.
        EXPECT_EQ(fallback->count(id, 0), 1u);
        // The table is unlocked before the capacity query below runs.
        fallback.release();
        EXPECT_EQ(jit_i32_array_capacity(id, 0), 10u);  // the registration wins
    }
}

// Growth moves fallback elements only from the kind's own element table; u8
// and u16 growth moves none, and the integer elements it leaves stay shadowed.
TEST_F(ArrayGrowth, EachKindMovesOnlyItsOwnFallbackElements) {
    struct Case {
        JitStorageKind kind;
        // The grow function for each kind is taken by pointer so that one loop drives all five
        // kinds.
        Result<void> (*grow)(std::int32_t, std::int32_t, std::size_t);
        double moved;  // element 1 of the new vector
    };
    const Case cases[] = {
        {JitStorageKind::I32, ensure_jit_i32_array_capacity, 300},
        {JitStorageKind::F32, ensure_jit_f32_array_capacity, 2.5},
        {JitStorageKind::F64, ensure_jit_f64_array_capacity, 4.25},
        {JitStorageKind::U8, ensure_jit_u8_array_capacity, 0},
        {JitStorageKind::U16, ensure_jit_u16_array_capacity, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Adding the kind to 70 gives each round its own id, so earlier rounds leave nothing
        // registered for it.
        const std::int32_t id = 70 + static_cast<std::int32_t>(c.kind);
        // Element 1 is stored in all three fallback tables; only the table matching the grown kind
        // may lose its element.
        velkor_jit_global_i32_array_store(id, 0, 1, 300);
        velkor_jit_global_f32_array_store(id, 0, 1, 2.5f);
        velkor_jit_global_f64_array_store(id, 0, 1, 4.25);
        ASSERT_TRUE(c.grow(id, 0, 4).ok());
        const auto found = registered_storage(c.kind, id, 0);
        ASSERT_TRUE(found.ok());
        const StorageRef storage = *found;
        ASSERT_EQ(storage.length, 4u);
        double element = 0;
        switch (c.kind) {
            case JitStorageKind::I32: element = reinterpret_cast<const std::int32_t*>(storage.address)[1]; break;
            case JitStorageKind::F32: element = reinterpret_cast<const float*>(storage.address)[1]; break;
            case JitStorageKind::F64: element = reinterpret_cast<const double*>(storage.address)[1]; break;
            case JitStorageKind::U8: element = reinterpret_cast<const std::uint8_t*>(storage.address)[1]; break;
            case JitStorageKind::U16: element = reinterpret_cast<const std::uint16_t*>(storage.address)[1]; break;
        }
        EXPECT_EQ(element, c.moved);
        const bool integer_moved = c.kind == JitStorageKind::I32;
        EXPECT_EQ(fallback_elements<std::int32_t>().lock("t")->any(id, 0), !integer_moved);
        EXPECT_EQ(fallback_elements<float>().lock("t")->any(id, 0), c.kind != JitStorageKind::F32);
        EXPECT_EQ(fallback_elements<double>().lock("t")->any(id, 0), c.kind != JitStorageKind::F64);
        // For u8 and u16, the i32 load reads the registered narrow lane, where element 1 is 0, so
        // the i32 fallback 300 is shadowed. For I32, the load reads the moved 300. For F32 and
        // F64, no integer lane is registered, so the load reads the i32 fallback 300.
        const bool narrow = c.kind == JitStorageKind::U8 || c.kind == JitStorageKind::U16;
        EXPECT_EQ(velkor_jit_global_i32_array_load(id, 0, 1), narrow ? 0 : 300);
    }
}

struct HostGrowthCase {
    std::size_t requested;
    bool ok;
};

TEST_F(ArrayGrowth, HostStorageIsNeverGrownAndPreflightAgrees) {
    float host[4] = {1, 2, 3, 4};
    register_global_f32_array(20, 0, host, 4);
    // With 4 host elements, requests of 5 or 6 are refused with a message naming both lengths.
    // Requests of 4, 3 and 0 are already met and succeed without changing anything.
    const HostGrowthCase cases[] = {{6, false}, {5, false}, {4, true}, {3, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        auto grown = ensure_jit_f32_array_capacity(20, 0, c.requested);
        auto predicted = preflight_jit_f32_array_capacity(20, 0, c.requested);
        EXPECT_EQ(grown.ok(), c.ok);
        EXPECT_EQ(predicted.ok(), c.ok);
        if (!c.ok) {
            const std::string text =
                "cannot grow host-owned collection storage from 4 to " + std::to_string(c.requested);
            EXPECT_EQ(grown.error(), text);
            EXPECT_EQ(predicted.error(), text);
        }
        // Whatever the outcome, the host array stays registered at its own address and no
        // runtime-owned vector appears.
        EXPECT_EQ(value_of(registered_storage(JitStorageKind::F32, 20, 0)), (StorageRef{addr(host), 4}));
        EXPECT_EQ(owned<float>(20, 0), nullptr);
    }
}

// Inside the guest call, the u16 preflight reports the host-growth message rather than the guard
// refusal, even though the key has a slot, because preflight takes no guard. The i32 preflight on
// the same key succeeds.
TEST_F(ArrayGrowth, PreflightTakesNoGuardAndChangesNothing) {
    std::uint16_t host[2] = {};
    register_global_u16_array(21, 0, host, 2);
    ASSERT_TRUE(direct_array_storage_slot_address(JitStorageKind::U16, 21, 0).ok());
    // These are statics so that the captureless lambda can write them and still convert to a plain
    // function pointer.
    static std::string inside;
    static bool refused = false;
    auto guest = [] {
        inside = preflight_jit_u16_array_capacity(21, 0, 3).error();
        refused = !preflight_jit_i32_array_capacity(21, 0, 3).ok();
    };
    ASSERT_TRUE(invoke_noarg_void(guest).ok());
    EXPECT_EQ(inside, "cannot grow host-owned collection storage from 2 to 3");
    EXPECT_FALSE(refused);  // preflight discards no other lane
    EXPECT_TRUE(registered_storage(JitStorageKind::U16, 21, 0).ok());
}

// Growing the u8 lane of a key held by a host i32 array drops the i32 registration. The new u8
// vector starts zeroed, with nothing copied, and the host memory keeps its values. Growing u16
// afterwards frees the owned u8 vector the same way.
TEST_F(ArrayGrowth, IntegerGrowthDiscardsTheOtherLanesFirst) {
    std::int32_t host[3] = {7, 8, 9};
    register_global_i32_array(22, 0, host, 3);
    ASSERT_TRUE(ensure_jit_u8_array_capacity(22, 0, 5).ok());
    EXPECT_FALSE(registered_storage(JitStorageKind::I32, 22, 0).ok());
    EXPECT_EQ(*owned<std::uint8_t>(22, 0), std::vector<std::uint8_t>(5, 0));
    EXPECT_EQ(host[0], 7);
    ASSERT_TRUE(ensure_jit_u16_array_capacity(22, 0, 1).ok());
    EXPECT_EQ(owned<std::uint8_t>(22, 0), nullptr);
    EXPECT_FALSE(registered_storage(JitStorageKind::U8, 22, 0).ok());
}

// Key 30 has a slot, so growth inside the call is refused and nothing is registered. Key 31 has
// none and grows to 4. Once the window has closed, the same request on key 30 succeeds.
TEST_F(ArrayGrowth, InsideAGuestCallOnlyKeysWithASlotAreRefused) {
    ASSERT_TRUE(direct_array_storage_slot_address(JitStorageKind::F64, 30, 0).ok());
    static Result<void> slotted = Ok();
    static Result<void> plain = Ok();
    auto guest = [] {
        slotted = ensure_jit_f64_array_capacity(30, 0, 4);
        plain = ensure_jit_f64_array_capacity(31, 0, 4);
    };
    ASSERT_TRUE(invoke_noarg_void(guest).ok());
    EXPECT_EQ(slotted.error(), kRebindRefused);
    EXPECT_FALSE(registered_storage(JitStorageKind::F64, 30, 0).ok());
    EXPECT_TRUE(plain.ok());
    ASSERT_TRUE(registered_storage(JitStorageKind::F64, 31, 0).ok());
    EXPECT_EQ(registered_storage(JitStorageKind::F64, 31, 0)->length, 4u);
    EXPECT_TRUE(ensure_jit_f64_array_capacity(30, 0, 4).ok());
}

// Growing one integer lane frees the others; inside a guest call that is
// refused when a freed array is exposed through a direct slot.
TEST_F(ArrayGrowth, InsideAGuestCallAnExposedOtherLaneIsNotFreed) {
    // This is static so that the host buffer outlives the slot, which still points at it after the
    // refused growth.
    static std::uint8_t bytes[4] = {1, 2, 3, 4};
    register_global_u8_array(32, 0, bytes, 4);
    auto slot = direct_array_storage_slot_address(JitStorageKind::U8, 32, 0);
    ASSERT_TRUE(slot.ok());
    ASSERT_TRUE(direct_array_storage_slot_address(JitStorageKind::U8, 33, 0).ok());
    static Result<void> exposed = Ok();
    static Result<void> empty_slot = Ok();
    auto guest = [] {
        exposed = ensure_jit_i32_array_capacity(32, 0, 2);
        empty_slot = ensure_jit_i32_array_capacity(33, 0, 2);
    };
    ASSERT_TRUE(invoke_noarg_void(guest).ok());
    EXPECT_EQ(exposed.error(), kRebindRefused);
    EXPECT_EQ((*slot)->ptr, addr(bytes));
    EXPECT_TRUE(registered_storage(JitStorageKind::U8, 32, 0).ok());
    EXPECT_TRUE(empty_slot.ok());

    // Outside a guest call the growth goes ahead: the u8 lane is freed and its slot's address is
    // reset to 0.
    ASSERT_TRUE(ensure_jit_i32_array_capacity(32, 0, 2).ok());
    EXPECT_EQ((*slot)->ptr, 0u);
    EXPECT_FALSE(registered_storage(JitStorageKind::U8, 32, 0).ok());
}

// Capacity from fallback elements is the highest stored index plus one: indices 0 and 6 give 7,
// and field 1 belongs to another key. Index 2147483647 gives 2147483648, which does not fit in
// int32, so the sum is computed in the size type.
TEST_F(ArrayCapacity, FromRegistrationOwnedStorageOrFallbackElements) {
    EXPECT_EQ(jit_i32_array_capacity(40, 0), std::nullopt);
    velkor_jit_global_i32_array_store(40, 0, 0, 1);
    velkor_jit_global_i32_array_store(40, 0, 6, 1);
    velkor_jit_global_i32_array_store(40, 1, 90, 1);
    EXPECT_EQ(jit_i32_array_capacity(40, 0), 7u);
    velkor_jit_global_i32_array_store(41, 0, 2147483647, 1);
    EXPECT_EQ(jit_i32_array_capacity(41, 0), 2147483648u);
    std::uint8_t bytes[3] = {};
    register_global_u8_array(42, 0, bytes, 3);
    EXPECT_EQ(jit_i32_array_capacity(42, 0), std::nullopt);  // only i32 storage counts
}

// A fallback store of 0 still marks the slot as known; an f32 store does not count for the i32
// slot.
TEST_F(ScalarKnown, RegisteredOrFallbackScalars) {
    EXPECT_FALSE(jit_i32_slot_is_registered(50));
    velkor_jit_global_i32_store(50, 0);
    EXPECT_TRUE(jit_i32_slot_is_registered(50));
    std::int32_t v = 0;
    register_global_i32_ptr(51, &v);
    EXPECT_TRUE(jit_i32_slot_is_registered(51));
    velkor_jit_global_f32_store(52, 1);
    EXPECT_FALSE(jit_i32_slot_is_registered(52));
}

// global_u8_array_ptr creates a 65536-byte buffer, and a second call returns the same pointer. A
// runtime-owned buffer of 65535 is grown to 65536. A host buffer of 65535 cannot be grown, so the
// result is null; a host buffer of exactly 65536 is returned as it is.
TEST_F(CommandBytes, GrowsOnlyRuntimeOwnedOrMissingStorage) {
    std::uint8_t* fresh = global_u8_array_ptr(60);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(registered_storage(JitStorageKind::U8, 60, 0).ok());
    EXPECT_EQ(registered_storage(JitStorageKind::U8, 60, 0)->length, 65536u);
    EXPECT_EQ(global_u8_array_ptr(60), fresh);

    ASSERT_TRUE(ensure_jit_u8_array_capacity(61, 0, 65535).ok());
    ASSERT_NE(global_u8_array_ptr(61), nullptr);
    ASSERT_TRUE(registered_storage(JitStorageKind::U8, 61, 0).ok());
    EXPECT_EQ(registered_storage(JitStorageKind::U8, 61, 0)->length, 65536u);

    std::vector<std::uint8_t> short_host(65535), host(65536);
    register_global_u8_array(62, 0, short_host.data(), short_host.size());
    EXPECT_EQ(global_u8_array_ptr(62), nullptr);
    register_global_u8_array(63, 0, host.data(), host.size());
    EXPECT_EQ(global_u8_array_ptr(63), host.data());
}

// Growth that moves fallback elements, the clears and guest stores and loads
// may run at the same time (none of them takes the rebind guard for a key
// without a slot); their nested locks follow one order, so they finish, and
// every grown key ends registered at its own vector.
TEST_F(ArrayGrowth, RunsAlongsideClearsAndGuestAccess) {
    constexpr std::int32_t kKeys = 4000;
    // Both threads stop and are joined however the test ends.
    std::jthread clearer([](std::stop_token stop) {
        while (!stop.stop_requested()) {
            clear_jit_i32_array_global_table();
            clear_jit_f32_array_global_table();
            clear_jit_i32_global_table();
        }
    });
    // The guest thread cycles through the same key ranges as the main thread (1000+, 2000+,
    // 3000+), so it collides with growth and with the clears.
    std::jthread guest([](std::stop_token stop) {
        for (std::int32_t i = 0; !stop.stop_requested(); i = (i + 1) % kKeys) {
            velkor_jit_global_i32_array_store(1000 + i, 0, i % 8, i);
            velkor_jit_global_f32_array_store(2000 + i, 0, i % 8, 1.0f);
            (void)velkor_jit_global_i32_array_load(1000 + i, 0, i % 8);
            velkor_jit_global_i32_store(3000 + i, i);
        }
    });
    // For each key, the loop leaves a fallback element at index 1, grows to 4 (which moves that
    // element) and then to 16. It also asks for an f32 address on a second key.
    for (std::int32_t i = 0; i < kKeys; ++i) {
        velkor_jit_global_i32_array_store(1000 + i, 0, 1, 5);
        ASSERT_TRUE(ensure_jit_i32_array_capacity(1000 + i, 0, 4).ok());
        ASSERT_TRUE(ensure_jit_i32_array_capacity(1000 + i, 0, 16).ok());
        ASSERT_NE(velkor_jit_global_f32_array_ptr(2000 + i, 0, 8), nullptr);
        (void)jit_i32_array_capacity(1000 + i, 0);
    }
    clearer.request_stop();
    guest.request_stop();
    clearer.join();
    guest.join();
    // After both threads are joined, each i32 key must still be registered at its own 16-element
    // vector, despite the clears that ran in the meantime.
    for (std::int32_t i = 0; i < kKeys; ++i) {
        const auto* vec = owned<std::int32_t>(1000 + i, 0);
        ASSERT_NE(vec, nullptr);
        EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 1000 + i, 0)), (StorageRef{addr(vec->data()), 16}));
    }
}

}  // namespace
}  // namespace velkor
