// JitValueMap<K, V>: the FlatMap that holds a runtime snapshot's values,
// keyed by an id, an (id, field) pair or an (id, field, index) triple.
// Filling a map with n entries costs one allocation after reserve(n), and
// copying a map copies one array.
#pragma once

#include <cstdint>

#include "velkor/flat_map.hpp"

namespace velkor {

// (id, field) of an array or struct-of-array field.
struct JitArrayKey {
    std::int32_t id;
    std::int32_t field;
    friend bool operator==(const JitArrayKey&, const JitArrayKey&) = default;
};

// (id, field, index) of one array element.
struct JitArrayElementKey {
    std::int32_t id;
    std::int32_t field;
    std::int32_t index;
    friend bool operator==(const JitArrayElementKey&, const JitArrayElementKey&) = default;
};

// The 64-bit word a key hashes by.
constexpr std::uint64_t jit_key_word(std::int32_t id) { return static_cast<std::uint32_t>(id); }
constexpr std::uint64_t jit_key_word(const JitArrayKey& k) {
    return (std::uint64_t{static_cast<std::uint32_t>(k.id)} << 32) | static_cast<std::uint32_t>(k.field);
}
constexpr std::uint64_t jit_key_word(const JitArrayElementKey& k) {
    return jit_key_word(JitArrayKey{k.id, k.field}) * 0x100000001b3ull + static_cast<std::uint32_t>(k.index);
}

// The key word functor of the snapshot maps.
struct JitKeyWord {
    template <class K>
    constexpr std::uint64_t operator()(const K& key) const {
        return jit_key_word(key);
    }
};

template <class K, class V>
using JitValueMap = FlatMap<K, V, JitKeyWord>;

}  // namespace velkor
