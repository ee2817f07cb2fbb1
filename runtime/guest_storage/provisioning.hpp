// Direct storage provisioning, range fill and fallback clears: host tools for
// storage behind direct storage slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/common/result.hpp"
#include "runtime/guest_storage/storage_kind.hpp"
#include "velkor/export.h"

namespace velkor {

// Gives the scalar (kind, id) real storage: a fallback value moves into a
// runtime-owned cell; a u8 or u16 scalar is a one-element array. Between guest
// execution windows only.
VELKOR_EXPORT Result<void> provision_direct_scalar_storage(JitStorageKind kind, std::int32_t id);

// Grows (kind, id, field) to at least length elements and records length as
// the minimum that later registrations of the key must meet.
VELKOR_EXPORT Result<void> provision_direct_array_storage(JitStorageKind kind, std::int32_t id, std::int32_t field,
                                                          std::size_t length);

// Writes value into elements start .. start + count - 1 of a registered i32 array.
VELKOR_EXPORT Result<void> fill_registered_global_i32_array(std::int32_t id, std::int32_t field, std::size_t start,
                                                            std::size_t count, std::int32_t value);

// Each empties one fallback table and zeroes the runtime-owned storage of the
// same kind in place; nothing moves and host storage keeps its values.
VELKOR_EXPORT void clear_jit_i32_global_table();
VELKOR_EXPORT void clear_jit_f32_global_table();
VELKOR_EXPORT void clear_jit_f64_global_table();
VELKOR_EXPORT void clear_jit_i32_array_global_table();
VELKOR_EXPORT void clear_jit_f32_array_global_table();
VELKOR_EXPORT void clear_jit_f64_array_global_table();

}  // namespace velkor
