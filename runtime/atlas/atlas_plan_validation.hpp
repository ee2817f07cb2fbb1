// Validation of a planner input: every check in its fixed order, and the
// run's tables, with sprites addressed by their position in ascending handle
// and pages by their position in ascending page index.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/atlas/atlas_placement.hpp"

namespace velkor::atlas_detail {

constexpr std::uint8_t code(AtlasPlanRejection r) { return static_cast<std::uint8_t>(r); }

// Adds with overflow detection; false when the sum leaves u64.
inline bool add(std::uint64_t& sum, std::uint64_t value) { return !__builtin_add_overflow(sum, value, &sum); }

struct PlanSprite {
    const AtlasSpriteDescriptor* desc = nullptr;
    const AtlasBaselinePlacement* baseline = nullptr;
    std::uint32_t key = 0;  // dense id of its compatibility key
    std::uint32_t pw = 0;
    std::uint32_t ph = 0;
    std::uint64_t area = 0;
    std::uint32_t base_page = 0;    // page position of its baseline
    std::uint32_t order = 0;        // position in the member order of a cluster (set by the planner)
    std::uint32_t height_rank = 0;  // rank of ph among all padded heights (set by the planner)
};

struct PlanPage {
    const AtlasPageExtent* ext = nullptr;
    std::uint32_t key = 0;
};

// Sprite positions fit 16 bits and weights (at most 1,000,000,000) 32 bits,
// so a pair takes one word.
struct PlanPair {
    std::uint16_t from = 0;  // sprite positions
    std::uint16_t to = 0;
    std::uint32_t weight = 0;
};
static_assert(kAtlasMaxSprites <= 0x10000 && kAtlasMaxPairWeight <= 0xFFFFFFFFu);

struct PlanTables {
    std::uint32_t key_count = 0;          // distinct compatibility keys, ids 0 to key_count - 1
    std::vector<std::uint64_t> handles;   // ascending; position = sprite id
    std::vector<PlanSprite> sprites;
    std::vector<std::uint32_t> page_indices;  // ascending; position = page id
    std::vector<PlanPage> pages;
    std::uint64_t all_page_bytes = 0;
    // The pairs whose two sprites share a key, in input order. Only these can
    // join two clusters (a cluster holds one key) or add affinity toward a
    // page (a page holds sprites of its own key); every other pair lies
    // across two pages in any plan.
    std::vector<PlanPair> pairs;
    std::uint64_t pair_weight = 0;     // sum over all pairs; no sum of some of them overflows
    std::uint64_t baseline_split = 0;  // sum over all pairs whose baselines lie on two pages
};

// Checks `input` in the documented order and fills `tables`; the first
// failure's code, or nothing when the input is valid.
std::optional<std::uint8_t> validate_plan_input(const AtlasPlanInput& input, PlanTables& tables);

}  // namespace velkor::atlas_detail
