/*
 * Checks how guest globals gain runtime storage and how that storage is later cleared. Stores made
 * before provisioning sit in per-kind fallback tables. Provisioning moves them into runtime-owned
 * cells or arrays, registers those under a kind, id and field key, and writes the address and
 * length into the direct slot that the guest reads. Host registrations take priority over
 * runtime-owned storage, provisioning is refused during a guest call, and each clear zeroes owned
 * storage in place while emptying only its own fallback table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "runtime/guest_storage/array_growth.hpp"
#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/provisioning.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "support/fresh_guest_storage.hpp"
#include "support/guest_storage_reads.hpp"
#include "support/own_process.hpp"
#include "support/result_value.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

using ScalarProvisioning = test_support::FreshGuestStorage;
using Provisioning = test_support::FreshGuestStorage;
using ArrayProvisioning = test_support::FreshGuestStorage;
using Fill = test_support::FreshGuestStorage;
using Clears = test_support::FreshGuestStorage;
using test_support::owned_cell;
using test_support::table_value;
using test_support::value_of;

// Turns a pointer into the integer form held by StorageRef and by slot ptr fields, so the two can
// be compared directly.
std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The slot is fetched before provisioning, and its ptr of 0 shows that no direct storage exists
// yet. Provisioning removes the fallback entry, copies 7 into a new owned cell, registers that
// cell with length 1, and updates the slot the test already holds.
TEST_F(ScalarProvisioning, FallbackValueMovesIntoAnOwnedCell) {
    velkor_jit_global_i32_store(1, 7);
    auto slot = direct_scalar_storage_slot_address(JitStorageKind::I32, 1);
    ASSERT_TRUE(slot.ok());
    EXPECT_EQ((*slot)->ptr, 0u);
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::I32, 1).ok());
    EXPECT_EQ(fallback_scalars<std::int32_t>().lock("t")->count(1), 0u);
    const std::int32_t* cell = owned_cell<std::int32_t>(1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(*cell, 7);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 1, 0)), (StorageRef{addr(cell), 1}));
    EXPECT_EQ((*slot)->ptr, addr(cell));
    EXPECT_EQ((*slot)->len, 1u);
    EXPECT_EQ(velkor_jit_global_i32_load(1), 7);
    // Provisioning again keeps the same cell.
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::I32, 1).ok());
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 1, 0)), (StorageRef{addr(cell), 1}));
}

// With no earlier store an f64 cell starts at 0.0, while the f32 cell inherits the fallback value
// 2.5.
TEST_F(ScalarProvisioning, EachKindGetsStorage) {
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::F64, 2).ok());
    ASSERT_NE(owned_cell<double>(2), nullptr);
    EXPECT_EQ(*owned_cell<double>(2), 0.0);
    velkor_jit_global_f32_store(3, 2.5f);
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::F32, 3).ok());
    ASSERT_NE(owned_cell<float>(3), nullptr);
    EXPECT_EQ(*owned_cell<float>(3), 2.5f);
    // U8 and U16 provision the same id 4 in turn, and each time the slot fetched beforehand ends
    // up non-null with length 1.
    for (JitStorageKind kind : {JitStorageKind::U8, JitStorageKind::U16}) {
        auto slot = direct_scalar_storage_slot_address(kind, 4);
        ASSERT_TRUE(slot.ok());
        ASSERT_TRUE(provision_direct_scalar_storage(kind, 4).ok());
        ASSERT_TRUE(registered_storage(kind, 4, 0).ok());
        EXPECT_EQ(registered_storage(kind, 4, 0)->length, 1u);
        EXPECT_EQ((*slot)->len, 1u);
        EXPECT_NE((*slot)->ptr, 0u);
    }
    EXPECT_FALSE(registered_storage(JitStorageKind::U8, 4, 0).ok());  // the u16 lane took the key
}

// The slot is zeroed by hand first, which shows that provisioning itself rewrites it to the host
// address. No owned cell is created for id 5.
TEST_F(ScalarProvisioning, HostScalarIsKeptAndTheSlotPointsAtIt) {
    std::int32_t host = 3;
    register_global_i32_ptr(5, &host);
    auto slot = direct_scalar_storage_slot_address(JitStorageKind::I32, 5);
    ASSERT_TRUE(slot.ok());
    update_direct_storage_slot(StorageKey{JitStorageKind::I32, 5, 0}, 0, 0);
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::I32, 5).ok());
    EXPECT_EQ(owned_scalars<std::int32_t>().lock("t")->count(5), 0u);
    EXPECT_EQ((*slot)->ptr, addr(&host));
    EXPECT_EQ((*slot)->len, 1u);
}

// A cell left in the owned table without any registration does not keep its 99: provisioning
// overwrites it with the fallback value 4.
TEST_F(ScalarProvisioning, AnUnregisteredLeftoverCellTakesTheFallbackValue) {
    (*owned_scalars<std::int32_t>().lock("t"))[6] = std::make_unique<std::int32_t>(99);
    velkor_jit_global_i32_store(6, 4);
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::I32, 6).ok());
    EXPECT_EQ(velkor_jit_global_i32_load(6), 4);
}

// The results are statics so that the capture-free lambda can still write them. Inside the guest
// call both provisioning paths return kRebindRefused and leave everything as it was: the fallback
// value stays, nothing is registered and no required length is recorded.
TEST_F(Provisioning, RefusedInsideAGuestCall) {
    velkor_jit_global_i32_store(7, 1);
    static Result<void> scalar = Ok();
    static Result<void> array = Ok();
    auto guest = [] {
        scalar = provision_direct_scalar_storage(JitStorageKind::I32, 7);
        array = provision_direct_array_storage(JitStorageKind::F32, 8, 0, 4);
    };
    ASSERT_TRUE(invoke_noarg_void(guest).ok());
    EXPECT_EQ(scalar.error(), kRebindRefused);
    EXPECT_EQ(array.error(), kRebindRefused);
    EXPECT_EQ(table_value(fallback_scalars<std::int32_t>(), 7), 1);
    EXPECT_FALSE(registered_storage(JitStorageKind::I32, 7, 0).ok());
    EXPECT_FALSE(registered_storage(JitStorageKind::F32, 8, 0).ok());
    EXPECT_TRUE(direct_array_required_lengths().lock("t")->empty());
}

// Returns the required length recorded for key, or nullopt when there is none, and holds the table
// lock only for the lookup.
std::optional<std::size_t> required_length(const StorageKey& key) {
    auto lengths = direct_array_required_lengths().lock("t");
    auto it = lengths->find(key);
    if (it == lengths->end()) return std::nullopt;
    return it->second;
}

// The recorded length follows the latest request, 16 and then 4, but the storage itself stays at
// 16 elements once grown.
TEST_F(ArrayProvisioning, RecordsTheLatestRequiredLengthAndNeverShrinks) {
    const StorageKey key{JitStorageKind::I32, 10, 3};
    auto slot = direct_array_storage_slot_address(key.kind, key.id, key.field);
    ASSERT_TRUE(slot.ok());
    ASSERT_TRUE(provision_direct_array_storage(key.kind, key.id, key.field, 16).ok());
    EXPECT_EQ(required_length(key), 16u);
    EXPECT_EQ((*slot)->len, 16u);
    ASSERT_TRUE(provision_direct_array_storage(key.kind, key.id, key.field, 4).ok());
    EXPECT_EQ(required_length(key), 4u);
    ASSERT_TRUE(registered_storage(key.kind, key.id, key.field).ok());
    EXPECT_EQ(registered_storage(key.kind, key.id, key.field)->length, 16u);
    // Registration shorter than the required length is refused.
    std::int32_t host[3] = {};
    register_global_i32_array(key.id, key.field, host, 3);
    ASSERT_TRUE(registered_storage(key.kind, key.id, key.field).ok());
    EXPECT_EQ(registered_storage(key.kind, key.id, key.field)->length, 16u);
}

// Host-owned storage cannot be grown. Asking for 8 over a 4-element host array fails with this
// message and records nothing, while a request of 4 fits and leaves the host array registered.
TEST_F(ArrayProvisioning, HostStorageTooShortRecordsNothing) {
    float host[4] = {};
    register_global_f32_array(11, 0, host, 4);
    auto result = provision_direct_array_storage(JitStorageKind::F32, 11, 0, 8);
    EXPECT_EQ(result.error(), "cannot grow host-owned collection storage from 4 to 8");
    EXPECT_EQ(required_length(StorageKey{JitStorageKind::F32, 11, 0}), std::nullopt);
    ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::F32, 11, 0, 4).ok());
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::F32, 11, 0)), (StorageRef{addr(host), 4}));
}

// One fill attempt: the start and count, the expected error text or nullptr, and the five values
// expected afterwards.
struct FillCase {
    std::size_t start;
    std::size_t count;
    const char* error;  // nullptr: success
    std::vector<std::int32_t> after;
};

// Each case fills start..start+count with 9, which succeeds only if the end is at most 5. For
// example, 2+3 ends at 5 and writes indexes 2 to 4, and 5+0 is an empty fill right at the end. 2+4
// ends at 6 and fails, and 6+0 fails even though it is empty because its start is past the length.
// Sums that wrap size_t report an overflow, but max+0 does not wrap and fails on the length check
// instead.
TEST_F(Fill, WritesTheRangeOrExplainsWhyNot) {
    constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();
    const FillCase cases[] = {
        {2, 3, nullptr, {0, 0, 9, 9, 9}},
        {5, 0, nullptr, {0, 0, 0, 0, 0}},
        {0, 5, nullptr, {9, 9, 9, 9, 9}},
        {2, 4, "registered i32 array range 2..6 exceeds length 5", {0, 0, 0, 0, 0}},
        {6, 0, "registered i32 array range 6..6 exceeds length 5", {0, 0, 0, 0, 0}},
        {1, kMaxSize, "registered i32 array range overflowed", {0, 0, 0, 0, 0}},
        {kMaxSize, 1, "registered i32 array range overflowed", {0, 0, 0, 0, 0}},
        {kMaxSize, 0, "registered i32 array range 18446744073709551615..18446744073709551615 exceeds length 5",
         {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << "+" << c.count);
        // A fresh zeroed vector is registered for every case so that earlier fills cannot leak
        // into the expected values.
        std::vector<std::int32_t> data(5, 0);
        register_global_i32_array(20, 1, data.data(), data.size());
        auto result = fill_registered_global_i32_array(20, 1, c.start, c.count, 9);
        if (c.error == nullptr) {
            EXPECT_TRUE(result.ok()) << result.error();
        } else {
            EXPECT_EQ(result.error(), c.error);
        }
        // A failed fill leaves the data untouched, so the range is fully checked before anything
        // is written.
        EXPECT_EQ(data, c.after);
    }
    // An id that was never registered fails, and so does an id registered only as a u8 array,
    // because the i32 lookup does not find it.
    EXPECT_EQ(fill_registered_global_i32_array(21, 0, 0, 1, 9).error(), "registered i32 array was not found");
    std::uint8_t bytes[4] = {};
    register_global_u8_array(22, 0, bytes, 4);
    EXPECT_EQ(fill_registered_global_i32_array(22, 0, 0, 1, 9).error(), "registered i32 array was not found");
}

// A poisoned table stays poisoned for the life of the process.
TEST_F(Fill, APoisonedTableIsReportedNotFatal) {
    // The helper thread takes the table lock and leaves its scope by throwing, which poisons the
    // table. The fill then returns an error instead of terminating. Running this in its own
    // process keeps the poisoned table away from the other tests.
    test_support::in_own_process([] {
        std::thread([] {
            try {
                auto table = registered_arrays<std::int32_t>().lock("t");
                throw 1;
            } catch (int) {
            }
        }).join();
        EXPECT_EQ(fill_registered_global_i32_array(1, 0, 0, 1, 9).error(),
                  "registered i32 array table mutex poisoned");
    });
}

// Clearing i32 scalars empties the fallback table, so id 32 is no longer registered. It zeroes id
// 30's owned cell, which keeps its registration and address. Host id 31 keeps 8, and the f32 id 33
// changes only once its own clear runs.
TEST_F(Clears, ScalarClearEmptiesFallbackAndZeroesOwnedCellsInPlace) {
    velkor_jit_global_i32_store(30, 5);
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::I32, 30).ok());
    const auto cell = value_of(registered_storage(JitStorageKind::I32, 30, 0));
    ASSERT_TRUE(cell.has_value());
    std::int32_t host = 8;
    register_global_i32_ptr(31, &host);
    velkor_jit_global_i32_store(32, 6);
    velkor_jit_global_f32_store(33, 1.0f);
    clear_jit_i32_global_table();
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 30, 0)), cell);
    EXPECT_EQ(velkor_jit_global_i32_load(30), 0);
    EXPECT_EQ(host, 8);
    EXPECT_FALSE(jit_i32_slot_is_registered(32));
    EXPECT_EQ(velkor_jit_global_f32_load(33), 1.0f);
    clear_jit_f32_global_table();
    clear_jit_f64_global_table();
    EXPECT_EQ(velkor_jit_global_f32_load(33), 0.0f);
}

// The i32 element clear empties the fallback elements for ids 40 and 41 and zeroes the owned array
// 42. It leaves the U8-provisioned array 43 (written through the i32 entry point), the host array
// 44 and the f32 id 45 alone.
TEST_F(Clears, ArrayClearLeavesNarrowLanesAndHostStorageAlone) {
    velkor_jit_global_i32_array_store(40, 0, 3, 7);
    velkor_jit_global_i32_array_store(41, 2, 0, 7);
    ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::I32, 42, 0, 2).ok());
    velkor_jit_global_i32_array_store(42, 0, 1, 5);
    ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::U8, 43, 0, 2).ok());
    velkor_jit_global_i32_array_store(43, 0, 1, 5);
    std::int32_t host[2] = {4, 4};
    register_global_i32_array(44, 0, host, 2);
    velkor_jit_global_f32_array_store(45, 0, 0, 1.0f);

    clear_jit_i32_array_global_table();
    EXPECT_EQ(fallback_elements<std::int32_t>().lock("t")->size(), 0u);
    EXPECT_FALSE(fallback_elements<std::int32_t>().lock("t")->any(40, 0));
    EXPECT_EQ(velkor_jit_global_i32_array_load(42, 0, 1), 0);
    EXPECT_EQ(velkor_jit_global_i32_array_load(43, 0, 1), 5);
    EXPECT_EQ(host[0], 4);
    EXPECT_EQ(velkor_jit_global_f32_array_load(45, 0, 0), 1.0f);
    clear_jit_f32_array_global_table();
    clear_jit_f64_array_global_table();
    EXPECT_EQ(velkor_jit_global_f32_array_load(45, 0, 0), 0.0f);
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// One value of every kind of storage a clear may or may not touch: fallback
// scalars (id 1), provisioned cells (2), host scalars (3), fallback elements
// (4), runtime-owned arrays (5; u8 at 6, u16 at 7) and host arrays (8), each
// holding a distinct non-zero value.
struct ClearWorld {
    std::int32_t host_i32 = 0;
    float host_f32 = 0;
    double host_f64 = 0;
    std::int32_t host_i32s[2] = {};
    float host_f32s[2] = {};
    double host_f64s[2] = {};

    // Re-registers and rewrites every value, so calling it before each case undoes the previous
    // clear. An ASSERT inside this void member only returns from fill, which is why the caller
    // wraps it in ASSERT_NO_FATAL_FAILURE.
    void fill() {
        // Every value is 10 plus its id in the integer part, with a fraction of 0 for i32, .5 for
        // f32 and .25 for f64; the test's offset relies on this pattern.
        host_i32 = 13, host_f32 = 13.5f, host_f64 = 13.25;
        host_i32s[1] = 18, host_f32s[1] = 18.5f, host_f64s[1] = 18.25;
        register_global_i32_ptr(3, &host_i32);
        register_global_f32_ptr(3, &host_f32);
        register_global_f64_ptr(3, &host_f64);
        register_global_i32_array(8, 0, host_i32s, 2);
        register_global_f32_array(8, 0, host_f32s, 2);
        register_global_f64_array(8, 0, host_f64s, 2);
        velkor_jit_global_i32_store(1, 11);
        velkor_jit_global_f32_store(1, 11.5f);
        velkor_jit_global_f64_store(1, 11.25);
        // These id 2 stores first land in the fallback tables, and the provisioning loop below
        // then moves them into owned cells.
        velkor_jit_global_i32_store(2, 12);
        velkor_jit_global_f32_store(2, 12.5f);
        velkor_jit_global_f64_store(2, 12.25);
        for (JitStorageKind kind : {JitStorageKind::I32, JitStorageKind::F32, JitStorageKind::F64}) {
            ASSERT_TRUE(provision_direct_scalar_storage(kind, 2).ok());
            ASSERT_TRUE(provision_direct_array_storage(kind, 5, 0, 2).ok());
        }
        ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::U8, 6, 0, 2).ok());
        ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::U16, 7, 0, 2).ok());
        velkor_jit_global_i32_array_store(4, 0, 1, 14);
        velkor_jit_global_f32_array_store(4, 0, 1, 14.5f);
        velkor_jit_global_f64_array_store(4, 0, 1, 14.25);
        velkor_jit_global_i32_array_store(5, 0, 1, 15);
        velkor_jit_global_f32_array_store(5, 0, 1, 15.5f);
        velkor_jit_global_f64_array_store(5, 0, 1, 15.25);
        // Ids 6 and 7 are U8 and U16 arrays written through the i32 entry point, and 16 and 17 fit
        // in both widths.
        velkor_jit_global_i32_array_store(6, 0, 1, 16);
        velkor_jit_global_i32_array_store(7, 0, 1, 17);
    }
};

// Reads id's scalar widened to double so that all three kinds compare the same way; any kind other
// than I32 or F32 is read as f64.
double scalar_load(JitStorageKind kind, std::int32_t id) {
    if (kind == JitStorageKind::I32) return velkor_jit_global_i32_load(id);
    if (kind == JitStorageKind::F32) return velkor_jit_global_f32_load(id);
    return velkor_jit_global_f64_load(id);
}

// Reads element 1 of field 0. Every kind other than F32 or F64 goes through the i32 load, which is
// also how the U8 and U16 arrays are read.
double element_load(JitStorageKind kind, std::int32_t id) {
    if (kind == JitStorageKind::F32) return velkor_jit_global_f32_array_load(id, 0, 1);
    if (kind == JitStorageKind::F64) return velkor_jit_global_f64_array_load(id, 0, 1);
    return velkor_jit_global_i32_array_load(id, 0, 1);
}

// One clear function together with the kind and table it is expected to hit.
struct ClearCase {
    const char* name;
    void (*clear)();
    JitStorageKind kind;
    bool scalars;  // false: the element table and owned arrays
};

// Each clear empties exactly its own fallback table and zeroes exactly the
// runtime-owned storage of its kind, in place; nothing else changes.
TEST_F(Clears, EachClearTouchesOnlyItsOwnKind) {
    const ClearCase cases[] = {
        {"i32 scalars", clear_jit_i32_global_table, JitStorageKind::I32, true},
        {"f32 scalars", clear_jit_f32_global_table, JitStorageKind::F32, true},
        {"f64 scalars", clear_jit_f64_global_table, JitStorageKind::F64, true},
        {"i32 elements", clear_jit_i32_array_global_table, JitStorageKind::I32, false},
        {"f32 elements", clear_jit_f32_array_global_table, JitStorageKind::F32, false},
        {"f64 elements", clear_jit_f64_array_global_table, JitStorageKind::F64, false},
    };
    // A single world is reused across all cases, relying on fill to restore every value each time.
    ClearWorld world;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(world.fill());
        // Registrations are captured before the clear, so that afterwards the test can show the
        // zeroing happened in place without any re-registration.
        const auto u8_before = value_of(registered_storage(JitStorageKind::U8, 6, 0));
        const auto u16_before = value_of(registered_storage(JitStorageKind::U16, 7, 0));
        ASSERT_TRUE(u8_before && u16_before);
        std::optional<StorageRef> cells[3], arrays[3];
        const JitStorageKind kinds[] = {JitStorageKind::I32, JitStorageKind::F32, JitStorageKind::F64};
        for (int k = 0; k < 3; ++k) {
            cells[k] = value_of(registered_storage(kinds[k], 2, 0));
            arrays[k] = value_of(registered_storage(kinds[k], 5, 0));
            ASSERT_TRUE(cells[k] && arrays[k]);
        }

        c.clear();

        for (int k = 0; k < 3; ++k) {
            const JitStorageKind kind = kinds[k];
            SCOPED_TRACE(static_cast<int>(kind));
            const double offset = kind == JitStorageKind::I32 ? 0.0 : kind == JitStorageKind::F32 ? 0.5 : 0.25;
            // Exactly one table-and-kind pair per case is expected to be hit. The host ids 3 and 8
            // must keep their values under every clear.
            const bool scalars_hit = c.scalars && c.kind == kind;
            const bool elements_hit = !c.scalars && c.kind == kind;
            EXPECT_EQ(scalar_load(kind, 1), scalars_hit ? 0.0 : 11 + offset);
            EXPECT_EQ(scalar_load(kind, 2), scalars_hit ? 0.0 : 12 + offset);
            EXPECT_EQ(scalar_load(kind, 3), 13 + offset);
            EXPECT_EQ(element_load(kind, 4), elements_hit ? 0.0 : 14 + offset);
            EXPECT_EQ(element_load(kind, 5), elements_hit ? 0.0 : 15 + offset);
            EXPECT_EQ(element_load(kind, 8), 18 + offset);
            EXPECT_EQ(value_of(registered_storage(kind, 2, 0)), cells[k]);
            EXPECT_EQ(value_of(registered_storage(kind, 5, 0)), arrays[k]);
        }
        // None of the six clears reaches the narrow U8 and U16 lanes, neither their values nor
        // their registrations.
        EXPECT_EQ(velkor_jit_global_i32_array_load(6, 0, 1), 16);
        EXPECT_EQ(velkor_jit_global_i32_array_load(7, 0, 1), 17);
        EXPECT_EQ(value_of(registered_storage(JitStorageKind::U8, 6, 0)), u8_before);
        EXPECT_EQ(value_of(registered_storage(JitStorageKind::U16, 7, 0)), u16_before);
    }
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// Guest loads and stores reach runtime-owned cells and vectors through their
// registrations while a host thread clears them: every access must be ordered
// against the zeroing (the sanitizer build with threads checks this), and a
// value read is either a stored one or the cleared 0.
TEST_F(Clears, RunAlongsideGuestAccessToOwnedStorage) {
    // Provisioning first means every load and store below goes through owned storage that the
    // clearer keeps zeroing.
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::I32, 70).ok());
    ASSERT_TRUE(provision_direct_scalar_storage(JitStorageKind::F64, 71).ok());
    ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::I32, 72, 0, 8).ok());
    ASSERT_TRUE(provision_direct_array_storage(JitStorageKind::F32, 73, 0, 8).ok());
    // Stopped and joined however the test ends.
    std::jthread clearer([](std::stop_token stop) {
        // Clears in a tight loop until the jthread's destructor requests a stop.
        while (!stop.stop_requested()) {
            clear_jit_i32_global_table();
            clear_jit_f64_global_table();
            clear_jit_i32_array_global_table();
            clear_jit_f32_array_global_table();
        }
    });
    // Each round stores 3 and then reads back. A clear may land between the two, so both 0 and 3
    // are accepted, and the float reads are only required to be non-negative. Indexes i % 8 stay
    // within the 8 elements provisioned.
    for (std::int32_t i = 1; i < 20000; ++i) {
        velkor_jit_global_i32_store(70, 3);
        velkor_jit_global_f64_store(71, 3.0);
        velkor_jit_global_i32_array_store(72, 0, i % 8, 3);
        velkor_jit_global_f32_array_store(73, 0, i % 8, 3.0f);
        const std::int32_t scalar = velkor_jit_global_i32_load(70);
        const std::int32_t element = velkor_jit_global_i32_array_load(72, 0, i % 8);
        ASSERT_TRUE(scalar == 0 || scalar == 3);
        ASSERT_TRUE(element == 0 || element == 3);
        ASSERT_TRUE(velkor_jit_global_f64_load(71) >= 0.0);
        ASSERT_TRUE(velkor_jit_global_f32_array_load(73, 0, i % 8) >= 0.0f);
    }
}

}  // namespace
}  // namespace velkor
