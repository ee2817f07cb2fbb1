// FNV-1a hashes. name_id is the 32-bit hash of a name's UTF-8 bytes used as a
// signed id; continuing an id over more bytes equals hashing the joined text.
#pragma once

#include <cstdint>
#include <string_view>

namespace velkor {

inline constexpr std::uint32_t kFnv32Offset = 0x811c9dc5u;
inline constexpr std::uint32_t kFnv32Prime = 0x01000193u;
inline constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv64Prime = 0x100000001b3ull;

constexpr std::uint32_t fnv1a32_continue(std::uint32_t state, std::string_view bytes) {
    for (char c : bytes) {
        state ^= static_cast<std::uint8_t>(c);
        state *= kFnv32Prime;
    }
    return state;
}

constexpr std::uint32_t fnv1a32(std::string_view bytes) { return fnv1a32_continue(kFnv32Offset, bytes); }

constexpr std::int32_t name_id(std::string_view name) {
    return static_cast<std::int32_t>(fnv1a32(name));
}

constexpr std::int32_t name_id_continue(std::int32_t id, std::string_view more) {
    return static_cast<std::int32_t>(fnv1a32_continue(static_cast<std::uint32_t>(id), more));
}

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t state = kFnv64Offset;
    for (char c : bytes) {
        state ^= static_cast<std::uint8_t>(c);
        state *= kFnv64Prime;
    }
    return state;
}

}  // namespace velkor
