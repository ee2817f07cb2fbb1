// Hot reload for a development host: snapshot, restore and reset of the guest
// state that the runtime holds, and the host-entry record behind the stable
// entry trampolines (velkor/hot_reload.h) with its code-swap hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "velkor/export.h"
#include "velkor/jit_value_map.hpp"
#include "velkor/result.hpp"

namespace velkor {

// ---------------------------------------------------------------------------
// Runtime state snapshot

template <class V>
using JitScalarValues = JitValueMap<std::int32_t, V>;
template <class V>
using JitElementValues = JitValueMap<JitArrayElementKey, V>;
template <class V>
using JitArrayValues = JitValueMap<JitArrayKey, std::vector<V>>;

// A copy of the runtime-held guest state: the fallback values of globals
// without storage (u8 and u16 fallback elements are i32 values, as stored) and
// the values of runtime-owned cells and arrays. It refers to no runtime
// storage; host-registered storage is never part of it.
struct JitRuntimeSnapshot {
    JitScalarValues<std::int32_t> i32_globals;
    JitScalarValues<float> f32_globals;
    JitScalarValues<double> f64_globals;
    JitElementValues<std::int32_t> i32_array_globals;
    JitElementValues<float> f32_array_globals;
    JitElementValues<double> f64_array_globals;
    JitScalarValues<std::int32_t> owned_i32_values;
    JitScalarValues<float> owned_f32_values;
    JitScalarValues<double> owned_f64_values;
    JitArrayValues<std::int32_t> owned_i32_array_values;
    JitArrayValues<float> owned_f32_array_values;
    JitArrayValues<double> owned_f64_array_values;
    JitArrayValues<std::uint8_t> owned_u8_array_values;
    JitArrayValues<std::uint16_t> owned_u16_array_values;
};

// Measures the snapshot first and refuses it, before copying anything, when it
// would hold more than limit bytes ("live runtime snapshot requires {} bytes;
// limit is {} bytes") or its size overflows. Takes neither the rebind guard nor
// the dispatch lock: it may run while guest code runs on another thread.
VELKOR_EXPORT Result<JitRuntimeSnapshot> snapshot_jit_runtime_state_bounded(std::size_t limit);

// The same without a limit; a size that overflows is fatal.
VELKOR_EXPORT JitRuntimeSnapshot snapshot_jit_runtime_state();

// Puts a snapshot back: fallback tables replaced, owned cells and arrays made
// equal to it (surviving storage keeps its address where it can), every owned
// cell and array registered at its own address, registrations of freed owned
// storage dropped and every direct storage slot re-pointed. Does nothing while
// a guest call is in progress.
VELKOR_EXPORT void restore_jit_runtime_state(const JitRuntimeSnapshot& snapshot);

// Forgets all registered and runtime-owned storage, the direct storage slots
// and required lengths, then empties the platform service queue. Fallback
// values and string literals stay. Does nothing while a guest call is in
// progress. Every direct storage slot address handed out before is invalid.
VELKOR_EXPORT void clear_registered_global_memory();

// ---------------------------------------------------------------------------
// Host-entry record and code-swap hook

enum class JitHostRenderMode : std::uint64_t { Direct = 0, Wrapped = 1 };

// Where the trampolines lead. Built by the host; the module keeps a copy of
// each published record for the life of the process.
struct JitHostEntryTargets {
    JitHostRenderMode render_mode = JitHostRenderMode::Direct;
    void (*begin_render)() = nullptr;         // Wrapped: called before render_entry
    bool render_wrapped = false;              // must equal (render_mode == Wrapped)
    std::int32_t (*end_render)(std::int32_t) = nullptr;  // Wrapped: gets the frame result
    bool code_swap_hook_enabled = false;
    void (*on_code_swap)() = nullptr;
    std::uint64_t revision = 0;
    std::int32_t (*main_entry)() = nullptr;   // required
    std::int32_t (*tick_entry)() = nullptr;   // required
    std::int32_t (*render_entry)() = nullptr; // required
};

// Checks that main_entry, tick_entry and render_entry are set.
VELKOR_EXPORT Result<void> validate_jit_host_entry_targets(const JitHostEntryTargets& targets);

// Validates and installs a copy whatever its revision (a new session).
VELKOR_EXPORT Result<void> begin_jit_host_entry_session(const JitHostEntryTargets& targets);

// Validates and installs a copy when its revision is above the active one.
VELKOR_EXPORT Result<void> publish_jit_host_entry_targets(const JitHostEntryTargets& targets);

// A copy of the active record; none before the first installation.
VELKOR_EXPORT std::optional<JitHostEntryTargets> jit_host_entry_targets();

// Runs the hook as a guest call with external links suppressed on this thread;
// fails with "hook requested rejection" when the hook called
// velkor_jit_reject_code_swap, or with the guest call's own message.
VELKOR_EXPORT Result<void> invoke_code_swap_hook(void (*hook)());

}  // namespace velkor
