// The replay snapshot's layout: which saved globals it holds, in which order,
// at which offsets, derived from the game's state table at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/game_state_table.hpp"

namespace velkor::game_state {

// One field of the replay snapshot: `count` values of `width` bytes each from
// the storage, or `width` reserved zero bytes when no storage is set.
struct SnapshotField {
    std::size_t offset;
    std::size_t width;
    std::int32_t count;
    bool flag;
    StorageAddress storage;
    std::string_view path;
    std::string_view field;

    constexpr bool reserved() const {
        return storage.i32 == nullptr && storage.f32 == nullptr && storage.u8 == nullptr;
    }
    constexpr std::size_t size() const { return width * static_cast<std::size_t>(count); }
};

constexpr bool in_snapshot(const StateGlobal& g) { return g.role == Role::Saved || g.role == Role::Flag; }

struct ReservedGap {
    std::string_view after;
    std::size_t width;
};

#define VELKOR_RESERVED_GAP(after, width) ReservedGap{after, width},
inline constexpr ReservedGap kSnapshotReserved[] = {VELKOR_GAME_SNAPSHOT_RESERVED(VELKOR_RESERVED_GAP)};
#undef VELKOR_RESERVED_GAP

constexpr std::size_t snapshot_field_count() {
    std::size_t n = std::size(kSnapshotReserved);
    for (const auto& g : kStateGlobals) n += in_snapshot(g) ? 1 : 0;
    return n;
}

// Saved scalars in binding order, each followed by the reserved gaps that
// keep their place after it; then the saved arrays and table fields in
// binding order. Flags take one byte per value, everything else four.
constexpr auto build_snapshot_layout() {
    std::array<SnapshotField, snapshot_field_count()> out{};
    std::size_t n = 0;
    std::size_t offset = 0;
    auto add = [&](const StateGlobal& g) {
        const std::size_t width = g.role == Role::Flag ? 1 : 4;
        const std::int32_t count = g.is_array() ? g.capacity : 1;
        out[n++] = SnapshotField{offset, width, count, g.role == Role::Flag, g.storage, g.path, g.field};
        offset += width * static_cast<std::size_t>(count);
    };
    for (const auto& g : kScalarBindingOrder) {
        if (!in_snapshot(g)) continue;
        add(g);
        for (const auto& gap : kSnapshotReserved) {
            if (gap.after != g.path) continue;
            out[n++] = SnapshotField{offset, gap.width, 1, false, {}, {}, {}};
            offset += gap.width;
        }
    }
    for (const auto& g : kArrayBindingOrder) {
        if (in_snapshot(g)) add(g);
    }
    return out;
}

inline constexpr auto kSnapshotLayout = build_snapshot_layout();
inline constexpr std::int32_t REPLAY_SNAPSHOT_SIZE =
    static_cast<std::int32_t>(kSnapshotLayout.back().offset + kSnapshotLayout.back().size());
static_assert(REPLAY_SNAPSHOT_SIZE == 19879, "the replay snapshot record is 19879 bytes");

}  // namespace velkor::game_state
