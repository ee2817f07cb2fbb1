// The planner against a plain, literal model of its rules, on many generated
// valid inputs. The model copies shelf lists, keeps clusters in ordered maps
// and sorts members per fit check, exactly as the rules read; the planner
// packs in place with undo, ranks members once and skips shelf scans by a
// bound. Both must give the same outcome, metrics and plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/atlas/atlas_placement.hpp"
#include "tests/atlas/atlas_inputs.hpp"

namespace velkor {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

struct RefShelf {
    u32 y, height, x_cursor;
};
using Shelves = std::vector<RefShelf>;

struct RefAttempt {
    bool budget = false;
    bool fit = false;
    Shelves shelves;
    u32 slot_x = 0, slot_y = 0, height_waste = 0, remaining_width = 0;
};

RefAttempt try_place(const Shelves& shelves, const AtlasPageExtent& page, u32 pw, u32 ph, u64& counter) {
    RefAttempt a;
    if (counter > 999'999) {
        a.budget = true;
        return a;
    }
    ++counter;
    const u64 w = page.width, h = page.height;
    std::optional<std::tuple<u64, u64, u64, u64>> best;
    std::size_t best_index = 0;
    for (std::size_t i = 0; i < shelves.size(); ++i) {
        const RefShelf& s = shelves[i];
        if (s.x_cursor <= w && pw <= w - s.x_cursor && s.y <= h && s.height <= h - s.y && ph <= s.height) {
            const auto score = std::make_tuple(u64{s.height} - ph, w - s.x_cursor - pw, u64{s.y}, u64{s.x_cursor});
            if (!best || score < *best) {
                best = score;
                best_index = i;
            }
        }
    }
    u64 bottom = page.usable_y;
    for (const RefShelf& s : shelves) bottom = std::max(bottom, u64{s.y} + s.height);
    const u64 ux = page.usable_x;
    bool use_new = false;
    if (ux <= w && pw <= w - ux && bottom <= h && ph <= h - bottom) {
        const auto score = std::make_tuple(u64{0}, w - ux - pw, bottom, ux);
        use_new = !best || score < *best;
    }
    if (!use_new && !best) return a;
    a.fit = true;
    a.shelves = shelves;
    if (use_new) {
        a.shelves.push_back({u32(bottom), ph, u32(ux + pw)});
        a.slot_x = u32(ux);
        a.slot_y = u32(bottom);
        a.remaining_width = u32(w - ux - pw);
    } else {
        RefShelf& s = a.shelves[best_index];
        a.slot_x = s.x_cursor;
        a.slot_y = s.y;
        a.height_waste = u32(std::get<0>(*best));
        a.remaining_width = u32(std::get<1>(*best));
        s.x_cursor += pw;
    }
    return a;
}

// What the model saw besides the outcome: the attempt counter at the end and
// each packed cluster (members in member order, chosen page).
struct ModelTrace {
    u64 attempts = 0;
    std::vector<std::pair<std::vector<u64>, u32>> clusters;
};

// Valid input only: validation has its own tests.
AtlasPlanOutcome reference_plan(const AtlasPlanInput& in, ModelTrace& trace) {
    AtlasPlanOutcome out;
    std::map<u64, AtlasSpriteDescriptor> sprites;
    for (const auto& s : in.sprites) sprites[s.handle] = s;
    std::map<u64, AtlasBaselinePlacement> baselines;
    for (const auto& b : in.baselines) baselines[b.handle] = b;
    std::map<u32, AtlasPageExtent> pages;
    u64 all_bytes = 0;
    for (const auto& p : in.pages) {
        pages[p.page_index] = p;
        all_bytes += p.allocation_bytes;
    }
    auto pw = [&](u64 h) { return sprites[h].width + 2 * u32(sprites[h].padding); };
    auto ph = [&](u64 h) { return sprites[h].height + 2 * u32(sprites[h].padding); };
    std::map<u64, std::vector<std::pair<u64, u64>>> adjacency;
    for (const auto& p : in.pairs) {
        adjacency[p.from].push_back({p.to, p.weight});
        adjacency[p.to].push_back({p.from, p.weight});
    }

    u64 split_before = 0;
    std::set<u32> used_before;
    for (const auto& p : in.pairs) {
        if (baselines[p.from].page_index != baselines[p.to].page_index) split_before += p.weight;
    }
    u64 bytes_before = 0;
    for (const auto& [h, b] : baselines) {
        if (used_before.insert(b.page_index).second) bytes_before += pages[b.page_index].allocation_bytes;
    }
    const AtlasPlanMetrics before{used_before.size(), used_before.size(), 0, split_before, split_before, 0,
                                  bytes_before, in.current_resident_bytes, in.current_resident_bytes};
    out.metrics_before = before;

    auto ordered = [&](const std::set<u64>& members) {
        // Ascending handle, then stably by area, ph, pw descending, then handle.
        std::vector<std::tuple<u64, u32, u32, u64>> keyed;  // (area, ph, pw, handle)
        for (u64 m : members) keyed.emplace_back(u64{pw(m)} * ph(m), ph(m), pw(m), m);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
            if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) > std::get<1>(b);
            if (std::get<2>(a) != std::get<2>(b)) return std::get<2>(a) > std::get<2>(b);
            return std::get<3>(a) < std::get<3>(b);
        });
        std::vector<u64> v;
        for (const auto& k : keyed) v.push_back(std::get<3>(k));
        return v;
    };

    // Places members in order on the shelves; each placed attempt goes to steps.
    u64& counter = trace.attempts;
    enum class Packed { Fit, NoFit, Budget };
    auto pack = [&](Shelves& shelves, const AtlasPageExtent& page, const std::vector<u64>& members,
                    std::vector<RefAttempt>* steps) {
        for (u64 m : members) {
            RefAttempt a = try_place(shelves, page, pw(m), ph(m), counter);
            if (a.budget) return Packed::Budget;
            if (!a.fit) return Packed::NoFit;
            shelves = a.shelves;
            if (steps != nullptr) steps->push_back(std::move(a));
        }
        return Packed::Fit;
    };

    std::map<u64, std::set<u64>> clusters;
    std::map<u64, u64> cluster_of;
    u64 next_id = 0;
    for (const auto& [h, s] : sprites) {
        clusters[next_id] = {h};
        cluster_of[h] = next_id++;
    }
    std::vector<AtlasPairWeight> sorted = in.pairs;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return std::make_tuple(~a.weight, a.from, a.to) < std::make_tuple(~b.weight, b.from, b.to);
    });
    std::set<std::pair<u64, u64>> rejected;
    for (const auto& p : sorted) {
        const u64 ca = cluster_of[p.from], cb = cluster_of[p.to];
        if (ca == cb) continue;
        const auto ids = std::make_pair(std::min(ca, cb), std::max(ca, cb));
        if (rejected.count(ids)) continue;
        const AtlasCompatibilityKey key = sprites[*clusters[ca].begin()].key;
        if (!(key == sprites[*clusters[cb].begin()].key)) continue;
        std::set<u64> merged = clusters[ca];
        merged.insert(clusters[cb].begin(), clusters[cb].end());
        bool fits = false;
        const std::vector<u64> in_order = ordered(merged);
        for (const auto& [index, page] : pages) {
            if (!(page.key == key)) continue;
            Shelves shelves;
            const Packed packed = pack(shelves, page, in_order, nullptr);
            if (packed == Packed::Budget) {
                out.rejection = 25;
                return out;
            }
            if (packed == Packed::Fit) {
                fits = true;
                break;
            }
        }
        if (!fits) {
            rejected.insert(ids);
            continue;
        }
        clusters.erase(ca);
        clusters.erase(cb);
        for (u64 m : merged) cluster_of[m] = next_id;
        clusters[next_id++] = merged;
    }

    struct RefCluster {
        std::set<u64> members;
        u64 max_w = 0, total_w = 0, area = 0, min_handle = 0;
        u64 id = 0;
    };
    std::vector<RefCluster> list;
    for (const auto& [id, members] : clusters) {
        RefCluster c{members, 0, 0, 0, *members.begin(), id};
        for (u64 m : members) c.area += u64{pw(m)} * ph(m);
        list.push_back(c);
    }
    for (const auto& p : in.pairs) {
        if (cluster_of[p.from] != cluster_of[p.to]) continue;
        for (auto& c : list) {
            if (c.id != cluster_of[p.from]) continue;
            c.max_w = std::max(c.max_w, p.weight);
            c.total_w += p.weight;
        }
    }
    std::sort(list.begin(), list.end(), [](const RefCluster& a, const RefCluster& b) {
        return std::make_tuple(~a.max_w, ~a.total_w, ~a.area, a.min_handle) <
               std::make_tuple(~b.max_w, ~b.total_w, ~b.area, b.min_handle);
    });

    std::map<u32, Shelves> states;
    std::map<u64, AtlasPlacement> planned;
    for (const RefCluster& c : list) {
        const AtlasCompatibilityKey key = sprites[c.min_handle].key;
        const std::vector<u64> members = ordered(c.members);
        struct Candidate {
            u32 page;
            Shelves shelves;
            std::vector<AtlasPlacement> placements;
            u64 affinity = 0, hits = 0, waste = 0;
        };
        std::optional<Candidate> best;
        for (const auto& [index, page] : pages) {
            if (!(page.key == key)) continue;
            Candidate cand{index, states[index], {}, 0, 0, 0};
            std::vector<RefAttempt> steps;
            const Packed packed = pack(cand.shelves, page, members, &steps);
            if (packed == Packed::Budget) {
                out.rejection = 25;
                return out;
            }
            if (packed == Packed::NoFit) continue;
            for (std::size_t i = 0; i < members.size(); ++i) {
                const u64 m = members[i];
                const RefAttempt& a = steps[i];
                const u32 pad = u32(sprites[m].padding);
                cand.waste += u64{a.height_waste} + a.remaining_width;
                cand.placements.push_back({m, index, a.slot_x + pad, a.slot_y + pad, sprites[m].width,
                                           sprites[m].height, a.slot_x, a.slot_y, pw(m), ph(m)});
            }
            for (u64 m : members) {
                for (const auto& [other, weight] : adjacency[m]) {
                    auto it = planned.find(other);
                    if (it != planned.end() && it->second.page_index == index) cand.affinity += weight;
                }
                if (baselines[m].page_index == index) ++cand.hits;
            }
            const bool better = !best || cand.affinity > best->affinity ||
                                (cand.affinity == best->affinity &&
                                 (cand.hits > best->hits || (cand.hits == best->hits && cand.waste < best->waste)));
            if (better) best = cand;
        }
        if (!best) {
            out.rejection = 21;
            return out;
        }
        states[best->page] = best->shelves;
        trace.clusters.push_back({members, best->page});
        for (const auto& p : best->placements) planned[p.handle] = p;
    }

    u64 split_after = 0;
    for (const auto& p : in.pairs) {
        if (planned[p.from].page_index != planned[p.to].page_index) split_after += p.weight;
    }
    std::map<u32, u64> counts;
    u64 moved = 0;
    AtlasPlan plan;
    for (const auto& [h, p] : planned) {
        ++counts[p.page_index];
        const auto& b = baselines[h];
        if (p.page_index != b.page_index || p.x != b.x || p.y != b.y || p.width != b.width || p.height != b.height) {
            ++moved;
        }
        plan.placements.push_back(p);
    }
    u64 planned_bytes = 0;
    for (const auto& [index, n] : counts) {
        const auto& e = pages[index];
        planned_bytes += e.allocation_bytes;
        plan.pages.push_back({e.key, e.allocation_bytes, n, e.page_index, e.width, e.height, e.usable_x, e.usable_y});
    }
    const u64 resident_after = in.current_resident_bytes - all_bytes + planned_bytes;
    const u64 peak = planned_bytes + in.current_resident_bytes;
    const AtlasPlanMetrics after{before.pages_before, counts.size(), moved, split_before, split_after,
                                 split_after < split_before ? split_before - split_after : 0,
                                 planned_bytes, resident_after, peak};
    out.metrics_after = after;
    if (resident_after > in.resident_byte_budget || peak > in.stage_peak_cap_bytes) {
        out.rejection = 23;
    } else if (split_after >= split_before) {
        out.rejection = 24;
    } else {
        plan.metrics = after;
        out.plan = plan;
    }
    return out;
}

// A valid input: baselines are 1 x 1 markers in a row at the top of their
// page (descriptors keep their own sizes), so they never overlap.
AtlasPlanInput generate(std::mt19937_64& rng) {
    auto pick = [&](u64 lo, u64 hi) { return std::uniform_int_distribution<u64>(lo, hi)(rng); };
    atlas_inputs::Builder b;
    const u64 groups = pick(1, 2);
    const bool tall = pick(0, 3) == 0;  // tall pages: many shelves per page
    const u64 page_count = pick(1, 6);
    std::vector<std::pair<u32, u64>> page_groups;
    for (u32 p = 0; p < page_count; ++p) {
        const u32 index = p * 3 + u32(pick(0, 2));
        const u64 group = p < groups ? p + 1 : pick(1, groups);
        b.page(index, u32(pick(40, 96)), u32(pick(24, tall ? 600 : 96)), u32(pick(0, 3)), u32(pick(0, 3)), group);
        page_groups.push_back({index, group});
    }
    std::map<u32, u32> next_x;
    const u64 sprite_count = pick(2, tall ? 160 : 40);
    std::vector<u64> handles;
    for (u64 i = 0; i < sprite_count; ++i) {
        const auto& chosen = page_groups[pick(0, page_groups.size() - 1)];
        const u32 index = chosen.first;
        const u64 group = chosen.second;
        const AtlasPageExtent& page = *std::find_if(b.in.pages.begin(), b.in.pages.end(),
                                                    [&](const auto& p) { return p.page_index == index; });
        const u32 x = page.usable_x + next_x[index]++;
        if (x >= page.width) continue;
        const u64 handle = pick(1, 1000);
        if (std::find(handles.begin(), handles.end(), handle) != handles.end()) continue;
        handles.push_back(handle);
        b.sprite(handle, u32(pick(1, 30)), u32(pick(1, 30)), std::int32_t(pick(0, 2)), group);
        b.baseline(handle, index, x, page.usable_y, 1, 1);
    }
    std::set<std::pair<u64, u64>> seen;
    const u64 pair_count = handles.size() < 2 ? 0 : pick(0, tall ? 400 : 80);
    for (u64 i = 0; i < pair_count; ++i) {
        const u64 from = handles[pick(0, handles.size() - 1)];
        const u64 to = handles[pick(0, handles.size() - 1)];
        if (from == to || !seen.insert({from, to}).second) continue;
        b.pair(from, to, pick(1, 8) * 100);  // repeated weights exercise the tie orders
    }
    AtlasPlanInput in = b.finish();
    if (pick(0, 3) == 0) in.stage_peak_cap_bytes = in.current_resident_bytes + pick(0, 40000);
    return in;
}

// The planner and the model agree on the outcome, the attempt count and the
// clusters as packed; returns the rejection code.
std::uint8_t expect_agreement(const AtlasPlanInput& in, const std::string& name) {
    atlas_detail::PlanTrace got_trace;
    const AtlasPlanOutcome got = atlas_detail::plan_atlas_affinity_traced(in, got_trace);
    if (got.rejection != kAtlasPlanAccepted && got.rejection < 20) return got.rejection;  // invalid by construction
    ModelTrace want_trace;
    const AtlasPlanOutcome want = reference_plan(in, want_trace);
    EXPECT_EQ(got.rejection, want.rejection) << name;
    EXPECT_EQ(got.metrics_before, want.metrics_before) << name;
    EXPECT_EQ(got.metrics_after, want.metrics_after) << name;
    EXPECT_EQ(got.plan, want.plan) << name;
    EXPECT_EQ(got_trace.attempts, want_trace.attempts) << name;
    EXPECT_EQ(got_trace.clusters.size(), want_trace.clusters.size()) << name;
    for (std::size_t i = 0; i < std::min(got_trace.clusters.size(), want_trace.clusters.size()); ++i) {
        EXPECT_EQ(got_trace.clusters[i].members, want_trace.clusters[i].first) << name << " cluster " << i;
        EXPECT_EQ(got_trace.clusters[i].page_index, want_trace.clusters[i].second) << name << " cluster " << i;
    }
    return got.rejection;
}

TEST(AtlasPlannerModel, AgreesWithTheLiteralRulesOnGeneratedInputs) {
    std::mt19937_64 rng(20261002);
    std::map<int, int> by_code;
    for (int run = 0; run < 3000; ++run) {
        const std::uint8_t rejection = expect_agreement(generate(rng), "run " + std::to_string(run));
        if (::testing::Test::HasFailure()) return;
        ++by_code[rejection];
    }
    // The generated inputs reach acceptance and the main rejections.
    EXPECT_GT(by_code[kAtlasPlanAccepted], 200);
    EXPECT_GT(by_code[21], 20);
    EXPECT_GT(by_code[24], 20);
}

// The same kind of inputs with what the planner's tables treat specially
// changed: handles far apart and in no order (no direct handle table), pages,
// sprites and pairs shuffled, and half the weights anywhere up to the limit
// (the pair order then sorts on more than one digit of the weight).
TEST(AtlasPlannerModel, AgreesWithFarHandlesShuffledRecordsAndWideWeights) {
    std::mt19937_64 rng(20261212);
    auto spread = [](u64 handle) { return handle * 0x9E3779B97F4A7C15ull; };  // one to one, far apart
    std::map<int, int> by_code;
    for (int run = 0; run < 1000; ++run) {
        AtlasPlanInput in = generate(rng);
        for (auto& s : in.sprites) s.handle = spread(s.handle);
        for (auto& b : in.baselines) b.handle = spread(b.handle);
        for (auto& p : in.pairs) {
            p.from = spread(p.from);
            p.to = spread(p.to);
            if (rng() % 2 == 0) p.weight = 1 + rng() % kAtlasMaxPairWeight;
        }
        std::shuffle(in.sprites.begin(), in.sprites.end(), rng);
        std::shuffle(in.pages.begin(), in.pages.end(), rng);
        std::shuffle(in.pairs.begin(), in.pairs.end(), rng);
        const std::uint8_t rejection = expect_agreement(in, "run " + std::to_string(run));
        if (::testing::Test::HasFailure()) return;
        ++by_code[rejection];
    }
    EXPECT_GT(by_code[kAtlasPlanAccepted], 50);
}

// Larger mixed inputs: many pages of one size or of many sizes, tall pages,
// equal heights, several groups.
TEST(AtlasPlannerModel, AgreesOnMediumInputs) {
    for (std::uint64_t seed = 1000; seed < 1040; ++seed) {
        expect_agreement(atlas_inputs::generated(seed, 1), "seed " + std::to_string(seed));
        if (::testing::Test::HasFailure()) return;
    }
}

// Pages whose sizes step down the page list, as in the slowest inputs, scaled
// down for the model: a fit-check try on one page is shared by the pages after
// it that would choose alike, up to where their width or height tells them
// apart. Widths that grow, widths that shrink, both sizes at once, and one
// width with growing heights; narrow sprites of falling heights and scattered
// pairs, so that large clusters keep failing page after page.
TEST(AtlasPlannerModel, AgreesOnPagesOfSteppedSizes) {
    struct Shape {
        const char* name;
        int pages, width, height, width_step, height_step;
        int sprites, sprite_width, width_spread, tallest, padding;
    };
    const std::vector<Shape> shapes{
        {"widths_grow", 24, 14, 260, 1, 0, 72, 6, 5, 60, 0},
        {"widths_shrink", 24, 38, 260, -1, 0, 72, 6, 5, 60, 0},
        {"both_grow", 24, 12, 180, 1, 1, 96, 4, 4, 40, 0},
        {"widths_grow_by_two_heights_shrink", 20, 16, 420, 2, -3, 100, 5, 7, 55, 1},
        {"one_width_heights_grow", 16, 30, 240, 0, 1, 64, 7, 3, 45, 0},
    };
    for (const Shape& shape : shapes) {
        atlas_inputs::Builder b;
        for (int p = 0; p < shape.pages; ++p) {
            b.page(u32(p), u32(shape.width + p * shape.width_step), u32(shape.height + p * shape.height_step));
        }
        const int per_page = (shape.sprites + shape.pages - 1) / shape.pages;
        const auto pad = u32(shape.padding);
        for (int i = 0; i < shape.sprites; ++i) {
            const u32 w = u32(shape.sprite_width + (i * 7) % shape.width_spread);
            const u32 h = u32(std::max(1, shape.tallest - i));
            b.sprite(u64(i + 1), w, h, shape.padding);
            b.baseline(u64(i + 1), u32(i / per_page), pad + u32(i % per_page) * (1 + 2 * pad), pad, 1, 1,
                       shape.padding);
        }
        for (int i = 0; i < shape.sprites; ++i) {
            for (int k = 1; k <= 4; ++k) {
                const int to = (i * 37 + k * 101) % shape.sprites;
                if (to != i) b.pair(u64(i + 1), u64(to + 1), u64(1 + (i * 31 + k) % 97));
            }
        }
        expect_agreement(b.finish(), shape.name);
        if (::testing::Test::HasFailure()) return;
    }
}

// Inputs whose runs end near the attempt budget, on both sides of it: tiny
// pages of many sizes (so no page stands for another) that take a few
// sprites each, and more pairs than merges can succeed, so fit checks fail
// page after page. The pages' sizes and the pair count are searched from a
// seed until the planner's count lands within 40,000 attempts of the budget.
TEST(AtlasPlannerModel, AgreesNearTheAttemptBudget) {
    atlas_inputs::Rng rng{77};
    int under = 0, over = 0;
    for (int tries = 0; tries < 400 && (under < 2 || over < 1); ++tries) {
        atlas_inputs::Builder b;
        const auto pages = static_cast<std::uint32_t>(rng.pick(128, 256));
        for (std::uint32_t p = 0; p < pages; ++p) {
            b.page(p, 8 + static_cast<std::uint32_t>(rng.pick(0, 8)), 8 + static_cast<std::uint32_t>(rng.pick(0, 8)));
        }
        const std::uint32_t sprites = 2 * pages;
        for (std::uint32_t i = 0; i < sprites; ++i) {
            b.placed(i + 1, i / 2, (i % 2) * 4, 0, 1 + static_cast<std::uint32_t>(rng.pick(0, 3)),
                     1 + static_cast<std::uint32_t>(rng.pick(0, 3)));
        }
        const auto pairs = static_cast<std::uint32_t>(rng.pick(2000, 8192));
        std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
        for (std::uint32_t k = 0; k < pairs; ++k) {
            const std::uint64_t from = rng.pick(1, sprites), to = rng.pick(1, sprites);
            if (from != to && seen.insert({from, to}).second) b.pair(from, to, rng.pick(1, 50) * 10);
        }
        const AtlasPlanInput in = b.finish();
        atlas_detail::PlanTrace trace;
        const AtlasPlanOutcome out = atlas_detail::plan_atlas_affinity_traced(in, trace);
        const bool exhausted = out.rejection == 25;
        if (!exhausted && trace.attempts + 40'000 < kAtlasMaxPlacementAttempts) continue;
        if (exhausted ? over >= 1 : under >= 2) continue;
        ++(exhausted ? over : under);
        expect_agreement(in, "try " + std::to_string(tries));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(under, 2);
    EXPECT_EQ(over, 1);
}

}  // namespace
}  // namespace velkor
