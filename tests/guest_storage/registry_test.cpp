/*
 * Tests the guest storage registry, where host scalars and arrays are registered per id, field and
 * storage kind. The tests check how a host registration replaces runtime-owned backing, which
 * kinds of the same key it discards, and how direct slots follow registrations. A direct slot is a
 * stable record of ptr and len that is handed out once per key. The helpers below write straight
 * into the owned and registered tables, so a test can start from storage the runtime owns and then
 * watch a later host registration keep or drop it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "support/fresh_guest_storage.hpp"
#include "support/guest_storage_reads.hpp"
#include "support/result_value.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

using Registry = test_support::FreshGuestStorage;
using DirectSlots = test_support::FreshGuestStorage;
using test_support::table_value;
using test_support::value_of;

// Registered tables and StorageRef hold addresses as integers, so tests compare pointers through
// this conversion.
std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Installs runtime-owned storage the way provisioning and growth do: owned and
// registered at the owned buffer.
std::int32_t* own_i32_cell(std::int32_t id) {
    // The cell lives on the heap, so the address taken here stays valid after the unique_ptr moves
    // into the owned table; that same address is then registered.
    auto cell = std::make_unique<std::int32_t>(0);
    std::int32_t* p = cell.get();
    (*owned_scalars<std::int32_t>().lock(kOwnedScalarTablePoison))[id] = std::move(cell);
    (*registered_ptrs<std::int32_t>().lock("t"))[id] = addr(p);
    return p;
}

template <class T>
T* own_array(std::int32_t id, std::int32_t field, std::size_t n) {
    // The owned-table guard lives until return, so the owned vector and its registration are
    // written while that table stays locked.
    auto owned = owned_arrays<T>().lock(kOwnedArrayTablePoison);
    auto& vec = (*owned)[array_key(id, field)];
    vec.assign(n, T{});
    (*registered_arrays<T>().lock("t"))[array_key(id, field)] = StorageRef{addr(vec.data()), n};
    return vec.data();
}

template <class T>
bool owns_array(std::int32_t id, std::int32_t field) {
    // A nonzero count means the owned table still holds backing for the key.
    return owned_arrays<T>().lock("t")->count(array_key(id, field)) != 0;
}

// Each registration moves the key to the newest address, but a null pointer is ignored and leaves
// the last one in place.
TEST_F(Registry, ScalarRegistrationRedirectsToTheLatestAddress) {
    std::int32_t a = 1, b = 2;
    register_global_i32_ptr(10, &a);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 10, 0)), (StorageRef{addr(&a), 1}));
    register_global_i32_ptr(10, &b);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 10, 0)), (StorageRef{addr(&b), 1}));
    register_global_i32_ptr(10, nullptr);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 10, 0)), (StorageRef{addr(&b), 1}));
}

// The slot is fetched before the host registers, so this checks that the same slot object is
// repointed in place (len 1 for a scalar) and the owned cell is dropped.
TEST_F(Registry, HostScalarReplacesAnOwnedCellAndRepointsItsSlot) {
    own_i32_cell(9);
    auto slot = direct_scalar_storage_slot_address(JitStorageKind::I32, 9);
    ASSERT_TRUE(slot.ok());
    std::int32_t host = 0;
    register_global_i32_ptr(9, &host);
    EXPECT_EQ(owned_scalars<std::int32_t>().lock("t")->count(9), 0u);
    EXPECT_EQ(table_value(registered_ptrs<std::int32_t>(), 9), addr(&host));
    EXPECT_EQ((*slot)->ptr, addr(&host));
    EXPECT_EQ((*slot)->len, 1u);
}

// Ownership is lost only when a different address is registered; registering the owned cell's own
// address keeps it.
TEST_F(Registry, RegisteringTheOwnedCellItselfKeepsItOwned) {
    std::int32_t* cell = own_i32_cell(9);
    register_global_i32_ptr(9, cell);
    EXPECT_EQ(owned_scalars<std::int32_t>().lock("t")->count(9), 1u);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 9, 0)), (StorageRef{addr(cell), 1}));
}

// Same address and length (6) keep the owned array; a different 3-element host array drops it and
// registers length 3.
TEST_F(Registry, OwnedArrayAtTheSameAddressStaysOwned) {
    float* data = own_array<float>(4, 0, 6);
    register_global_f32_array(4, 0, data, 6);
    EXPECT_TRUE(owns_array<float>(4, 0));
    float host[3] = {};
    register_global_f32_array(4, 0, host, 3);
    EXPECT_FALSE(owns_array<float>(4, 0));
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::F32, 4, 0)), (StorageRef{addr(host), 3}));
}

// Integer array kinds exclude each other at one key: i32 discards the owned u8 array, its
// registration and its slot view (ptr and len set to 0), and u16 later discards i32.
TEST_F(Registry, IntegerArrayRegistrationDiscardsTheOtherLanes) {
    const std::int32_t id = 21, field = 33;
    own_array<std::uint8_t>(id, field, 16);
    auto u8_slot = direct_array_storage_slot_address(JitStorageKind::U8, id, field);
    ASSERT_TRUE(u8_slot.ok());
    ASSERT_NE((*u8_slot)->ptr, 0u);
    std::int32_t host[4] = {};
    register_global_i32_array(id, field, host, 4);
    EXPECT_FALSE(owns_array<std::uint8_t>(id, field));
    EXPECT_FALSE(registered_storage(JitStorageKind::U8, id, field).ok());
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, id, field)), (StorageRef{addr(host), 4}));
    // The discarded lane's slot no longer names the freed array.
    EXPECT_EQ((*u8_slot)->ptr, 0u);
    EXPECT_EQ((*u8_slot)->len, 0u);

    std::uint16_t wide[2] = {};
    register_global_u16_array(id, field, wide, 2);
    EXPECT_FALSE(registered_storage(JitStorageKind::I32, id, field).ok());
    EXPECT_TRUE(registered_storage(JitStorageKind::U16, id, field).ok());
}

// Float registrations discard neither the integer kind nor each other at the same key.
TEST_F(Registry, FloatArraysKeepOtherKindsOfTheSameKey) {
    std::int32_t ints[2] = {};
    double doubles[2] = {};
    float floats[2] = {};
    register_global_i32_array(5, 0, ints, 2);
    register_global_f64_array(5, 0, doubles, 2);
    register_global_f32_array(5, 0, floats, 2);
    EXPECT_TRUE(registered_storage(JitStorageKind::I32, 5, 0).ok());
    EXPECT_TRUE(registered_storage(JitStorageKind::F64, 5, 0).ok());
    EXPECT_TRUE(registered_storage(JitStorageKind::F32, 5, 0).ok());
}

// With a required length of 10 for the key, a 5-element array is not registered at all, while a
// 10-element one is.
TEST_F(Registry, ArrayShorterThanTheRequiredLengthIsIgnored) {
    (*direct_array_required_lengths().lock(kRequiredLengthTablePoison))[StorageKey{JitStorageKind::F32, 7, 0}] = 10;
    float small[5] = {}, big[10] = {};
    register_global_f32_array(7, 0, small, 5);
    EXPECT_FALSE(registered_storage(JitStorageKind::F32, 7, 0).ok());
    register_global_f32_array(7, 0, big, 10);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::F32, 7, 0)), (StorageRef{addr(big), 10}));
}

// The C forms take a signed length and ignore 0 and -3, whereas the C++ form registers a zero
// length as given.
TEST_F(Registry, CArrayFormsIgnoreNonPositiveLengths) {
    std::uint8_t bytes[4] = {};
    velkor_jit_register_global_u8_array(8, 0, bytes, 0);
    velkor_jit_register_global_u8_array(8, 0, bytes, -3);
    EXPECT_FALSE(registered_storage(JitStorageKind::U8, 8, 0).ok());
    register_global_u8_array(8, 0, bytes, 0);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::U8, 8, 0)), (StorageRef{addr(bytes), 0}));
    velkor_jit_register_global_u8_array(8, 0, bytes, 4);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::U8, 8, 0)), (StorageRef{addr(bytes), 4}));
}

// Each C entry point lands in its own kind; scalars always report len 1.
TEST_F(Registry, CFormsForwardEveryKind) {
    std::int32_t i = 0;
    float f = 0;
    double d = 0;
    std::int32_t ia[2];
    float fa[3];
    double da[4];
    std::uint16_t ua[5];
    velkor_jit_register_global_i32_ptr(1, &i);
    velkor_jit_register_global_f32_ptr(1, &f);
    velkor_jit_register_global_f64_ptr(1, &d);
    velkor_jit_register_global_i32_array(2, 0, ia, 2);
    velkor_jit_register_global_f32_array(2, 0, fa, 3);
    velkor_jit_register_global_f64_array(2, 0, da, 4);
    velkor_jit_register_global_u16_array(3, 0, ua, 5);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 1, 0)), (StorageRef{addr(&i), 1}));
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::F32, 1, 0)), (StorageRef{addr(&f), 1}));
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::F64, 1, 0)), (StorageRef{addr(&d), 1}));
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 2, 0)), (StorageRef{addr(ia), 2}));
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::F32, 2, 0)), (StorageRef{addr(fa), 3}));
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::F64, 2, 0)), (StorageRef{addr(da), 4}));
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::U16, 3, 0)), (StorageRef{addr(ua), 5}));
}

// At field 0 a scalar registration hides an array registered at the same id.
TEST_F(Registry, RegisteredStoragePrefersTheScalarAtFieldZero) {
    std::int32_t values[3] = {};
    std::int32_t scalar = 0;
    register_global_i32_array(12, 0, values, 3);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 12, 0)), (StorageRef{addr(values), 3}));
    register_global_i32_ptr(12, &scalar);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::I32, 12, 0)), (StorageRef{addr(&scalar), 1}));
}

// An i32 scalar is not found under the U8 kind, and the lookup fails with the not-provisioned
// message.
TEST_F(Registry, ByteKeysNeverNameScalars) {
    std::int32_t scalar = 0;
    register_global_i32_ptr(13, &scalar);
    auto missing = registered_storage(JitStorageKind::U8, 13, 0);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "direct storage backing was not provisioned");
}

// A slot made before any registration starts at 0/0, is updated in place by the registration, and
// later requests return the same pointer.
TEST_F(DirectSlots, SlotKeepsItsAddressAndFollowsRegistration) {
    auto first = direct_scalar_storage_slot_address(JitStorageKind::F64, 14);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ((*first)->ptr, 0u);
    EXPECT_EQ((*first)->len, 0u);
    double value = 0;
    register_global_f64_ptr(14, &value);
    EXPECT_EQ((*first)->ptr, addr(&value));
    EXPECT_EQ((*first)->len, 1u);
    EXPECT_EQ(value_of(direct_scalar_storage_slot_address(JitStorageKind::F64, 14)), *first);
    EXPECT_EQ(direct_array_storage_slot_len_for_test(JitStorageKind::F64, 14, 0), 1u);
}

// A repeated request returns the existing slot without resetting its contents, so the edited len
// 123 survives.
TEST_F(DirectSlots, ExistingSlotIsNotRewrittenByALaterRequest) {
    auto slot = direct_array_storage_slot_address(JitStorageKind::I32, 15, 0);
    ASSERT_TRUE(slot.ok());
    (*slot)->len = 123;  // as if compiled code had been handed a stale view
    EXPECT_EQ(value_of(direct_array_storage_slot_address(JitStorageKind::I32, 15, 0)), *slot);
    EXPECT_EQ((*slot)->len, 123u);
}

// Updating a key that has no slot changes nothing: the length helper still finds no slot.
TEST_F(DirectSlots, UpdateNeverCreatesASlot) {
    update_direct_storage_slot(StorageKey{JitStorageKind::I32, 16, 0}, 0x1000, 4);
    EXPECT_EQ(direct_array_storage_slot_len_for_test(JitStorageKind::I32, 16, 0), std::nullopt);
}

// A slot created after registration starts out with the current pointer and length (7).
TEST_F(DirectSlots, SlotCreatedAfterRegistrationStartsWithTheStorage) {
    std::uint16_t data[7] = {};
    register_global_u16_array(17, 3, data, 7);
    auto slot = direct_array_storage_slot_address(JitStorageKind::U16, 17, 3);
    ASSERT_TRUE(slot.ok());
    EXPECT_EQ((*slot)->ptr, addr(data));
    EXPECT_EQ((*slot)->len, 7u);
}

}  // namespace
}  // namespace velkor
