// Direct storage provisioning, range fill of registered i32 arrays and the fallback clears.
#include "runtime/guest_storage/provisioning.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "runtime/guest_storage/array_growth.hpp"
#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/storage_tables.hpp"

namespace velkor {
namespace {

// Moves the scalar's fallback value (0 when it has none) into its runtime-owned
// cell and registers the cell. The caller holds the rebind guard.
template <class T>
Result<void> own_scalar(std::int32_t id) {
    {
        // An id that is already registered, by the host or by earlier provisioning, keeps its
        // storage and any fallback value for it is left alone.
        auto registered = registered_ptrs<T>().lock(kRegisteredScalarTablePoison);
        if (registered->count(id) != 0) return Ok();
    }
    // The already-registered case returns Ok before this check, so only an actual move is refused
    // while a guest call is running.
    if (guest_call_in_progress()) return Err(kRebindRefused);
    // Value-initialized, so an id with no fallback entry gets 0.
    T value{};
    {
        auto fallback = fallback_scalars<T>().lock(kFallbackScalarTablePoison);
        auto it = fallback->find(id);
        if (it != fallback->end()) {
            value = it->second;
            // The fallback entry is erased so that the value lives only in the owned cell from now
            // on.
            fallback->erase(it);
        }
    }
    auto owned = owned_scalars<T>().lock(kOwnedScalarTablePoison);
    auto& cell = (*owned)[id];
    if (!cell) {
        // The cell is heap-allocated, so its address stays the same when the map rehashes; that
        // address is the one registered below.
        cell = std::make_unique<T>(value);
    } else {
        // An unregistered cell left from elsewhere: it takes the value that
        // loads of the id have been reading, so nothing is lost either way.
        *cell = value;
    }
    auto registered = registered_ptrs<T>().lock(kRegisteredScalarTablePoison);
    (*registered)[id] = address_of(cell.get());
    return Ok();
}

// U16 breaks out to the call after the switch, so a kind value outside the five enumerators also
// ends up at the u16 call.
Result<void> ensure_unlocked(JitStorageKind kind, std::int32_t id, std::int32_t field, std::size_t length) {
    switch (kind) {
        case JitStorageKind::I32: return ensure_jit_i32_array_capacity_unlocked(id, field, length);
        case JitStorageKind::F32: return ensure_jit_f32_array_capacity_unlocked(id, field, length);
        case JitStorageKind::F64: return ensure_jit_f64_array_capacity_unlocked(id, field, length);
        case JitStorageKind::U8: return ensure_jit_u8_array_capacity_unlocked(id, field, length);
        case JitStorageKind::U16: break;
    }
    return ensure_jit_u16_array_capacity_unlocked(id, field, length);
}

// The clears zero runtime-owned storage that guest loads and stores reach
// through its registration, under the registered table's lock; so they take
// that lock too, last in the lock order (fallback, owned, registered).
template <class T>
void clear_scalars() {
    // Locks are taken in the order fallback, owned, registered, and all three are held while cells
    // are zeroed.
    auto fallback = fallback_scalars<T>().lock(kJitGlobalTablePoison);
    fallback->clear();
    auto owned = owned_scalars<T>().lock(StorageTraits<T>::owned_scalars_poison);
    auto registered = registered_ptrs<T>().lock(StorageTraits<T>::registered_ptrs_poison);
    // Cells are zeroed rather than erased, so registered addresses and direct slots that point at
    // them stay valid.
    for (auto& [id, cell] : *owned) *cell = T{};
}

template <class T>
void clear_elements() {
    auto fallback = fallback_elements<T>().lock(kJitGlobalTablePoison);
    fallback->clear();
    auto owned = owned_arrays<T>().lock(StorageTraits<T>::owned_arrays_poison);
    auto registered = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
    // Arrays keep their lengths; only their contents become zero.
    for (auto& [key, vec] : *owned) std::fill(vec.begin(), vec.end(), T{});
}

}  // namespace

// u8 and u16 have no scalar cells, so their scalars are provisioned as one-element arrays at field
// 0. In every case the slot is then refreshed from whatever the registry now holds.
Result<void> provision_direct_scalar_storage(JitStorageKind kind, std::int32_t id) {
    auto guard = acquire_rebind_guard();
    if (!guard) return Err(guard.error());
    Result<void> owned = Ok();
    switch (kind) {
        case JitStorageKind::I32: owned = own_scalar<std::int32_t>(id); break;
        case JitStorageKind::F32: owned = own_scalar<float>(id); break;
        case JitStorageKind::F64: owned = own_scalar<double>(id); break;
        case JitStorageKind::U8:
        case JitStorageKind::U16: owned = ensure_unlocked(kind, id, 0, 1); break;
    }
    if (!owned) return owned;
    // For i32, f32 and f64 this finds either the cell just registered or a host pointer that was
    // registered earlier.
    auto backing = registered_storage(kind, id, 0);
    if (!backing) return Err(backing.error());
    update_direct_storage_slot(StorageKey{kind, id, 0}, backing->address, backing->length);
    return Ok();
}

Result<void> provision_direct_array_storage(JitStorageKind kind, std::int32_t id, std::int32_t field,
                                            std::size_t length) {
    auto guard = acquire_rebind_guard();
    if (!guard) return Err(guard.error());
    if (auto grown = ensure_unlocked(kind, id, field, length); !grown) return grown;
    const StorageKey key{kind, id, field};
    auto backing = registered_storage(kind, id, field);
    if (!backing) return Err(backing.error());
    (*direct_array_required_lengths().lock(kRequiredLengthTablePoison))[key] = length;
    update_direct_storage_slot(key, backing->address, backing->length);
    return Ok();
}

Result<void> fill_registered_global_i32_array(std::int32_t id, std::int32_t field, std::size_t start,
                                              std::size_t count, std::int32_t value) {
    std::size_t end;
    // Without this check, start = SIZE_MAX and count = 2 would wrap around to end = 1 and pass the
    // length check.
    if (__builtin_add_overflow(start, count, &end)) return Err("registered i32 array range overflowed");
    // A poisoned table is returned as an Err carrying the poison message.
    auto registered = registered_arrays<std::int32_t>().lock_unless_poisoned();
    if (!registered) return Err(StorageTraits<std::int32_t>::registered_arrays_poison);
    auto it = (*registered)->find(array_key(id, field));
    if (it == (*registered)->end()) return Err("registered i32 array was not found");
    const StorageRef storage = it->second;
    // For example, start 3 and count 5 give end 8, and a length of 6 fails with "3..8 exceeds
    // length 6". A count of 0 writes nothing, even when start equals the length.
    if (end > storage.length) {
        return Err("registered i32 array range " + std::to_string(start) + ".." + std::to_string(end) +
                   " exceeds length " + std::to_string(storage.length));
    }
    auto* data = reinterpret_cast<std::int32_t*>(storage.address);
    // Writes while the registered table's lock is still held, so no registration can change the
    // array's entry during the fill.
    std::fill(data + start, data + end, value);
    return Ok();
}

void clear_jit_i32_global_table() { clear_scalars<std::int32_t>(); }
void clear_jit_f32_global_table() { clear_scalars<float>(); }
void clear_jit_f64_global_table() { clear_scalars<double>(); }
void clear_jit_i32_array_global_table() { clear_elements<std::int32_t>(); }
void clear_jit_f32_array_global_table() { clear_elements<float>(); }
void clear_jit_f64_array_global_table() { clear_elements<double>(); }

}  // namespace velkor
