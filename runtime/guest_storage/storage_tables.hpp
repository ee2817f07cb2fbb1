// The process-wide storage tables of the guest storage runtime.
//
// Each table is a FlatMap behind its own one-word lock, created on first use
// and kept until the process ends. Nested locks follow one order: dispatch
// lock, fallback tables (scalar before element; i32, f32, f64), owned tables,
// registered scalar tables, registered array tables, direct storage slots; the
// required-length table is always taken alone.
//
// Walking and erasing (snapshot, restore, reset): lock a table, then
//   for (auto& [key, value] : *table) ...        visits every entry;
//   table->erase_if([](const Key& k, Value& v) { ... return erase; });
//   table->clear();                               empties it, keeping its room;
// the fallback element table offers the same through for_each, erase_if and
// clear, which keep its per-array counts right. Registered scalar tables are
// written through insert_or_assign / operator[] like any map, and cleared
// with clear(). Entries move when a table grows or erases; owned cells,
// owned vectors' buffers and direct storage slots never move.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "velkor/flat_map.hpp"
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
// Storage addresses are kept as integers in the tables and direct slots.
inline std::uintptr_t address_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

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
    using Map = FlatMap<ElementKey, T, ElementKeyHash>;

    const T* find(const ElementKey& key) const { return values_.get(key); }

    void set(const ElementKey& key, T value) {
        if (T* existing = values_.get(key)) {
            *existing = value;
            return;
        }
        // Count first: a failed allocation then leaves no uncounted element.
        std::size_t& count = counts_[array_key(key.id, key.field)];
        try {
            values_.try_emplace(key, value);
        } catch (...) {
            if (count == 0) counts_.erase(array_key(key.id, key.field));
            throw;
        }
        ++count;
    }

    bool erase(const ElementKey& key) {
        if (values_.erase(key) == 0) return false;
        note_removed(key);
        return true;
    }

    bool any(std::int32_t id, std::int32_t field) const { return counts_.count(array_key(id, field)) != 0; }

    std::size_t count(std::int32_t id, std::int32_t field) const {
        const std::size_t* n = counts_.get(array_key(id, field));
        return n == nullptr ? 0 : *n;
    }

    // Calls fn(key, value) for every element.
    template <class Fn>
    void for_each(Fn fn) const {
        for (const auto& [key, value] : values_) fn(key, value);
    }

    // Removes every element for which pred(key, value) holds.
    template <class Pred>
    void erase_if(Pred pred) {
        values_.erase_if([&](const ElementKey& key, T& value) {
            if (!pred(key, value)) return false;
            note_removed(key);
            return true;
        });
    }

    void clear() {
        values_.clear();
        counts_.clear();
    }

    std::size_t size() const { return values_.size(); }
    const Map& values() const { return values_; }

private:
    void note_removed(const ElementKey& key) {
        const ArrayKey array = array_key(key.id, key.field);
        std::size_t* n = counts_.get(array);
        if (--*n == 0) counts_.erase(array);
    }

    Map values_;
    FlatMap<ArrayKey, std::size_t, ArrayKeyHash> counts_;
};

// A registered scalar table, with a summary of the ids it may hold that can
// be read without its lock: a bit per id hash, set on insertion and cleared
// only by clear(). A load of an id whose bit is clear skips the table's lock
// and goes straight to the fallback table: registrations never overlap guest
// access (they hold the rebind guard), so the answer is the one the locked
// lookup would give.
class RegisteredPtrTable : public FlatMap<std::int32_t, std::uintptr_t, IdHash> {
    using Map = FlatMap<std::int32_t, std::uintptr_t, IdHash>;

public:
    bool may_hold(std::int32_t id) const {
        const std::uint32_t bit = summary_bit(id);
        return (summary_[bit / 64].load(std::memory_order_relaxed) >> (bit % 64)) & 1;
    }

    std::uintptr_t& operator[](std::int32_t id) {
        note(id);
        return Map::operator[](id);
    }
    void insert_or_assign(std::int32_t id, std::uintptr_t address) { (*this)[id] = address; }

    void clear() {
        Map::clear();
        for (auto& word : summary_) word.store(0, std::memory_order_relaxed);
    }

private:
    using Map::try_emplace;  // insertion goes through operator[], which notes the id

    static constexpr int kSummaryBits = 4096;
    static std::uint32_t summary_bit(std::int32_t id) {
        return (static_cast<std::uint32_t>(id) * 0x9e3779b9u) >> (32 - 12);
    }
    void note(std::int32_t id) {
        const std::uint32_t bit = summary_bit(id);
        summary_[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
    }

    std::array<std::atomic<std::uint64_t>, kSummaryBits / 64> summary_{};
};

using RegisteredPtrMap = RegisteredPtrTable;
using RegisteredArrayMap = FlatMap<ArrayKey, StorageRef, ArrayKeyHash>;
template <class T>
using OwnedScalarMap = FlatMap<std::int32_t, std::unique_ptr<T>, IdHash>;
template <class T>
using OwnedArrayMap = FlatMap<ArrayKey, std::vector<T>, ArrayKeyHash>;
template <class T>
using FallbackScalarMap = FlatMap<std::int32_t, T, IdHash>;
using DirectSlotMap = FlatMap<StorageKey, std::unique_ptr<JitStorageSlot>, StorageKeyHash>;
using RequiredLengthMap = FlatMap<StorageKey, std::size_t, StorageKeyHash>;

// A process-wide table: constant-initialised, so the hot paths reach it
// without a first-use check, and never destroyed, so that threads still
// running at process exit can use it.
template <class Table>
union ProcessTable {
    constexpr ProcessTable() : table() {}
    ~ProcessTable() {}
    Table table;
};

template <class T>
constinit inline ProcessTable<LockedTable<RegisteredPtrMap>> registered_ptrs_table{};
template <class T>
constinit inline ProcessTable<LockedTable<RegisteredArrayMap>> registered_arrays_table{};
template <class T>
constinit inline ProcessTable<LockedTable<OwnedScalarMap<T>>> owned_scalars_table{};
template <class T>
constinit inline ProcessTable<LockedTable<OwnedArrayMap<T>>> owned_arrays_table{};
template <class T>
constinit inline ProcessTable<LockedTable<FallbackScalarMap<T>>> fallback_scalars_table{};
template <class T>
constinit inline ProcessTable<LockedTable<FallbackElementTable<T>>> fallback_elements_table{};

// Table accessors. Scalar tables exist for int32_t, float and double; array
// tables for those and uint8_t, uint16_t; fallback tables hold u8 and u16
// elements in the int32_t table.
template <class T>
LockedTable<RegisteredPtrMap>& registered_ptrs() {
    return registered_ptrs_table<T>.table;
}

template <class T>
LockedTable<RegisteredArrayMap>& registered_arrays() {
    return registered_arrays_table<T>.table;
}

template <class T>
LockedTable<OwnedScalarMap<T>>& owned_scalars() {
    return owned_scalars_table<T>.table;
}

template <class T>
LockedTable<OwnedArrayMap<T>>& owned_arrays() {
    return owned_arrays_table<T>.table;
}

// jit_<t>_global_table
template <class T>
LockedTable<FallbackScalarMap<T>>& fallback_scalars() {
    return fallback_scalars_table<T>.table;
}

// jit_<t>_array_global_table
template <class T>
LockedTable<FallbackElementTable<T>>& fallback_elements() {
    return fallback_elements_table<T>.table;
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
