// The runtime state snapshot: a size pass within a byte limit, then a copy of
// the fallback values and the runtime-owned cells and arrays. Takes neither the
// rebind guard nor the dispatch lock; changes no table.
#include <limits>
#include <string>

#include "runtime/common/fatal.hpp"
#include "runtime/dev_services/snapshot_fields.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "velkor/hot_reload.hpp"

namespace velkor {
namespace {

constexpr const char* kSnapshotOverflow = "live runtime snapshot size overflow";

std::uintptr_t address_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// total += count * unit, both checked.
Result<void> add_bytes(std::size_t& total, std::size_t count, std::size_t unit) {
    std::size_t bytes;
    if (__builtin_mul_overflow(count, unit, &bytes) || __builtin_add_overflow(total, bytes, &total)) {
        return Err(kSnapshotOverflow);
    }
    return Ok();
}

// Every owned cell counts, also those the copy pass leaves out.
template <class T>
Result<void> add_owned_scalar_bytes(std::size_t& total) {
    const std::size_t cells = owned_scalars<T>().lock(kOwnedScalarTablePoison)->size();
    return add_bytes(total, cells, sizeof(T));
}

// Elements only: neither keys nor spare capacity count. The lock is released
// before the sum is scaled.
template <class T>
Result<void> add_owned_array_bytes(std::size_t& total) {
    std::size_t elements = 0;
    {
        auto owned = owned_arrays<T>().lock(kOwnedArrayTablePoison);
        for (const auto& [key, vector] : *owned) {
            if (__builtin_add_overflow(elements, vector.size(), &elements)) return Err(kSnapshotOverflow);
        }
    }
    return add_bytes(total, elements, sizeof(T));
}

// A fallback entry counts its key and value laid out together, the value at
// its natural alignment: (id, f64) is 16 bytes, (id, field, index, f64) 24.
template <class T>
constexpr std::size_t laid_out_entry_bytes(std::size_t key_bytes) {
    return (key_bytes + sizeof(T) + alignof(T) - 1) / alignof(T) * alignof(T);
}

template <class T>
Result<void> add_fallback_bytes(std::size_t& total) {
    const std::size_t scalars = fallback_scalars<T>().lock(fallback_scalars_poison<T>)->size();
    return add_bytes(total, scalars, laid_out_entry_bytes<T>(sizeof(std::int32_t)));
}

template <class T>
Result<void> add_fallback_element_bytes(std::size_t& total) {
    const std::size_t elements = fallback_elements<T>().lock(StorageTraits<T>::fallback_elements_poison)->size();
    return add_bytes(total, elements, laid_out_entry_bytes<T>(3 * sizeof(std::int32_t)));
}

static_assert(laid_out_entry_bytes<std::int32_t>(4) == 8 && laid_out_entry_bytes<float>(4) == 8 &&
              laid_out_entry_bytes<double>(4) == 16);
static_assert(laid_out_entry_bytes<std::int32_t>(12) == 16 && laid_out_entry_bytes<float>(12) == 16 &&
              laid_out_entry_bytes<double>(12) == 24);

// The size pass: one table at a time, in the order of the copy pass.
Result<std::size_t> runtime_snapshot_bytes() {
    std::size_t total = 0;
    Result<void> step = Ok();
    auto add = [&](Result<void> (*adder)(std::size_t&)) {
        if (step) step = adder(total);
    };
    add(&add_fallback_bytes<std::int32_t>);
    add(&add_fallback_bytes<float>);
    add(&add_fallback_bytes<double>);
    add(&add_fallback_element_bytes<std::int32_t>);
    add(&add_fallback_element_bytes<float>);
    add(&add_fallback_element_bytes<double>);
    add(&add_owned_scalar_bytes<std::int32_t>);
    add(&add_owned_scalar_bytes<float>);
    add(&add_owned_scalar_bytes<double>);
    add(&add_owned_array_bytes<std::int32_t>);
    add(&add_owned_array_bytes<float>);
    add(&add_owned_array_bytes<double>);
    add(&add_owned_array_bytes<std::uint8_t>);
    add(&add_owned_array_bytes<std::uint16_t>);
    if (!step) return Err(step.error());
    return total;
}

// ---- Copies out of the storage tables (the only code here that walks them).

template <class T>
void copy_fallback_scalars(const FallbackScalarMap<T>& table, JitScalarValues<T>& out) {
    out.reserve(table.size());
    for (const auto& [id, value] : table) out.insert_new(id, value);
}

template <class T>
void copy_fallback_elements(const FallbackElementTable<T>& table, JitElementValues<T>& out) {
    out.reserve(table.size());
    for (const auto& [key, value] : table.values()) out.insert_new(snapshot_element_key(key), value);
}

// An owned cell is copied only while it is the registered storage of its id.
template <class T>
void copy_owned_cells(const OwnedScalarMap<T>& owned, const RegisteredPtrMap& registered, JitScalarValues<T>& out) {
    out.reserve(owned.size());
    for (const auto& [id, cell] : owned) {
        const std::uintptr_t* at = registered.get(id);
        if (at != nullptr && *at == address_of(cell.get())) out.insert_new(id, *cell);
    }
}

template <class T>
void copy_owned_arrays(const OwnedArrayMap<T>& owned, JitArrayValues<T>& out) {
    out.reserve(owned.size());
    for (const auto& [key, vector] : owned) out.insert_new(snapshot_array_key(key), vector);
}

// ---- The copy pass.

template <class T>
void copy_owned_scalar_table(JitRuntimeSnapshot& snapshot) {
    auto owned = owned_scalars<T>().lock(kOwnedScalarTablePoison);
    auto registered = registered_ptrs<T>().lock(kRegisteredScalarTablePoison);
    copy_owned_cells(*owned, *registered, owned_scalar_values<T>(snapshot));
}

// The registered array table is held too: guest stores write owned arrays
// under that lock, so the copy never reads an element while it is written.
template <class T>
void copy_owned_array_table(JitRuntimeSnapshot& snapshot) {
    auto owned = owned_arrays<T>().lock(kOwnedArrayTablePoison);
    auto registered = registered_arrays<T>().lock(kRegisteredArrayTablePoison);
    copy_owned_arrays(*owned, owned_array_values<T>(snapshot));
}

JitRuntimeSnapshot copy_runtime_state() {
    JitRuntimeSnapshot snapshot;
    // The six fallback tables stay locked, each from its copy to the end.
    auto i32_globals = fallback_scalars<std::int32_t>().lock(fallback_scalars_poison<std::int32_t>);
    copy_fallback_scalars(*i32_globals, snapshot.i32_globals);
    auto f32_globals = fallback_scalars<float>().lock(fallback_scalars_poison<float>);
    copy_fallback_scalars(*f32_globals, snapshot.f32_globals);
    auto f64_globals = fallback_scalars<double>().lock(fallback_scalars_poison<double>);
    copy_fallback_scalars(*f64_globals, snapshot.f64_globals);
    auto i32_elements = fallback_elements<std::int32_t>().lock(StorageTraits<std::int32_t>::fallback_elements_poison);
    copy_fallback_elements(*i32_elements, snapshot.i32_array_globals);
    auto f32_elements = fallback_elements<float>().lock(StorageTraits<float>::fallback_elements_poison);
    copy_fallback_elements(*f32_elements, snapshot.f32_array_globals);
    auto f64_elements = fallback_elements<double>().lock(StorageTraits<double>::fallback_elements_poison);
    copy_fallback_elements(*f64_elements, snapshot.f64_array_globals);

    for_each_scalar_type([&](auto t) { copy_owned_scalar_table<decltype(t)>(snapshot); });
    for_each_array_type([&](auto t) { copy_owned_array_table<decltype(t)>(snapshot); });
    return snapshot;  // the fallback tables unlock in reverse order
}

}  // namespace

Result<JitRuntimeSnapshot> snapshot_jit_runtime_state_bounded(std::size_t limit) {
    auto bytes = runtime_snapshot_bytes();
    if (!bytes) return Err(bytes.error());
    if (*bytes > limit) {
        return Err("live runtime snapshot requires " + std::to_string(*bytes) + " bytes; limit is " +
                   std::to_string(limit) + " bytes");
    }
    return copy_runtime_state();
}

JitRuntimeSnapshot snapshot_jit_runtime_state() {
    auto snapshot = snapshot_jit_runtime_state_bounded(std::numeric_limits<std::size_t>::max());
    if (!snapshot) fatal("unbounded JIT runtime snapshot cannot exceed usize: " + snapshot.error());
    return std::move(snapshot).value();
}

}  // namespace velkor
