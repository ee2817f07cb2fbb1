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

std::uintptr_t address_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// ---- Writes into the storage tables (the only code here that walks them).

template <class T>
FallbackScalarMap<T> fallback_scalar_table(const JitScalarValues<T>& values) {
    FallbackScalarMap<T> table;
    table.reserve(values.size());
    for (const auto& [id, value] : values) table.emplace(id, value);
    return table;
}

template <class T>
FallbackElementTable<T> fallback_element_table(const JitElementValues<T>& values) {
    FallbackElementTable<T> table;
    for (const auto& [key, value] : values) table.set(table_element_key(key), value);
    return table;
}

// Owned storage that the snapshot does not hold: removed from the table and
// handed back with its old address, to be freed once no registration names it.
template <class Map, class Keep>
auto take_owned_not_in(Map& owned, Keep keep) {
    std::vector<std::pair<typename Map::key_type, typename Map::mapped_type>> taken;
    for (auto it = owned.begin(); it != owned.end();) {
        if (keep(it->first)) {
            ++it;
        } else {
            taken.emplace_back(it->first, std::move(it->second));
            it = owned.erase(it);
        }
    }
    return taken;
}

// ---- Restore steps.

template <class T>
void replace_fallback_scalars(const JitRuntimeSnapshot& snapshot) {
    auto fresh = fallback_scalar_table(fallback_scalar_values<T>(snapshot));
    auto table = fallback_scalars<T>().lock(StorageTraits<T>::fallback_scalars_poison);
    table->swap(fresh);  // the old entries are freed after the unlock
}

template <class T>
void replace_fallback_elements(const JitRuntimeSnapshot& snapshot) {
    auto fresh = fallback_element_table(fallback_element_values<T>(snapshot));
    auto table = fallback_elements<T>().lock(StorageTraits<T>::fallback_elements_poison);
    std::swap(*table, fresh);
}

template <class T>
void restore_owned_scalars(const JitRuntimeSnapshot& snapshot) {
    const auto& values = owned_scalar_values<T>(snapshot);
    auto owned = owned_scalars<T>().lock(kOwnedScalarTablePoison);
    // Cells whose ids the snapshot does not hold.
    const auto freed = take_owned_not_in(*owned, [&](std::int32_t id) { return values.count(id) != 0; });
    // Surviving cells take the snapshot's value in place; missing ones are made.
    for (const auto& [id, value] : values) {
        auto& cell = (*owned)[id];
        if (cell) {
            *cell = value;
        } else {
            cell = std::make_unique<T>(value);
        }
    }
    auto registered = registered_ptrs<T>().lock(kRegisteredScalarTablePoison);
    for (const auto& [id, cell] : freed) {
        auto r = registered->find(id);
        if (r != registered->end() && r->second == address_of(cell.get())) registered->erase(r);
    }
    for (const auto& [id, cell] : *owned) (*registered)[id] = address_of(cell.get());
}

template <class T>
void restore_owned_arrays(const JitRuntimeSnapshot& snapshot) {
    const auto& values = owned_array_values<T>(snapshot);
    auto owned = owned_arrays<T>().lock(kOwnedArrayTablePoison);
    const auto freed =
        take_owned_not_in(*owned, [&](ArrayKey key) { return values.count(snapshot_array_key(key)) != 0; });
    // assign() keeps the storage when its capacity suffices, so such an array
    // keeps its address; a larger one may move.
    for (const auto& [key, elements] : values) (*owned)[table_array_key(key)].assign(elements.begin(), elements.end());
    // Registered directly: restore applies neither the required-length test
    // nor the integer lane rule of registration.
    auto registered = registered_arrays<T>().lock(kRegisteredArrayTablePoison);
    for (const auto& [key, vector] : freed) {
        auto r = registered->find(key);
        if (r != registered->end() && r->second.address == address_of(vector.data())) registered->erase(r);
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
