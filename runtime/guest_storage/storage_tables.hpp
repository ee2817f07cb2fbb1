// The process-wide storage tables of the guest storage runtime.
//
// Each table is a hash map behind its own mutex, created on first use and kept
// until the process ends. Nested locks follow one order: dispatch lock, fallback
// tables (scalar before element; i32, f32, f64), owned tables, registered
// scalar tables, registered array tables, direct storage slots; the required-
// length table is always taken alone.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/common/locked_table.hpp"
#include "runtime/guest_storage/storage_kind.hpp"

namespace velkor {

// The poison texts of one kind's typed tables, each written once (empty where
// the kind has no such table: u8 and u16 have no scalars and no fallback
// tables of their own).
struct KindPoisonTexts {
    const char* registered_ptrs;
    const char* registered_arrays;
    const char* owned_scalars;
    const char* owned_arrays;
    const char* fallback_elements;
};

inline constexpr KindPoisonTexts kKindPoisonTexts[] = {
    {"registered i32 ptr table mutex poisoned", "registered i32 array table mutex poisoned",
     "owned i32 scalar table mutex poisoned", "owned i32 array table mutex poisoned",
     "jit i32 array global table mutex poisoned"},
    {"registered f32 ptr table mutex poisoned", "registered f32 array table mutex poisoned",
     "owned f32 scalar table mutex poisoned", "owned f32 array table mutex poisoned",
     "jit f32 array global table mutex poisoned"},
    {"registered f64 ptr table mutex poisoned", "registered f64 array table mutex poisoned",
     "owned f64 scalar table mutex poisoned", "owned f64 array table mutex poisoned",
     "jit f64 array global table mutex poisoned"},
    {"", "registered u8 array table mutex poisoned", "", "owned u8 array table mutex poisoned", ""},
    {"", "registered u16 array table mutex poisoned", "", "owned u16 array table mutex poisoned", ""},
};

// Per-element-type facts: the kind and the poison texts of its typed tables.
template <class T>
struct StorageTraits;

template <JitStorageKind K>
struct KindTraits {
    static constexpr JitStorageKind kind = K;
    static constexpr const KindPoisonTexts& texts = kKindPoisonTexts[static_cast<int>(K)];
    static constexpr const char* registered_ptrs_poison = texts.registered_ptrs;
    static constexpr const char* registered_arrays_poison = texts.registered_arrays;
    static constexpr const char* owned_scalars_poison = texts.owned_scalars;
    static constexpr const char* owned_arrays_poison = texts.owned_arrays;
    static constexpr const char* fallback_elements_poison = texts.fallback_elements;
};

template <>
struct StorageTraits<std::int32_t> : KindTraits<JitStorageKind::I32> {};
template <>
struct StorageTraits<float> : KindTraits<JitStorageKind::F32> {};
template <>
struct StorageTraits<double> : KindTraits<JitStorageKind::F64> {};
template <>
struct StorageTraits<std::uint8_t> : KindTraits<JitStorageKind::U8> {};
template <>
struct StorageTraits<std::uint16_t> : KindTraits<JitStorageKind::U16> {};

// Poison texts that name a group of tables rather than one.
inline constexpr const char* kRegisteredScalarTablePoison = "registered scalar table mutex poisoned";
inline constexpr const char* kRegisteredArrayTablePoison = "registered array table mutex poisoned";
inline constexpr const char* kOwnedScalarTablePoison = "owned scalar table mutex poisoned";
inline constexpr const char* kOwnedArrayTablePoison = "owned array table mutex poisoned";
inline constexpr const char* kJitGlobalTablePoison = "jit global table mutex poisoned";
inline constexpr const char* kFallbackScalarTablePoison = "fallback scalar table mutex poisoned";
inline constexpr const char* kFallbackArrayTablePoison = "fallback array table mutex poisoned";
inline constexpr const char* kJitI32ArrayTablePoison = "jit i32 array table mutex poisoned";
inline constexpr const char* kDirectSlotTablePoison = "direct storage slot table mutex poisoned";
inline constexpr const char* kRequiredLengthTablePoison = "direct array required-length table mutex poisoned";

// Fallback elements of arrays without storage, with a count per (id, field) so
// that "does (id, field) have any fallback element" costs one lookup.
template <class T>
class FallbackElementTable {
public:
    const T* find(const ElementKey& key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }

    void set(const ElementKey& key, T value) {
        auto [it, inserted] = values_.try_emplace(key, value);
        if (inserted) {
            ++counts_[array_key(key.id, key.field)];
        } else {
            it->second = value;
        }
    }

    bool erase(const ElementKey& key) {
        if (values_.erase(key) == 0) return false;
        note_removed(key);
        return true;
    }

    bool any(std::int32_t id, std::int32_t field) const {
        return counts_.find(array_key(id, field)) != counts_.end();
    }

    std::size_t count(std::int32_t id, std::int32_t field) const {
        auto it = counts_.find(array_key(id, field));
        return it == counts_.end() ? 0 : it->second;
    }

    // Removes every element for which pred(key, value) holds.
    template <class Pred>
    void erase_if(Pred pred) {
        for (auto it = values_.begin(); it != values_.end();) {
            if (pred(it->first, it->second)) {
                note_removed(it->first);
                it = values_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void clear() {
        values_.clear();
        counts_.clear();
    }

    std::size_t size() const { return values_.size(); }
    const std::unordered_map<ElementKey, T, ElementKeyHash>& values() const { return values_; }

private:
    void note_removed(const ElementKey& key) {
        auto it = counts_.find(array_key(key.id, key.field));
        if (--it->second == 0) counts_.erase(it);
    }

    std::unordered_map<ElementKey, T, ElementKeyHash> values_;
    std::unordered_map<ArrayKey, std::size_t, ArrayKeyHash> counts_;
};

using RegisteredPtrMap = std::unordered_map<std::int32_t, std::uintptr_t, IdHash>;
using RegisteredArrayMap = std::unordered_map<ArrayKey, StorageRef, ArrayKeyHash>;
template <class T>
using OwnedScalarMap = std::unordered_map<std::int32_t, std::unique_ptr<T>, IdHash>;
template <class T>
using OwnedArrayMap = std::unordered_map<ArrayKey, std::vector<T>, ArrayKeyHash>;
template <class T>
using FallbackScalarMap = std::unordered_map<std::int32_t, T, IdHash>;
using DirectSlotMap = std::unordered_map<StorageKey, std::unique_ptr<JitStorageSlot>, StorageKeyHash>;
using RequiredLengthMap = std::unordered_map<StorageKey, std::size_t, StorageKeyHash>;

// Table accessors. Scalar tables exist for int32_t, float and double; array
// tables for those and uint8_t, uint16_t; fallback tables hold u8 and u16
// elements in the int32_t table.
template <class T>
LockedTable<RegisteredPtrMap>& registered_ptrs() {
    static auto* table = new LockedTable<RegisteredPtrMap>();
    return *table;
}

template <class T>
LockedTable<RegisteredArrayMap>& registered_arrays() {
    static auto* table = new LockedTable<RegisteredArrayMap>();
    return *table;
}

template <class T>
LockedTable<OwnedScalarMap<T>>& owned_scalars() {
    static auto* table = new LockedTable<OwnedScalarMap<T>>();
    return *table;
}

template <class T>
LockedTable<OwnedArrayMap<T>>& owned_arrays() {
    static auto* table = new LockedTable<OwnedArrayMap<T>>();
    return *table;
}

// jit_<t>_global_table
template <class T>
LockedTable<FallbackScalarMap<T>>& fallback_scalars() {
    static auto* table = new LockedTable<FallbackScalarMap<T>>();
    return *table;
}

// jit_<t>_array_global_table
template <class T>
LockedTable<FallbackElementTable<T>>& fallback_elements() {
    static auto* table = new LockedTable<FallbackElementTable<T>>();
    return *table;
}

LockedTable<DirectSlotMap>& direct_storage_slots();
LockedTable<RequiredLengthMap>& direct_array_required_lengths();

// Calls fn with a value-initialised element of the kind's type (int32_t, float,
// double, uint8_t or uint16_t), so that code can be written once for all kinds.
template <class Fn>
decltype(auto) with_element_type(JitStorageKind kind, Fn&& fn) {
    switch (kind) {
        case JitStorageKind::I32: return fn(std::int32_t{});
        case JitStorageKind::F32: return fn(float{});
        case JitStorageKind::F64: return fn(double{});
        case JitStorageKind::U8: return fn(std::uint8_t{});
        case JitStorageKind::U16: break;
    }
    return fn(std::uint16_t{});
}

}  // namespace velkor
