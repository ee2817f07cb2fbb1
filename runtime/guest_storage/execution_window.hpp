// The guest execution window and the rebind guard.
//
// A host runs a guest function through one of the invoke_* operations: the
// dispatch lock is held and guest_execution_count is raised for the call. Every
// operation that moves, frees or replaces registered storage takes the rebind
// guard (the same lock) first, and is refused at once while a guest call runs.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/common/locked_table.hpp"
#include "runtime/common/result.hpp"
#include "runtime/guest_storage/storage_kind.hpp"
#include "velkor/export.h"

namespace velkor {

struct DispatchToken {};
using RebindGuard = LockedTable<DispatchToken>::Guard;

inline constexpr const char* kRebindRefused =
    "storage rebinding is only allowed between guest execution windows";
inline constexpr const char* kNullGuestFunction = "cannot invoke null function pointer";

VELKOR_EXPORT Result<RebindGuard> acquire_rebind_guard();
// No guard (and no refusal) when the key has no direct storage slot.
VELKOR_EXPORT Result<std::optional<RebindGuard>> direct_array_rebind_guard(JitStorageKind kind, std::int32_t id,
                                                                           std::int32_t field);
VELKOR_EXPORT bool accepts_direct_array_rebind(const StorageKey& key, std::size_t new_length);

// True while a guest call is in progress on any thread.
bool guest_call_in_progress();

VELKOR_EXPORT Result<std::int32_t> invoke_noarg_i32(std::int32_t (*fn)());
VELKOR_EXPORT Result<std::uint64_t> invoke_noarg_u64(std::uint64_t (*fn)());
VELKOR_EXPORT Result<void> invoke_noarg_void(void (*fn)());
VELKOR_EXPORT Result<std::int32_t> invoke_i32_to_i32(std::int32_t (*fn)(std::int32_t), std::int32_t a);
VELKOR_EXPORT Result<void> invoke_i32_to_void(void (*fn)(std::int32_t), std::int32_t a);
VELKOR_EXPORT Result<std::int32_t> invoke_i32_i32_to_i32(std::int32_t (*fn)(std::int32_t, std::int32_t),
                                                         std::int32_t a, std::int32_t b);
VELKOR_EXPORT Result<void> invoke_i32_i32_to_void(void (*fn)(std::int32_t, std::int32_t), std::int32_t a,
                                                  std::int32_t b);
VELKOR_EXPORT Result<std::int32_t> invoke_i32_i32_i32_to_i32(
    std::int32_t (*fn)(std::int32_t, std::int32_t, std::int32_t), std::int32_t a, std::int32_t b, std::int32_t c);
VELKOR_EXPORT Result<void> invoke_i32_i32_i32_to_void(void (*fn)(std::int32_t, std::int32_t, std::int32_t),
                                                      std::int32_t a, std::int32_t b, std::int32_t c);
VELKOR_EXPORT Result<void> invoke_i32_i32_i32_f32_to_void(
    void (*fn)(std::int32_t, std::int32_t, std::int32_t, float), std::int32_t a, std::int32_t b, std::int32_t c,
    float d);
VELKOR_EXPORT Result<void> invoke_i32_i32_i32_i32_to_void(
    void (*fn)(std::int32_t, std::int32_t, std::int32_t, std::int32_t), std::int32_t a, std::int32_t b,
    std::int32_t c, std::int32_t d);

}  // namespace velkor
