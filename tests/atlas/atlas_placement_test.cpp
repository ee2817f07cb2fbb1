/*
 * Exercises plan_atlas_affinity, which takes an AtlasPlanInput of pages, sprites, baseline
 * positions and weighted sprite pairs, and returns either a plan that gathers paired sprites onto
 * shared pages or a one-byte rejection code. Most tests start from the two_pages builder input,
 * change one or two fields, and check which rejection wins, which metrics stages are filled in
 * and, for accepted runs, the exact placements, pages and byte totals. Input size limits, the pair
 * weight limit and the placement attempt budget are probed right at their boundaries. The
 * AttemptCounter and ShelfPacker pieces are also driven directly, checking how the budget is
 * charged, which shelf best-fit chooses and that a logged placement can be undone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "runtime/atlas/atlas_attempt_counter.hpp"
#include "runtime/atlas/atlas_placement.hpp"
#include "runtime/atlas/atlas_shelf_packing.hpp"
#include "tests/atlas/atlas_inputs.hpp"

namespace velkor {
namespace {

using atlas_inputs::Builder;
using atlas_inputs::key;
using R = AtlasPlanRejection;

// The outcome carries its rejection as a std::uint8_t, so enum values are narrowed the same way
// before comparing; kAtlasPlanAccepted is already used in that form.
constexpr std::uint8_t code(R r) { return static_cast<std::uint8_t>(r); }

// Two 64 x 64 pages with one 16 x 16 sprite each and a pair between them: the
// planner moves sprite 2 next to sprite 1 on page 0.
Builder two_pages() {
    // Each page is 64 x 64 with no usable offset, and the metrics below count 64 * 64 * 4 = 16384
    // bytes per page, so the two pages start at 32768 bytes.
    Builder b;
    b.page(0, 64, 64).page(1, 64, 64);
    b.placed(1, 0, 0, 0, 16, 16).placed(2, 1, 0, 0, 16, 16);
    // Weight 10 is the whole split weight before planning and the whole reduction after, because
    // this is the only pair.
    b.pair(1, 2, 10);
    return b;
}

TEST(AtlasPlanner, MovesAPairOntoOnePage) {
    const AtlasPlanOutcome out = plan_atlas_affinity(two_pages().finish());
    ASSERT_EQ(out.rejection, kAtlasPlanAccepted);
    ASSERT_TRUE(out.plan && out.metrics_before && out.metrics_after);
    // Placements are listed by handle: content origin and size, then padded slot origin and size,
    // which coincide here because padding is zero. Sprite 1 stays at the origin and sprite 2 joins
    // its shelf at x 16.
    const std::vector<AtlasPlacement> expected{
        {1, 0, 0, 0, 16, 16, 0, 0, 16, 16},
        {2, 0, 16, 0, 16, 16, 16, 0, 16, 16},
    };
    EXPECT_EQ(out.plan->placements, expected);
    ASSERT_EQ(out.plan->pages.size(), 1u);
    EXPECT_EQ(out.plan->pages[0], (AtlasPlannedPage{key(1), 16384, 2, 0, 64, 64, 0, 0}));
    // After planning, one page of 16384 bytes holds both sprites and one sprite has moved. The
    // peak of 49152 equals the 32768 bytes of the existing pages plus the 16384 of the planned
    // page.
    const AtlasPlanMetrics before{2, 2, 0, 10, 10, 0, 32768, 32768, 32768};
    const AtlasPlanMetrics after{2, 1, 1, 10, 0, 10, 16384, 16384, 49152};
    EXPECT_EQ(*out.metrics_before, before);
    EXPECT_EQ(*out.metrics_after, after);
    // The plan carries the same metrics as metrics_after.
    EXPECT_EQ(out.plan->metrics, after);
}

TEST(AtlasPlanner, PaddingSeparatesSlotFromContent) {
    Builder b;
    // Page 0's usable area starts at x 4, y 6. With padding 3 on each sprite, every padded slot is
    // 10 + 2 * 3 = 16 square.
    b.page(0, 64, 64, 4, 6).page(1, 64, 64);
    b.placed(1, 0, 7, 9, 10, 10, 3).placed(2, 1, 3, 3, 10, 10, 3);
    // The pair runs only from 2 to 1, and that single direction is enough to merge them.
    b.pair(2, 1, 5);
    const AtlasPlanOutcome out = plan_atlas_affinity(b.finish());
    ASSERT_EQ(out.rejection, kAtlasPlanAccepted);
    // The first sprite opens a shelf at the usable origin; content sits inside
    // the padding.
    const std::vector<AtlasPlacement> expected{
        {1, 0, 7, 9, 10, 10, 4, 6, 16, 16},
        {2, 0, 23, 9, 10, 10, 20, 6, 16, 16},
    };
    // Sprite 1 keeps its content at 7, 9, which is its slot 4, 6 plus padding 3. Sprite 2's slot
    // follows at 4 + 16 = 20, so its content lands at 23.
    EXPECT_EQ(out.plan->placements, expected);
    // Only sprite 2 changes page, so one sprite counts as moved.
    EXPECT_EQ(out.metrics_after->moved_sprites, 1u);
}

// ---- rejection codes -------------------------------------------------------

enum class Stage { None, Before, Both };

// Holds one change to the two_pages input, the rejection it must cause, and how far metrics got.
// None means no metrics at all, Before means only metrics_before, and Both means both stages.
struct RejectionCase {
    std::string name;
    std::function<void(AtlasPlanInput&)> change;
    R expected;
    Stage metrics;
};

std::vector<RejectionCase> rejection_cases() {
    const std::uint32_t u32max = std::numeric_limits<std::uint32_t>::max();
    // Several entries apply two faults at once to pin which check runs first. For example,
    // no_sprites_and_no_pages must report NoSprites, so the sprite count is checked before the
    // page count.
    return {
        {"token", [](auto& in) { in.expected_snapshot_token = 8; }, R::SnapshotTokenMismatch, Stage::None},
        {"no_sprites_and_no_pages",
         [](auto& in) {
             in.sprites.clear();
             in.pages.clear();
         },
         R::NoSprites, Stage::None},
        {"no_pages", [](auto& in) { in.pages.clear(); }, R::NoPages, Stage::None},
        {"many_sprites_and_no_pages",
         [](auto& in) {
             // More than kAtlasMaxSprites sprites with no pages still reports TooManySprites, so
             // the sprite limit is checked before NoPages.
             in.sprites.resize(kAtlasMaxSprites + 1, in.sprites[0]);
             in.pages.clear();
         },
         R::TooManySprites, Stage::None},
        {"many_pairs_before_baseline_count",
         [](auto& in) {
             // Every copy is the same valid pair, so only the count can fail. The pair limit is
             // reported ahead of both the missing baseline and the duplicates.
             in.pairs.assign(kAtlasMaxPairs + 1, {1, 2, 1});
             in.baselines.pop_back();
         },
         R::TooManyPairs, Stage::None},
        {"baseline_count", [](auto& in) { in.baselines.pop_back(); }, R::BaselineCountMismatch, Stage::None},
        {"duplicate_sprite", [](auto& in) { in.sprites[1].handle = 1; }, R::DuplicateSprite, Stage::None},
        {"sprite_group_zero", [](auto& in) { in.sprites[1].key.group = 0; }, R::UnknownCompatibilityKey,
         Stage::None},
        {"sprite_property_absent", [](auto& in) { in.sprites[0].key.property_4.reset(); },
         R::UnknownCompatibilityKey, Stage::None},
        {"empty_sprite", [](auto& in) { in.sprites[1].height = 0; }, R::EmptySprite, Stage::None},
        {"negative_sprite_padding", [](auto& in) { in.sprites[1].padding = -1; }, R::ArithmeticOverflow,
         Stage::None},
        {"sprite_padded_width_overflow",
         [=](auto& in) {
             // The padded width is (u32max - 1) + 2 * 1 = u32max + 1, which does not fit 32 bits
             // and is reported as overflow.
             in.sprites[1].width = u32max - 1;
             in.sprites[1].padding = 1;
         },
         R::ArithmeticOverflow, Stage::None},
        {"sprite_checks_before_pages",
         [](auto& in) {
             // A zero-width sprite and a duplicate page together report EmptySprite, because all
             // sprite checks come before any page check.
             in.sprites[1].width = 0;
             in.pages[1].page_index = 0;
         },
         R::EmptySprite, Stage::None},
        {"duplicate_page", [](auto& in) { in.pages[1].page_index = 0; }, R::DuplicatePage, Stage::None},
        {"page_key_unknown", [](auto& in) { in.pages[1].key.property_1.reset(); }, R::UnknownCompatibilityKey,
         Stage::None},
        {"page_width_zero", [](auto& in) { in.pages[1].width = 0; }, R::InvalidPageExtent, Stage::None},
        {"usable_x_at_width", [](auto& in) { in.pages[1].usable_x = 64; }, R::InvalidPageExtent, Stage::None},
        {"usable_y_at_height", [](auto& in) { in.pages[1].usable_y = 64; }, R::InvalidPageExtent, Stage::None},
        {"page_bytes_overflow",
         [=](auto& in) {
             // Here u32max * u32max * 4 bytes exceeds 64 bits, so the product for a single page
             // already overflows.
             in.pages[1].width = u32max;
             in.pages[1].height = u32max;
         },
         R::ArithmeticOverflow, Stage::None},
        {"page_bytes_one_off", [](auto& in) { in.pages[1].allocation_bytes += 1; }, R::PageBytesMismatch,
         Stage::None},
        {"page_bytes_sum_overflow",
         [](auto& in) {
             // Each page is 2^31 * 2^30 * 4 = 2^63 bytes and states exactly that, so each page
             // passes on its own. The total of the two pages is 2^64, which overflows.
             for (auto& p : in.pages) {
                 p.width = 1u << 31;
                 p.height = 1u << 30;
                 p.allocation_bytes = std::uint64_t{1} << 63;
             }
         },
         R::ArithmeticOverflow, Stage::None},
        {"resident_below_pages", [](auto& in) { in.current_resident_bytes -= 1; }, R::ResidentBytesBelowPages,
         Stage::None},
        {"resident_checked_before_baselines",
         [](auto& in) {
             // Both a resident shortfall and a baseline on unknown page 9 are present; the
             // resident check is the one reported.
             in.current_resident_bytes -= 1;
             in.baselines[0].page_index = 9;
         },
         R::ResidentBytesBelowPages, Stage::None},
        {"duplicate_baseline", [](auto& in) { in.baselines[1].handle = 1; }, R::DuplicateBaseline, Stage::None},
        {"baseline_unknown_sprite", [](auto& in) { in.baselines[1].handle = 99; }, R::UnknownSprite, Stage::None},
        {"baseline_unknown_page", [](auto& in) { in.baselines[1].page_index = 9; }, R::InvalidBaseline,
         Stage::None},
        {"baseline_key_mismatch", [](auto& in) { in.pages[1].key.group = 2; }, R::CompatibilityMismatch,
         Stage::None},
        {"baseline_width_zero", [](auto& in) { in.baselines[1].width = 0; }, R::InvalidBaseline, Stage::None},
        {"baseline_x_below_padding", [](auto& in) { in.baselines[1].padding = 1; }, R::InvalidBaseline,
         Stage::None},
        {"negative_baseline_padding_fails_position", [](auto& in) { in.baselines[1].padding = -1; },
         R::InvalidBaseline, Stage::None},
        {"negative_baseline_padding_past_position",
         [=](auto& in) {
             // The padded origin is x minus padding, so at x = y = u32max a padding of -1 gives
             // u32max + 1. That overflow is reported instead of InvalidBaseline.
             in.baselines[1].padding = -1;
             in.baselines[1].x = u32max;
             in.baselines[1].y = u32max;
         },
         R::ArithmeticOverflow, Stage::None},
        {"baseline_right_edge_overflow",
         [=](auto& in) {
             // The right edge (u32max - 8) + 16 passes 32 bits, so the edge sum is
             // overflow-checked before the page-width comparison.
             in.baselines[1].x = u32max - 8;
             in.baselines[1].width = 16;
         },
         R::ArithmeticOverflow, Stage::None},
        {"baseline_past_right_edge", [](auto& in) { in.baselines[1].x = 49; }, R::InvalidBaseline, Stage::None},
        {"baseline_past_bottom_edge", [](auto& in) { in.baselines[1].y = 49; }, R::InvalidBaseline, Stage::None},
        {"baseline_left_of_usable",
         [](auto& in) {
             // Page 1's usable area now starts at x 1 while baseline 2 stays at x 0, left of it.
             in.pages[1].usable_x = 1;
         },
         R::InvalidBaseline, Stage::None},
        {"baseline_one_pixel_overlap",
         [](auto& in) {
             // Moving baseline 2 onto page 0 at 15, 15 makes its [15, 31) square share one pixel
             // with sprite 1's [0, 16).
             in.baselines[1].page_index = 0;
             in.baselines[1].x = 15;
             in.baselines[1].y = 15;
         },
         R::BaselineOverlap, Stage::None},
        {"padded_rectangles_overlap",
         [](auto& in) {
             // Content at 16, 1 would only touch sprite 1 along an edge. Padding 1 moves the
             // padded slot to 15, 0, so it is the padded rectangles that overlap.
             in.baselines[1].page_index = 0;
             in.baselines[1].x = 16;
             in.baselines[1].y = 1;
             in.baselines[1].padding = 1;
         },
         R::BaselineOverlap, Stage::None},
        {"pair_self", [](auto& in) { in.pairs[0].to = 1; }, R::InvalidPair, Stage::None},
        {"pair_weight_zero", [](auto& in) { in.pairs[0].weight = 0; }, R::InvalidPair, Stage::None},
        {"pair_weight_above_limit", [](auto& in) { in.pairs[0].weight = kAtlasMaxPairWeight + 1; }, R::InvalidPair,
         Stage::None},
        {"pair_from_unknown", [](auto& in) { in.pairs[0].from = 99; }, R::UnknownSprite, Stage::None},
        {"pair_to_unknown", [](auto& in) { in.pairs[0].to = 99; }, R::UnknownSprite, Stage::None},
        {"pair_duplicate", [](auto& in) { in.pairs.push_back({1, 2, 3}); }, R::DuplicatePair, Stage::None},
        {"pair_checks_in_input_order",
         [](auto& in) {
             // The duplicate of 1 -> 2 comes before the self pair 1 -> 1 and is reported. This
             // shows pairs are checked one at a time in input order, not one rule across all
             // pairs.
             in.pairs.push_back({1, 2, 3});
             in.pairs.push_back({1, 1, 3});
         },
         R::DuplicatePair, Stage::None},
        {"invalid_pair_before_later_duplicate",
         [](auto& in) {
             // Weight 0 on 2 -> 1 is reported before the later duplicate of 1 -> 2. The reverse
             // direction 2 -> 1 is a separate pair, not a duplicate.
             in.pairs.push_back({2, 1, 0});
             in.pairs.push_back({1, 2, 3});
         },
         R::InvalidPair, Stage::None},
        {"sprite_too_big_for_every_page",
         [](auto& in) {
             // Width 65 exceeds every 64-wide page. Packing fails after metrics_before is computed
             // and before any after metrics.
             in.sprites[1].width = 65;
         },
         R::ClusterDoesNotFit, Stage::Before},
        {"resident_over_budget", [](auto& in) { in.resident_byte_budget = 16383; }, R::OverBudget, Stage::Both},
        {"stage_peak_over_cap", [](auto& in) { in.stage_peak_cap_bytes = 49151; }, R::OverBudget, Stage::Both},
        {"stage_peak_at_cap", [](auto& in) { in.stage_peak_cap_bytes = 49152; }, R{kAtlasPlanAccepted}, Stage::Both},
        {"no_split_weight_before",
         [](auto& in) {
             // Baseline 2 sits beside sprite 1 on page 0 at x 16, so no weight is split and no
             // plan can reduce it.
             in.baselines[1].page_index = 0;
             in.baselines[1].x = 16;
         },
         R::NoImprovement, Stage::Both},
        {"over_budget_wins_over_no_improvement",
         [](auto& in) {
             in.baselines[1].page_index = 0;
             in.baselines[1].x = 16;
             // With a peak cap of zero, the same input reports OverBudget rather than
             // NoImprovement.
             in.stage_peak_cap_bytes = 0;
         },
         R::OverBudget, Stage::Both},
    };
}

// Each case starts from a fresh two_pages input. The budget cases sit at the accepted plan's own
// numbers: a resident budget of 16383 is one byte short of the planned page, and a stage peak cap
// of 49151 fails while 49152 passes.
TEST(AtlasPlanner, RejectionCodesAndTheirMetrics) {
    for (const RejectionCase& c : rejection_cases()) {
        SCOPED_TRACE(c.name);
        AtlasPlanInput in = two_pages().finish();
        c.change(in);
        const AtlasPlanOutcome out = plan_atlas_affinity(in);
        EXPECT_EQ(out.rejection, static_cast<std::uint8_t>(c.expected));
        EXPECT_EQ(out.metrics_before.has_value(), c.metrics != Stage::None);
        EXPECT_EQ(out.metrics_after.has_value(), c.metrics == Stage::Both);
        // A plan is present exactly when the run is accepted.
        EXPECT_EQ(out.plan.has_value(), out.rejection == kAtlasPlanAccepted);
    }
}

// A ClusterDoesNotFit rejection still returns the before metrics of the input. An OverBudget
// rejection still returns the full after metrics of the refused plan.
TEST(AtlasPlanner, MetricsBeforeTravelWithLaterRejections) {
    AtlasPlanInput in = two_pages().finish();
    in.sprites[1].width = 65;
    const AtlasPlanOutcome out = plan_atlas_affinity(in);
    ASSERT_EQ(out.rejection, code(R::ClusterDoesNotFit));
    EXPECT_EQ(*out.metrics_before, (AtlasPlanMetrics{2, 2, 0, 10, 10, 0, 32768, 32768, 32768}));

    in = two_pages().finish();
    in.resident_byte_budget = 0;
    const AtlasPlanOutcome over = plan_atlas_affinity(in);
    ASSERT_EQ(over.rejection, code(R::OverBudget));
    EXPECT_EQ(*over.metrics_after, (AtlasPlanMetrics{2, 1, 1, 10, 0, 10, 16384, 16384, 49152}));
}

// ---- input limits ----------------------------------------------------------

TEST(AtlasPlanner, LargestInputIsAcceptedAndOneMoreIsNot) {
    // largest() holds exactly the maximum number of sprites, pages and pairs. It is accepted, and
    // adding one more of any kind then gives that kind's limit code.
    const AtlasPlanInput largest = atlas_inputs::largest();
    ASSERT_EQ(largest.sprites.size(), kAtlasMaxSprites);
    ASSERT_EQ(largest.pages.size(), kAtlasMaxPages);
    ASSERT_EQ(largest.pairs.size(), kAtlasMaxPairs);
    const AtlasPlanOutcome out = plan_atlas_affinity(largest);
    ASSERT_EQ(out.rejection, kAtlasPlanAccepted);
    EXPECT_EQ(out.plan->pages.size(), 128u);
    EXPECT_EQ(out.metrics_after->split_weight_after, 31232u);

    struct Case {
        const char* name;
        std::function<void(AtlasPlanInput&)> grow;
        R expected;
    };
    // Each growth adds one item of one kind: a 1 x 1 sprite with handle 9999, a 1 x 1 page of 4
    // bytes at index 999, or another pair. The limits are checked before baseline counts and pair
    // duplicates, so the extra sprite needs no baseline.
    const std::vector<Case> cases{
        {"sprites", [](auto& in) { in.sprites.push_back({key(1), 9999, 1, 1, 0}); }, R::TooManySprites},
        {"pages", [](auto& in) { in.pages.push_back({key(1), 4, 999, 1, 1, 0, 0}); }, R::TooManyPages},
        {"pairs", [](auto& in) { in.pairs.push_back({1, 2, 1}); }, R::TooManyPairs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AtlasPlanInput in = largest;
        c.grow(in);
        EXPECT_EQ(plan_atlas_affinity(in).rejection, code(c.expected));
    }
}

TEST(AtlasPlanner, PairWeightLimitIsInclusive) {
    AtlasPlanInput in = two_pages().finish();
    // kAtlasMaxPairWeight itself is accepted, while the rejection cases show that
    // kAtlasMaxPairWeight + 1 is InvalidPair.
    in.pairs[0].weight = kAtlasMaxPairWeight;
    EXPECT_EQ(plan_atlas_affinity(in).rejection, kAtlasPlanAccepted);
}

TEST(AtlasPlanner, TouchingBaselinesAreValid) {
    // Each baseline touches sprite 1 only along an edge or at a corner. In {17, 1, 1}, padding 1
    // puts the padded slot at 16, 0, which touches x 16 without overlapping.
    struct Case {
        std::uint32_t x, y;
        std::int32_t padding;
    };
    // Sprite 1 occupies [0, 16) x [0, 16) on page 0.
    for (const Case& c : std::vector<Case>{{16, 0, 0}, {0, 16, 0}, {17, 1, 1}, {16, 16, 0}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " pad " << c.padding);
        AtlasPlanInput in = two_pages().finish();
        // Baseline 2 moves onto page 0 with the case's position and padding, keeping its 16 x 16
        // size.
        in.baselines[1] = {2, 0, c.x, c.y, 16, 16, c.padding};
        // Both sprites already share a page: valid input, no improvement.
        EXPECT_EQ(plan_atlas_affinity(in).rejection, code(R::NoImprovement));
    }
}

TEST(AtlasPlanner, BothDirectionsOfAPairCount) {
    // The reverse pair 2 -> 1 of weight 7 adds to the forward 10, giving 17 split before planning.
    // All 17 is removed once both sprites share a page.
    AtlasPlanInput in = two_pages().pair(2, 1, 7).finish();
    const AtlasPlanOutcome out = plan_atlas_affinity(in);
    ASSERT_EQ(out.rejection, kAtlasPlanAccepted);
    EXPECT_EQ(out.metrics_before->split_weight_before, 17u);
    EXPECT_EQ(out.metrics_after->split_weight_reduction, 17u);
}

// ---- clustering and packing --------------------------------------------------

TEST(AtlasPlanner, ClusterThatFitsEmptyPageCanFindNoRoomLater) {
    // Three clusters, each filling a whole 32 x 32 page, but only two pages.
    // Baselines are small: the descriptors, not the baselines, are packed.
    Builder b;
    // Sprites 1 to 4 are 32 x 16, sprite 5 is 16 x 16 and sprite 6 is 16 x 32. Each paired cluster
    // takes a full 32 x 32 page of shelf space, so each fits an empty page alone, but the third
    // finds no page left.
    b.page(0, 32, 32).page(1, 32, 32);
    b.sprite(1, 32, 16).sprite(2, 32, 16).sprite(3, 32, 16).sprite(4, 32, 16).sprite(5, 16, 16).sprite(6, 16, 32);
    // Each baseline is 4 x 4 at x = 4h on page h % 2: odd handles go to page 1 and even handles to
    // page 0, spaced so that none overlap.
    for (std::uint32_t h = 1; h <= 6; ++h) b.baseline(h, h % 2, 4 * h, 0, 4, 4);
    b.pair(1, 2, 300).pair(3, 4, 200).pair(5, 6, 100);
    const AtlasPlanOutcome out = plan_atlas_affinity(b.finish());
    EXPECT_EQ(out.rejection, code(R::ClusterDoesNotFit));
    EXPECT_TRUE(out.metrics_before.has_value());
    EXPECT_FALSE(out.metrics_after.has_value());
}

TEST(AtlasPlanner, RejectedMergesAndOtherKeysStayApart) {
    // 1 and 2 cannot share a page (32 x 20 each on 32 x 32 pages); both pair
    // directions hit the same rejected merge. 3 has another group, so its pair
    // with 1 is never merged. Nothing improves and every weight stays split.
    Builder b;
    // The trailing argument puts page 2, and sprite 3 below, in compatibility group 2.
    b.page(0, 32, 32).page(1, 32, 32).page(2, 32, 32, 0, 0, 2);
    // Two 32 x 20 sprites stacked need 40 rows, but each page has only 32.
    b.placed(1, 0, 0, 0, 32, 20).placed(2, 1, 0, 0, 32, 20).placed(3, 2, 0, 0, 8, 8, 0, 2);
    b.pair(1, 2, 9).pair(2, 1, 9).pair(1, 3, 50);
    const AtlasPlanOutcome out = plan_atlas_affinity(b.finish());
    EXPECT_EQ(out.rejection, code(R::NoImprovement));
    // The split weight 68 = 9 + 9 + 50, so all three pair weights remain split.
    EXPECT_EQ(out.metrics_after->split_weight_after, 68u);
    EXPECT_EQ(out.metrics_after->moved_sprites, 0u);
}

TEST(AtlasPlanner, PageChoiceOrder) {
    // Pages 0 to 2 are 40 x 30; page 3 (8 x 8) only parks baselines. Cluster
    // {b1, b2} (two 10 x 30, baselines split over pages 1 and 2) is packed
    // first and lands on page 1. Sprite a (20 x 20 unless noted) cannot join
    // it: packed largest first, the three do not fit one page. Yet packed
    // after the cluster, a still fits on page 1 beside it.
    struct Case {
        const char* name;
        std::uint32_t a_width;
        std::uint32_t a_baseline_page;
        bool pair_to_b1;
        std::uint32_t expected_page;
    };
    // affinity: a's pair to b1 pulls it onto page 1 over its baseline page 0. baseline_hits: with
    // no pair, a's baseline on page 2 wins over page 1. waste: a baseline on page 3 gives no hit,
    // and page 1 beside the cluster beats empty page 0. lower_index_last: a 40-wide a no longer
    // fits beside the cluster, so empty pages 0 and 2 tie and 0 wins.
    const std::vector<Case> cases{
        {"affinity_beats_baseline_hits", 20, 0, true, 1},
        {"baseline_hits_beat_waste", 20, 2, false, 2},
        {"waste_beats_lower_index", 20, 3, false, 1},
        {"lower_index_last", 40, 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b;
        b.page(0, 40, 30).page(1, 40, 30).page(2, 40, 30).page(3, 8, 8);
        b.placed(11, 1, 0, 0, 10, 30).placed(12, 2, 0, 0, 10, 30);
        b.sprite(1, c.a_width, 20);
        if (c.a_baseline_page == 3) {
            b.baseline(1, 3, 0, 0, 4, 4);
        } else {
            // On page 0 or 2, a's baseline is a 20 x 20 square at x 20, clear of the cluster
            // sprites at x 0.
            b.baseline(1, c.a_baseline_page, 20, 0, 20, 20);
        }
        // Weight 100 makes {11, 12} one cluster. The optional weight-5 pair tries to merge a into
        // that cluster and fails the fit check.
        b.pair(11, 12, 100);
        if (c.pair_to_b1) b.pair(1, 11, 5);
        const AtlasPlanOutcome out = plan_atlas_affinity(b.finish());
        ASSERT_EQ(out.rejection, kAtlasPlanAccepted);
        const auto& placements = out.plan->placements;
        ASSERT_EQ(placements.size(), 3u);
        // Sprite a has handle 1 and sorts first; the cluster sprites 11 and 12 follow.
        EXPECT_EQ(placements[0].handle, 1u);
        EXPECT_EQ(placements[0].page_index, c.expected_page);
        EXPECT_EQ(placements[1].page_index, 1u);
        EXPECT_EQ(placements[2].page_index, 1u);
    }
}

TEST(AtlasPlanner, AcceptedPlanListsEverySpriteOnceInHandleOrder) {
    // Handles are sorted before comparing because the plan lists placements by ascending handle,
    // whatever order the input gives.
    for (const AtlasPlanInput& in : {atlas_inputs::typical(), atlas_inputs::largest()}) {
        const AtlasPlanOutcome out = plan_atlas_affinity(in);
        ASSERT_EQ(out.rejection, kAtlasPlanAccepted);
        std::vector<std::uint64_t> handles;
        for (const auto& s : in.sprites) handles.push_back(s.handle);
        std::sort(handles.begin(), handles.end());
        std::vector<std::uint64_t> planned;
        std::map<std::uint32_t, std::uint64_t> per_page;
        for (const auto& p : out.plan->placements) {
            planned.push_back(p.handle);
            ++per_page[p.page_index];
        }
        EXPECT_EQ(planned, handles);
        // Only pages that received sprites, ascending, with their counts.
        ASSERT_EQ(out.plan->pages.size(), per_page.size());
        auto it = per_page.begin();
        for (const auto& page : out.plan->pages) {
            EXPECT_EQ(page.page_index, it->first);
            EXPECT_EQ(page.sprite_count, it->second);
            ++it;
        }
        // A second run agrees exactly.
        EXPECT_EQ(plan_atlas_affinity(in).plan, out.plan);
    }
}

TEST(AtlasPlanner, PlacementsStayInsideTheUsableAreaWithoutOverlap) {
    const AtlasPlanInput in = atlas_inputs::typical();
    const AtlasPlanOutcome out = plan_atlas_affinity(in);
    ASSERT_EQ(out.rejection, kAtlasPlanAccepted);
    const auto& ps = out.plan->placements;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        // Looks up the input page by index to get its usable origin and full size.
        const AtlasPageExtent& page = *std::find_if(in.pages.begin(), in.pages.end(), [&](const auto& p) {
            return p.page_index == ps[i].page_index;
        });
        // The padded slot, not the content, must start inside the usable area and end within the
        // page's width and height.
        EXPECT_GE(ps[i].slot_x, page.usable_x);
        EXPECT_GE(ps[i].slot_y, page.usable_y);
        EXPECT_LE(ps[i].slot_x + ps[i].padded_width, page.width);
        EXPECT_LE(ps[i].slot_y + ps[i].padded_height, page.height);
        for (std::size_t j = 0; j < i; ++j) {
            if (ps[j].page_index != ps[i].page_index) continue;
            // Two slots on one page are apart when one ends at or before the other starts along x
            // or along y, so touching edges count as apart.
            const bool apart = ps[i].slot_x + ps[i].padded_width <= ps[j].slot_x ||
                               ps[j].slot_x + ps[j].padded_width <= ps[i].slot_x ||
                               ps[i].slot_y + ps[i].padded_height <= ps[j].slot_y ||
                               ps[j].slot_y + ps[j].padded_height <= ps[i].slot_y;
            EXPECT_TRUE(apart) << ps[i].handle << " overlaps " << ps[j].handle;
        }
    }
}

// ---- the attempt budget ----------------------------------------------------

// Group 1: 231 pages of 8 x 8, each holding one 8 x 8 sprite, and 2049 pairs
// between distinct sprites. No two sprites share a page, so every merge is
// fit-checked and rejected: 2 attempts on each of the 231 pages. Packing then
// tries each sprite on all 231 pages, one attempt each. That is
// 231 * (2 * 2049 + 231) = 999,999 attempts; each extra group with one page
// and one sprite adds exactly one.
AtlasPlanInput budget_boundary(std::uint32_t extra_groups) {
    Builder b;
    // Page i holds sprite i + 1 at its origin, filling the whole 8 x 8 page.
    for (std::uint32_t i = 0; i < 231; ++i) b.page(i, 8, 8).placed(i + 1, i, 0, 0, 8, 8);
    std::uint32_t pairs = 0;
    // Pairs are taken by growing handle distance d: every neighbour at distance 1, then distance
    // 2, and so on, stopping at 2049. Every pair links two sprites on different pages.
    for (std::uint32_t d = 1; pairs < 2049; ++d) {
        for (std::uint32_t i = 0; i + d < 231 && pairs < 2049; ++i, ++pairs) b.pair(i + 1, i + 1 + d, 1);
    }
    for (std::uint32_t g = 0; g < extra_groups; ++g) {
        // Extra group g gets its own page 1000 + g and sprite 5000 + g in group 100 + g. It has no
        // pairs, so it adds only its single packing attempt.
        b.page(1000 + g, 8, 8, 0, 0, 100 + g).placed(5000 + g, 1000 + g, 0, 0, 8, 8, 0, 100 + g);
    }
    return b.finish();
}

TEST(AtlasPlanner, TheMillionthAttemptIsMadeAndTheNextIsNot) {
    // 1,000,000 attempts: the run completes (every sprite stays home).
    const AtlasPlanOutcome at_limit = plan_atlas_affinity(budget_boundary(1));
    EXPECT_EQ(at_limit.rejection, code(R::NoImprovement));
    // 1,000,001 attempts: the last sprite's attempt is refused.
    const AtlasPlanOutcome over = plan_atlas_affinity(budget_boundary(2));
    EXPECT_EQ(over.rejection, code(R::AttemptBudgetExhausted));
    // Running out of budget during packing leaves metrics_before set and metrics_after empty, the
    // same as ClusterDoesNotFit.
    EXPECT_TRUE(over.metrics_before.has_value());
    EXPECT_FALSE(over.metrics_after.has_value());

    // The shared budget_exhausting fixture must also run out.
    EXPECT_EQ(plan_atlas_affinity(atlas_inputs::budget_exhausting()).rejection,
              code(R::AttemptBudgetExhausted));
}

// A run of placements charges every member it tried, the one that stopped
// it included; the budget stops a run before the attempt that would pass it,
// and a counter that ran out stays full.
TEST(AtlasAttemptCounter, ChargesUpToTheBudgetAndThenStaysFull) {
    constexpr std::uint64_t kMax = kAtlasMaxPlacementAttempts;
    const struct {
        const char* name;
        std::uint64_t used, cost;
        bool charged;
        std::uint64_t after;
    } charges[] = {
        {"nothing", 0, 0, true, 0},
        {"the last attempt", kMax - 1, 1, true, kMax},
        {"one past the budget", kMax, 1, false, kMax},
        {"more than is left", kMax - 1, 2, false, kMax},
    };
    // charge adds cost and returns true while used + cost stays within kMax. Otherwise it returns
    // false and sets used to kMax, so kMax - 1 plus a cost of 2 ends at kMax, not past it.
    for (const auto& c : charges) {
        SCOPED_TRACE(c.name);
        atlas_detail::AttemptCounter counter{c.used};
        EXPECT_EQ(counter.charge(c.cost), c.charged);
        EXPECT_EQ(counter.used, c.after);
    }

    // Three attempts left; runs over members [10, n) that stop at `stop`.
    const struct {
        const char* name;
        std::size_t n, to, stop;
        bool charged;
        std::uint64_t after;
    } runs[] = {
        {"all fit within the budget", 12, 12, 12, true, kMax - 1},
        {"all fit on the last attempts", 13, 13, 13, true, kMax},
        {"one did not fit", 100, 13, 11, true, kMax - 1},
        {"the last allowed did not fit", 100, 13, 12, true, kMax},
        {"the budget stopped it", 100, 13, 13, false, kMax},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        // With used at kMax - 3, run_end(10, n) returns min(n, 13), the first member the budget
        // cannot pay for. charge_run charges members 10 through stop inclusive, capped at to, so
        // stop 11 costs 2 and stop 12 costs 3. When stop reaches a to that is below n, it returns
        // false and the counter is full.
        atlas_detail::AttemptCounter counter{kMax - 3};
        EXPECT_EQ(counter.run_end(10, r.n), r.to);
        EXPECT_EQ(counter.charge_run(10, r.stop, r.to, r.n), r.charged);
        EXPECT_EQ(counter.used, r.after);
    }
}

// ---- single placement attempts ---------------------------------------------

using atlas_detail::HeightRanks;
using atlas_detail::PlacedSlot;
using atlas_detail::RectShape;
using atlas_detail::Shelf;
using atlas_detail::ShelfPacker;

// A page holding the given shelves, stacked from the usable origin, set up as
// a fit check resumes a page: each shelf replayed as a new shelf whose
// placement reached its cursor, then the index rebuilt. The heights of those
// shelves and of the rectangle to place are ranked.
ShelfPacker shelves(const AtlasPageExtent& page, const HeightRanks& ranks, const std::vector<Shelf>& list) {
    ShelfPacker packer;
    packer.reset(page, ranks);
    for (const Shelf& s : list) {
        // The replayed width is the cursor's distance from usable_x, so a shelf whose x_cursor
        // equals usable_x replays as an empty shelf.
        packer.replay(ShelfPacker::kNewShelf, s.x_cursor - page.usable_x, s.height, ranks.rank(s.height));
        EXPECT_EQ(packer.shelves().back().y, s.y) << "shelves stack from the usable origin";
    }
    packer.rebuild_index();
    return packer;
}

HeightRanks ranks_of(const std::vector<Shelf>& list, std::uint32_t ph) {
    // The rectangle's height comes first, then every shelf height, so each height later passed to
    // rank() is in the set.
    std::vector<std::uint32_t> heights{ph};
    for (const Shelf& s : list) heights.push_back(s.height);
    return HeightRanks(heights);
}

// One attempt through a run of one rectangle, as the planner makes them:
// its choice (kNoFit when it did not fit) and, with kLog, its log.
template <bool kLog, bool kTrack = false>
std::uint32_t place_one(ShelfPacker& packer, const RectShape& shape, ShelfPacker::PlaceLog* log = nullptr) {
    // place_run takes parallel member and shape arrays with a [begin, end) range; here that is a
    // single member 0 over [0, 1).
    const std::uint32_t member = 0;
    std::uint32_t choice = ShelfPacker::kNoFit;
    atlas_detail::WidthSpan span;
    const std::size_t stop = packer.place_run<kLog, kTrack>(
        &member, &shape, 0, 1,
        [&](std::size_t, const RectShape&, std::uint32_t, std::uint32_t c, const ShelfPacker::PlaceLog& l) {
            // The callback keeps the chosen shelf and, when asked, the log, then returns true for
            // each member it sees.
            choice = c;
            if (log != nullptr) *log = l;
            return true;
        },
        kTrack ? &span : nullptr);
    // place_run returns the index where the run stopped: 0 when the only member did not fit, and 1
    // when it was placed.
    EXPECT_EQ(stop, choice == ShelfPacker::kNoFit ? 0u : 1u);
    return choice;
}

TEST(AtlasShelfPlacement, BestFitChoices) {
    // A 100 x 100 page of 100 * 100 * 4 bytes whose usable area starts at 5, 7, leaving 95 x 93
    // usable.
    const AtlasPageExtent page{key(1), 100 * 100 * 4, 0, 100, 100, 5, 7};
    struct Case {
        const char* name;
        // Shelves are written as {y, height, x_cursor}. Each y must match where stacking from the
        // usable origin puts that shelf.
        std::vector<Shelf> list;
        std::uint32_t pw, ph;
        bool placed;
        bool new_shelf;
        // remaining_width is the page width minus the slot's right end. In
        // less_remaining_width_wins, shelf 1 gives 100 - (60 + 10) = 30, beating shelf 0's 70. In
        // taller_shelf_when_no_room_below, height waste 80 - 10 = 70 is accepted because a new
        // shelf at y 97 would end at 107.
        std::uint32_t shelf, slot_x, slot_y, height_waste, remaining_width;
    };
    // No shelf the packer opens ties a new shelf on remaining width: only an
    // empty one does, set up here by replaying a placement of no width.
    const std::vector<Case> cases{
        {"empty_page_opens_at_usable_origin", {}, 10, 10, true, true, 0, 5, 7, 0, 85},
        {"existing_shelf_with_equal_fit_wins", {{7, 10, 5}}, 10, 10, true, false, 0, 5, 7, 0, 85},
        {"no_height_waste_beats_a_taller_shelf", {{7, 20, 50}}, 10, 10, true, true, 0, 5, 27, 0, 85},
        {"less_remaining_width_wins", {{7, 10, 20}, {17, 10, 60}}, 10, 10, true, false, 1, 60, 17, 0, 30},
        {"equal_fit_keeps_the_earlier_shelf", {{7, 10, 60}, {17, 10, 60}}, 10, 10, true, false, 0, 60, 7, 0, 30},
        {"taller_shelf_when_no_room_below", {{7, 80, 50}, {87, 10, 95}}, 10, 10, true, false, 0, 50, 7, 70, 40},
        {"too_wide_for_the_usable_area", {}, 96, 10, false, false, 0, 0, 0, 0, 0},
        {"exactly_the_usable_area", {}, 95, 93, true, true, 0, 5, 7, 0, 0},
        {"too_tall_below_the_last_shelf", {{7, 90, 100}}, 10, 4, false, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeightRanks ranks = ranks_of(c.list, c.ph);
        const RectShape shape{c.pw, c.ph, ranks.rank(c.ph)};
        ShelfPacker list = shelves(page, ranks, c.list);
        ShelfPacker::PlaceLog log;
        const std::uint32_t choice = place_one<true>(list, shape, &log);
        ASSERT_EQ(choice != ShelfPacker::kNoFit, c.placed);
        // The runs without a log, and the tracked one, choose alike.
        ShelfPacker plain = shelves(page, ranks, c.list);
        EXPECT_EQ(place_one<false>(plain, shape), choice);
        ShelfPacker tracked = shelves(page, ranks, c.list);
        EXPECT_EQ((place_one<false, true>(tracked, shape)), choice);
        if (!c.placed) {
            // A failed attempt leaves the shelf list unchanged.
            EXPECT_EQ(list.shelves().size(), c.list.size());
            continue;
        }
        EXPECT_EQ(log.new_shelf, c.new_shelf);
        EXPECT_EQ(choice, c.new_shelf ? ShelfPacker::kNewShelf : c.shelf);
        if (!c.new_shelf) {
            EXPECT_EQ(log.shelf, c.shelf);
        }
        // slot_of turns the log and the rectangle size into the slot position and its two waste
        // figures.
        const PlacedSlot slot = list.slot_of(log, c.pw, c.ph);
        EXPECT_EQ(slot.x, c.slot_x);
        EXPECT_EQ(slot.y, c.slot_y);
        EXPECT_EQ(slot.height_waste, c.height_waste);
        EXPECT_EQ(slot.remaining_width, c.remaining_width);

        const Shelf& changed = c.new_shelf ? list.shelves().back() : list.shelves()[c.shelf];
        // The chosen shelf's cursor advances to the slot's right edge.
        EXPECT_EQ(changed.x_cursor, c.slot_x + c.pw);
        EXPECT_EQ(list.shelves().size(), c.list.size() + (c.new_shelf ? 1 : 0));

        // Undone, the page takes the same rectangle the same way again.
        list.undo(log);
        EXPECT_EQ(list.shelves().size(), c.list.size());
        ShelfPacker::PlaceLog again;
        ASSERT_NE(place_one<true>(list, shape, &again), ShelfPacker::kNoFit);
        EXPECT_EQ(again.new_shelf, log.new_shelf);
        // After undo, the same best-fit choice lands the rectangle at the same x.
        EXPECT_EQ(list.slot_of(again, c.pw, c.ph).x, c.slot_x);
    }
}
}  // namespace
}  // namespace velkor
