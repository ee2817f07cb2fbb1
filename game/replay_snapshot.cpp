// The replay snapshot: writing the saved globals into one record and restoring them.
#include "game/replay_snapshot.hpp"

#include <bit>
#include <cstring>

#include "velkor/game.h"

namespace velkor::game_state {
namespace {

// memcpy writes host byte order, so requiring little-endian hosts keeps the record's bytes the
// same on every host.
static_assert(std::endian::native == std::endian::little, "the snapshot copies values in host byte order");

// The i32 or f32 storage of a four-byte field, as bytes.
std::uint8_t* value_bytes(const SnapshotField& f) {
    // Returns the i32 storage when it is set, otherwise the f32 storage.
    return f.storage.i32 != nullptr ? reinterpret_cast<std::uint8_t*>(f.storage.i32)
                                    : reinterpret_cast<std::uint8_t*>(f.storage.f32);
}

}  // namespace
}  // namespace velkor::game_state

using namespace velkor::game_state;

extern "C" {

VELKOR_EXPORT int32_t velkor_replay_state_snapshot_size(void) { return REPLAY_SNAPSHOT_SIZE; }

VELKOR_EXPORT int32_t velkor_replay_state_snapshot_write(uint8_t* destination, int32_t capacity) {
    // A null or too-small buffer gets the negated record size back, which tells the caller how
    // many bytes are needed.
    if (destination == nullptr || capacity < REPLAY_SNAPSHOT_SIZE) return -REPLAY_SNAPSHOT_SIZE;
    for (const auto& f : kSnapshotLayout) {
        std::uint8_t* out = destination + f.offset;
        if (f.reserved()) {
            std::memset(out, 0, f.size());
        } else if (f.flag) {
            // Each flag takes one byte, written as 0 or 1 however the stored value is set.
            for (std::int32_t i = 0; i < f.count; ++i) out[i] = f.storage.i32[i] != 0 ? 1 : 0;
        } else {
            std::memcpy(out, value_bytes(f), f.size());
        }
    }
    return REPLAY_SNAPSHOT_SIZE;
}

VELKOR_EXPORT int32_t velkor_replay_state_snapshot_restore(const uint8_t* source, int32_t length) {
    // The length must equal the record size exactly, neither shorter nor longer.
    if (source == nullptr || length != REPLAY_SNAPSHOT_SIZE) return -REPLAY_SNAPSHOT_SIZE;
    for (const auto& f : kSnapshotLayout) {
        const std::uint8_t* in = source + f.offset;
        // Reserved gaps are skipped on restore; any byte values there are ignored.
        if (f.reserved()) continue;
        if (f.flag) {
            // Any nonzero flag byte restores as 1.
            for (std::int32_t i = 0; i < f.count; ++i) f.storage.i32[i] = in[i] != 0 ? 1 : 0;
        } else {
            std::memcpy(value_bytes(f), in, f.size());
        }
    }
    return REPLAY_SNAPSHOT_SIZE;
}

}  // extern "C"
