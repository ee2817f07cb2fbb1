// FNV-1a hashes. name_id is the 32-bit hash of a name's UTF-8 bytes used as a
// signed id; continuing an id over more bytes equals hashing the joined text.
#pragma once

#include <array>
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

// Continuing ids over one fixed suffix in two operations instead of one per
// byte. XOR with a byte changes only the low 8 bits of the state, and the low
// 8 bits of a product depend only on the low 8 bits of its factors; so for a
// suffix of n bytes, continue(s) = s * prime^n + offset[s mod 256].
class SuffixContinuation {
public:
    constexpr explicit SuffixContinuation(std::string_view suffix) : multiplier_(1), offset_{} {
        for (std::size_t k = 0; k < suffix.size(); ++k) multiplier_ *= kFnv32Prime;
        for (std::uint32_t low = 0; low < 256; ++low) {
            offset_[low] = fnv1a32_continue(low, suffix) - low * multiplier_;
        }
    }
    constexpr std::int32_t operator()(std::int32_t id) const {
        const auto state = static_cast<std::uint32_t>(id);
        return static_cast<std::int32_t>(state * multiplier_ + offset_[state & 0xffu]);
    }

private:
    std::uint32_t multiplier_;
    std::array<std::uint32_t, 256> offset_;
};

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t state = kFnv64Offset;
    for (char c : bytes) {
        state ^= static_cast<std::uint8_t>(c);
        state *= kFnv64Prime;
    }
    return state;
}

}  // namespace velkor
