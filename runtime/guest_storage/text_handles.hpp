// Text handles: a guest passes text as one i32 handle, either a string literal
// id or the id of a utf8 buffer (a collection whose field-0 elements are byte
// values and whose ".length" pseudo-scalar holds the byte count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "runtime/common/result.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "velkor/export.h"

namespace velkor {

inline constexpr std::size_t kJitStringValueLimit = 1048576;
inline constexpr const char* kInteriorNul = "string contains interior NUL byte; cannot pass to C runtime";

// True when the handle names a utf8 buffer: its ".max_length" is known, or
// (handle, 0) has u8 or i32 storage or any i32 fallback element.
bool jit_text_buffer_is_registered(std::int32_t handle);

// Reads a utf8 buffer's bytes into out (cleared first; its capacity is kept,
// so a reused string does not allocate). False when the length is negative or
// above limit or an element is not a byte; out then holds a partial copy.
bool read_jit_text_buffer(std::int32_t handle, std::size_t limit, std::string& out);

// What a registered buffer that cannot be read (negative or oversized length,
// an element that is not a byte) leaves to try.
enum class UnreadableBuffer { kNothing, kLiteral };

// The one place a text argument is resolved. A registered utf8 buffer is read
// into scratch and handed to use as std::string&& (use may take it); otherwise
// (or after an unreadable buffer, when `unreadable` says so) a literal of at
// most `limit` bytes is handed over as const std::string& while the literal
// table's lock is held, so use must not reach the literal table. Nothing when
// the handle resolves to neither.
template <class Use>
auto with_jit_text_arg(std::int32_t handle, std::size_t limit, UnreadableBuffer unreadable, std::string& scratch,
                       Use&& use) -> std::optional<decltype(use(std::move(scratch)))> {
    if (jit_text_buffer_is_registered(handle)) {
        if (read_jit_text_buffer(handle, limit, scratch)) return use(std::move(scratch));
        if (unreadable == UnreadableBuffer::kNothing) return std::nullopt;
    }
    auto literals = jit_string_literal_table().lock(kLiteralTablePoison);
    const auto it = literals->find(handle);
    if (it == literals->end() || it->second.size() > limit) return std::nullopt;
    return use(std::as_const(it->second));
}

// The handle's bytes: the buffer's, else (bad length or element) the literal's.
std::optional<std::string> jit_text_arg_bytes(std::int32_t handle);

// At most `limit` bytes; a buffer never falls back to the literal here.
std::optional<std::string> bounded_jit_text_arg_bytes(std::int32_t handle, std::size_t limit);

// UTF-8 text of at most 1 MiB.
VELKOR_EXPORT Result<std::string> jit_string_value(std::int32_t handle);

// The handle's bytes for a C runtime call: the result holds no zero byte, so
// its c_str() is the NUL-terminated text. No UTF-8 check.
Result<std::string> jit_text_arg_to_cstring(std::int32_t handle);

}  // namespace velkor
