// The sprite atlas planner: a pure function that regroups movable sprites onto
// atlas pages so that less pair weight is split across pages.
//
// Every order and tie-break here is part of the contract: two runs on one input
// always produce the same outcome, on any machine. Working tables are ordered
// (sorted vectors, ordered maps and sets), never hashed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "velkor/export.h"

namespace velkor {

// Five optional values compared field by field. Only known keys are admitted:
// a non-zero group and all four properties present.
struct AtlasCompatibilityKey {
    std::optional<std::uint64_t> group;
    std::optional<std::uint32_t> property_1;
    std::optional<std::uint32_t> property_2;
    std::optional<std::uint32_t> property_3;
    std::optional<std::uint32_t> property_4;

    bool is_known() const {
        return group.has_value() && *group != 0 && property_1.has_value() && property_2.has_value() &&
               property_3.has_value() && property_4.has_value();
    }
    bool operator==(const AtlasCompatibilityKey&) const = default;
};

struct AtlasSpriteDescriptor {
    AtlasCompatibilityKey key;
    std::uint64_t handle = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t padding = 0;  // blank border on every side
};

struct AtlasPageExtent {
    AtlasCompatibilityKey key;
    std::uint64_t allocation_bytes = 0;  // must be width * height * 4
    std::uint32_t page_index = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t usable_x = 0;  // top-left corner of the area that may hold sprites
    std::uint32_t usable_y = 0;
};

struct AtlasBaselinePlacement {
    std::uint64_t handle = 0;
    std::uint32_t page_index = 0;
    std::uint32_t x = 0;  // content corner; the padded slot starts padding earlier
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t padding = 0;
};

// An ordered pair: (a, b) and (b, a) are distinct and both count.
struct AtlasPairWeight {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t weight = 0;
};

struct AtlasPlanInput {
    std::vector<AtlasSpriteDescriptor> sprites;
    std::vector<AtlasPageExtent> pages;
    std::vector<AtlasBaselinePlacement> baselines;
    std::vector<AtlasPairWeight> pairs;
    std::uint64_t snapshot_token = 0;
    std::uint64_t expected_snapshot_token = 0;
    std::uint64_t current_resident_bytes = 0;
    std::uint64_t resident_byte_budget = 0;
    std::uint64_t stage_peak_cap_bytes = 0;
};

struct AtlasPlacement {
    std::uint64_t handle = 0;
    std::uint32_t page_index = 0;
    std::uint32_t x = 0;  // content origin = slot origin + padding
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t slot_x = 0;
    std::uint32_t slot_y = 0;
    std::uint32_t padded_width = 0;
    std::uint32_t padded_height = 0;

    bool operator==(const AtlasPlacement&) const = default;
};

struct AtlasPlannedPage {
    AtlasCompatibilityKey key;
    std::uint64_t allocation_bytes = 0;
    std::uint64_t sprite_count = 0;
    std::uint32_t page_index = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t usable_x = 0;
    std::uint32_t usable_y = 0;

    bool operator==(const AtlasPlannedPage&) const = default;
};

struct AtlasPlanMetrics {
    std::uint64_t pages_before = 0;
    std::uint64_t pages_after = 0;
    std::uint64_t moved_sprites = 0;
    std::uint64_t split_weight_before = 0;
    std::uint64_t split_weight_after = 0;
    std::uint64_t split_weight_reduction = 0;
    std::uint64_t page_bytes = 0;
    std::uint64_t resident_bytes_after = 0;
    std::uint64_t stage_peak_bytes = 0;

    bool operator==(const AtlasPlanMetrics&) const = default;
};

struct AtlasPlan {
    std::vector<AtlasPlacement> placements;  // one per sprite, ascending handle
    std::vector<AtlasPlannedPage> pages;     // pages that received sprites, ascending index
    AtlasPlanMetrics metrics;

    bool operator==(const AtlasPlan&) const = default;
};

enum class AtlasPlanRejection : std::uint8_t {
    SnapshotTokenMismatch = 0,
    NoSprites = 1,
    TooManySprites = 2,
    TooManyPages = 3,
    TooManyPairs = 4,
    NoPages = 5,
    DuplicateSprite = 6,
    DuplicatePage = 7,
    DuplicateBaseline = 8,
    BaselineCountMismatch = 9,
    UnknownCompatibilityKey = 10,
    EmptySprite = 11,
    InvalidPageExtent = 12,
    PageBytesMismatch = 13,
    InvalidBaseline = 14,
    BaselineOverlap = 15,
    CompatibilityMismatch = 16,
    UnknownSprite = 17,
    InvalidPair = 18,
    DuplicatePair = 19,
    ArithmeticOverflow = 20,
    ClusterDoesNotFit = 21,
    ResidentBytesBelowPages = 22,
    OverBudget = 23,
    NoImprovement = 24,
    AttemptBudgetExhausted = 25,
};

// The rejection byte of an accepted plan.
inline constexpr std::uint8_t kAtlasPlanAccepted = 0xFF;

inline constexpr std::size_t kAtlasMaxSprites = 512;
inline constexpr std::size_t kAtlasMaxPages = 256;
inline constexpr std::size_t kAtlasMaxPairs = 32768;
inline constexpr std::uint64_t kAtlasMaxPairWeight = 1'000'000'000;
inline constexpr std::uint64_t kAtlasMaxPlacementAttempts = 1'000'000;

struct AtlasPlanOutcome {
    std::optional<AtlasPlanMetrics> metrics_before;
    std::optional<AtlasPlanMetrics> metrics_after;
    std::optional<AtlasPlan> plan;
    std::uint8_t rejection = kAtlasPlanAccepted;

    bool accepted() const { return rejection == kAtlasPlanAccepted; }
};

VELKOR_EXPORT AtlasPlanOutcome plan_atlas_affinity(const AtlasPlanInput& input);

namespace atlas_detail {

// What a run did on the way to its outcome, for tests that pin plans down
// exactly: the attempt counter and each cluster as packed.
struct PackedClusterTrace {
    std::vector<std::uint64_t> members;  // handles in member order
    std::uint32_t page_index = 0;        // the chosen page
    std::uint64_t affinity = 0;
    std::uint64_t baseline_hits = 0;
    std::uint64_t waste = 0;
};

struct PlanTrace {
    std::uint64_t clustering_attempts = 0;  // the counter when clustering ended
    std::uint64_t attempts = 0;             // the counter when the run ended
    std::vector<PackedClusterTrace> clusters;  // in packing order, up to the one that ended the run
};

// plan_atlas_affinity, filling `trace` along the way.
AtlasPlanOutcome plan_atlas_affinity_traced(const AtlasPlanInput& input, PlanTrace& trace);

}  // namespace atlas_detail
}  // namespace velkor
