// Where each storage table's values sit in a JitRuntimeSnapshot, and the key
// conversions between the snapshot's keys and the storage tables' keys.
#pragma once

#include <cstdint>
#include <type_traits>

#include "runtime/guest_storage/storage_kind.hpp"
#include "velkor/hot_reload.hpp"

namespace velkor {

// The texts of the fallback scalar tables (jit_<t>_global_table) at the lock
// sites of snapshot and restore.
template <class T>
inline constexpr const char* fallback_scalars_poison =
    std::is_same_v<T, std::int32_t> ? "jit i32 global table mutex poisoned"
    : std::is_same_v<T, float>      ? "jit f32 global table mutex poisoned"
                                    : "jit f64 global table mutex poisoned";

inline JitArrayKey snapshot_array_key(ArrayKey key) {
    return JitArrayKey{static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32)),
                       static_cast<std::int32_t>(static_cast<std::uint32_t>(key))};
}

inline ArrayKey table_array_key(const JitArrayKey& key) { return array_key(key.id, key.field); }

inline JitArrayElementKey snapshot_element_key(const ElementKey& key) {
    return JitArrayElementKey{key.id, key.field, key.index};
}

inline ElementKey table_element_key(const JitArrayElementKey& key) { return ElementKey{key.id, key.field, key.index}; }

// Fields 1 to 3: fallback scalars (i32, f32, f64).
template <class T, class Snapshot>
auto& fallback_scalar_values(Snapshot& s) {
    if constexpr (std::is_same_v<T, std::int32_t>) return s.i32_globals;
    else if constexpr (std::is_same_v<T, float>) return s.f32_globals;
    else return s.f64_globals;
}

// Fields 4 to 6: fallback elements (i32, which also holds u8 and u16 elements; f32, f64).
template <class T, class Snapshot>
auto& fallback_element_values(Snapshot& s) {
    if constexpr (std::is_same_v<T, std::int32_t>) return s.i32_array_globals;
    else if constexpr (std::is_same_v<T, float>) return s.f32_array_globals;
    else return s.f64_array_globals;
}

// Fields 7 to 9: values of owned cells.
template <class T, class Snapshot>
auto& owned_scalar_values(Snapshot& s) {
    if constexpr (std::is_same_v<T, std::int32_t>) return s.owned_i32_values;
    else if constexpr (std::is_same_v<T, float>) return s.owned_f32_values;
    else return s.owned_f64_values;
}

// Fields 10 to 14: elements of owned arrays.
template <class T, class Snapshot>
auto& owned_array_values(Snapshot& s) {
    if constexpr (std::is_same_v<T, std::int32_t>) return s.owned_i32_array_values;
    else if constexpr (std::is_same_v<T, float>) return s.owned_f32_array_values;
    else if constexpr (std::is_same_v<T, double>) return s.owned_f64_array_values;
    else if constexpr (std::is_same_v<T, std::uint8_t>) return s.owned_u8_array_values;
    else return s.owned_u16_array_values;
}

// Calls fn(T{}) for each element type in the order the tables are visited.
template <class Fn>
void for_each_scalar_type(Fn&& fn) {
    fn(std::int32_t{});
    fn(float{});
    fn(double{});
}

template <class Fn>
void for_each_array_type(Fn&& fn) {
    fn(std::int32_t{});
    fn(float{});
    fn(double{});
    fn(std::uint8_t{});
    fn(std::uint16_t{});
}

}  // namespace velkor
