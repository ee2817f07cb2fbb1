/*
 * Checks the exported guest accessors end to end: scalar, element and collection loads and stores,
 * array addresses, and element and byte copies. Registered storage for a key decides first:
 * out-of-range loads read 0 and out-of-range stores are dropped. Without storage, values live in
 * per-type fallback tables, and i32 element reads fall back to string literal bytes only when the
 * plain array holds nothing. Growth through the address functions follows the same rules as
 * ensure_*, and copy indices saturate at the int32 limits. Each test starts from the fresh tables
 * of the FreshGuestStorage fixture.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime/common/fnv1a.hpp"
#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "support/fresh_guest_storage.hpp"
#include "support/guest_storage_reads.hpp"
#include "support/result_value.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

using ScalarAccess = test_support::FreshGuestStorage;
using ElementAccess = test_support::FreshGuestStorage;
using CollectionAccess = test_support::FreshGuestStorage;
using ArrayAddress = test_support::FreshGuestStorage;
using ElementCopy = test_support::FreshGuestStorage;
using ByteCopy = test_support::FreshGuestStorage;
using test_support::table_value;
using test_support::value_of;

// These are the int32 bounds used for the saturation and extreme-argument cases.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

std::size_t i32_fallback_elements() { return fallback_elements<std::int32_t>().lock("t")->size(); }
std::size_t i32_fallback_scalars() { return fallback_scalars<std::int32_t>().lock("t")->size(); }

// Returns the i32 fallback element for a key and index, or null; the lock is released before the
// caller reads the result.
const std::int32_t* i32_fallback(std::int32_t id, std::int32_t field, std::int32_t index) {
    return fallback_elements<std::int32_t>().lock("t")->find(ElementKey{id, field, index});
}

// The fallback value 5 stays in its table after registration but is shadowed: later loads and
// stores go to the variable, and the table still holds 5.
TEST_F(ScalarAccess, FallbackValueIsShadowedByLaterRegistration) {
    const std::int32_t id = name_id("game.score");
    EXPECT_EQ(velkor_jit_global_i32_load(id), 0);
    velkor_jit_global_i32_store(id, 5);
    EXPECT_EQ(velkor_jit_global_i32_load(id), 5);
    std::int32_t variable = 7;
    register_global_i32_ptr(id, &variable);
    EXPECT_EQ(velkor_jit_global_i32_load(id), 7);
    EXPECT_EQ(table_value(fallback_scalars<std::int32_t>(), id), 5);
    velkor_jit_global_i32_store(id, 11);
    EXPECT_EQ(variable, 11);
    EXPECT_EQ(table_value(fallback_scalars<std::int32_t>(), id), 5);
}

// NaN payloads and negative zero must pass through unchanged. The f32 and f64 stores to id 3 go to
// two separate registrations, and an unknown f64 id reads 0.
TEST_F(ScalarAccess, FloatsPassBitForBit) {
    const float nan_f = std::bit_cast<float>(0x7fc01234u);
    const double nan_d = std::bit_cast<double>(0x7ff8000000abcdefull);
    velkor_jit_global_f32_store(1, nan_f);
    velkor_jit_global_f64_store(1, nan_d);
    velkor_jit_global_f32_store(2, -0.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(velkor_jit_global_f32_load(1)), 0x7fc01234u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(velkor_jit_global_f64_load(1)), 0x7ff8000000abcdefull);
    EXPECT_TRUE(std::signbit(velkor_jit_global_f32_load(2)));
    float fv = 0;
    double dv = 0;
    register_global_f32_ptr(3, &fv);
    register_global_f64_ptr(3, &dv);
    velkor_jit_global_f32_store(3, 1.5f);
    velkor_jit_global_f64_store(3, 2.25);
    EXPECT_EQ(fv, 1.5f);
    EXPECT_EQ(dv, 2.25);
    EXPECT_EQ(velkor_jit_global_f64_load(99), 0.0);
}

// A registered array of 4: indices outside 0..3 read 0 and stores there are
// dropped without reaching the fallback table.
TEST_F(ElementAccess, IndicesOutsideRegisteredStorageReadZeroAndDropStores) {
    std::int32_t data[4] = {1, 2, 3, 4};
    register_global_i32_array(40, 0, data, 4);
    // These indices cover just below, at and past the end, and both int32 limits.
    for (std::int32_t index : {-1, 4, 5, kMax, kMin}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(velkor_jit_global_i32_array_load(40, 0, index), 0);
        velkor_jit_global_i32_array_store(40, 0, index, 99);
    }
    EXPECT_EQ(i32_fallback_elements(), 0u);
    EXPECT_EQ(std::vector<std::int32_t>(data, data + 4), (std::vector<std::int32_t>{1, 2, 3, 4}));
    velkor_jit_global_i32_array_store(40, 0, 3, 8);
    EXPECT_EQ(velkor_jit_global_i32_array_load(40, 0, 3), 8);
}

// A lane that holds the key decides alone: past its end a load reads 0 and a
// store is dropped, although a fallback element (stored before the array was
// registered) and a literal of the same id exist.
TEST_F(ElementAccess, TheRegisteredLaneDecidesEvenPastItsEnd) {
    const JitStorageKind lanes[] = {JitStorageKind::I32, JitStorageKind::U8, JitStorageKind::U16};
    std::int32_t i32s[2] = {1, 2};
    std::uint8_t u8s[2] = {1, 2};
    std::uint16_t u16s[2] = {1, 2};
    for (JitStorageKind lane : lanes) {
        SCOPED_TRACE(static_cast<int>(lane));
        // Adding the lane to the id gives each round its own key, with a literal of the same text
        // under that id.
        const std::int32_t id = name_id("abcdef") + static_cast<std::int32_t>(lane);
        upsert_jit_string_literal(id, "abcdef");
        velkor_jit_global_i32_array_store(id, 0, 3, 77);
        if (lane == JitStorageKind::I32) register_global_i32_array(id, 0, i32s, 2);
        if (lane == JitStorageKind::U8) register_global_u8_array(id, 0, u8s, 2);
        if (lane == JitStorageKind::U16) register_global_u16_array(id, 0, u16s, 2);
        // Index 1 reads the registered array's 2, whichever lane holds the key.
        EXPECT_EQ(velkor_jit_global_i32_array_load(id, 0, 1), 2);
        EXPECT_EQ(velkor_jit_global_i32_array_load(id, 0, 2), 0);  // not the literal's 'c'
        EXPECT_EQ(velkor_jit_global_i32_array_load(id, 0, 3), 0);  // not the fallback 77
        velkor_jit_global_i32_array_store(id, 0, 2, 9);
        velkor_jit_global_i32_array_store(id, 0, 3, 9);
        // The store at index 2 is dropped, and the fallback at index 3 keeps its earlier 77.
        EXPECT_EQ(i32_fallback(id, 0, 2), nullptr);
        ASSERT_NE(i32_fallback(id, 0, 3), nullptr);
        EXPECT_EQ(*i32_fallback(id, 0, 3), 77);
    }
}

// A negative index on a key without storage adds nothing to any fallback table and reads 0.
TEST_F(ElementAccess, NegativeIndexOnAnArrayWithoutStorageChangesNothing) {
    velkor_jit_global_i32_array_store(41, 0, -1, 5);
    velkor_jit_global_f32_array_store(41, 0, -1, 5);
    velkor_jit_global_f64_array_store(41, 0, -1, 5);
    EXPECT_EQ(i32_fallback_elements(), 0u);
    EXPECT_EQ(fallback_elements<float>().lock("t")->size(), 0u);
    EXPECT_EQ(fallback_elements<double>().lock("t")->size(), 0u);
    EXPECT_EQ(velkor_jit_global_i32_array_load(41, 0, -1), 0);
}

struct NarrowLaneCase {
    std::int32_t stored;
    std::int32_t read_u8;
    std::int32_t read_u16;
};

TEST_F(ElementAccess, NarrowLanesKeepTheLowBitsAndZeroExtend) {
    // Traced examples: -1 keeps its low 8 bits as 255 and its low 16 bits as 65535. kMin
    // (0x80000000) has zero low bits in both lanes. 256 is 0 in u8 and 256 in u16.
    const NarrowLaneCase cases[] = {
        {0x1ff, 0xff, 0x1ff}, {-1, 255, 65535}, {0x12345678, 0x78, 0x5678}, {256, 0, 256}, {kMin, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::uint8_t bytes[2] = {};
        std::uint16_t halves[2] = {};
        // Fresh arrays are registered for each case; the stores reach them and never add fallback
        // elements.
        register_global_u8_array(50, 0, bytes, 2);
        register_global_u16_array(51, 0, halves, 2);
        velkor_jit_global_i32_array_store(50, 0, 1, c.stored);
        velkor_jit_global_i32_array_store(51, 0, 1, c.stored);
        EXPECT_EQ(velkor_jit_global_i32_array_load(50, 0, 1), c.read_u8);
        EXPECT_EQ(velkor_jit_global_i32_array_load(51, 0, 1), c.read_u16);
    }
    EXPECT_EQ(i32_fallback_elements(), 0u);
}

// Id 52 has no registered lane, so the i32 fallback keeps all of 0x1ff. f32 elements have their
// own table, and the unset f64 element reads 0.
TEST_F(ElementAccess, FallbackElementsOfNarrowArraysKeepTheFullValue) {
    velkor_jit_global_i32_array_store(52, 0, 0, 0x1ff);
    EXPECT_EQ(velkor_jit_global_i32_array_load(52, 0, 0), 0x1ff);
    velkor_jit_global_f32_array_store(52, 0, 0, 2.5f);
    EXPECT_EQ(velkor_jit_global_f32_array_load(52, 0, 0), 2.5f);
    EXPECT_EQ(velkor_jit_global_f64_array_load(52, 0, 0), 0.0);
}

// "abc" reads as 97, 98, 99 followed by a terminating 0 at index 3. Field 7, a negative index,
// index kMax and the f32 load all read 0.
TEST_F(ElementAccess, LiteralBytesAreReadOnlyWhenThePlainArrayHasNothing) {
    const std::int32_t id = name_id("abc");
    upsert_jit_string_literal(id, "abc");
    const std::int32_t expected[] = {97, 98, 99, 0};
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(velkor_jit_global_i32_array_load(id, 0, i), expected[i]);
    EXPECT_EQ(velkor_jit_global_i32_array_load(id, 7, 0), 0);
    EXPECT_EQ(velkor_jit_global_i32_array_load(id, 0, -1), 0);
    EXPECT_EQ(velkor_jit_global_i32_array_load(id, 0, kMax), 0);
    EXPECT_EQ(velkor_jit_global_f32_array_load(id, 0, 0), 0.0f);

    // With fallback elements at 0 and 2, index 1 reads 0, not a literal byte.
    velkor_jit_global_i32_array_store(id, 0, 0, 5);
    velkor_jit_global_i32_array_store(id, 0, 2, 6);
    EXPECT_EQ(velkor_jit_global_i32_array_load(id, 0, 0), 5);
    EXPECT_EQ(velkor_jit_global_i32_array_load(id, 0, 1), 0);
    EXPECT_EQ(velkor_jit_global_i32_array_load(id, 0, 2), 6);
}

// Bytes read as unsigned, so 0xc3 comes back as 195, not as a negative value.
TEST_F(ElementAccess, LiteralBytesAboveSevenBitsReadUnsigned) {
    upsert_jit_string_literal(60, "\xc3\xa9");
    EXPECT_EQ(velkor_jit_global_i32_array_load(60, 0, 0), 0xc3);
    EXPECT_EQ(velkor_jit_global_i32_array_load(60, 0, 1), 0xa9);
}

// "h\xc3\xa9llo" is 6 bytes, and the two-byte sequence counts once, so selector 3 gives 5 while
// selectors 1 and 2 give 6. A store through selector 1 lands in the scalar named after the
// collection plus ".length", and selector 2 is not affected.
TEST_F(CollectionAccess, LiteralLengthsAndStoredPseudoScalars) {
    const std::int32_t c = name_id("hello-literal");
    upsert_jit_string_literal(c, "h\xc3\xa9llo");
    EXPECT_EQ(velkor_jit_collection_i32_load(c, 3), 5);
    EXPECT_EQ(velkor_jit_collection_i32_load(c, 1), 6);
    EXPECT_EQ(velkor_jit_collection_i32_load(c, 2), 6);
    velkor_jit_collection_i32_store(c, 1, 2);
    EXPECT_EQ(velkor_jit_collection_i32_load(c, 1), 2);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("hello-literal.length")), 2);
    EXPECT_EQ(velkor_jit_collection_i32_load(c, 2), 6);

    const std::size_t scalars = i32_fallback_scalars();
    // Selectors other than 1 to 3 read 0, and stores through them add no scalars.
    for (std::int32_t selector : {0, 4, -1, kMin, kMax}) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(velkor_jit_collection_i32_load(c, selector), 0);
        velkor_jit_collection_i32_store(c, selector, 9);
    }
    EXPECT_EQ(i32_fallback_scalars(), scalars);
}

TEST_F(CollectionAccess, RegisteredPseudoScalarsWinEvenWhenZero) {
    const std::int32_t c = name_id("title_runs");
    // Selector 1 reads the variable registered under the ".length" name, so continuing the
    // collection's id with that suffix must land on the same id. This line pins that id.
    EXPECT_EQ(name_id_continue(c, ".length"), static_cast<std::int32_t>(0x3d164f3e));
    std::int32_t length = 0, max_length = 12;
    register_global_i32_ptr(name_id("title_runs.length"), &length);
    register_global_i32_ptr(name_id("title_runs.max_length"), &max_length);
    upsert_jit_string_literal(c, "literal text");
    // The registered length of 0 wins over the literal's byte count.
    EXPECT_EQ(velkor_jit_collection_i32_load(c, 1), 0);
    EXPECT_EQ(velkor_jit_collection_i32_load(c, 2), 12);
    EXPECT_EQ(velkor_jit_collection_i32_load(c, 3), 12);
    EXPECT_EQ(velkor_jit_collection_i32_load(name_id("nothing at all"), 1), 0);
}

// Requests of length 0, -5 or kMin give null and create nothing. A request of 16 creates the
// vector and moves in only index 3. Writes through the returned pointer are seen by loads, and a
// later request for 8 returns the same buffer.
TEST_F(ArrayAddress, GrowsRuntimeOwnedStorageAndMovesFallbackElementsBelowTheLength) {
    EXPECT_EQ(velkor_jit_global_f32_array_ptr(70, 0, 0), nullptr);
    EXPECT_EQ(velkor_jit_global_f32_array_ptr(70, 0, -5), nullptr);
    EXPECT_EQ(velkor_jit_global_f32_array_ptr(70, 0, kMin), nullptr);
    velkor_jit_global_f32_array_store(70, 0, 3, 1.5f);
    velkor_jit_global_f32_array_store(70, 0, 20, 2.5f);
    float* p = velkor_jit_global_f32_array_ptr(70, 0, 16);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], i == 3 ? 1.5f : 0.0f) << i;
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::F32, 70, 0)),
              (StorageRef{reinterpret_cast<std::uintptr_t>(p), 16}));
    p[5] = 4.0f;
    EXPECT_EQ(velkor_jit_global_f32_array_load(70, 0, 5), 4.0f);
    EXPECT_EQ(velkor_jit_global_f32_array_load(70, 0, 20), 0.0f);  // registered storage shadows it
    EXPECT_NE(fallback_elements<float>().lock("t")->find(ElementKey{70, 0, 20}), nullptr);
    EXPECT_EQ(velkor_jit_global_f32_array_ptr(70, 0, 8), p);
}

// Host storage of 4 cannot meet 6 or kMax, so those requests give null and leave the registration
// unchanged. A request of 4 returns the host array itself.
TEST_F(ArrayAddress, HostStorageIsNeverGrown) {
    double host[4] = {};
    register_global_f64_array(71, 0, host, 4);
    EXPECT_EQ(velkor_jit_global_f64_array_ptr(71, 0, 6), nullptr);
    EXPECT_EQ(velkor_jit_global_f64_array_ptr(71, 0, kMax), nullptr);
    EXPECT_EQ(value_of(registered_storage(JitStorageKind::F64, 71, 0)),
              (StorageRef{reinterpret_cast<std::uintptr_t>(host), 4}));
    EXPECT_EQ(velkor_jit_global_f64_array_ptr(71, 0, 4), host);
}

// An i32 address on a key held by a u8 host lane drops the u8 registration and returns a new
// zeroed i32 buffer.
TEST_F(ArrayAddress, I32AddressMovesANarrowLaneIntoTheI32Lane) {
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    register_global_u8_array(72, 0, bytes, 4);
    std::int32_t* p = velkor_jit_global_i32_array_ptr(72, 0, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);  // not copied from the u8 lane
    EXPECT_FALSE(registered_storage(JitStorageKind::U8, 72, 0).ok());
    EXPECT_EQ(bytes[0], 1);  // host memory untouched
}

// A key with a slot gets null inside the call, while a key without one grows. After the call, the
// slotted key grows as well.
TEST_F(ArrayAddress, KeyWithADirectSlotCannotGrowInsideAGuestCall) {
    ASSERT_TRUE(direct_array_storage_slot_address(JitStorageKind::I32, 73, 0).ok());
    static std::int32_t* inside_slotted;
    static std::int32_t* inside_plain;
    auto guest = [] {
        inside_slotted = velkor_jit_global_i32_array_ptr(73, 0, 4);
        inside_plain = velkor_jit_global_i32_array_ptr(74, 0, 4);
    };
    ASSERT_TRUE(invoke_noarg_void(guest).ok());
    EXPECT_EQ(inside_slotted, nullptr);
    EXPECT_NE(inside_plain, nullptr);
    EXPECT_NE(velkor_jit_global_i32_array_ptr(73, 0, 4), nullptr);
}

// Argument order is destination id and index, then source id and index, then count. Moving
// {1,2,3,4} from 0 to 1 for 3 gives {1,1,2,3}; copying it from 1 back to 0 gives {1,2,3,3}. Both
// overlapping directions come out intact.
TEST_F(ElementCopy, OverlappingMoveWithinOneArray) {
    std::int32_t a[4] = {1, 2, 3, 4};
    register_global_i32_array(80, 0, a, 4);
    velkor_jit_sys_memmove_i32(80, 1, 80, 0, 3);
    EXPECT_EQ(std::vector<std::int32_t>(a, a + 4), (std::vector<std::int32_t>{1, 1, 2, 3}));
    velkor_jit_sys_memcpy_i32(80, 0, 80, 1, 3);
    EXPECT_EQ(std::vector<std::int32_t>(a, a + 4), (std::vector<std::int32_t>{1, 2, 3, 3}));
    float f[3] = {1, 2, 3};
    register_global_f32_array(81, 0, f, 3);
    velkor_jit_sys_memmove_f32(81, 1, 81, 0, 2);
    EXPECT_EQ(std::vector<float>(f, f + 3), (std::vector<float>{1, 1, 2}));
}

// Source indices kMax-1, kMax and kMax+1, where the last saturates to kMax, read 10, 20 and 20
// again.
TEST_F(ElementCopy, SourceIndicesSaturateAtTheLargestIndex) {
    velkor_jit_global_i32_array_store(82, 0, kMax - 1, 10);
    velkor_jit_global_i32_array_store(82, 0, kMax, 20);
    std::int32_t d[3] = {};
    register_global_i32_array(83, 0, d, 3);
    velkor_jit_sys_memcpy_i32(83, 0, 82, kMax - 1, 3);
    EXPECT_EQ(std::vector<std::int32_t>(d, d + 3), (std::vector<std::int32_t>{10, 20, 20}));
}

// With a start of kMax-1 and a count of 5, the destination positions are kMax-1 followed by kMax
// four times. The last write, source element 5, wins, and only two fallback elements exist.
TEST_F(ElementCopy, DestinationIndicesSaturateAndTheLastWriteWins) {
    std::int32_t s[5] = {1, 2, 3, 4, 5};
    register_global_i32_array(84, 0, s, 5);
    velkor_jit_sys_memcpy_i32(85, kMax - 1, 84, 0, 5);
    EXPECT_EQ(i32_fallback_elements(), 2u);
    ASSERT_NE(i32_fallback(85, 0, kMax - 1), nullptr);
    EXPECT_EQ(*i32_fallback(85, 0, kMax - 1), 1);
    ASSERT_NE(i32_fallback(85, 0, kMax), nullptr);
    EXPECT_EQ(*i32_fallback(85, 0, kMax), 5);
}

// Starting at source -1 reads 0, then 'x', 'y', 'z', then the terminating 0. Copying 2 elements
// into a key without storage creates two fallback elements.
TEST_F(ElementCopy, MissingSourceElementsReadZeroAndLiteralBytes) {
    upsert_jit_string_literal(86, "xyz");
    std::int32_t d[5] = {9, 9, 9, 9, 9};
    register_global_i32_array(87, 0, d, 5);
    velkor_jit_sys_memcpy_i32(87, 0, 86, -1, 5);
    EXPECT_EQ(std::vector<std::int32_t>(d, d + 5), (std::vector<std::int32_t>{0, 'x', 'y', 'z', 0}));
    velkor_jit_sys_memcpy_i32(88, 0, 86, 0, 2);  // into nothing: fallback elements
    EXPECT_EQ(velkor_jit_global_i32_array_load(88, 0, 1), 'y');
    EXPECT_EQ(i32_fallback_elements(), 2u);
}

// "hi" copies as 104, 105, then 0 for the terminator and 0 past it. The move from source -1 writes
// 0 into d[1] and 104 into d[2].
TEST_F(ByteCopy, FromALiteralIntoAU8Array) {
    const std::int32_t hi = name_id("hi");
    upsert_jit_string_literal(hi, "hi");
    std::uint8_t d[4] = {7, 7, 7, 7};
    register_global_u8_array(90, 0, d, 4);
    velkor_jit_sys_memcpy_u8(90, 0, hi, 0, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(d, d + 4), (std::vector<std::uint8_t>{104, 105, 0, 0}));
    velkor_jit_sys_memmove_u8(90, 1, hi, -1, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(d, d + 4), (std::vector<std::uint8_t>{104, 0, 104, 0}));
}

// The registered u8 buffer of id 91 is read instead of its literal "lit".
TEST_F(ByteCopy, ABufferOfTheSameIdWinsOverTheLiteral) {
    upsert_jit_string_literal(91, "lit");
    std::uint8_t src[3] = {1, 2, 3};
    register_global_u8_array(91, 0, src, 3);
    std::uint8_t d[3] = {};
    register_global_u8_array(92, 0, d, 3);
    velkor_jit_sys_memcpy_u8(92, 0, 91, 0, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(d, d + 3), (std::vector<std::uint8_t>{1, 2, 3}));
    // Into a destination without storage the full i32 values are collected.
    velkor_jit_global_i32_array_store(93, 0, 0, 0x1ff);
    velkor_jit_sys_memcpy_u8(94, 0, 93, 0, 1);
    EXPECT_EQ(velkor_jit_global_i32_array_load(94, 0, 0), 0x1ff);
}

// Bad arguments against a registered 4-element destination: what lands must
// equal a reference that finds, for each destination index, the last copy
// position writing it; nothing may land outside the array.
struct CopyCase {
    std::int32_t dst_start;
    std::int32_t src_start;
    std::int32_t count;
};

// This clamps to the int32 range, the same way the copy functions saturate source indices.
std::int64_t saturate(std::int64_t v) { return std::min<std::int64_t>(std::max<std::int64_t>(v, kMin), kMax); }

enum class SourceKind { Fallback, I32Lane, U16Lane };

// Worked case {-1, -1, 3}: k=0 gives i=1 and source 0, so 10; k=1 gives i=2 and source 1, so 11;
// k=2 gives i=3, which is not below the count, so it stays -1. The expected result is {10, 11, -1,
// -1}.
TEST_F(ElementCopy, BadArgumentsLandOnlyInsideTheDestination) {
    const CopyCase cases[] = {
        {0, 0, kMax},          {-2, 0, kMax},       {kMin, 0, kMax},     {kMax, 0, kMax},   {kMax - 1, 0, 4},
        {2, kMax - 1, 10},     {0, kMin, kMax},     {-1, -1, 3},         {3, 0, kMax},      {4, 0, kMax},
        {kMin, kMin, kMax},    {0, 0, 0},           {0, 0, -1},          {0, 0, kMin},      {1, kMax, kMax},
        {0, -2, 4},            {0, 2, 4},           {1, -3, kMax},       {0, kMax - 2, 4},
    };
    constexpr std::int32_t kSrc = 100, kDst = 101;
    for (SourceKind kind : {SourceKind::Fallback, SourceKind::I32Lane, SourceKind::U16Lane}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << ": " << c.dst_start << " "
                                              << c.src_start << " " << c.count);
            // Source: 10..13 at indices 0..3; the fallback source also 77 at the top index.
            fallback_elements<std::int32_t>().lock("t")->clear();
            std::int32_t src_i32[4] = {10, 11, 12, 13};
            std::uint16_t src_u16[4] = {10, 11, 12, 13};
            if (kind == SourceKind::Fallback) {
                for (std::int32_t i = 0; i < 4; ++i) velkor_jit_global_i32_array_store(kSrc, 0, i, 10 + i);
                velkor_jit_global_i32_array_store(kSrc, 0, kMax, 77);
            } else if (kind == SourceKind::I32Lane) {
                register_global_i32_array(kSrc, 0, src_i32, 4);
            } else {
                register_global_u16_array(kSrc, 0, src_u16, 4);
            }
            // Copies into the registered destination must add no fallback elements; this count is
            // compared after both copies.
            const std::size_t fallback_before = i32_fallback_elements();
            auto src_value = [&](std::int64_t index) -> std::int32_t {
                if (index >= 0 && index < 4) return static_cast<std::int32_t>(10 + index);
                // Only the fallback source has 77 at index kMax, which a saturated source index
                // can reach.
                if (index == kMax && kind == SourceKind::Fallback) return 77;
                return 0;
            };
            std::int32_t d[4] = {-1, -1, -1, -1};
            register_global_i32_array(kDst, 0, d, 4);
            std::int32_t expected[4] = {-1, -1, -1, -1};
            for (std::int64_t k = 0; k < 4; ++k) {
                const std::int64_t i = k - c.dst_start;  // the only position writing index k
                if (i >= 0 && i < c.count) expected[k] = src_value(saturate(c.src_start + i));
            }
            velkor_jit_sys_memcpy_i32(kDst, c.dst_start, kSrc, c.src_start, c.count);
            EXPECT_EQ(std::vector<std::int32_t>(d, d + 4), std::vector<std::int32_t>(expected, expected + 4));
            // The byte copy into the same i32 destination must leave exactly the elements the i32
            // copy wrote.
            velkor_jit_sys_memcpy_u8(kDst, c.dst_start, kSrc, c.src_start, c.count);
            EXPECT_EQ(std::vector<std::int32_t>(d, d + 4), std::vector<std::int32_t>(expected, expected + 4));
            EXPECT_EQ(i32_fallback_elements(), fallback_before);
            // The f32 copy reads the f32 lane, which holds nothing for the source.
            float f[4] = {-1, -1, -1, -1};
            // Re-registering kDst in the f32 lane leaves the copy a source with no f32 storage.
            // Positions written become 0.0, and unwritten ones keep -1.
            register_global_f32_array(kDst, 0, f, 4);
            velkor_jit_sys_memcpy_f32(kDst, c.dst_start, kSrc, c.src_start, c.count);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(f[k], expected[k] == -1 ? -1.0f : 0.0f) << k;
            EXPECT_EQ(fallback_elements<float>().lock("t")->size(), 0u);
        }
    }
}

// Every element function with extreme ids, fields and indices on keys that
// have no storage: loads read 0, address requests that cannot be met are
// null, and only stores at valid indices add fallback elements.
TEST_F(ElementAccess, ExtremeArgumentsOnKeysWithoutStorage) {
    const std::int32_t values[] = {kMin, -1, 0, 1, kMax};
    std::size_t stored = 0;
    for (std::int32_t id : values) {
        for (std::int32_t field : values) {
            for (std::int32_t index : values) {
                EXPECT_EQ(velkor_jit_global_i32_array_load(id, field, index), 0);
                EXPECT_EQ(velkor_jit_global_f32_array_load(id, field, index), 0.0f);
                EXPECT_EQ(velkor_jit_global_f64_array_load(id, field, index), 0.0);
                velkor_jit_global_i32_array_store(id, field, index, 0);
                // Each (id, field, index) triple is distinct, so every store at a non-negative
                // index adds exactly one fallback element, even with value 0.
                if (index >= 0) ++stored;
            }
            EXPECT_EQ(velkor_jit_global_i32_array_ptr(id, field, -1), nullptr);
            EXPECT_EQ(velkor_jit_global_f64_array_ptr(id, field, kMin), nullptr);
        }
        EXPECT_EQ(velkor_jit_global_i32_load(id), 0);
        // The result is ignored; the final count shows that this load adds no fallback elements.
        velkor_jit_collection_i32_load(id, 3);
    }
    EXPECT_EQ(i32_fallback_elements(), stored);
}

}  // namespace
}  // namespace velkor
