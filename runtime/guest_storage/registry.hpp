// The storage registry: host and game storage registered by name id, the lane
// rule of integer arrays, and direct storage slots at stable addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/common/result.hpp"
#include "runtime/guest_storage/storage_kind.hpp"
#include "velkor/export.h"

namespace velkor {

inline constexpr const char* kBackingNotProvisioned = "direct storage backing was not provisioned";

// Registration (between guest execution windows only; refused silently inside
// one). A null address does nothing.
VELKOR_EXPORT void register_global_i32_ptr(std::int32_t id, std::int32_t* value);
VELKOR_EXPORT void register_global_f32_ptr(std::int32_t id, float* value);
VELKOR_EXPORT void register_global_f64_ptr(std::int32_t id, double* value);
VELKOR_EXPORT void register_global_i32_array(std::int32_t id, std::int32_t field, std::int32_t* data,
                                             std::size_t length);
VELKOR_EXPORT void register_global_f32_array(std::int32_t id, std::int32_t field, float* data, std::size_t length);
VELKOR_EXPORT void register_global_f64_array(std::int32_t id, std::int32_t field, double* data, std::size_t length);
VELKOR_EXPORT void register_global_u8_array(std::int32_t id, std::int32_t field, std::uint8_t* data,
                                            std::size_t length);
VELKOR_EXPORT void register_global_u16_array(std::int32_t id, std::int32_t field, std::uint16_t* data,
                                             std::size_t length);

// Removes (id, field) from the registered and owned tables of the integer lanes
// other than the kept one; their direct slots are re-pointed to (0, 0).
VELKOR_EXPORT void discard_integer_array_lane(std::int32_t id, std::int32_t field, JitStorageKind kept);

VELKOR_EXPORT Result<StorageRef> registered_storage(JitStorageKind kind, std::int32_t id, std::int32_t field);

// Writes the key's slot if it has one; never creates a slot.
VELKOR_EXPORT void update_direct_storage_slot(const StorageKey& key, std::uintptr_t address, std::size_t length);

VELKOR_EXPORT Result<JitStorageSlot*> direct_storage_slot_address(JitStorageKind kind, std::int32_t id,
                                                                  std::int32_t field);
VELKOR_EXPORT Result<JitStorageSlot*> direct_array_storage_slot_address(JitStorageKind kind, std::int32_t id,
                                                                        std::int32_t field);
VELKOR_EXPORT Result<JitStorageSlot*> direct_scalar_storage_slot_address(JitStorageKind kind, std::int32_t id);
VELKOR_EXPORT std::optional<std::size_t> direct_array_storage_slot_len_for_test(JitStorageKind kind,
                                                                                std::int32_t id,
                                                                                std::int32_t field);

// The registration bodies, for callers that already hold the rebind guard.
template <class T>
void register_global_ptr_locked(std::int32_t id, T* address);
template <class T>
void register_global_array_locked(std::int32_t id, std::int32_t field, T* address, std::size_t length);

}  // namespace velkor
