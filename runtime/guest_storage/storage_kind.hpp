// Storage kinds, storage keys and direct storage slots: the vocabulary shared by
// every storage table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velkor {

enum class JitStorageKind : std::uint8_t { I32 = 0, F32 = 1, F64 = 2, U8 = 3, U16 = 4 };

// (kind, id, field); field is 0 for a plain array or a scalar.
struct StorageKey {
    JitStorageKind kind;
    std::int32_t id;
    std::int32_t field;
    friend bool operator==(const StorageKey&, const StorageKey&) = default;
};

// A key's current storage, at a stable address that compiled guest code may keep.
struct JitStorageSlot {
    std::uintptr_t ptr;
    std::uintptr_t len;
};

// Registered storage: an address and its length in elements.
struct StorageRef {
    std::uintptr_t address;
    std::size_t length;
    friend bool operator==(const StorageRef&, const StorageRef&) = default;
};

// The per-kind tables key an array by (id, field) packed into one word.
using ArrayKey = std::uint64_t;

constexpr ArrayKey array_key(std::int32_t id, std::int32_t field) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) << 32) |
           static_cast<std::uint32_t>(field);
}

// One element of a fallback array: (id, field, index).
struct ElementKey {
    std::int32_t id;
    std::int32_t field;
    std::int32_t index;
    friend bool operator==(const ElementKey&, const ElementKey&) = default;
};

// The word of each key that the storage tables hash (their map multiplies it
// by a Fibonacci constant and takes the top bits, so the word need not be mixed).
struct StorageKeyHash {
    std::uint64_t operator()(const StorageKey& k) const {
        return array_key(k.id, k.field) ^ (static_cast<std::uint64_t>(k.kind) << 61);
    }
};

// The index is spread by a second multiplication so that consecutive indices
// of one array and the same index of neighbouring arrays land apart.
struct ElementKeyHash {
    std::uint64_t operator()(const ElementKey& k) const {
        return array_key(k.id, k.field) * 0xff51afd7ed558ccdull + static_cast<std::uint32_t>(k.index);
    }
};

struct ArrayKeyHash {
    std::uint64_t operator()(ArrayKey k) const { return k; }
};

struct IdHash {
    std::uint64_t operator()(std::int32_t id) const { return static_cast<std::uint32_t>(id); }
};

}  // namespace velkor
