// Hot-render metadata: install rules, the atlas policy lookup, planning and
// snapshots.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "runtime/common/fnv1a.hpp"
#include "runtime/runtime_bridge/hot_render_metadata.hpp"

namespace {

using namespace velkor;

using HotRenderPolicy = BridgeState;
using HotRenderInstall = BridgeState;
using HotRenderSnapshot = BridgeState;

// Builds an image meeting every eligibility rule checked below: count 2, number_a 2, enabled, and
// a non-empty group. number_b exceeds 32 bits, so the policy must carry it as a full 64-bit value.
HotRenderRuntimeImage eligible_image(std::string name, std::string path, std::uint32_t w = 64, std::uint32_t h = 32,
                                     std::string group = "g") {
    HotRenderRuntimeImage image;
    image.count = 2;
    image.name = std::move(name);
    image.path = std::move(path);
    image.group = std::move(group);
    image.subgroup = "s";
    image.carried_value = 99;
    image.number_b = 0x1'0000'0005ull;
    image.width = w;
    image.height = h;
    image.number_a = 2;
    image.number_c = 7;
    image.number_d = 8;
    image.enabled = true;
    return image;
}

// The policy a lookup should return for an eligible image: the 64-bit FNV-1a hash of its group,
// then number_b, number_a, number_c, number_d and a final 1.
HotRenderAtlasPolicy expected_policy(const HotRenderRuntimeImage& image) {
    return HotRenderAtlasPolicy{fnv1a64(image.group), image.number_b, image.number_a, image.number_c, image.number_d,
                                1};
}

TEST_F(HotRenderPolicy, LookupNormalizesSlashesAndMatchesSizeExactly) {
    // The stored paths use either slash. The lookups below show that both are normalized to '/'
    // and that queries may use either slash.
    const std::vector<HotRenderRuntimeImage> images = {eligible_image("a", "a/b.png"),
                                                       eligible_image("b", "c\\d.png")};
    replace_hot_render_metadata(4, images);
    EXPECT_EQ(hot_render_atlas_policy("a\\b.png", 64, 32), expected_policy(images[0]));
    EXPECT_EQ(hot_render_atlas_policy("a/b.png", 64, 32), expected_policy(images[0]));
    EXPECT_EQ(hot_render_atlas_policy("c/d.png", 64, 32), expected_policy(images[1]));
    // Width and height must match exactly: 65 or 33 finds nothing, and neither does a path that
    // differs only in case.
    EXPECT_EQ(hot_render_atlas_policy("a/b.png", 65, 32), HotRenderAtlasPolicy{});
    EXPECT_EQ(hot_render_atlas_policy("a/b.png", 64, 33), HotRenderAtlasPolicy{});
    EXPECT_EQ(hot_render_atlas_policy("A/b.png", 64, 32), HotRenderAtlasPolicy{});
    EXPECT_EQ(hot_render_atlas_eligible("a\\b.png", 64, 32), 1);
    EXPECT_EQ(hot_render_atlas_policy("a/b.png", 64, 32).group_hash, 0xaf63da4c8601e926ull);  // FNV-1a 64 of "g"
}

TEST_F(HotRenderPolicy, EligibilityRules) {
    struct Case {
        const char* what;
        std::function<void(HotRenderRuntimeImage&)> change;
        bool eligible;
    } cases[] = {
        {"as built", [](auto&) {}, true},
        {"count 1", [](auto& i) { i.count = 1; }, false},
        {"count absent", [](auto& i) { i.count.reset(); }, false},
        {"number_a 1", [](auto& i) { i.number_a = 1; }, false},
        {"disabled", [](auto& i) { i.enabled = false; }, false},
        {"empty group", [](auto& i) { i.group.clear(); }, false},
        {"large count", [](auto& i) { i.count = 1000; }, true},
    };
    // Each case starts from a fresh eligible image and changes one field. Count must be present
    // and above 1 (1000 is fine), number_a must not be 1, and the image must be enabled with a
    // non-empty group.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HotRenderRuntimeImage image = eligible_image("n", "p.png");
        c.change(image);
        // Each replace drops the previous case's image, so no earlier install can answer the
        // lookup.
        replace_hot_render_metadata(4, std::vector{image});
        EXPECT_EQ(hot_render_atlas_policy("p.png", 64, 32), c.eligible ? expected_policy(image) : HotRenderAtlasPolicy{});
    }
}

TEST_F(HotRenderPolicy, LastInNameOrderWinsAndVersionOtherThanFourClears) {
    auto zed = eligible_image("zed", "x/y.png");
    zed.number_c = 100;
    auto alpha = eligible_image("alpha", "x\\y.png");
    alpha.number_c = 200;
    // Both paths normalize to x/y.png. zed sorts after alpha by name and wins, though it comes
    // first in the vector.
    replace_hot_render_metadata(4, std::vector{zed, alpha});
    EXPECT_EQ(hot_render_atlas_policy("x/y.png", 64, 32).number_c, 100u);

    // Any version other than 4 clears the metadata instead of installing, leaving lookups and
    // snapshots empty.
    replace_hot_render_metadata(3, std::vector{zed});
    EXPECT_EQ(hot_render_atlas_policy("x/y.png", 64, 32), HotRenderAtlasPolicy{});
    EXPECT_TRUE(snapshot_hot_render_metadata().empty());
}

// A consistent set of images, transitions and analysis that the install accepts.
struct Install {
    std::vector<HotRenderRuntimeImage> images = {eligible_image("a", "a.png"), eligible_image("b", "b.png"),
                                                 eligible_image("c", "c.png")};
    std::vector<HotRenderRuntimeTransition> transitions;
    HotRenderRuntimeTransitionAnalysis analysis;
    Install() {
        transitions.push_back({1000000000, "b", "c", "finite", {"x"}, "y"});
        transitions.push_back({5, "a", "b", "finite", {}, std::nullopt});
        transitions.push_back({0, "a", "a", "finite", {}, std::nullopt});
        analysis = {"complete", {}, 3, 0, 1000000000, 3, 4096};
    }
    // Installs, then reports how many transitions were kept; a refused install keeps none, so 0
    // means refused.
    std::size_t run() const {
        replace_hot_render_metadata_v4(4, images, transitions, analysis);
        return snapshot_hot_render_runtime_metadata().transitions.size();
    }
};

TEST_F(HotRenderInstall, TransitionRules) {
    Install accepted;
    ASSERT_EQ(accepted.run(), 3u);
    const auto meta = snapshot_hot_render_runtime_metadata();
    ASSERT_EQ(meta.transitions.size(), 3u);
    // Installed transitions come back sorted by from, then by to, not in input order.
    EXPECT_EQ(meta.transitions[0].from + meta.transitions[0].to, "aa");
    EXPECT_EQ(meta.transitions[1].from + meta.transitions[1].to, "ab");
    EXPECT_EQ(meta.transitions[2].from + meta.transitions[2].to, "bc");
    EXPECT_EQ(meta.transitions[2].extra_texts, std::vector<std::string>{"x"});
    EXPECT_EQ(meta.analysis, accepted.analysis);

    // Each case breaks one rule. The kind must be finite, the duration present and at most
    // 1000000000, both ends known image names, and each from-to pair used once. The analysis must
    // be complete with no notes, zero_check must be 0, and count_check must be present and equal
    // to the actual transition count. A duration_limit or transition_limit below the accepted
    // values is refused.
    struct Case {
        const char* what;
        std::function<void(Install&)> change;
    } refused[] = {
        {"kind", [](Install& i) { i.transitions[0].kind = "loop"; }},
        {"duration absent", [](Install& i) { i.transitions[1].duration.reset(); }},
        {"duration too long", [](Install& i) { i.transitions[1].duration = 1000000001; }},
        {"unknown to", [](Install& i) { i.transitions[1].to = "zz"; }},
        {"unknown from", [](Install& i) { i.transitions[1].from = "zz"; }},
        {"repeated pair", [](Install& i) { i.transitions[2] = i.transitions[1]; }},
        {"status", [](Install& i) { i.analysis.status = "partial"; }},
        {"notes", [](Install& i) { i.analysis.notes = {"n"}; }},
        {"zero_check 1", [](Install& i) { i.analysis.zero_check = 1; }},
        {"zero_check absent", [](Install& i) { i.analysis.zero_check.reset(); }},
        {"count_check absent", [](Install& i) { i.analysis.count_check.reset(); }},
        {"count_check off", [](Install& i) { i.analysis.count_check = 2; }},
        {"transition_count off", [](Install& i) { i.analysis.transition_count = 4, i.analysis.count_check = 4; }},
        {"duration_limit", [](Install& i) { i.analysis.duration_limit = 999999999; }},
        {"transition_limit", [](Install& i) { i.analysis.transition_limit = 4095; }},
        {"duplicate names", [](Install& i) { i.images[2].name = "b"; }},
        {"shared index key", [](Install& i) { i.images[2].path = "b.png"; }},
        {"shared key after normalizing", [](Install& i) { i.images[2].path = "x\\b.png", i.images[1].path = "x/b.png"; }},
        {"4097 transitions",
         [](Install& i) {
             // 4097 transitions from a to 4097 new images, with the counts raised to match, so
             // only the total exceeds the limit. Image names and normalized paths must also be
             // unique, as the cases above show.
             i.transitions.clear();
             for (int k = 0; k < 4097; ++k) {
                 i.images.push_back(eligible_image("n" + std::to_string(k), "n" + std::to_string(k)));
                 i.transitions.push_back({1, "a", "n" + std::to_string(k), "finite", {}, std::nullopt});
             }
             i.analysis.transition_count = 4097, i.analysis.count_check = 4097;
         }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Install install;
        c.change(install);
        EXPECT_EQ(install.run(), 0u);
        const auto meta = snapshot_hot_render_runtime_metadata();
        // A refused install leaves the analysis at its default and keeps no transitions.
        EXPECT_EQ(meta.analysis, HotRenderRuntimeTransitionAnalysis{});
        EXPECT_EQ(meta.images.size(), install.images.size()) << "images are installed all the same";
    }
}

TEST_F(HotRenderInstall, FourThousandNinetySixTransitionsAreAccepted) {
    Install install;
    install.transitions.clear();
    // 4096 transitions, each to its own new image, with both counts set to match: one below the
    // refused 4097.
    for (int k = 0; k < 4096; ++k) {
        install.images.push_back(eligible_image("n" + std::to_string(k), "n" + std::to_string(k)));
        install.transitions.push_back({1, "a", "n" + std::to_string(k), "finite", {}, std::nullopt});
    }
    install.analysis.transition_count = 4096;
    install.analysis.count_check = 4096;
    EXPECT_EQ(install.run(), 4096u);
}

TEST_F(HotRenderInstall, ImagesOnlyInstallNeverKeepsTransitions) {
    Install install;
    ASSERT_EQ(install.run(), 3u);
    // An images-only replace drops the three transitions installed just before.
    replace_hot_render_metadata(4, install.images);
    EXPECT_TRUE(snapshot_hot_render_runtime_metadata().transitions.empty());
}

TEST_F(HotRenderSnapshot, OrderedByRawPathThenSize) {
    std::vector<HotRenderRuntimeImage> images = {
        eligible_image("a", "z.png", 1, 1), eligible_image("b", "b\\x.png", 5, 1),
        eligible_image("c", "b/x.png", 5, 1), eligible_image("d", "b/x.png", 2, 9),
        eligible_image("e", "b/x.png", 2, 3),
    };
    // Order is by the raw path before normalizing, so b/x.png comes before b\x.png because '/'
    // sorts below '\'. Equal paths go by width, then height, giving e (2x3), d (2x9), c (5x1).
    replace_hot_render_metadata(4, images);
    const auto snapshot = snapshot_hot_render_metadata();
    std::vector<std::string> order;
    for (const auto& image : snapshot) order.push_back(image.name);
    ASSERT_EQ(order, (std::vector<std::string>{"e", "d", "c", "b", "a"}));
    EXPECT_EQ(snapshot[0], images[4]) << "copies carry every field";
}

TEST(HotRenderPlanning, GroupsByKeyWithSortedUniqueEntries) {
    auto b = eligible_image("1", "q\\2.png", 4, 4, "b");
    b.subgroup = "x";
    auto a = eligible_image("2", "q/1.png", 4, 4, "a");
    a.subgroup = "y";
    auto a_same = a;
    auto a_wide = a;
    a_wide.width = 3;
    auto skipped = eligible_image("3", "q/3.png", 4, 4, "a");
    skipped.count = 1;
    auto no_number = eligible_image("4", "q/4.png", 4, 4, "");  // group and number_a are not tested here
    no_number.number_a = 0;
    // Planning keeps only images with count above 1 and drops exact duplicates. It does not check
    // group or number_a, so the image with an empty group and number_a 0 still plans under key
    // ":s".
    const auto plan = plan_hot_render_groups(std::vector{b, a, a_same, a_wide, skipped, no_number});
    std::vector<std::string> keys;
    for (const auto& [key, list] : plan) keys.push_back(key);
    // Keys are the group and subgroup joined by a colon, listed in sorted order.
    EXPECT_EQ(keys, (std::vector<std::string>{":s", "a:y", "b:x"}));
    // Paths are normalized, and entries under one key are sorted with width 3 before 4; a_same
    // adds nothing.
    EXPECT_EQ(plan.at("a:y"), (std::vector<HotRenderPlannedSprite>{{"q/1.png", 3, 4}, {"q/1.png", 4, 4}}));
    EXPECT_EQ(plan.at("b:x"), (std::vector<HotRenderPlannedSprite>{{"q/2.png", 4, 4}}));
}

TEST(HotRenderPlanning, RealizedLoadsAdmitBySizeAgainstLimits) {
    // Wraps an eligible image with its realized width and height, which are what the planner
    // checks, not the image's own 64x32.
    auto realized = [](std::string path, std::uint32_t w, std::uint32_t h, bool enabled = true) {
        auto image = eligible_image(path, path);
        image.enabled = enabled;
        return HotRenderRealizedImage{image, w, h};
    };
    const std::vector<HotRenderRealizedImage> images = {
        realized("w60", 60, 50),  realized("w61", 61, 50), realized("w0", 0, 50),
        realized("h0", 10, 0),    realized("off", 10, 10, false), realized("dup", 60, 60),
        realized("dup", 60, 60),  realized("a\\b", 1, 1),  realized("huge", 4294967295u, 1),
    };
    // At a limit of 64, width 60 is admitted and 61 is not. Zero width or height, a disabled image
    // and the 4294967295 width all go to unplanned.
    const auto plan = plan_realized_hot_render_loads(images, 100, 1000, 64);
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(plan.groups[0].first, "g:s");
    // Planned entries are unique and sorted by path, with a\b normalized; unplanned ones are
    // sorted by path too.
    EXPECT_EQ(plan.groups[0].second,
              (std::vector<HotRenderPlannedSprite>{{"a/b", 1, 1}, {"dup", 60, 60}, {"w60", 60, 50}}));
    EXPECT_EQ(plan.unplanned, (std::vector<HotRenderPlannedSprite>{{"h0", 10, 0},
                                                                   {"huge", 4294967295u, 1},
                                                                   {"off", 10, 10},
                                                                   {"w0", 0, 50},
                                                                   {"w61", 61, 50}}));
    // max_width below cap binds just the same.
    const auto narrower = plan_realized_hot_render_loads(images, 63, 1000, 64);
    // Lowering max_width from 100 to 63 drops width 60 as well, so only one of the three entries
    // admitted before still fits.
    ASSERT_EQ(narrower.groups.size(), 1u);
    EXPECT_EQ(narrower.groups[0].second.size(), 1u);
}

}  // namespace
