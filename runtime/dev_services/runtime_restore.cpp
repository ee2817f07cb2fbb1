// Restore of a runtime snapshot, under the rebind guard: fallback tables
// replaced, owned cells and arrays reconciled in place (surviving storage keeps
// its address), registrations and direct storage slots brought in line.
#include <utility>
#include <vector>

#include "runtime/dev_services/snapshot_fields.hpp"
#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "velkor/hot_reload.hpp"

namespace velkor {
namespace {

// ---- Tables built from the snapshot.

template <class T>
FallbackScalarMap<T> fallback_scalar_table(const JitScalarValues<T>& values) {
    FallbackScalarMap<T> table;
    table.reserve(values.size());
    for (const auto& [id, value] : values) table[id] = value;
    return table;
}

template <class T>
FallbackElementTable<T> fallback_element_table(const JitElementValues<T>& values) {
    FallbackElementTable<T> table;
    for (const auto& [key, value] : values) table.set(table_element_key(key), value);
    return table;
}

// ---- Restore steps.

template <class T>
void replace_fallback_scalars(const JitRuntimeSnapshot& snapshot) {
    auto fresh = fallback_scalar_table(fallback_scalar_values<T>(snapshot));
    auto table = fallback_scalars<T>().lock(fallback_scalars_poison<T>);
    std::swap(*table, fresh);  // the old entries are freed after the unlock
}

template <class T>
void replace_fallback_elements(const JitRuntimeSnapshot& snapshot) {
    auto fresh = fallback_element_table(fallback_element_values<T>(snapshot));
    auto table = fallback_elements<T>().lock(StorageTraits<T>::fallback_elements_poison);
    std::swap(*table, fresh);
}

// Owned cells end up holding exactly the snapshot's ids and values, each
// registered at its own address. A surviving cell keeps its address. A cell
// the snapshot lacks leaves the table, and its registration with it while
// that still names the cell (a host's registration of the id stays); it is
// freed once both locks are released.
template <class T>
void restore_owned_scalars(const JitRuntimeSnapshot& snapshot) {
    const auto& values = owned_scalar_values<T>(snapshot);
    std::vector<std::unique_ptr<T>> freed;
    auto owned = owned_scalars<T>().lock(kOwnedScalarTablePoison);
    auto registered = registered_ptrs<T>().lock(kRegisteredScalarTablePoison);
    owned->erase_if([&](std::int32_t id, std::unique_ptr<T>& cell) {
        if (const T* value = values.get(id)) {
            *cell = *value;
            return false;
        }
        const std::uintptr_t* at = registered->get(id);
        if (at != nullptr && *at == address_of(cell.get())) registered->erase(id);
        freed.push_back(std::move(cell));
        return true;
    });
    if (owned->size() < values.size()) {
        for (const auto& [id, value] : values) {
            auto& cell = (*owned)[id];
            if (!cell) cell = std::make_unique<T>(value);
        }
    }
    // A cell registered at its own address already is left as it is.
    for (const auto& [id, cell] : *owned) {
        const std::uintptr_t* at = registered->get(id);
        if (at == nullptr || *at != address_of(cell.get())) (*registered)[id] = address_of(cell.get());
    }
}

// The same for owned arrays. An array whose capacity holds the snapshot's
// elements keeps its storage; a larger one may move. Registered directly:
// restore applies neither the required-length test nor the integer lane rule
// of registration.
template <class T>
void restore_owned_arrays(const JitRuntimeSnapshot& snapshot) {
    const auto& values = owned_array_values<T>(snapshot);
    std::vector<std::vector<T>> freed;
    auto owned = owned_arrays<T>().lock(kOwnedArrayTablePoison);
    auto registered = registered_arrays<T>().lock(kRegisteredArrayTablePoison);
    owned->erase_if([&](ArrayKey key, std::vector<T>& vector) {
        if (const auto* elements = values.get(snapshot_array_key(key))) {
            vector.assign(elements->begin(), elements->end());
            return false;
        }
        const StorageRef* at = registered->get(key);
        if (at != nullptr && at->address == address_of(vector.data())) registered->erase(key);
        freed.push_back(std::move(vector));
        return true;
    });
    if (owned->size() < values.size()) {
        for (const auto& [key, elements] : values) {
            auto [it, inserted] = owned->try_emplace(table_array_key(key));
            if (inserted) it->second.assign(elements.begin(), elements.end());
        }
    }
    for (const auto& [key, vector] : *owned) (*registered)[key] = StorageRef{address_of(vector.data()), vector.size()};
}

// Every slot describes what is registered for its key now, or (0, 0).
void repoint_direct_storage_slots() {
    std::vector<StorageKey> keys;
    {
        auto slots = direct_storage_slots().lock(kDirectSlotTablePoison);
        keys.reserve(slots->size());
        for (const auto& [key, slot] : *slots) keys.push_back(key);
    }
    for (const StorageKey& key : keys) {
        auto backing = registered_storage(key.kind, key.id, key.field);
        const StorageRef now = backing ? *backing : StorageRef{0, 0};
        update_direct_storage_slot(key, now.address, now.length);
    }
}

}  // namespace

void restore_jit_runtime_state(const JitRuntimeSnapshot& snapshot) {
    auto guard = acquire_rebind_guard();
    if (!guard) return;
    for_each_scalar_type([&](auto t) { replace_fallback_scalars<decltype(t)>(snapshot); });
    for_each_scalar_type([&](auto t) { replace_fallback_elements<decltype(t)>(snapshot); });
    for_each_scalar_type([&](auto t) { restore_owned_scalars<decltype(t)>(snapshot); });
    for_each_array_type([&](auto t) { restore_owned_arrays<decltype(t)>(snapshot); });
    repoint_direct_storage_slots();
}

}  // namespace velkor
