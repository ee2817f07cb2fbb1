// Planner inputs shared by the planner tests and the planner benchmark: a small
// builder, named inputs (typical, largest valid, budget-exhausting, near the
// budget, slowest found within the native bridge's limits) and seeded families.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "runtime/atlas/atlas_placement.hpp"
#include "runtime/common/splitmix64.hpp"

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
// the group onto one page, the light pairs between groups stay split. With at
// most `max_pairs` pairs: the group pairs, then the light ones in order.
inline AtlasPlanInput largest_with(std::uint32_t max_pairs) {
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
        for (std::uint32_t f = 0; f < 512 && b.in.pairs.size() < max_pairs; ++f) b.pair(f + 1, (f + k) % 512 + 1, 1);
    }
    return b.finish();
}

inline AtlasPlanInput largest() { return largest_with(static_cast<std::uint32_t>(kAtlasMaxPairs)); }

// The largest input the native bridge passes on: 8192 pairs.
inline AtlasPlanInput largest_for_bridge() { return largest_with(8192); }

// One group of narrow sprites, each shorter than the one before: best fit
// prefers a new shelf without height waste, so every sprite opens a shelf and
// every attempt scans them all. Clusters grow to what a 20000-row page
// holds, then every further merge is fit-checked on all 256 pages until the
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

// A seeded generator whose numbers are the same with every standard library
// (splitmix64 with plain remainders), so inputs built from it can be pinned.
struct Rng : SplitMix64 {
    std::uint64_t pick(std::uint64_t lo, std::uint64_t hi) { return lo + next() % (hi - lo + 1); }
};

// The shape of a stacked input: `pages` pages of one group, the n-th page
// `width` + n * `width_step` wide and `height` + n * `height_step` tall;
// `sprites` sprites of `sprite_width` plus up to `width_spread` - 1 and of `tallest` minus
// `height_step_down` per sprite (never below 1 + a small cycle); each sprite
// pairs with the next `pairs_per_sprite` sprites (neighbours, or scattered).
// Baselines are 1 x 1 markers, two per page, so every input is valid.
struct StackedShape {
    std::uint32_t pages = 256;
    std::uint32_t width = 64;
    std::uint32_t height = 20000;
    std::uint32_t height_step = 0;
    std::uint32_t width_step = 0;
    std::uint32_t sprites = 512;
    std::uint32_t sprite_width = 8;
    std::uint32_t width_spread = 0;
    std::uint32_t tallest = 600;
    std::uint32_t height_step_down = 1;
    std::int32_t padding = 0;
    std::uint32_t pairs_per_sprite = 16;
    bool scattered = false;
    std::uint32_t max_pairs = 8192;
};

inline AtlasPlanInput stacked(const StackedShape& s) {
    Builder b;
    for (std::uint32_t p = 0; p < s.pages; ++p) b.page(p, s.width + p * s.width_step, s.height + p * s.height_step);
    const std::uint32_t per_page = (s.sprites + s.pages - 1) / s.pages;
    for (std::uint32_t i = 0; i < s.sprites; ++i) {
        const std::uint32_t drop = i * s.height_step_down;
        const std::uint32_t h = s.tallest > drop ? s.tallest - drop : 1 + i % 7;
        const std::uint32_t w = s.sprite_width + (s.width_spread > 0 ? (i * 7) % s.width_spread : 0);
        const auto pad = static_cast<std::uint32_t>(s.padding);
        b.sprite(i + 1, w, h, s.padding);
        b.baseline(i + 1, i / per_page, pad + (i % per_page) * (1 + 2 * pad), pad, 1, 1, s.padding);
    }
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (std::uint32_t i = 0; i < s.sprites; ++i) {
        for (std::uint32_t k = 1; k <= s.pairs_per_sprite && seen.size() < s.max_pairs; ++k) {
            const std::uint32_t to = s.scattered ? (i * 37 + k * 101) % s.sprites : (i + k) % s.sprites;
            if (to == i || !seen.insert({i, to}).second) continue;
            b.pair(i + 1, to + 1, 1 + (i * 31 + k) % 997);
        }
    }
    return b.finish();
}

// A run that completes just under the attempt budget (999,853 attempts) with
// an accepted plan. Found by searching the stacked shapes for runs that end
// between 985,000 and 1,000,000 attempts without code 25.
inline AtlasPlanInput near_budget() {
    return stacked({.pages = 243, .width = 25, .height = 9767, .sprite_width = 20, .width_spread = 3, .tallest = 129,
                    .height_step_down = 1, .pairs_per_sprite = 7, .scattered = true});
}

// The slowest inputs found within the native bridge's limits (512 sprites,
// 256 pages, 8192 pairs). Found by timing random stacked shapes (page size
// and its step per page, sprite widths, heights and their fall per sprite,
// padding, neighbour or scattered pairs): a few hundred against the planner
// as it was before its shelf index (which walked every shelf of a height on
// each attempt), then some thousands against the indexed planner with page
// widths varied too. The same shape came out slowest both times: pages of
// slightly different heights, so no page stands for another; narrow sprites
// of falling heights, so pages hold hundreds of shelves; scattered pairs, so
// large clusters keep failing fit checks on every page until the attempt
// budget is spent. The second is the slowest found that ends in an accepted
// plan; the third and fourth vary page widths as well.
inline AtlasPlanInput bridge_slowest() {
    return stacked({.width = 52, .height = 12639, .height_step = 1, .sprite_width = 8, .width_spread = 7, .tallest = 323,
                    .height_step_down = 2, .scattered = true});
}

inline AtlasPlanInput bridge_slowest_accepted() {
    return stacked({.width = 36, .height = 29445, .height_step = 3, .sprite_width = 8, .width_spread = 7, .tallest = 697,
                    .height_step_down = 0, .padding = 1});
}

inline AtlasPlanInput bridge_varied_widths() {
    return stacked({.width = 66, .height = 16537, .width_step = 1, .sprite_width = 13, .width_spread = 6, .tallest = 225,
                    .height_step_down = 1, .scattered = true});
}

inline AtlasPlanInput bridge_varied_sizes() {
    return stacked({.width = 129, .height = 25509, .height_step = 1, .width_step = 1, .sprite_width = 8, .width_spread = 8,
                    .tallest = 758, .height_step_down = 2, .scattered = true});
}

// The slowest of about 8,000 stacked shapes drawn at random (every field of
// StackedShape over its whole range within the bridge's limits, 512 sprites at
// most, 8,192 pairs at most), each timed twice against the planner with its
// per-page memo of fit-check choices. Pages of different widths, so no page
// stands for another; sprites far taller than a shelf row is wide, so pages
// fill after a few dozen shelves; scattered pairs, so merged clusters differ
// early in their member order and each fit-check try starts almost afresh.
inline AtlasPlanInput bridge_slowest_random() {
    return stacked({.pages = 89, .width = 33, .height = 9620, .width_step = 1, .sprites = 329, .sprite_width = 20,
                    .width_spread = 9, .tallest = 552, .pairs_per_sprite = 4, .scattered = true});
}

// A generated valid input of mixed shape. `scale` 0 gives small inputs (a few
// pages, dozens of sprites), 1 medium ones, 2 inputs up to the native bridge's
// limits (512 sprites, 256 pages, 8192 pairs). Pages are of one size or of
// many; some are tall (many shelves each); keys come in one to three groups.
inline AtlasPlanInput generated(std::uint64_t seed, int scale) {
    Rng rng{seed * 0x2545F4914F6CDD1Dull + 17};
    Builder b;
    const std::uint32_t max_pages = scale == 0 ? 6 : scale == 1 ? 32 : 256;
    const std::uint32_t max_sprites = scale == 0 ? 40 : scale == 1 ? 160 : 512;
    const std::uint32_t max_pairs = scale == 0 ? 80 : scale == 1 ? 1200 : 8192;
    const std::uint32_t groups = static_cast<std::uint32_t>(rng.pick(1, 3));
    const bool tall = rng.pick(0, 2) == 0;
    const bool uniform = rng.pick(0, 1) == 0;
    const std::uint32_t page_count = static_cast<std::uint32_t>(rng.pick(1, max_pages));
    const std::uint32_t base_w = static_cast<std::uint32_t>(rng.pick(40, 160));
    const std::uint32_t base_h = static_cast<std::uint32_t>(rng.pick(24, tall ? 1200 : 160));
    const std::uint32_t ux = static_cast<std::uint32_t>(rng.pick(0, 3));
    const std::uint32_t uy = static_cast<std::uint32_t>(rng.pick(0, 3));
    struct PageInfo {
        std::uint32_t index, width, ux, uy, next_x;
        std::uint64_t group;
    };
    std::vector<PageInfo> pages;
    for (std::uint32_t p = 0; p < page_count; ++p) {
        const std::uint32_t index = p * 3 + static_cast<std::uint32_t>(rng.pick(0, 2));
        const std::uint64_t group = p < groups ? p + 1 : rng.pick(1, groups);
        const std::uint32_t w = uniform ? base_w : static_cast<std::uint32_t>(rng.pick(40, 160));
        const std::uint32_t h = uniform ? base_h : static_cast<std::uint32_t>(rng.pick(24, tall ? 1200 : 160));
        const std::uint32_t px = uniform ? ux : static_cast<std::uint32_t>(rng.pick(0, 3));
        const std::uint32_t py = uniform ? uy : static_cast<std::uint32_t>(rng.pick(0, 3));
        b.page(index, w, h, px, py, group);
        pages.push_back({index, w, px, py, 0, group});
    }
    const std::uint32_t max_side = static_cast<std::uint32_t>(rng.pick(4, 40));
    const bool equal_heights = rng.pick(0, 4) == 0;
    const std::uint32_t fixed_h = static_cast<std::uint32_t>(rng.pick(1, max_side));
    const std::uint32_t sprite_count = static_cast<std::uint32_t>(rng.pick(2, max_sprites));
    std::vector<std::uint64_t> handles;
    std::set<std::uint64_t> used;
    for (std::uint32_t i = 0; i < sprite_count; ++i) {
        PageInfo& page = pages[rng.pick(0, pages.size() - 1)];
        const std::uint32_t x = page.ux + page.next_x++;
        const std::uint64_t handle = rng.pick(1, 4 * max_sprites);
        if (x >= page.width || !used.insert(handle).second) continue;
        handles.push_back(handle);
        const auto w = static_cast<std::uint32_t>(rng.pick(1, max_side));
        const auto h = equal_heights ? fixed_h : static_cast<std::uint32_t>(rng.pick(1, max_side));
        b.sprite(handle, w, h, static_cast<std::int32_t>(rng.pick(0, 2)), page.group);
        b.baseline(handle, page.index, x, page.uy, 1, 1);
    }
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    const std::uint32_t pair_count = handles.size() < 2 ? 0 : static_cast<std::uint32_t>(rng.pick(0, max_pairs));
    const std::uint64_t weights = rng.pick(1, 12);
    for (std::uint32_t i = 0; i < pair_count; ++i) {
        const std::uint64_t from = handles[rng.pick(0, handles.size() - 1)];
        const std::uint64_t to = handles[rng.pick(0, handles.size() - 1)];
        if (from == to || !seen.insert({from, to}).second) continue;
        b.pair(from, to, rng.pick(1, weights) * 100);  // few weights exercise the tie orders
    }
    AtlasPlanInput in = b.finish();
    if (rng.pick(0, 3) == 0) in.stage_peak_cap_bytes = in.current_resident_bytes + rng.pick(0, 40000);
    return in;
}

}  // namespace velkor::atlas_inputs
