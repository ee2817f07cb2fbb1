// Host side of the render trace and the frame copy: the trace of a frame in
// host slices, and a validated copy of the game's finished frame into buffers
// that the host owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/common/result.hpp"
#include "velkor/export.h"

namespace velkor {

// Counts of what a frame copy moved.
struct ProductionFrameCounts {
    std::size_t quads;
    std::size_t rectangles;
    std::size_t sprite_instances;
    std::size_t sprite_batches;
    std::size_t text_runs;
    std::size_t text_bytes;
    std::size_t command_entries;
    std::size_t clip_entries;
};

// The trace of a frame in slices of exactly 67888 words, 146564 floats and
// 65536 bytes carrying the magic and version 7 or 8; 0 otherwise.
VELKOR_EXPORT std::uint32_t current_render_trace(std::span<const std::int32_t> words, std::span<const float> floats,
                                                 std::span<const std::uint8_t> bytes);

// Copies the game's finished frame (gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8) into
// the destinations when it is canonical: its counts, nothing when the frame is
// not complete yet, or an error text. Only a successful copy writes anything.
VELKOR_EXPORT Result<std::optional<ProductionFrameCounts>> copy_jit_render_active(std::span<std::int32_t> dst_words,
                                                                                  std::span<float> dst_floats,
                                                                                  std::span<std::uint8_t> dst_bytes);

}  // namespace velkor
