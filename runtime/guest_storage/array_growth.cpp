// Runtime-owned array growth: grows a key's zero-filled vector and moves its fallback elements in.
#include "runtime/guest_storage/array_growth.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include "runtime/common/fatal.hpp"
#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/storage_tables.hpp"

namespace velkor {
namespace {

// Integer lanes (i32, u8, u16) of one (id, field) are handled together: growth first calls the
// integer lane discard, and under ensure_guarded it also checks the other two lanes' direct slots.
template <class T>
constexpr bool is_integer_lane = std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint8_t> ||
                                 std::is_same_v<T, std::uint16_t>;

// Only these three types have a fallback element table. For u8 and u16, growth skips migration and
// must instead find a registration afterwards.
template <class T>
constexpr bool has_fallback_elements = std::is_same_v<T, std::int32_t> || std::is_same_v<T, float> ||
                                       std::is_same_v<T, double>;

// Growth and preflight both use this, so they report host storage shorter than the request with
// the same text.
Error host_storage_too_short(std::size_t registered, std::size_t requested) {
    return Err("cannot grow host-owned collection storage from " + std::to_string(registered) + " to " +
               std::to_string(requested));
}

// Zero-extends an owned vector to exactly `length` elements, in one allocation.
template <class T>
void grow_zeroed(std::vector<T>& vec, std::size_t length) {
    // Never shrinks: a request at or below the current size leaves the vector, its address and its
    // elements untouched.
    if (length <= vec.size()) return;
    if (length > vec.max_size()) fatal("runtime-owned array length exceeds the largest possible allocation");
    // reserve sets the capacity in one allocation before resize value-initializes the new elements
    // to zero. For example, size 3 grown to 8 keeps elements 0 to 2 and zeroes 3 to 7. An
    // allocation failure ends the process instead of returning an error.
    try {
        vec.reserve(length);
        vec.resize(length);
    } catch (const std::bad_alloc&) {
        fatal(kOwnedArrayOom);
    }
}

// The key's registration when it is host storage (not the key's own vector),
// which growth never touches.
template <class T>
const StorageRef* host_registration(const OwnedArrayMap<T>& owned, const RegisteredArrayMap& registered,
                                    ArrayKey key) {
    // Returns null both when the key is unregistered and when the registration names the key's own
    // vector. A non-null result is therefore always a registration at some other address.
    auto r = registered.find(key);
    if (r == registered.end()) return nullptr;
    auto o = owned.find(key);
    if (o != owned.end() && r->second.address == address_of(o->second.data())) return nullptr;
    return &r->second;
}

// Moves the key's fallback elements below the vector's length into it. Costs
// at most one lookup per index, or one pass over the fallback table when that
// is smaller; nothing when the key has no fallback element.
template <class T>
void migrate_fallback_elements(std::int32_t id, std::int32_t field) {
    auto fallback = fallback_elements<T>().lock(kFallbackArrayTablePoison);
    // Checked before the owned table is locked, so a key without fallback elements costs only this
    // one lock. The locks here are taken in the order fallback, owned, registered.
    if (!fallback->any(id, field)) return;
    auto owned = owned_arrays<T>().lock(kOwnedArrayTablePoison);
    auto o = owned->find(array_key(id, field));
    if (o == owned->end()) return;
    // The vector is registered: guest loads and stores reach it under the
    // registered table's lock, so the elements are written under it too.
    auto registered = registered_arrays<T>().lock(kRegisteredArrayTablePoison);
    std::vector<T>& vec = o->second;
    // Picks the cheaper walk. With a vector of 1000 elements and a fallback table of 10 entries,
    // it makes one pass over the 10; otherwise it does at most one lookup per index. Either way,
    // entries with a negative index or an index at or beyond the vector's length stay in the
    // fallback table.
    if (vec.size() > fallback->size()) {
        fallback->erase_if([&](const ElementKey& k, T value) {
            if (k.id != id || k.field != field || k.index < 0 || static_cast<std::size_t>(k.index) >= vec.size()) {
                return false;
            }
            vec[static_cast<std::size_t>(k.index)] = value;
            return true;
        });
        return;
    }
    // Stops once every counted entry for the key has moved. For example, with length 4 and entries
    // at 1 and 7, left starts at 2 and index 1 moves; the loop then ends at index 4 and entry 7
    // stays.
    std::size_t left = fallback->count(id, field);
    for (std::size_t i = 0; i < vec.size() && left != 0; ++i) {
        const ElementKey k{id, field, static_cast<std::int32_t>(i)};
        if (const T* value = fallback->find(k)) {
            vec[i] = *value;
            fallback->erase(k);
            --left;
        }
    }
}

template <class T>
Result<void> ensure_unlocked(std::int32_t id, std::int32_t field, std::size_t length) {
    constexpr JitStorageKind kind = StorageTraits<T>::kind;
    // Runs before any table is locked here, and only for the integer lanes.
    if constexpr (is_integer_lane<T>) discard_integer_array_lane(id, field, kind);
    const ArrayKey key = array_key(id, field);
    {
        auto owned = owned_arrays<T>().lock(kOwnedArrayTablePoison);
        auto registered = registered_arrays<T>().lock(kRegisteredArrayTablePoison);
        if (const StorageRef* host = host_registration<T>(*owned, *registered, key)) {
            // Host storage is never grown; long enough, it is left as it is.
            if (host->length < length) return host_storage_too_short(host->length, length);
        } else {
            // operator[] creates an empty owned vector for a new key. The key is then registered
            // at the vector's current address and size even when no growth happened, so a moved
            // vector's registration is brought up to date.
            std::vector<T>& vec = (*owned)[key];
            grow_zeroed(vec, length);
            (*registered)[key] = StorageRef{address_of(vec.data()), vec.size()};
        }
    }
    // The owned and registered locks are released before this call, because migration locks the
    // fallback table ahead of them.
    if constexpr (has_fallback_elements<T>) migrate_fallback_elements<T>(id, field);

    const StorageKey slot_key{kind, id, field};
    // Read again after migration, so the direct slot gets the registration as it stands now,
    // whether host or owned.
    auto registered = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
    auto r = registered->find(key);
    if constexpr (has_fallback_elements<T>) {
        if (r != registered->end()) update_direct_storage_slot(slot_key, r->second.address, r->second.length);
        return Ok();
    } else {
        // For u8 and u16 a missing registration is an error, while the fallback types return Ok
        // without touching the slot.
        if (r == registered->end()) {
            return Err(kind == JitStorageKind::U8 ? kU8NotProvisioned : kU16NotProvisioned);
        }
        const StorageRef found = r->second;
        // The reference is copied out so that the table lock is released before the slot is
        // updated.
        registered.release();
        update_direct_storage_slot(slot_key, found.address, found.length);
        return Ok();
    }
}

// True when another integer lane of (id, field) has storage behind a direct
// slot: growing this lane frees that storage, which guest code may hold.
bool other_lane_exposed(JitStorageKind kind, std::int32_t id, std::int32_t field) {
    auto slots = direct_storage_slots().lock(kDirectSlotTablePoison);
    // Only slots with a nonzero ptr count, and the lane being grown is skipped.
    for (JitStorageKind lane : {JitStorageKind::I32, JitStorageKind::U8, JitStorageKind::U16}) {
        if (lane == kind) continue;
        auto it = slots->find(StorageKey{lane, id, field});
        if (it != slots->end() && it->second->ptr != 0) return true;
    }
    return false;
}

template <class T>
Result<void> ensure_guarded(std::int32_t id, std::int32_t field, std::size_t length) {
    constexpr JitStorageKind kind = StorageTraits<T>::kind;
    // The per-array guard comes first; its error is returned unchanged.
    auto guard = direct_array_rebind_guard(kind, id, field);
    if (!guard) return Err(guard.error());
    if constexpr (is_integer_lane<T>) {
        // When that guard holds no value and a sibling integer lane has a live direct slot, the
        // global rebind guard is taken as well before growing. Float lanes never reach this
        // branch.
        if (!guard->has_value() && other_lane_exposed(kind, id, field)) {
            auto lane_guard = acquire_rebind_guard();
            if (!lane_guard) return Err(lane_guard.error());
            return ensure_unlocked<T>(id, field, length);
        }
    }
    return ensure_unlocked<T>(id, field, length);
}

// Reports only a host registration shorter than length. Owned storage, or no storage at all,
// always passes, and no table is changed or allocated.
template <class T>
Result<void> preflight(std::int32_t id, std::int32_t field, std::size_t length) {
    auto owned = owned_arrays<T>().lock(kOwnedArrayTablePoison);
    auto registered = registered_arrays<T>().lock(kRegisteredArrayTablePoison);
    const StorageRef* host = host_registration<T>(*owned, *registered, array_key(id, field));
    if (host != nullptr && host->length < length) return host_storage_too_short(host->length, length);
    return Ok();
}

}  // namespace

// The unlocked entry points go straight to ensure_unlocked and take neither the per-array guard
// nor the rebind guard that the plain entry points may take.
Result<void> ensure_jit_i32_array_capacity_unlocked(std::int32_t id, std::int32_t field, std::size_t length) {
    return ensure_unlocked<std::int32_t>(id, field, length);
}
Result<void> ensure_jit_f32_array_capacity_unlocked(std::int32_t id, std::int32_t field, std::size_t length) {
    return ensure_unlocked<float>(id, field, length);
}
Result<void> ensure_jit_f64_array_capacity_unlocked(std::int32_t id, std::int32_t field, std::size_t length) {
    return ensure_unlocked<double>(id, field, length);
}
Result<void> ensure_jit_u8_array_capacity_unlocked(std::int32_t id, std::int32_t field, std::size_t length) {
    return ensure_unlocked<std::uint8_t>(id, field, length);
}
Result<void> ensure_jit_u16_array_capacity_unlocked(std::int32_t id, std::int32_t field, std::size_t length) {
    return ensure_unlocked<std::uint16_t>(id, field, length);
}

// Each guarded entry point goes through ensure_guarded; only the integer lanes can also take the
// global rebind guard.
Result<void> ensure_jit_i32_array_capacity(std::int32_t id, std::int32_t field, std::size_t length) {
    return ensure_guarded<std::int32_t>(id, field, length);
}
Result<void> ensure_jit_f32_array_capacity(std::int32_t id, std::int32_t field, std::size_t length) {
    return ensure_guarded<float>(id, field, length);
}
Result<void> ensure_jit_f64_array_capacity(std::int32_t id, std::int32_t field, std::size_t length) {
    return ensure_guarded<double>(id, field, length);
}
Result<void> ensure_jit_u8_array_capacity(std::int32_t id, std::int32_t field, std::size_t length) {
    return ensure_guarded<std::uint8_t>(id, field, length);
}
Result<void> ensure_jit_u16_array_capacity(std::int32_t id, std::int32_t field, std::size_t length) {
    return ensure_guarded<std::uint16_t>(id, field, length);
}

// The preflight entry points lock the owned and registered tables only for the length check.
Result<void> preflight_jit_i32_array_capacity(std::int32_t id, std::int32_t field, std::size_t length) {
    return preflight<std::int32_t>(id, field, length);
}
Result<void> preflight_jit_f32_array_capacity(std::int32_t id, std::int32_t field, std::size_t length) {
    return preflight<float>(id, field, length);
}
Result<void> preflight_jit_f64_array_capacity(std::int32_t id, std::int32_t field, std::size_t length) {
    return preflight<double>(id, field, length);
}
Result<void> preflight_jit_u8_array_capacity(std::int32_t id, std::int32_t field, std::size_t length) {
    return preflight<std::uint8_t>(id, field, length);
}
Result<void> preflight_jit_u16_array_capacity(std::int32_t id, std::int32_t field, std::size_t length) {
    return preflight<std::uint16_t>(id, field, length);
}

// Answers from the first table that knows the key: registered length, then owned size, then the
// fallback elements' greatest index plus one. For example, indices 0 and 5 give 6. A key with only
// negative indices gives nullopt.
std::optional<std::size_t> jit_i32_array_capacity(std::int32_t id, std::int32_t field) {
    const ArrayKey key = array_key(id, field);
    {
        auto registered = registered_arrays<std::int32_t>().lock(StorageTraits<std::int32_t>::registered_arrays_poison);
        auto r = registered->find(key);
        if (r != registered->end()) return r->second.length;
    }
    {
        auto owned = owned_arrays<std::int32_t>().lock(StorageTraits<std::int32_t>::owned_arrays_poison);
        auto o = owned->find(key);
        if (o != owned->end()) return o->second.size();
    }
    auto fallback = fallback_elements<std::int32_t>().lock(kJitI32ArrayTablePoison);
    if (!fallback->any(id, field)) return std::nullopt;
    std::int32_t greatest = -1;
    for (const auto& [k, value] : fallback->values()) {
        if (k.id == id && k.field == field) greatest = std::max(greatest, k.index);
    }
    if (greatest < 0) return std::nullopt;
    return static_cast<std::size_t>(greatest) + 1;
}

// True for an id with a registered pointer or a fallback scalar. The two tables are locked one
// after the other, never together.
bool jit_i32_slot_is_registered(std::int32_t id) {
    {
        auto registered = registered_ptrs<std::int32_t>().lock(StorageTraits<std::int32_t>::registered_ptrs_poison);
        if (registered->count(id) != 0) return true;
    }
    auto fallback = fallback_scalars<std::int32_t>().lock(kJitGlobalTablePoison);
    return fallback->count(id) != 0;
}

template <class T>
T* grown_array_address(std::int32_t id, std::int32_t field, std::size_t min_len) {
    const ArrayKey key = array_key(id, field);
    {
        auto registered = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
        auto r = registered->find(key);
        // Fast path: a long-enough registration is returned as it is, host or owned, without
        // growth. The lock is released before ensure_guarded locks the same table again.
        if (r != registered->end() && r->second.length >= min_len) return reinterpret_cast<T*>(r->second.address);
    }
    // Any growth error becomes nullptr. The address is then looked up again, since growth may have
    // moved owned storage, and a later growth of the key can move it again.
    if (!ensure_guarded<T>(id, field, min_len)) return nullptr;
    auto registered = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
    auto r = registered->find(key);
    return r == registered->end() ? nullptr : reinterpret_cast<T*>(r->second.address);
}

// Only the three fallback types are instantiated here for callers; the u8 use below comes from
// within this file.
template std::int32_t* grown_array_address<std::int32_t>(std::int32_t, std::int32_t, std::size_t);
template float* grown_array_address<float>(std::int32_t, std::int32_t, std::size_t);
template double* grown_array_address<double>(std::int32_t, std::int32_t, std::size_t);

// Field 0 with at least 65536 elements; returns nullptr when growth fails.
std::uint8_t* global_u8_array_ptr(std::int32_t id) { return grown_array_address<std::uint8_t>(id, 0, 65536); }

}  // namespace velkor
