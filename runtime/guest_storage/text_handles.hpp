// Text handles: a guest passes text as one i32 handle, either a string literal
// id or the id of a utf8 buffer (a collection whose field-0 elements are byte
// values and whose ".length" pseudo-scalar holds the byte count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/common/result.hpp"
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
