// Runtime-owned array growth: a key without host storage gets a zero-filled
// vector that the runtime owns and registers, and that only ever grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/common/result.hpp"
#include "velkor/export.h"

namespace velkor {

inline constexpr const char* kU8NotProvisioned = "u8 storage was not provisioned";
inline constexpr const char* kU16NotProvisioned = "u16 storage was not provisioned";
inline constexpr const char* kOwnedArrayOom = "out of memory: could not allocate runtime-owned array storage";

// Grows (id, field) to at least `length` elements. Takes the rebind guard only
// when the key has a direct storage slot, so growth of other keys may run
// inside a guest call.
VELKOR_EXPORT Result<void> ensure_jit_i32_array_capacity(std::int32_t id, std::int32_t field, std::size_t length);
VELKOR_EXPORT Result<void> ensure_jit_f32_array_capacity(std::int32_t id, std::int32_t field, std::size_t length);
VELKOR_EXPORT Result<void> ensure_jit_f64_array_capacity(std::int32_t id, std::int32_t field, std::size_t length);
VELKOR_EXPORT Result<void> ensure_jit_u8_array_capacity(std::int32_t id, std::int32_t field, std::size_t length);
VELKOR_EXPORT Result<void> ensure_jit_u16_array_capacity(std::int32_t id, std::int32_t field, std::size_t length);

// The same without any guard, for holders of the rebind guard.
Result<void> ensure_jit_i32_array_capacity_unlocked(std::int32_t id, std::int32_t field, std::size_t length);
Result<void> ensure_jit_f32_array_capacity_unlocked(std::int32_t id, std::int32_t field, std::size_t length);
Result<void> ensure_jit_f64_array_capacity_unlocked(std::int32_t id, std::int32_t field, std::size_t length);
Result<void> ensure_jit_u8_array_capacity_unlocked(std::int32_t id, std::int32_t field, std::size_t length);
Result<void> ensure_jit_u16_array_capacity_unlocked(std::int32_t id, std::int32_t field, std::size_t length);

// The host-storage error that growth would give, without changing anything.
VELKOR_EXPORT Result<void> preflight_jit_i32_array_capacity(std::int32_t id, std::int32_t field, std::size_t length);
VELKOR_EXPORT Result<void> preflight_jit_f32_array_capacity(std::int32_t id, std::int32_t field, std::size_t length);
VELKOR_EXPORT Result<void> preflight_jit_f64_array_capacity(std::int32_t id, std::int32_t field, std::size_t length);
VELKOR_EXPORT Result<void> preflight_jit_u8_array_capacity(std::int32_t id, std::int32_t field, std::size_t length);
VELKOR_EXPORT Result<void> preflight_jit_u16_array_capacity(std::int32_t id, std::int32_t field, std::size_t length);

// Element count of the i32 array (id, field): registered, else owned, else one
// past the greatest fallback element index; none when nothing is known.
VELKOR_EXPORT std::optional<std::size_t> jit_i32_array_capacity(std::int32_t id, std::int32_t field);

// True when the i32 scalar id is registered or holds a fallback value.
bool jit_i32_slot_is_registered(std::int32_t id);

// The address of the registered array (id, field) when it holds at least
// min_len elements; otherwise the array is grown first (guarded form) and the
// address then registered is returned, without checking its length again.
// Null when growth fails or nothing is registered.
template <class T>
T* grown_array_address(std::int32_t id, std::int32_t field, std::size_t min_len);

// The u8 array (id, 0) with at least 65536 bytes, grown when it is runtime
// owned or missing; null when that is impossible.
std::uint8_t* global_u8_array_ptr(std::int32_t id);

}  // namespace velkor
