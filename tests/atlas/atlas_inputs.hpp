// Planner inputs shared by the planner tests and the planner benchmark: a small
// builder and three generated inputs (typical, largest valid, budget-exhausting).
#pragma once

#include <cstdint>
#include <limits>

#include "runtime/atlas/atlas_placement.hpp"

namespace velkor::atlas_inputs {

inline AtlasCompatibilityKey key(std::uint64_t group) { return {group, 1u, 1u, 1u, 1u}; }

// Adds records with consistent defaults; finish() sets the byte figures so that
// the input is within budget unless a test changes them.
struct Builder {
    AtlasPlanInput in;

    Builder& sprite(std::uint64_t handle, std::uint32_t w, std::uint32_t h, std::int32_t pad = 0,
                    std::uint64_t group = 1) {
        in.sprites.push_back({key(group), handle, w, h, pad});
        return *this;
    }
    Builder& page(std::uint32_t index, std::uint32_t w, std::uint32_t h, std::uint32_t ux = 0, std::uint32_t uy = 0,
                  std::uint64_t group = 1) {
        in.pages.push_back({key(group), std::uint64_t{w} * h * 4, index, w, h, ux, uy});
        return *this;
    }
    Builder& baseline(std::uint64_t handle, std::uint32_t page, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                      std::uint32_t h, std::int32_t pad = 0) {
        in.baselines.push_back({handle, page, x, y, w, h, pad});
        return *this;
    }
    // A sprite together with its baseline of the same size and padding.
    Builder& placed(std::uint64_t handle, std::uint32_t page, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                    std::uint32_t h, std::int32_t pad = 0, std::uint64_t group = 1) {
        sprite(handle, w, h, pad, group);
        return baseline(handle, page, x, y, w, h, pad);
    }
    Builder& pair(std::uint64_t from, std::uint64_t to, std::uint64_t weight) {
        in.pairs.push_back({from, to, weight});
        return *this;
    }
    AtlasPlanInput finish() {
        std::uint64_t bytes = 0;
        for (const auto& p : in.pages) bytes += p.allocation_bytes;
        in.snapshot_token = in.expected_snapshot_token = 7;
        in.current_resident_bytes = bytes;
        in.resident_byte_budget = bytes;
        in.stage_peak_cap_bytes = std::numeric_limits<std::uint64_t>::max();
        return in;
    }
};

// 64 sprites of mixed sizes in one group over 4 pages, 200 pairs.
inline AtlasPlanInput typical() {
    Builder b;
    for (std::uint32_t p = 0; p < 4; ++p) b.page(p, 512, 512);
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint32_t page = i % 4;
        const std::uint32_t slot = i / 4;  // 16 per page, a 4 x 4 grid of 128-pixel cells
        const std::uint32_t w = 16 + (i * 7) % 48;
        const std::uint32_t h = 16 + (i * 13) % 48;
        b.placed(100 + i, page, 2 + (slot % 4) * 128, 2 + (slot / 4) * 128, w, h, 2);
    }
    for (std::uint32_t k = 0; k < 200; ++k) {
        const std::uint32_t from = k % 64;
        const std::uint32_t to = (from + 1 + k / 64 * 5 + k % 3) % 64;
        b.pair(100 + from, 100 + (to == from ? (to + 1) % 64 : to), 1 + (k * 37) % 500);
    }
    return b.finish();
}

// The largest valid input: 512 sprites, 256 pages, 32768 pairs. 128 groups of
// four sprites spread over two pages each; the heavy pairs inside a group pull
// the group onto one page, the light pairs between groups stay split.
inline AtlasPlanInput largest() {
    Builder b;
    for (std::uint32_t g = 0; g < 128; ++g) {
        b.page(2 * g, 128, 128, 0, 0, g + 1).page(2 * g + 1, 128, 128, 0, 0, g + 1);
        for (std::uint32_t k = 0; k < 4; ++k) {
            b.placed(4 * g + k + 1, 2 * g + k / 2, 1 + 18 * (k % 2), 1, 16, 16, 1, g + 1);
        }
    }
    for (std::uint32_t g = 0; g < 128; ++g) {
        for (std::uint32_t a = 0; a < 4; ++a) {
            for (std::uint32_t c = 0; c < 4; ++c) {
                if (a != c) b.pair(4 * g + a + 1, 4 * g + c + 1, 100 + a + c);
            }
        }
    }
    for (std::uint32_t k = 4; k <= 64; ++k) {
        for (std::uint32_t f = 0; f < 512; ++f) b.pair(f + 1, (f + k) % 512 + 1, 1);
    }
    return b.finish();
}

// One group of narrow sprites, each shorter than the one before: best fit
// prefers a new shelf without height waste, so every sprite opens a shelf and
// every attempt scans them all. Clusters grow to what a 20000-row page
// holds, then every further merge is fit-tested on all 256 pages until the
// 1,000,000 attempts are spent.
inline AtlasPlanInput budget_exhausting() {
    Builder b;
    for (std::uint32_t p = 0; p < 256; ++p) b.page(p, 64, 20000);
    for (std::uint32_t i = 0; i < 512; ++i) b.placed(i + 1, i / 2, 0, (i % 2) * 700, 8, 600 - i);
    for (std::uint32_t i = 0; i < 512; ++i) {
        for (std::uint32_t k = 1; k <= 64; ++k) b.pair(i + 1, (i + k) % 512 + 1, 1 + (i * 31 + k) % 997);
    }
    return b.finish();
}

}  // namespace velkor::atlas_inputs
