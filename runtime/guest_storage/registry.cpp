// The storage registry: registration by name id under the rebind guard, and direct storage slots.
#include "runtime/guest_storage/registry.hpp"

#include "runtime/common/c_boundary.hpp"
#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "velkor/guest_storage.h"

namespace velkor {

// Same pattern as the literal table: created once on first use and never deleted here.
LockedTable<DirectSlotMap>& direct_storage_slots() {
    static auto* table = new LockedTable<DirectSlotMap>();
    return *table;
}

LockedTable<RequiredLengthMap>& direct_array_required_lengths() {
    static auto* table = new LockedTable<RequiredLengthMap>();
    return *table;
}

namespace {

// Zeroes the slot while the registered lock is still held and before the owned vector is erased,
// so the slot never names freed storage.
template <class T>
void discard_lane(std::int32_t id, std::int32_t field) {
    const ArrayKey key = array_key(id, field);
    {
        auto registered = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
        if (registered->erase(key) != 0) {
            // The slot must not keep naming storage that is about to be freed.
            update_direct_storage_slot(StorageKey{StorageTraits<T>::kind, id, field}, 0, 0);
        }
    }
    auto owned = owned_arrays<T>().lock(StorageTraits<T>::owned_arrays_poison);
    owned->erase(key);
}

template <class T>
void register_ptr(std::int32_t id, T* address) {
    // A null address returns before the guard is taken, so it has no effect even outside an
    // execution window.
    if (address == nullptr) return;
    auto guard = acquire_rebind_guard();
    // If the guard cannot be acquired, the registration is dropped without any report.
    if (!guard) return;
    register_global_ptr_locked(id, address);
}

template <class T>
void register_array(std::int32_t id, std::int32_t field, T* address, std::size_t length) {
    if (address == nullptr) return;
    auto guard = acquire_rebind_guard();
    if (!guard) return;
    register_global_array_locked(id, field, address, length);
}

constexpr const char* kRegistrationOom = "out of memory: could not allocate a storage registration";

// Runs the registration through c_boundary with the out-of-memory message.
template <class T>
void register_ptr_c(std::int32_t id, T* value) {
    c_boundary(kRegistrationOom, [&] { register_ptr(id, value); });
}

// The C forms drop a length of 0 or less.
template <class T>
void register_array_c(std::int32_t id, std::int32_t field, T* data, std::int32_t length) {
    // A length of 0 or less is dropped. Any positive int32 widens to size_t without loss.
    if (length <= 0) return;
    c_boundary(kRegistrationOom, [&] { register_array(id, field, data, static_cast<std::size_t>(length)); });
}

}  // namespace

// An owned cell at a different address is freed and the host pointer replaces it. Registering the
// owned cell's own address keeps the cell. The slot is given a length of 1.
template <class T>
void register_global_ptr_locked(std::int32_t id, T* address) {
    {
        auto owned = owned_scalars<T>().lock(kOwnedScalarTablePoison);
        auto it = owned->find(id);
        if (it != owned->end() && it->second.get() != address) owned->erase(it);
    }
    auto registered = registered_ptrs<T>().lock(StorageTraits<T>::registered_ptrs_poison);
    (*registered)[id] = address_of(address);
    update_direct_storage_slot(StorageKey{StorageTraits<T>::kind, id, 0}, address_of(address), 1);
}

template <class T>
void register_global_array_locked(std::int32_t id, std::int32_t field, T* address, std::size_t length) {
    constexpr JitStorageKind kind = StorageTraits<T>::kind;
    const StorageKey key{kind, id, field};
    // A length that the rebind check turns down ends the call here, with no report and no change
    // to any table.
    if (!accepts_direct_array_rebind(key, length)) return;
    // The integer lanes of one key exclude each other: registering a u8 array at (5, 2) drops any
    // i32 or u16 array at (5, 2).
    if constexpr (kind == JitStorageKind::I32 || kind == JitStorageKind::U8 || kind == JitStorageKind::U16) {
        discard_integer_array_lane(id, field, kind);
    }
    {
        auto owned = owned_arrays<T>().lock(kOwnedArrayTablePoison);
        auto it = owned->find(array_key(id, field));
        // An owned vector is freed only if the host registers some other address for the key.
        if (it != owned->end() && it->second.data() != address) owned->erase(it);
    }
    auto registered = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
    (*registered)[array_key(id, field)] = StorageRef{address_of(address), length};
    update_direct_storage_slot(key, address_of(address), length);
}

// Scalar instantiations exist only for i32, f32 and f64; array instantiations also cover u8 and
// u16.
template void register_global_ptr_locked<std::int32_t>(std::int32_t, std::int32_t*);
template void register_global_ptr_locked<float>(std::int32_t, float*);
template void register_global_ptr_locked<double>(std::int32_t, double*);
template void register_global_array_locked<std::int32_t>(std::int32_t, std::int32_t, std::int32_t*, std::size_t);
template void register_global_array_locked<float>(std::int32_t, std::int32_t, float*, std::size_t);
template void register_global_array_locked<double>(std::int32_t, std::int32_t, double*, std::size_t);
template void register_global_array_locked<std::uint8_t>(std::int32_t, std::int32_t, std::uint8_t*, std::size_t);
template void register_global_array_locked<std::uint16_t>(std::int32_t, std::int32_t, std::uint16_t*,
                                                          std::size_t);

void register_global_i32_ptr(std::int32_t id, std::int32_t* value) { register_ptr(id, value); }
void register_global_f32_ptr(std::int32_t id, float* value) { register_ptr(id, value); }
void register_global_f64_ptr(std::int32_t id, double* value) { register_ptr(id, value); }
void register_global_i32_array(std::int32_t id, std::int32_t field, std::int32_t* data, std::size_t length) {
    register_array(id, field, data, length);
}
void register_global_f32_array(std::int32_t id, std::int32_t field, float* data, std::size_t length) {
    register_array(id, field, data, length);
}
void register_global_f64_array(std::int32_t id, std::int32_t field, double* data, std::size_t length) {
    register_array(id, field, data, length);
}
void register_global_u8_array(std::int32_t id, std::int32_t field, std::uint8_t* data, std::size_t length) {
    register_array(id, field, data, length);
}
void register_global_u16_array(std::int32_t id, std::int32_t field, std::uint16_t* data, std::size_t length) {
    register_array(id, field, data, length);
}

// Each lane other than the kept one is discarded; passing F32 as the kept kind discards all three.
void discard_integer_array_lane(std::int32_t id, std::int32_t field, JitStorageKind kept) {
    if (kept != JitStorageKind::I32) discard_lane<std::int32_t>(id, field);
    if (kept != JitStorageKind::U8) discard_lane<std::uint8_t>(id, field);
    if (kept != JitStorageKind::U16) discard_lane<std::uint16_t>(id, field);
}

namespace {

template <class T>
std::optional<StorageRef> find_registered(std::int32_t id, std::int32_t field) {
    // u8 and u16 have no pointer table, so for them field 0 is looked up like any other field.
    constexpr bool has_scalars = !std::is_same_v<T, std::uint8_t> && !std::is_same_v<T, std::uint16_t>;
    if constexpr (has_scalars) {
        // At field 0, a registered pointer (length 1) wins over an array registered at field 0.
        if (field == 0) {
            auto ptrs = registered_ptrs<T>().lock(StorageTraits<T>::registered_ptrs_poison);
            auto it = ptrs->find(id);
            if (it != ptrs->end()) return StorageRef{it->second, 1};
            auto arrays = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
            auto at = arrays->find(array_key(id, 0));
            if (at != arrays->end()) return at->second;
            return std::nullopt;
        }
    }
    auto arrays = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
    auto it = arrays->find(array_key(id, field));
    if (it != arrays->end()) return it->second;
    return std::nullopt;
}

}  // namespace

// with_element_type selects the element type for the kind. A key found in none of the tables
// yields kBackingNotProvisioned.
Result<StorageRef> registered_storage(JitStorageKind kind, std::int32_t id, std::int32_t field) {
    auto found = with_element_type(kind, [&](auto element) {
        return find_registered<decltype(element)>(id, field);
    });
    if (!found) return Err(kBackingNotProvisioned);
    return *found;
}

// Writes the slot's pointer and length only when the slot already exists.
void update_direct_storage_slot(const StorageKey& key, std::uintptr_t address, std::size_t length) {
    auto slots = direct_storage_slots().lock(kDirectSlotTablePoison);
    auto it = slots->find(key);
    if (it == slots->end()) return;
    it->second->ptr = address;
    it->second->len = length;
}

// Never returns an error. Missing backing makes a slot of (0, 0). The first call creates the slot;
// later calls return the same address without refreshing it, so its contents change only through
// update_direct_storage_slot.
Result<JitStorageSlot*> direct_storage_slot_address(JitStorageKind kind, std::int32_t id, std::int32_t field) {
    auto backing = registered_storage(kind, id, field);
    // The lookup runs before the slot lock is taken. Elsewhere the slot lock is taken while a
    // registered table is held, so taking them the other way round here would invert that order.
    const StorageRef current = backing ? *backing : StorageRef{0, 0};
    auto slots = direct_storage_slots().lock(kDirectSlotTablePoison);
    auto [it, inserted] = slots->try_emplace(StorageKey{kind, id, field});
    // The slot is heap-allocated, so the address returned stays the same when the map rehashes.
    if (inserted) it->second.reset(new JitStorageSlot{current.address, current.length});
    return it->second.get();
}

Result<JitStorageSlot*> direct_array_storage_slot_address(JitStorageKind kind, std::int32_t id,
                                                          std::int32_t field) {
    return direct_storage_slot_address(kind, id, field);
}

Result<JitStorageSlot*> direct_scalar_storage_slot_address(JitStorageKind kind, std::int32_t id) {
    return direct_storage_slot_address(kind, id, 0);
}

// Returns nullopt when no slot has been created for the key yet.
std::optional<std::size_t> direct_array_storage_slot_len_for_test(JitStorageKind kind, std::int32_t id,
                                                                  std::int32_t field) {
    auto slots = direct_storage_slots().lock(kDirectSlotTablePoison);
    auto it = slots->find(StorageKey{kind, id, field});
    if (it == slots->end()) return std::nullopt;
    return static_cast<std::size_t>(it->second->len);
}

}  // namespace velkor

using namespace velkor;

extern "C" {

// Each C entry point passes a null pointer straight through, and the registration ignores it.
void velkor_jit_register_global_i32_ptr(std::int32_t id, std::int32_t* value) { register_ptr_c(id, value); }
void velkor_jit_register_global_f32_ptr(std::int32_t id, float* value) { register_ptr_c(id, value); }
void velkor_jit_register_global_f64_ptr(std::int32_t id, double* value) { register_ptr_c(id, value); }
void velkor_jit_register_global_i32_array(std::int32_t id, std::int32_t field, std::int32_t* data,
                                          std::int32_t length) {
    register_array_c(id, field, data, length);
}
void velkor_jit_register_global_f32_array(std::int32_t id, std::int32_t field, float* data, std::int32_t length) {
    register_array_c(id, field, data, length);
}
void velkor_jit_register_global_f64_array(std::int32_t id, std::int32_t field, double* data,
                                          std::int32_t length) {
    register_array_c(id, field, data, length);
}
void velkor_jit_register_global_u8_array(std::int32_t id, std::int32_t field, std::uint8_t* data,
                                         std::int32_t length) {
    register_array_c(id, field, data, length);
}
void velkor_jit_register_global_u16_array(std::int32_t id, std::int32_t field, std::uint16_t* data,
                                          std::int32_t length) {
    register_array_c(id, field, data, length);
}

}  // extern "C"
