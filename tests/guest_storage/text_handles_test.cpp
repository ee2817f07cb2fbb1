/*
 * Tests how a text handle id resolves to bytes, either from the string literal table or from a
 * utf8 buffer. The buffer is array storage at field 0, with its length stored as a collection
 * value at field 1. Four readers are checked. jit_text_arg_bytes is unbounded and falls back to
 * the literal of the same id. bounded_jit_text_arg_bytes takes a limit and has no fallback.
 * jit_string_value caps at one mebibyte and requires UTF-8. jit_text_arg_to_cstring rejects any
 * zero byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/common/fnv1a.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/text_handles.hpp"
#include "support/fresh_guest_storage.hpp"
#include "support/result_value.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

using TextHandles = test_support::FreshGuestStorage;
using test_support::value_of;

using Bytes = std::optional<std::string>;

// A utf8 buffer held as i32 storage with its ".length" pseudo-scalar.
struct I32Buffer {
    // The registered array points into this vector, so an I32Buffer must outlive every read of its
    // handle.
    std::vector<std::int32_t> elements;
    I32Buffer(std::int32_t handle, std::vector<std::int32_t> values) : elements(std::move(values)) {
        register_global_i32_array(handle, 0, elements.data(), elements.size());
        // The element count becomes the stored length, so e.g. 3 elements give length 3.
        velkor_jit_collection_i32_store(handle, 1, static_cast<std::int32_t>(elements.size()));
    }
};

// The literal does not count as a buffer; a limit of 4 below its 5 bytes yields nothing.
TEST_F(TextHandles, LiteralOnlyHandleYieldsItsBytesFromEveryReader) {
    upsert_jit_string_literal(5, "hello");
    EXPECT_FALSE(jit_text_buffer_is_registered(5));
    EXPECT_EQ(jit_text_arg_bytes(5), Bytes("hello"));
    EXPECT_EQ(bounded_jit_text_arg_bytes(5, 5), Bytes("hello"));
    EXPECT_EQ(bounded_jit_text_arg_bytes(5, 4), std::nullopt);
    EXPECT_EQ(value_of(jit_string_value(5)), "hello");
    EXPECT_EQ(value_of(jit_text_arg_to_cstring(5)), "hello");
}

// 104, 105, 33 are the bytes of "hi!"; the buffer wins, and a bound of 2 under its 3 bytes gives
// nothing rather than the literal.
TEST_F(TextHandles, BufferWinsOverTheLiteralOfTheSameId) {
    upsert_jit_string_literal(6, "literal");
    I32Buffer buffer(6, {104, 105, 33});
    EXPECT_TRUE(jit_text_buffer_is_registered(6));
    EXPECT_EQ(jit_text_arg_bytes(6), Bytes("hi!"));
    EXPECT_EQ(bounded_jit_text_arg_bytes(6, 3), Bytes("hi!"));
    EXPECT_EQ(bounded_jit_text_arg_bytes(6, 2), std::nullopt);  // no literal fallback when bounded
    EXPECT_EQ(value_of(jit_string_value(6)), "hi!");
}

// u8 storage at field 0 counts as a buffer even before any length is stored.
TEST_F(TextHandles, U8StorageServesAsABuffer) {
    std::uint8_t bytes[3] = {104, 105, 33};
    register_global_u8_array(7, 0, bytes, 3);
    EXPECT_TRUE(jit_text_buffer_is_registered(7));
    velkor_jit_collection_i32_store(7, 1, 3);
    EXPECT_EQ(jit_text_arg_bytes(7), Bytes("hi!"));
}

// A u16 array does not make a buffer, and neither does a lone ".length" or an i32 array at field
// 1; a ".max_length" value or an i32 element at field 0 does.
TEST_F(TextHandles, WhatMakesAHandleABuffer) {
    std::uint16_t halves[2] = {};
    register_global_u16_array(8, 0, halves, 2);
    EXPECT_FALSE(jit_text_buffer_is_registered(8));
    velkor_jit_global_i32_store(name_id_continue(9, ".max_length"), 0);
    EXPECT_TRUE(jit_text_buffer_is_registered(9));
    velkor_jit_global_i32_store(name_id_continue(10, ".length"), 3);
    EXPECT_FALSE(jit_text_buffer_is_registered(10));
    velkor_jit_global_i32_array_store(11, 1, 0, 65);
    EXPECT_FALSE(jit_text_buffer_is_registered(11));
    velkor_jit_global_i32_array_store(11, 0, 5, 65);
    EXPECT_TRUE(jit_text_buffer_is_registered(11));
}

// The array is re-registered with one element while the stored length stays 0, so the result is
// empty bytes and the C string is just its terminator.
TEST_F(TextHandles, EmptyBufferIsEmptyBytesNotMissing) {
    I32Buffer buffer(12, {});
    std::int32_t storage = 0;
    register_global_i32_array(12, 0, &storage, 1);
    EXPECT_EQ(jit_text_arg_bytes(12), Bytes(""));
    auto cstring = jit_text_arg_to_cstring(12);
    ASSERT_TRUE(cstring.ok());
    EXPECT_EQ(std::string(cstring->c_str(), cstring->size() + 1), std::string(1, '\0'));
}

// A length or element that is not a byte: the unbounded reader falls back to
// the literal of the same id, the bounded one gives up.
struct BadBufferCase {
    const char* name;
    std::vector<std::int32_t> elements;
    // Stored as the length independently of elements.size(), so it can be negative or disagree.
    std::int32_t length;
};

TEST_F(TextHandles, BadBuffersFallBackOnlyInTheUnboundedReader) {
    const BadBufferCase cases[] = {
        {"element 300", {104, 300, 33}, 3},
        {"negative element", {-1}, 1},
        {"negative length", {104}, -1},
        {"most negative length", {104}, std::numeric_limits<std::int32_t>::min()},
    };
    std::int32_t handle = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool with_literal : {false, true}) {
            // Every case and literal choice gets a fresh handle, starting at 101, so no earlier
            // registration leaks in.
            ++handle;
            I32Buffer buffer(handle, c.elements);
            velkor_jit_collection_i32_store(handle, 1, c.length);
            if (with_literal) upsert_jit_string_literal(handle, "lit");
            EXPECT_EQ(jit_text_arg_bytes(handle), with_literal ? Bytes("lit") : std::nullopt);
            // The bound is large, so a refusal here comes from the bad data, not from the limit.
            EXPECT_EQ(bounded_jit_text_arg_bytes(handle, 1 << 20), std::nullopt);
            auto value = jit_string_value(handle);
            EXPECT_EQ(value.error(), "invalid or oversized JIT string handle " + std::to_string(handle));
        }
    }
}

// 1048576 bytes (2^20) is accepted; one byte more is refused by jit_string_value but still read
// whole by jit_text_arg_bytes, and literals follow the same cap.
TEST_F(TextHandles, StringValueIsBoundedAtOneMebibyte) {
    std::vector<std::uint8_t> big(1048577, 'a');
    register_global_u8_array(-20, 0, big.data(), big.size());
    velkor_jit_collection_i32_store(-20, 1, 1048576);
    auto ok = jit_string_value(-20);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->size(), 1048576u);
    velkor_jit_collection_i32_store(-20, 1, 1048577);
    EXPECT_EQ(jit_string_value(-20).error(), "invalid or oversized JIT string handle -20");
    const auto unbounded = jit_text_arg_bytes(-20);  // no bound there
    ASSERT_TRUE(unbounded.has_value());
    EXPECT_EQ(unbounded->size(), 1048577u);

    upsert_jit_string_literal(21, std::string(1048577, 'b'));
    EXPECT_EQ(jit_string_value(21).error(), "invalid or oversized JIT string handle 21");
    upsert_jit_string_literal(21, std::string(1048576, 'b'));
    EXPECT_TRUE(jit_string_value(21).ok());
}

TEST_F(TextHandles, StringValueRefusesInvalidUtf8) {
    // 0xff can never appear in UTF-8, so the whole value is refused.
    I32Buffer buffer(-22, {0xff, 0x41});
    EXPECT_EQ(jit_string_value(-22).error(), "JIT string handle -22 contains invalid UTF-8");
}

TEST_F(TextHandles, CStringAcceptsAnyBytesButAZero) {
    I32Buffer not_utf8(30, {0xff, 0xfe});
    EXPECT_EQ(value_of(jit_text_arg_to_cstring(30)), "\xff\xfe");
    // A zero at the start, middle or end, or alone, is refused the same way.
    const std::vector<std::vector<std::int32_t>> with_zero = {{0, 65, 66}, {65, 0, 66}, {65, 66, 0}, {0}};
    std::int32_t handle = 31;
    for (const auto& elements : with_zero) {
        I32Buffer buffer(handle, elements);
        EXPECT_EQ(jit_text_arg_to_cstring(handle).error(), kInteriorNul);
        ++handle;
    }
    EXPECT_EQ(jit_text_arg_to_cstring(-77).error(), "missing jit text handle for id=-77 (neither literal nor utf8 buffer)");
}

TEST_F(TextHandles, BufferKnownOnlyByOneFallbackElement) {
    // A single element stored at index 5 of field 0 makes the handle a buffer.
    velkor_jit_global_i32_array_store(40, 0, 5, 'x');
    EXPECT_TRUE(jit_text_buffer_is_registered(40));
    EXPECT_EQ(jit_text_arg_bytes(40), Bytes(""));  // no ".length", no literal: 0 bytes

    velkor_jit_global_i32_array_store(41, 0, 5, 'x');
    // Its 7-byte length makes the read cover indices 0 to 6, where only index 5 was written ('x')
    // and the rest read as 0.
    upsert_jit_string_literal(41, "abcdefg");  // its byte length stands in for ".length"
    EXPECT_EQ(jit_text_arg_bytes(41), Bytes(std::string("\0\0\0\0\0x\0", 7)));
}

// Handles of nothing, at the extremes, with every reader: none, and the
// messages name the handle with its sign.
TEST_F(TextHandles, ExtremeHandlesOfNothing) {
    // Unused handles at the int32 extremes, -1 and 0 give nothing from every reader, even with a
    // bound of 0.
    for (std::int32_t handle : {std::numeric_limits<std::int32_t>::min(), -1, 0, std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(handle);
        EXPECT_FALSE(jit_text_buffer_is_registered(handle));
        EXPECT_EQ(jit_text_arg_bytes(handle), std::nullopt);
        EXPECT_EQ(bounded_jit_text_arg_bytes(handle, 0), std::nullopt);
        EXPECT_EQ(jit_string_value(handle).error(), "invalid or oversized JIT string handle " + std::to_string(handle));
        EXPECT_EQ(jit_text_arg_to_cstring(handle).error(),
                  "missing jit text handle for id=" + std::to_string(handle) + " (neither literal nor utf8 buffer)");
    }
}

}  // namespace
}  // namespace velkor
