// The sprite atlas planner. A run applies its rules in this order (run()):
// validate the input, measure the pages as they are, order the sprites,
// cluster them by pair weight, pack every page from empty cluster by cluster,
// measure again, and accept or reject the plan.
//
// Sprites are addressed by their position in ascending handle order and pages
// by their position in ascending page index, so every table is a plain vector
// with a deterministic order. What keeps a run fast lives apart and never
// changes an outcome: the clustering's fit check (atlas_cluster_fit.hpp) shares
// work between pages and between checks, and the shelf packer
// (atlas_shelf_packing.hpp) places and undoes rectangles cheaply. Here, a
// candidate packing is done in place on its page's shelves and undone from a
// small log, only the winner's placements are made, and an empty page is
// packed once for all empty pages of its size and origin.
#include "runtime/atlas/atlas_placement.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "runtime/atlas/atlas_attempt_counter.hpp"
#include "runtime/atlas/atlas_counting_sort.hpp"
#include "runtime/atlas/atlas_cluster_fit.hpp"
#include "runtime/atlas/atlas_pair_order.hpp"
#include "runtime/atlas/atlas_plan_validation.hpp"
#include "runtime/atlas/atlas_shelf_packing.hpp"

namespace velkor {
namespace {

using atlas_detail::add;
using atlas_detail::code;
using atlas_detail::PlanPair;
using atlas_detail::PlanSprite;
using atlas_detail::Shelf;
using atlas_detail::ShelfPacker;

constexpr std::uint32_t kUnplaced = std::numeric_limits<std::uint32_t>::max();

struct Cluster {
    std::vector<std::uint32_t> members;  // sprite positions in member order
    std::uint32_t min_sprite = 0;        // smallest handle
    bool alive = true;
};

struct AffinityCluster {
    std::uint32_t id = 0;  // cluster id
    std::uint32_t key = 0;
    const std::vector<std::uint32_t>* members = nullptr;
    std::uint64_t max_internal_weight = 0;
    std::uint64_t total_internal_weight = 0;
    std::uint64_t padded_area = 0;
    std::uint64_t min_handle = 0;
};
// A pair seen from the cluster packed later: its end in the cluster packed
// earlier, and its weight.
struct Incoming {
    std::uint32_t other = 0;
    std::uint32_t weight = 0;
};

class Planner {
public:
    Planner(const AtlasPlanInput& input, atlas_detail::PlanTrace* trace) : in_(input), trace_(trace) {}

    // The phases in their order; the first rule that fails ends the run
    // with its code.
    AtlasPlanOutcome run() {
        if (const auto rejected = atlas_detail::validate_plan_input(in_, t_)) return reject(*rejected);
        if (!measure_before()) return reject(code(AtlasPlanRejection::ArithmeticOverflow));
        out_.metrics_before = before_;
        order_sprites();
        index_pages();
        // Kept until the run ends: freed before packing, the fit check's many
        // blocks would slow packing's own allocations.
        atlas_detail::ClusterFit cluster_fit(t_, pages_by_key_, heights_, shapes_, min_width_);
        const auto clustered = cluster(cluster_fit);
        if (trace_ != nullptr) trace_->clustering_attempts = attempts_.used;
        if (clustered) return reject(*clustered);
        if (const auto rejected = order_clusters()) return reject(*rejected);
        collect_incoming();
        if (const auto rejected = pack()) return reject(*rejected);
        return finish();
    }

private:
    AtlasPlanOutcome reject(std::uint8_t rejection) {
        if (trace_ != nullptr) trace_->attempts = attempts_.used;
        out_.rejection = rejection;
        return std::move(out_);
    }

    // ---- measures before -----------------------------------------------------

    bool measure_before() {
        const std::uint64_t split = t_.baseline_split;
        std::vector<bool> used(t_.pages.size(), false);
        std::uint64_t pages = 0;
        std::uint64_t bytes = 0;
        for (const PlanSprite& s : t_.sprites) {
            if (used[s.base_page]) continue;
            used[s.base_page] = true;
            ++pages;
            if (!add(bytes, t_.pages[s.base_page].ext->allocation_bytes)) return false;
        }
        before_ = AtlasPlanMetrics{pages, pages, 0, split, split, 0, bytes, in_.current_resident_bytes,
                                   in_.current_resident_bytes};
        return true;
    }

    // ---- clustering ----------------------------------------------------------

    // Member order inside a cluster: padded area, then padded height, then
    // padded width, all descending, then handle ascending. It is a total order
    // over all sprites, so it is ranked once and clusters merge by it. Padded
    // heights are ranked too, for the shelf index.
    void order_sprites() {
        // The keys side by side, each ascending in the order: sprites often
        // come in that order already (one size, or sizes falling with the
        // handle), and then nothing is sorted.
        struct Rank {
            std::uint64_t area;   // inverted: descending
            std::uint64_t sides;  // padded height, then width, inverted
            std::uint32_t sprite;
            bool operator<(const Rank& o) const {
                if (area != o.area) return area < o.area;
                if (sides != o.sides) return sides < o.sides;
                return sprite < o.sprite;
            }
        };
        std::vector<Rank> order(t_.sprites.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) {
            const PlanSprite& x = t_.sprites[i];
            order[i] = Rank{~x.area, ~(std::uint64_t{x.ph} << 32 | x.pw), i};
        }
        if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());
        for (std::uint32_t r = 0; r < order.size(); ++r) t_.sprites[order[r].sprite].order = r;

        std::vector<std::uint32_t> heights;
        heights.reserve(t_.sprites.size());
        for (const PlanSprite& s : t_.sprites) heights.push_back(s.ph);
        heights_ = atlas_detail::HeightRanks(std::move(heights));
        shapes_.resize(t_.sprites.size());
        for (std::size_t i = 0; i < t_.sprites.size(); ++i) {
            PlanSprite& s = t_.sprites[i];
            s.height_rank = heights_.rank(s.ph);
            min_width_ = std::min(min_width_, s.pw);
            shapes_[i] = atlas_detail::RectShape{s.pw, s.ph, s.height_rank};
        }
    }

    // Each key's pages in page order (the order in which clusters try them),
    // and per page the first page of its key with the same size and origin:
    // an empty page packs a cluster exactly as its twin does.
    void index_pages() {
        pages_by_key_.assign(t_.key_count, {});
        for (std::uint32_t p = 0; p < t_.pages.size(); ++p) pages_by_key_[t_.pages[p].key].push_back(p);
        same_like_.assign(t_.pages.size(), 0);
        has_twin_.assign(t_.pages.size(), false);
        for (const auto& list : pages_by_key_) {
            std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t> same;
            for (const std::uint32_t p : list) {
                const AtlasPageExtent& e = *t_.pages[p].ext;
                same_like_[p] = same.emplace(std::tuple{e.width, e.height, e.usable_x, e.usable_y}, p).first->second;
                if (same_like_[p] != p) has_twin_[same_like_[p]] = true;
            }
        }
    }

    // Clustering. Every sprite starts as a cluster of its own; the pairs are
    // offered in their order (order_pairs), and a pair whose two sprites lie
    // in two clusters of one key merges them when the merged members, in
    // member order, fit some page of the key packed from empty. Two clusters
    // whose merge did not fit are not tried again. Each fit check charges its
    // attempts to the run's budget.
    std::optional<std::uint8_t> cluster(atlas_detail::ClusterFit& cluster_fit) {
        const std::uint32_t n = static_cast<std::uint32_t>(t_.sprites.size());
        clusters_.reserve(2 * std::size_t{n});
        cluster_of_.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            clusters_.push_back(Cluster{{i}, i, true});
            cluster_of_[i] = i;
        }

        std::vector<std::uint64_t> order;
        atlas_detail::order_pairs(t_, order);

        std::set<std::uint64_t> rejected;
        std::vector<std::uint32_t> merged;
        for (const std::uint64_t packed : order) {
            const std::uint32_t ca = cluster_of_[(packed >> 9) & 511];
            const std::uint32_t cb = cluster_of_[packed & 511];
            if (ca == cb) continue;
            const Cluster& a = clusters_[ca];
            const Cluster& b = clusters_[cb];
            // Validation keeps only pairs within one key and merges join the
            // two ends of such a pair, so both clusters hold this key.
            const std::uint32_t key = t_.sprites[a.min_sprite].key;
            const std::uint64_t id_pair = (std::uint64_t{std::min(ca, cb)} << 32) | std::max(ca, cb);
            if (rejected.count(id_pair) != 0) continue;

            merged.clear();
            std::merge(a.members.begin(), a.members.end(), b.members.begin(), b.members.end(),
                       std::back_inserter(merged),
                       [&](std::uint32_t x, std::uint32_t y) { return t_.sprites[x].order < t_.sprites[y].order; });
            const atlas_detail::FitResult fit = cluster_fit.fits_any_page(merged, key, attempts_);
            if (fit == atlas_detail::FitResult::OutOfAttempts) return code(AtlasPlanRejection::AttemptBudgetExhausted);
            if (fit == atlas_detail::FitResult::NoPage) {
                rejected.insert(id_pair);
                continue;
            }
            const std::uint32_t id = static_cast<std::uint32_t>(clusters_.size());
            const std::uint32_t min_sprite = std::min(a.min_sprite, b.min_sprite);
            clusters_[ca].alive = false;
            clusters_[cb].alive = false;
            clusters_[ca].members.clear();
            clusters_[cb].members.clear();
            for (const std::uint32_t m : merged) cluster_of_[m] = id;
            clusters_.push_back(Cluster{std::move(merged), min_sprite, true});
            merged = {};
        }
        return std::nullopt;
    }

    // The packing order of the clusters left: highest internal pair weight
    // first, then highest total internal weight, then largest padded area,
    // then smallest handle.
    std::optional<std::uint8_t> order_clusters() {
        std::vector<std::uint32_t> slot(clusters_.size(), 0);
        for (std::uint32_t id = 0; id < clusters_.size(); ++id) {
            const Cluster& c = clusters_[id];
            if (!c.alive) continue;
            AffinityCluster ac;
            ac.id = id;
            ac.key = t_.sprites[c.min_sprite].key;
            ac.members = &c.members;
            ac.min_handle = t_.handles[c.min_sprite];
            for (const std::uint32_t m : c.members) {
                if (!add(ac.padded_area, t_.sprites[m].area)) return code(AtlasPlanRejection::ArithmeticOverflow);
            }
            slot[id] = static_cast<std::uint32_t>(affinity_.size());
            affinity_.push_back(ac);
        }
        for (const PlanPair& p : t_.pairs) {
            if (cluster_of_[p.from] != cluster_of_[p.to]) continue;
            AffinityCluster& ac = affinity_[slot[cluster_of_[p.from]]];
            ac.max_internal_weight = std::max<std::uint64_t>(ac.max_internal_weight, p.weight);
            if (!add(ac.total_internal_weight, p.weight)) return code(AtlasPlanRejection::ArithmeticOverflow);
        }
        std::sort(affinity_.begin(), affinity_.end(), [](const AffinityCluster& a, const AffinityCluster& b) {
            if (a.max_internal_weight != b.max_internal_weight) return a.max_internal_weight > b.max_internal_weight;
            if (a.total_internal_weight != b.total_internal_weight) {
                return a.total_internal_weight > b.total_internal_weight;
            }
            if (a.padded_area != b.padded_area) return a.padded_area > b.padded_area;
            return a.min_handle < b.min_handle;
        });
        return std::nullopt;
    }

    // Each pair between two clusters under the one of them packed later. When
    // that one is packed, the other end is placed already, so the pair adds
    // its weight to the affinity of the page the other end is on.
    void collect_incoming() {
        std::vector<std::uint32_t> rank(clusters_.size(), 0);
        for (std::uint32_t r = 0; r < affinity_.size(); ++r) rank[affinity_[r].id] = r;
        std::vector<std::uint32_t> sprite_rank(t_.sprites.size());
        for (std::size_t s = 0; s < sprite_rank.size(); ++s) sprite_rank[s] = rank[cluster_of_[s]];

        // A pair within one cluster goes to an extra bucket at the end, which
        // is dropped.
        const std::size_t within = affinity_.size();
        auto later = [&](std::size_t i) -> std::size_t {
            const std::uint32_t a = sprite_rank[t_.pairs[i].from];
            const std::uint32_t b = sprite_rank[t_.pairs[i].to];
            return a != b ? std::max(a, b) : within;
        };
        incoming_.resize(t_.pairs.size());
        std::vector<std::uint32_t> count;
        atlas_detail::distribute(
            t_.pairs.size(), within + 1, later,
            [&](std::size_t i, std::uint32_t at) {
                const PlanPair& p = t_.pairs[i];
                incoming_[at] = Incoming{sprite_rank[p.from] < sprite_rank[p.to] ? p.from : p.to, p.weight};
            },
            incoming_start_, count);
        incoming_.resize(incoming_start_[within]);
        incoming_start_.pop_back();
    }

    // ---- packing -------------------------------------------------------------

    // One candidate: its page and score. Only the winner's placements are
    // made for real, by packing its page again.
    struct Candidate {
        std::uint32_t page = 0;
        std::uint64_t affinity = 0;
        std::uint64_t baseline_hits = 0;
        std::uint64_t waste = 0;

        bool better_than(const Candidate& o) const {
            if (affinity != o.affinity) return affinity > o.affinity;
            if (baseline_hits != o.baseline_hits) return baseline_hits > o.baseline_hits;
            return waste < o.waste;  // equal: the earlier (lower) page index stays
        }
    };

    enum class PackResult { Fit, NoFit, Rejected };

    // The packing of the current cluster on an empty page, kept for the other
    // empty pages of the same size and origin.
    struct EmptyPacking {
        std::uint64_t stamp = 0;  // the cluster it belongs to, counted from 1
        PackResult result = PackResult::NoFit;
        std::uint64_t cost = 0;   // attempts
        std::uint64_t waste = 0;
    };

    // Packs the members on page p in place, noting the candidate's page and
    // waste (score() sets its affinity and baseline hits), then restores the
    // page's shelves. Kept out of line, so that its loop has the registers to
    // itself.
    [[gnu::noinline]] PackResult pack_cluster_on_page(const AffinityCluster& ac, std::uint32_t p, Candidate& cand,
                                    std::uint8_t& rejection) {
        const AtlasPageExtent& page = *t_.pages[p].ext;
        // A page without shelves yet is packed on the empty scratch page.
        const bool empty = !ready_[p];
        ShelfPacker& packer = empty ? empty_page_ : states_[p];
        if (empty) packer.reset(page, heights_, min_width_);
        cand.page = p;
        cand.waste = 0;
        logs_.clear();

        const std::vector<std::uint32_t>& members = *ac.members;
        const std::size_t n = members.size();
        const std::size_t to = attempts_.run_end(0, n);
        bool overflow = false;
        // An empty page is set up afresh and keeps no undo records; each case
        // has a loop of its own, so neither tests it per placement.
        const auto run = [&]<bool kUndo>() {
            return packer.place_run<true>(
                members.data(), shapes_.data(), 0, to,
                [&](std::size_t i, const atlas_detail::RectShape& s, std::uint32_t, std::uint32_t choice,
                    const ShelfPacker::PlaceLog& log) {
                    if (choice == ShelfPacker::kNoFit) return false;
                    if constexpr (kUndo) logs_.push_back(log);
                    const auto pad = static_cast<std::uint32_t>(t_.sprites[members[i]].desc->padding);
                    const atlas_detail::PlacedSlot slot = packer.slot_of(log, s.pw, s.ph);
                    std::uint32_t x = 0, y = 0;
                    overflow = __builtin_add_overflow(slot.x, pad, &x) || __builtin_add_overflow(slot.y, pad, &y) ||
                               !add(cand.waste, std::uint64_t{slot.height_waste} + slot.remaining_width);
                    return !overflow;
                });
        };
        const std::size_t stop = empty ? run.template operator()<false>() : run.template operator()<true>();
        // A placement whose position overflowed stops the run as one that
        // did not fit would, and is charged alike.
        PackResult result = stop == n ? PackResult::Fit : PackResult::NoFit;
        if (!attempts_.charge_run(0, stop, to, n)) {
            rejection = code(AtlasPlanRejection::AttemptBudgetExhausted);
            result = PackResult::Rejected;
        } else if (overflow) {
            rejection = code(AtlasPlanRejection::ArithmeticOverflow);
            result = PackResult::Rejected;
        }
        if (!empty) {
            for (std::size_t i = logs_.size(); i-- > 0;) packer.undo(logs_[i]);
        }
        return result;
    }

    // Scores a packed candidate on page p; false with code 20 when its
    // affinity sum overflowed.
    bool score(Candidate& cand, std::uint32_t p, std::uint8_t& rejection) {
        if (affinity_overflow_[p]) {
            rejection = code(AtlasPlanRejection::ArithmeticOverflow);
            return false;
        }
        cand.affinity = page_affinity_[p];
        cand.baseline_hits = page_hits_[p];
        return true;
    }

    // The candidate for page p, packed or, for an empty page whose twin was
    // packed for this cluster already, taken over from it.
    PackResult candidate_on_page(const AffinityCluster& ac, std::uint32_t p, std::uint64_t stamp, Candidate& cand,
                                 std::uint8_t& rejection) {
        // An empty page whose size and origin another page shares.
        const bool shared = (!ready_[p] || states_[p].shelves().empty()) && has_twin_[same_like_[p]];
        EmptyPacking& twin = empty_[same_like_[p]];
        if (shared && twin.stamp == stamp) {
            if (!attempts_.charge(twin.cost)) {
                rejection = code(AtlasPlanRejection::AttemptBudgetExhausted);
                return PackResult::Rejected;
            }
            if (twin.result == PackResult::NoFit) return PackResult::NoFit;
            cand.page = p;
            cand.waste = twin.waste;
            return score(cand, p, rejection) ? PackResult::Fit : PackResult::Rejected;
        }
        const std::uint64_t start = attempts_.used;
        const PackResult r = pack_cluster_on_page(ac, p, cand, rejection);
        if (r == PackResult::Rejected) return r;
        if (shared) {
            twin.stamp = stamp;
            twin.result = r;
            twin.cost = attempts_.used - start;
            twin.waste = cand.waste;
        }
        if (r == PackResult::NoFit) return r;
        return score(cand, p, rejection) ? PackResult::Fit : PackResult::Rejected;
    }

    // Packing. Every page starts empty; the clusters, in their packing order,
    // each go to the page of their key that scores best with the cluster
    // packed on it as it stands: most weight toward sprites already placed
    // there, then most members whose baseline page it is, then least waste,
    // then the earlier page. A cluster that fits no page rejects the run.
    std::optional<std::uint8_t> pack() {
        // A page's own shelves are set up when it first receives a cluster.
        states_.resize(t_.pages.size());
        ready_.assign(t_.pages.size(), false);
        empty_.resize(t_.pages.size());
        placed_page_.assign(t_.sprites.size(), kUnplaced);
        planned_.resize(t_.sprites.size());
        page_affinity_.resize(t_.pages.size());
        affinity_overflow_.resize(t_.pages.size());
        page_hits_.resize(t_.pages.size());
        logs_.reserve(t_.sprites.size());

        Candidate best, current;
        std::uint64_t stamp = 0;
        for (std::size_t nth = 0; nth < affinity_.size(); ++nth) {
            const AffinityCluster& ac = affinity_[nth];
            ++stamp;
            // Weight toward sprites already placed by earlier clusters, and
            // baseline hits, per page; the pages touched are cleared after.
            const Incoming* first = incoming_.data() + incoming_start_[nth];
            const Incoming* last = incoming_.data() + incoming_start_[nth + 1];
            for (const std::uint32_t m : *ac.members) ++page_hits_[t_.sprites[m].base_page];
            for (const Incoming* e = first; e != last; ++e) {
                const std::uint32_t where = placed_page_[e->other];
                if (!add(page_affinity_[where], e->weight)) affinity_overflow_[where] = true;
            }

            bool have = false;
            for (const std::uint32_t p : pages_by_key_[ac.key]) {
                std::uint8_t rejection = 0;
                const PackResult r = candidate_on_page(ac, p, stamp, current, rejection);
                if (r == PackResult::Rejected) return rejection;
                if (r == PackResult::NoFit) continue;
                if (!have || current.better_than(best)) {
                    best = current;
                    have = true;
                }
            }
            if (!have) return code(AtlasPlanRejection::ClusterDoesNotFit);
            for (const std::uint32_t m : *ac.members) page_hits_[t_.sprites[m].base_page] = 0;
            for (const Incoming* e = first; e != last; ++e) {
                page_affinity_[placed_page_[e->other]] = 0;
                affinity_overflow_[placed_page_[e->other]] = false;
            }
            // Pairs within the cluster and toward earlier clusters on its page
            // are the pairs it keeps on one page.
            kept_weight_ += ac.total_internal_weight + best.affinity;
            place(ac, best);
        }
        return std::nullopt;
    }

    // Places the cluster on the winning candidate's page for real. The page
    // is as it was when the candidate was packed (or as empty as its twin),
    // so packing it again makes the same placements; these are not attempts
    // of their own.
    void place(const AffinityCluster& ac, const Candidate& best) {
        const std::uint32_t p = best.page;  // a local: the stores below cannot change it
        const AtlasPageExtent& page = *t_.pages[p].ext;
        ShelfPacker& packer = states_[p];
        if (!ready_[p]) {
            packer.reset(page, heights_, min_width_);
            ready_[p] = true;
        }
        const std::vector<std::uint32_t>& members = *ac.members;
        const auto place_member = [&](std::size_t i, const atlas_detail::RectShape& s, std::uint32_t, std::uint32_t,
                                      const ShelfPacker::PlaceLog& log) {
            const std::uint32_t m = members[i];
            const PlanSprite& sprite = t_.sprites[m];
            const auto pad = static_cast<std::uint32_t>(sprite.desc->padding);
            const atlas_detail::PlacedSlot slot = packer.slot_of(log, s.pw, s.ph);
            placed_page_[m] = p;
            planned_[m] = AtlasPlacement{t_.handles[m], page.page_index, slot.x + pad, slot.y + pad, sprite.desc->width,
                                         sprite.desc->height, slot.x, slot.y, s.pw, s.ph};
            return true;
        };
        packer.place_run<true>(members.data(), shapes_.data(), 0, members.size(), place_member);
        if (trace_ != nullptr) {
            atlas_detail::PackedClusterTrace trace;
            for (const std::uint32_t m : *ac.members) trace.members.push_back(t_.handles[m]);
            trace.page_index = t_.page_indices[p];
            trace.affinity = best.affinity;
            trace.baseline_hits = best.baseline_hits;
            trace.waste = best.waste;
            trace_->clusters.push_back(std::move(trace));
        }
    }

    // ---- measures after and acceptance ---------------------------------------

    // Measures the plan and accepts it only when the resident bytes stay
    // within the budget, the staging peak within its cap, and less pair
    // weight is split across pages than before.
    AtlasPlanOutcome finish() {
        using R = AtlasPlanRejection;
        // Every pair within one page was counted once in kept_weight_, so the
        // rest is split; both sums are parts of the pairs' total, which fits.
        const std::uint64_t split = t_.pair_weight - kept_weight_;
        std::vector<std::uint64_t> per_page(t_.pages.size(), 0);
        std::uint64_t moved = 0;
        for (std::size_t s = 0; s < t_.sprites.size(); ++s) {
            const AtlasPlacement& pl = planned_[s];
            const AtlasBaselinePlacement& b = *t_.sprites[s].baseline;
            ++per_page[placed_page_[s]];
            if (pl.page_index != b.page_index || pl.x != b.x || pl.y != b.y || pl.width != b.width ||
                pl.height != b.height) {
                ++moved;
            }
        }
        AtlasPlan plan;
        std::uint64_t planned_bytes = 0;
        for (std::size_t p = 0; p < t_.pages.size(); ++p) {
            if (per_page[p] == 0) continue;
            const AtlasPageExtent& e = *t_.pages[p].ext;
            if (!add(planned_bytes, e.allocation_bytes)) return reject(code(R::ArithmeticOverflow));
            plan.pages.push_back(AtlasPlannedPage{e.key, e.allocation_bytes, per_page[p], e.page_index, e.width,
                                                  e.height, e.usable_x, e.usable_y});
        }
        std::uint64_t resident_after = in_.current_resident_bytes - t_.all_page_bytes;
        std::uint64_t stage_peak = planned_bytes;
        if (!add(resident_after, planned_bytes) || !add(stage_peak, in_.current_resident_bytes)) {
            return reject(code(R::ArithmeticOverflow));
        }
        const std::uint64_t reduction = split < before_.split_weight_before ? before_.split_weight_before - split : 0;
        const AtlasPlanMetrics after{before_.pages_before, plan.pages.size(), moved, before_.split_weight_before,
                                     split, reduction, planned_bytes, resident_after, stage_peak};
        out_.metrics_after = after;
        if (resident_after > in_.resident_byte_budget || stage_peak > in_.stage_peak_cap_bytes) {
            return reject(code(R::OverBudget));
        }
        if (split >= before_.split_weight_before) return reject(code(R::NoImprovement));
        plan.placements = std::move(planned_);
        plan.metrics = after;
        out_.plan = std::move(plan);
        out_.rejection = kAtlasPlanAccepted;
        if (trace_ != nullptr) trace_->attempts = attempts_.used;
        return std::move(out_);
    }

    const AtlasPlanInput& in_;
    atlas_detail::PlanTrace* trace_ = nullptr;
    AtlasPlanOutcome out_;
    AtlasPlanMetrics before_;
    atlas_detail::PlanTables t_;

    atlas_detail::HeightRanks heights_;
    std::uint32_t min_width_ = std::numeric_limits<std::uint32_t>::max();  // narrowest padded width
    std::vector<atlas_detail::RectShape> shapes_;  // by sprite position
    std::vector<std::vector<std::uint32_t>> pages_by_key_;  // in page order
    std::vector<std::uint32_t> same_like_;    // by page: first page of its key with its size and origin
    std::vector<bool> has_twin_;              // by such first page: another page shares its size and origin

    atlas_detail::AttemptCounter attempts_;  // shared by every placement attempt of the run
    std::vector<Cluster> clusters_;
    std::vector<std::uint32_t> cluster_of_;
    std::vector<AffinityCluster> affinity_;

    std::vector<ShelfPacker> states_;  // by page, once ready
    std::vector<bool> ready_;
    ShelfPacker empty_page_;
    std::vector<EmptyPacking> empty_;  // by page that is first of its size and origin
    std::vector<ShelfPacker::PlaceLog> logs_;  // what undoes a candidate packing
    std::vector<std::uint32_t> placed_page_;
    std::vector<AtlasPlacement> planned_;  // by sprite position
    std::vector<std::uint64_t> page_affinity_;
    std::vector<bool> affinity_overflow_;
    std::vector<std::uint64_t> page_hits_;
    std::vector<std::uint32_t> incoming_start_;  // by cluster in packing order, into incoming_
    std::vector<Incoming> incoming_;
    std::uint64_t kept_weight_ = 0;  // weight of the pairs planned within one page so far
};

}  // namespace

AtlasPlanOutcome plan_atlas_affinity(const AtlasPlanInput& input) { return Planner(input, nullptr).run(); }

AtlasPlanOutcome atlas_detail::plan_atlas_affinity_traced(const AtlasPlanInput& input, PlanTrace& trace) {
    trace = PlanTrace{};
    return Planner(input, &trace).run();
}

}  // namespace velkor