// Reads of the guest storage tables for tests: a missing entry gives none (or
// null), so a check fails instead of reading what was never produced, and no
// exception unwinds through a table's lock, which would poison the table for
// the rest of the process.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "runtime/guest_storage/storage_tables.hpp"

namespace test_support {

// A copy of the value under key, or none.
template <class Map, class Key>
auto table_value(velkor::LockedTable<Map>& table, const Key& key) {
    auto locked = table.lock("t");
    const auto* value = locked->get(key);
    using Value = std::remove_cvref_t<decltype(*value)>;
    return value == nullptr ? std::optional<Value>() : std::optional<Value>(*value);
}

// The runtime-owned cell of scalar id, or null.
template <class T>
T* owned_cell(std::int32_t id) {
    auto owned = velkor::owned_scalars<T>().lock("t");
    const auto* cell = owned->get(id);
    return cell == nullptr ? nullptr : cell->get();
}

}  // namespace test_support
