// The sprite atlas planner: one run validates, measures, clusters sprites by
// pair weight, re-packs every page from empty, measures again, and accepts or
// rejects.
//
// Sprites are addressed by their position in ascending handle order and pages
// by their position in ascending page index, so every table is a plain vector
// with a deterministic order. Candidate packings are done in place on a page's
// shelves (an empty page's on one scratch page) and undone from a small log,
// so a losing candidate costs no copy; only the winner's placements are made,
// by packing its page again. Pages alike give one outcome for one member
// sequence: a fit test packs a page once for all pages of its usable width
// whose heights answer every new-shelf test alike, and counts the attempts a
// repeat would make; a page keeps the choices of its latest tries for the
// next fit tests, and a try passes its steps on to the pages after it that
// would choose alike; packing reuses the score of an empty page of the same
// size and origin.
#include "runtime/atlas/atlas_placement.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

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

// Charges `cost` attempts at once, as the attempts themselves would: the
// budget runs out when the counter would pass it.
bool charge(std::uint64_t& counter, std::uint64_t cost) {
    if (cost > kAtlasMaxPlacementAttempts - counter) {
        counter = kAtlasMaxPlacementAttempts;
        return false;
    }
    counter += cost;
    return true;
}

// A pair seen from the cluster packed later: its end in the cluster packed
// earlier, and its weight.
struct Incoming {
    std::uint32_t other = 0;
    std::uint32_t weight = 0;
};

// The index of the first difference between a and b at or after `from`, or
// `limit`: four entries a word.
inline std::size_t common_prefix(const std::uint16_t* a, const std::uint16_t* b, std::size_t from,
                                 std::size_t limit) {
    for (; from + 4 <= limit; from += 4) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + from, sizeof x);
        std::memcpy(&y, b + from, sizeof y);
        if (x != y) {
            const std::uint64_t d = x ^ y;
            const int bit = std::endian::native == std::endian::little ? __builtin_ctzll(d) : __builtin_clzll(d);
            return from + static_cast<std::size_t>(bit) / 16;
        }
    }
    while (from < limit && a[from] == b[from]) ++from;
    return from;
}

// Set bits of a word, inline: the baseline x86-64 target has no popcount
// instruction, and the library call costs more than this.
inline std::uint32_t bit_count(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555u);
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::uint32_t>((v * 0x0101010101010101u) >> 56);
}

// Stable distribution of items 0 to n - 1 into `buckets` buckets, the way a
// counting sort does: `bucket_of`(i) names an item's bucket, `place`(i, at)
// gets its position. `first` receives each bucket's first position and the
// total at the end.
//
// Inputs often hold long runs of one bucket, and a single count per bucket
// then makes one long chain of dependent increments. So the items are taken
// in four lanes of consecutive items at once, each with its own counts and
// positions (a lane's items go after the earlier lanes' items of the same
// bucket, which keeps the order stable): four short chains side by side.
template <class BucketOf, class Place>
void distribute(std::size_t n, std::size_t buckets, BucketOf bucket_of, Place place, std::vector<std::uint32_t>& first,
                std::vector<std::uint32_t>& count) {
    constexpr std::size_t kLanes = 4;
    const std::size_t quarter = n / kLanes;
    count.assign(kLanes * buckets, 0);
    std::uint32_t* lane[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) lane[l] = count.data() + l * buckets;
    for (std::size_t i = 0; i < quarter; ++i) {
        for (std::size_t l = 0; l < kLanes; ++l) ++lane[l][bucket_of(l * quarter + i)];
    }
    for (std::size_t i = kLanes * quarter; i < n; ++i) ++lane[kLanes - 1][bucket_of(i)];
    first.resize(buckets + 1);
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        first[b] = sum;
        for (std::size_t l = 0; l < kLanes; ++l) sum += std::exchange(lane[l][b], sum);
    }
    first[buckets] = sum;
    for (std::size_t i = 0; i < quarter; ++i) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            const std::size_t item = l * quarter + i;
            place(item, lane[l][bucket_of(item)]++);
        }
    }
    for (std::size_t i = kLanes * quarter; i < n; ++i) place(i, lane[kLanes - 1][bucket_of(i)]++);
}

// The pairs by weight descending, then from ascending, then to ascending,
// each packed into one word: (max weight - weight, from, to). Sprite positions
// take 9 bits each (at most 512 sprites); keys fit 48 bits. Only pairs within
// one key are listed: the others never join two clusters.
//
// With a bit per pair at from * sprites + to, the set bits run in ascending
// (from, to), so a pair's place in that order is the number of set bits before
// its own: one scatter orders the pairs by (from, to) without comparing them,
// and a stable counting sort on the weight alone, 11 bits a pass over the span
// of the weights, gives the final order. Weights of one run mostly lie close
// together: one pass.
void order_pairs(const atlas_detail::PlanTables& t, std::vector<std::uint64_t>& order) {
    static_assert(kAtlasMaxSprites <= 512 && kAtlasMaxPairWeight < (std::uint64_t{1} << 30));
    const std::size_t m = t.pairs.size();
    order.resize(m);
    if (m == 0) return;
    const std::size_t n = t.sprites.size();
    std::vector<std::uint64_t> pair_bits((n * n + 63) / 64, 0);
    for (const PlanPair& p : t.pairs) {
        const std::size_t bit = std::size_t{p.from} * n + p.to;
        pair_bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    const std::uint64_t* bits = pair_bits.data();
    std::vector<std::uint32_t> before(pair_bits.size());
    std::uint32_t set = 0;
    for (std::size_t w = 0; w < before.size(); ++w) {
        before[w] = set;
        if (bits[w] != 0) set += bit_count(bits[w]);  // mostly empty when pairs are few
    }
    std::uint32_t low = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t high = 0;
    for (const PlanPair& p : t.pairs) {
        const std::size_t bit = std::size_t{p.from} * n + p.to;
        const std::uint64_t below = bits[bit / 64] & ((std::uint64_t{1} << (bit % 64)) - 1);
        const std::uint32_t at = before[bit / 64] + bit_count(below);
        const auto inverse = static_cast<std::uint32_t>(kAtlasMaxPairWeight - p.weight);
        low = std::min(low, inverse);
        high = std::max(high, inverse);
        order[at] = (std::uint64_t{inverse} << 18) | (std::uint64_t{p.from} << 9) | p.to;
    }

    constexpr unsigned kBits = 11;
    constexpr std::uint32_t kMask = (1u << kBits) - 1;
    const std::uint32_t span = high - low;
    std::vector<std::uint64_t> other(m);
    std::vector<std::uint32_t> first, count;
    for (unsigned shift = 0; shift < 32 && (span >> shift) != 0; shift += kBits) {
        const std::uint64_t* in = order.data();
        std::uint64_t* out = other.data();
        distribute(
            m, std::size_t{std::min<std::uint32_t>(span >> shift, kMask)} + 1,
            [&](std::size_t i) { return ((static_cast<std::uint32_t>(in[i] >> 18) - low) >> shift) & kMask; },
            [&](std::size_t i, std::uint32_t at) { out[at] = in[i]; }, first, count);
        order.swap(other);
    }
}

class Planner {
public:
    Planner(const AtlasPlanInput& input, atlas_detail::PlanTrace* trace) : in_(input), trace_(trace) {}

    AtlasPlanOutcome run() {
        if (const auto rejected = atlas_detail::validate_plan_input(in_, t_)) return reject(*rejected);
        if (!measure_before()) return reject(code(AtlasPlanRejection::ArithmeticOverflow));
        out_.metrics_before = before_;
        const auto clustered = cluster();
        if (trace_ != nullptr) trace_->clustering_attempts = attempts_;
        if (clustered) return reject(*clustered);
        if (const auto rejected = pack()) return reject(*rejected);
        return finish();
    }

private:
    AtlasPlanOutcome reject(std::uint8_t rejection) {
        if (trace_ != nullptr) trace_->attempts = attempts_;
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

        // Per key its pages, and per page the first page of the list with the
        // same usable width (fit tests) and with the same size and origin
        // (packing on an empty page).
        pages_by_key_.assign(t_.key_count, {});
        for (std::uint32_t p = 0; p < t_.pages.size(); ++p) pages_by_key_[t_.pages[p].key].push_back(p);
        width_like_.assign(t_.pages.size(), 0);
        same_like_.assign(t_.pages.size(), 0);
        has_twin_.assign(t_.pages.size(), false);
        for (const auto& list : pages_by_key_) {
            std::map<std::uint32_t, std::uint32_t> width;
            std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t> same;
            for (const std::uint32_t p : list) {
                const AtlasPageExtent& e = *t_.pages[p].ext;
                width_like_[p] = width.emplace(e.width - e.usable_x, p).first->second;
                same_like_[p] = same.emplace(std::tuple{e.width, e.height, e.usable_x, e.usable_y}, p).first->second;
                if (same_like_[p] != p) has_twin_[same_like_[p]] = true;
            }
        }
        known_fails_.assign(t_.pages.size(), {});
        // A page of the same size fails alike through the known fails.
        geometry_follows_.assign(t_.pages.size(), false);
        in_height_group_.assign(t_.pages.size(), false);
        for (const auto& list : pages_by_key_) {
            std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::set<std::uint32_t>> later;
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                const AtlasPageExtent& e = *t_.pages[*it].ext;
                std::set<std::uint32_t>& page_heights = later[{e.width, e.usable_x, e.usable_y}];
                page_heights.insert(e.height);
                geometry_follows_[*it] = page_heights.size() > 1;
            }
            for (const std::uint32_t p : list) {
                const AtlasPageExtent& e = *t_.pages[p].ext;
                in_height_group_[p] = later[{e.width, e.usable_x, e.usable_y}].size() > 1;
            }
        }
        memos_.resize(t_.pages.size());
        // Small inputs keep few tries: their tries are short and cheap anyway.
        const std::size_t try_bytes = std::max<std::size_t>(1, t_.pages.size() * t_.sprites.size() * 4);
        tries_kept_ = std::clamp<std::size_t>(std::min(kTriesBytes / try_bytes, t_.sprites.size() / 16), 1, kTriesKept);
        looks_ahead_.assign(t_.pages.size(), false);
        for (const auto& list : pages_by_key_) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                const AtlasPageExtent& e = *t_.pages[list[i]].ext;
                for (std::size_t j = i + 1; j < list.size() && j <= i + 2 * kAhead; ++j) {
                    const AtlasPageExtent& f = *t_.pages[list[j]].ext;
                    if (!in_height_group_[list[j]] && f.width - f.usable_x != e.width - e.usable_x) {
                        looks_ahead_[list[i]] = true;
                        break;
                    }
                }
            }
        }
    }

    // A failed try of a fit test: usable heights in [low, high) fail alike.
    struct KnownFail {
        std::uint64_t fit_test = 0;
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::uint64_t cost = 0;  // attempts
    };
    // A fit-test try kept on a page (see fit_with_memo), in its page's block.
    struct PageTry {
        std::uint16_t* members = nullptr;  // as tried, up to the one that failed
        std::uint16_t* choices = nullptr;  // one per member placed
        std::uint32_t tried = 0;           // members, and attempts of the try
        std::uint32_t placed = 0;          // choices
        bool fits = false;
        std::uint64_t low = 0;  // the usable heights for which it failed alike: [low, high)
        std::uint64_t high = 0;
        std::size_t width_steps = 0;  // its first steps choose alike on usable widths [wlo, whi)
        std::int64_t wlo = 0;
        std::int64_t whi = 0;
    };
    // At most this many tries a page, and fewer when they might take more
    // than kTriesBytes together: a try keeps room for 4 bytes per sprite (its
    // members and its choices).
    static constexpr std::size_t kTriesKept = 8;
    static constexpr std::size_t kTriesBytes = std::size_t{3} << 20;
    static constexpr std::uint64_t kHistoryFrom = 16384;
    struct PageTries {
        // By try, the leading members it shares with the latest: apart from
        // the tries, so that finding a match reads one line.
        std::array<std::uint16_t, kTriesKept> same_as_latest{};
        std::vector<PageTry> tries;  // grows to tries_kept_
        // Room for tries_kept_ tries, set up on the page's first try: per
        // try, a sprite count of members, then as many choices.
        std::unique_ptr<std::uint16_t[]> block;
        std::size_t count = 0;       // kept so far
        std::size_t latest = 0;      // the newest; the next after it (cyclically) is the oldest
    };
    // The kept try that shares the most leading members with a new one.
    struct Match {
        std::size_t index = kTriesKept;  // none when kTriesKept
        std::size_t same = 0;            // members shared, at most as many as it placed
        bool fails_alike = false;        // it failed at a member shared
    };

    struct KnownFails {
        std::array<KnownFail, 4> ranges;  // the latest ones
        std::size_t next = 0;
    };

    // Packs the members (in member order) on each page with the key, from
    // empty, until one page takes them all.
    //
    // Packing depends on the page only through its usable width and height
    // (positions shift with the origin), and on the height only through the
    // tests whether a new shelf fits: bottom + ph against the usable height.
    // So a failed try also yields the range of usable heights that would
    // answer every such test alike; a later page of the same usable width
    // whose height is in that range fails the same way, and its attempts are
    // charged without packing again. A page of the same width and origin but
    // another height packs alike up to the first member whose test it answers
    // otherwise: the scratch page is rolled back to there, the attempts
    // before it charged, and packing goes on from it. Any other page resumes
    // from its own last try (fit_with_memo), and a first member that fits no
    // empty page of the size ends a try at once.
    std::optional<std::uint8_t> cluster_fits_any_page(const std::vector<std::uint32_t>& members,
                                                      std::uint32_t key, bool& fits) {
        fits = false;
        ++fit_test_;
        static_assert(kAtlasMaxSprites <= 65536, "sprite positions are kept in 16 bits");
        members16_.assign(members.begin(), members.end());
        for (const std::uint32_t p : pages_by_key_[key]) {
            const AtlasPageExtent& page = *t_.pages[p].ext;
            const std::uint64_t usable_height = page.height - page.usable_y;
            KnownFails& known = known_fails_[width_like_[p]];
            const KnownFail* same = nullptr;
            for (const KnownFail& k : known.ranges) {
                if (k.fit_test == fit_test_ && k.low <= usable_height && usable_height < k.high) same = &k;
            }
            if (same != nullptr) {
                if (!charge(attempts_, same->cost)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
                continue;
            }
            // A first member that no empty page of this size takes fails the
            // try at once, whatever else the page remembers.
            const PlanSprite& head = t_.sprites[members.front()];
            const std::uint64_t usable_width = page.width - page.usable_x;
            if (head.pw > usable_width || head.ph > usable_height) {
                if (!charge(attempts_, 1)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
                if (head.ph <= usable_height) {
                    note_fail(known, head.ph, std::numeric_limits<std::uint64_t>::max(), 1);
                } else {
                    note_fail(known, 0, head.ph, 1);
                }
                continue;
            }
            if (!in_height_group_[p]) {
                if (const auto rejected = fit_with_memo(p, members, known, fits)) return rejected;
                if (fits) return std::nullopt;
                continue;
            }

            // The page's own kept tries, as for pages of their own.
            PageTries& h = memos_[p];
            const Match match = best_try(h, members16_);
            if (match.fails_alike) {
                if (!charge_fail(h.tries[match.index], known)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
                continue;
            }
            const std::size_t own = match.same;

            std::size_t from = 0;  // members placed on the scratch page already
            std::size_t d = 0;     // steps the latest try of this geometry shares
            const bool resume = trail_fit_test_ == fit_test_ && trail_page_ != kNoTrail &&
                                same_geometry(*t_.pages[trail_page_].ext, page);
            if (resume) {
                // The first step whose new-shelf test this page answers
                // otherwise: the steps' height ranges nest, so a search.
                const TrailStep* first = trail_.data();
                const TrailStep* differs = std::partition_point(first, first + trail_len_, [&](const TrailStep& step) {
                    return step.low <= usable_height && usable_height < step.high;
                });
                d = static_cast<std::size_t>(differs - first);
                if (d == trail_len_) {  // fails at the same member
                    if (!charge(attempts_, trail_len_)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
                    continue;
                }
            }
            const std::size_t n = members.size();
            if (trail_.size() < n) trail_.resize(n);  // a try makes at most n steps
            if (resume && d >= own) {
                if (!charge(attempts_, d)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
                roll_back(d, members, page);
                from = d;
            } else {
                // Packed again from its own choices: those steps cannot be undone.
                if (!charge(attempts_, own)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
                scratch_.reset(page, heights_, min_width_);
                trail_len_ = 0;
                std::uint64_t low = 0;
                std::uint64_t high = std::numeric_limits<std::uint64_t>::max();
                const std::uint16_t* kept = own != 0 ? h.tries[match.index].choices : nullptr;
                for (std::size_t i = 0; i < own; ++i) {
                    const PlanSprite& s = t_.sprites[members[i]];
                    narrow(low, high, std::uint64_t{scratch_.bottom() - page.usable_y} + s.ph, usable_height);
                    scratch_.replay(kept[i], s.pw, s.ph, s.height_rank);
                    TrailStep& step = trail_[trail_len_++];
                    step.low = low;
                    step.high = high;
                }
                if (own != 0) scratch_.rebuild_index();
                replayed_ = own;
                from = own;
                trail_choices_.assign(kept, kept + own);
            }
            trail_choices_.resize(n);
            trail_fit_test_ = fit_test_;
            trail_page_ = geometry_follows_[p] ? p : kNoTrail;

            std::uint64_t low = from == 0 ? 0 : trail_[from - 1].low;
            std::uint64_t high = from == 0 ? std::numeric_limits<std::uint64_t>::max() : trail_[from - 1].high;
            const std::size_t to = run_end(from, n);
            std::uint16_t* choices = trail_choices_.data();
            TrailStep* steps = trail_.data();  // in locals while placing
            std::size_t len = trail_len_;
            const std::size_t stop = scratch_.place_run<true>(
                members.data(), shapes_.data(), from, to,
                [&](std::size_t i, const atlas_detail::RectShape& s, std::uint32_t bottom, std::uint32_t choice,
                    const ShelfPacker::PlaceLog& log) {
                    narrow(low, high, std::uint64_t{bottom - page.usable_y} + s.ph, usable_height);
                    // Field by field: a record built whole goes through the
                    // stack and is read back wider than it was written.
                    TrailStep& step = steps[len++];
                    step.low = low;
                    step.high = high;
                    step.log = log;
                    if (choice != ShelfPacker::kNoFit) choices[i] = static_cast<std::uint16_t>(choice);
                    return true;
                });
            trail_len_ = len;
            if (!charge_run(from, stop, to, n)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
            const bool all = stop == n;
            const std::size_t tried = all ? n : stop + 1;
            const std::size_t slot = next_slot(h);
            std::copy(trail_choices_.begin(), trail_choices_.begin() + static_cast<std::ptrdiff_t>(stop),
                      h.tries[slot].choices);
            keep_try(h, slot, members16_, stop, tried, all, low, high);
            if (all) {
                fits = true;
                return std::nullopt;
            }
            note_fail(known, low, high, tried);
        }
        return std::nullopt;
    }

    // A page keeps the choices made in its latest tries, across fit tests:
    // merges add members, so a try on the page usually begins with the
    // members of an earlier one. Up to the first member that differs from the
    // kept try sharing the most, the page is packed again from its choices
    // without searching; when that try failed before that member, this one
    // fails alike and is only charged. (Pages of a height group resume on the
    // scratch page, or from their kept tries.)
    std::optional<std::uint8_t> fit_with_memo(std::uint32_t p, const std::vector<std::uint32_t>& members,
                                              KnownFails& known, bool& fits) {
        const AtlasPageExtent& page = *t_.pages[p].ext;
        const std::uint64_t usable_height = page.height - page.usable_y;
        PageTries& h = memos_[p];
        const Match match = best_try(h, members16_);
        if (match.fails_alike) {
            if (!charge_fail(h.tries[match.index], known)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
            fits = false;
            return std::nullopt;
        }
        const std::size_t same = match.same;  // leading members placed alike by a kept try

        // A tracked try earlier in this fit test, on a page of another size,
        // may have found that it makes the same choices here up to some step;
        // when that is every step it tried, this try fails alike.
        const std::int64_t usable_width = std::int64_t{page.width} - page.usable_x;
        const Ahead* shared_by = nullptr;
        if (ahead_fit_test_ == fit_test_) {
            for (const Ahead& a : ahead_) {
                if (a.page == p) shared_by = &a;
            }
        }
        const std::size_t shared = shared_by != nullptr ? shared_by->shared : 0;
        if (shared_by != nullptr && shared == ahead_length_) {
            if (!charge(attempts_, shared)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
            note_fail(known, ahead_low_, ahead_high_, shared);
            fits = false;
            return std::nullopt;
        }
        const bool from_ahead = shared > same;
        const std::size_t start = from_ahead ? shared : same;
        if (!charge(attempts_, start)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
        const std::size_t n = members.size();
        // The widths on which the steps before `start` choose alike: those the
        // sharing try found, or those the kept try tracked them for, or this
        // page's own width.
        atlas_detail::WidthSpan span;
        if (from_ahead) {
            span = atlas_detail::WidthSpan{shared_by->wlo - usable_width, shared_by->whi - usable_width};
        } else if (start != 0) {
            const PageTry& t = h.tries[match.index];
            span = start <= t.width_steps ? atlas_detail::WidthSpan{t.wlo - usable_width, t.whi - usable_width}
                                          : atlas_detail::WidthSpan{0, 1};
        }
        const std::size_t slot = next_slot(h);
        next_slot_ = slot;
        PageTry& m = h.tries[slot];
        if (from_ahead) {
            const PageTries& source = memos_[ahead_page_];
            const std::uint16_t* choices = source.tries[source.latest].choices;
            std::copy(choices, choices + shared, m.choices);
        } else if (start != 0 && slot != match.index) {
            const std::uint16_t* choices = h.tries[match.index].choices;
            std::copy(choices, choices + start, m.choices);
        }

        std::uint64_t low = 0;
        std::uint64_t high = std::numeric_limits<std::uint64_t>::max();
        memo_page_.reset(page, heights_, min_width_);
        for (std::size_t i = 0; i < start; ++i) {
            const PlanSprite& s = t_.sprites[members[i]];
            narrow(low, high, std::uint64_t{memo_page_.bottom() - page.usable_y} + s.ph, usable_height);
            memo_page_.replay(m.choices[i], s.pw, s.ph, s.height_rank);
        }
        if (start != 0) memo_page_.rebuild_index();

        const std::size_t to = run_end(start, n);
        std::uint16_t* choices = m.choices;
        auto step = [&](std::size_t i, const atlas_detail::RectShape& s, std::uint32_t bottom, std::uint32_t choice,
                        const ShelfPacker::PlaceLog&) {
            narrow(low, high, std::uint64_t{bottom - page.usable_y} + s.ph, usable_height);
            if (choice != ShelfPacker::kNoFit) choices[i] = static_cast<std::uint16_t>(choice);
            return true;
        };
        // While pages after this one in the fit test share every step so far,
        // the steps are tracked, and each page that stops sharing keeps the
        // step where it stopped.
        std::size_t placed = start;
        bool failed = false;
        std::size_t width_steps = start;  // steps the span holds for
        // Steps known to choose alike on this page's width only (replayed
        // without a tracked span) leave no page ahead of another width.
        const bool wider = span.low < 0 || span.high > 1;  // it always holds this width
        std::uint32_t inside = looks_ahead_[p] && wider ? pages_ahead(p, usable_width, span, low, high) : 0;
        if (inside != 0) {
            ahead_.swap(next_ahead_);
            ahead_fit_test_ = fit_test_;
            ahead_page_ = p;
            placed = tracked_run(members, start, to, usable_width, usable_height, page.usable_y, inside, span, low,
                                 high, failed);
            width_steps = placed;
        }
        if (!failed && placed < to) {
            placed = memo_page_.place_run<false>(members.data(), shapes_.data(), placed, to, step);
        }
        if (!charge_run(start, placed, to, n)) return code(AtlasPlanRejection::AttemptBudgetExhausted);
        fits = placed == n;
        const std::uint64_t tried = fits ? n : placed + 1;
        if (ahead_page_ == p && ahead_fit_test_ == fit_test_) {  // pages that share every step fail alike
            for (std::uint32_t bits = inside; bits != 0; bits &= bits - 1) {
                Ahead& a = ahead_[static_cast<std::size_t>(__builtin_ctz(bits))];
                a.shared = tried;
                to_widths(span, usable_width, a.wlo, a.whi);
            }
            ahead_length_ = tried;
            ahead_low_ = low;
            ahead_high_ = high;
        }
        keep_try(h, slot, members16_, placed, tried, fits, low, high);
        m.width_steps = width_steps;
        to_widths(span, usable_width, m.wlo, m.whi);
        if (!fits) note_fail(known, low, high, tried);
        return std::nullopt;
    }

    // Finds the kept try of a page sharing the most leading members with a
    // new try. Each kept try knows how many it shares with the latest, so
    // only the latest is compared from the start: a try that parts from the
    // latest before (or after) the new one does shares exactly that many (or
    // as many as the new one with the latest), and only a try that parts from
    // the latest where the new one does is compared further. Leaves in
    // shared_ what the new try shares with each.
    Match best_try(const PageTries& h, const std::vector<std::uint16_t>& members) {
        Match match;
        if (h.count == 0) return match;
        const std::size_t n = members.size();
        auto common = [&](const PageTry& t, std::size_t from) {
            return common_prefix(t.members, members.data(), from, std::min<std::size_t>(t.tried, n));
        };
        const std::size_t with_latest = common(h.tries[h.latest], 0);
        std::size_t best = with_latest;
        match.index = h.latest;
        for (std::size_t i = 0; i < h.count; ++i) {
            const std::size_t d = h.same_as_latest[i];
            const std::size_t shared = i == h.latest ? with_latest
                                       : d != with_latest ? std::min(d, with_latest)
                                                          : common(h.tries[i], d);
            shared_[i] = shared;
            if (shared > best) {
                best = shared;
                match.index = i;
            }
        }
        const PageTry& t = h.tries[match.index];
        // A try that failed at a member shared: this one fails alike.
        match.fails_alike = !t.fits && best >= t.tried;
        match.same = std::min<std::size_t>(best, t.placed);
        return match;
    }

    // Charges a try that fails as the kept try `t` did, and notes the fail for
    // the pages of the same usable width; false when the budget runs out.
    bool charge_fail(const PageTry& t, KnownFails& known) {
        if (!charge(attempts_, t.tried)) return false;
        note_fail(known, t.low, t.high, t.tried);
        return true;
    }

    // The slot of a page's next try: the oldest kept, or a new one. It may
    // be the matched try itself, whose choices are then in place already.
    // A run keeps one try a page until it has made kHistoryFrom attempts:
    // more pay only when there are many fit tests.
    std::size_t next_slot(PageTries& h) const {
        const std::size_t kept = attempts_ < kHistoryFrom ? 1 : tries_kept_;
        const std::size_t slot = h.count < kept ? h.count : (h.latest + 1) % kept;
        if (slot == h.tries.size()) {
            const std::size_t sprites = t_.sprites.size();
            if (slot == 0) {
                h.tries.reserve(tries_kept_);
                h.block.reset(new std::uint16_t[tries_kept_ * 2 * sprites]);
            }
            PageTry& t = h.tries.emplace_back();
            t.members = h.block.get() + slot * 2 * sprites;
            t.choices = t.members + sprites;
        }
        return slot;
    }

    // Keeps a try in its slot, whose choices are in place for the `placed`
    // members placed, as the page's latest.
    void keep_try(PageTries& h, std::size_t slot, const std::vector<std::uint16_t>& members, std::size_t placed,
                  std::size_t tried, bool fits, std::uint64_t low, std::uint64_t high) {
        PageTry& m = h.tries[slot];
        m.placed = static_cast<std::uint32_t>(placed);
        // Members after the one that failed never matter to a later try.
        std::copy_n(members.data(), tried, m.members);
        m.tried = static_cast<std::uint32_t>(tried);
        m.fits = fits;
        m.low = low;
        m.high = high;
        m.width_steps = 0;
        const bool matched = h.count != 0;  // shared_ holds what this try shares with each kept one
        for (std::size_t i = 0; i < h.count; ++i) {
            if (i != slot) h.same_as_latest[i] = static_cast<std::uint16_t>(matched ? std::min(shared_[i], tried) : 0);
        }
        h.latest = slot;
        h.count = std::max(h.count, slot + 1);
    }

    // Places members from `start` on the memo page until `to`, a member that
    // does not fit (`failed`), or the member after which no page ahead
    // shares the steps any more; returns where it stopped placing. A page
    // that stops sharing keeps the step where it stopped. Kept out of line,
    // so that the common run without tracking stays lean.
    [[gnu::noinline]] std::size_t tracked_run(const std::vector<std::uint32_t>& members, std::size_t start,
                                              std::size_t to, std::int64_t usable_width, std::uint64_t usable_height,
                                              std::uint32_t usable_y, std::uint32_t& inside,
                                              atlas_detail::WidthSpan& span, std::uint64_t& low,
                                              std::uint64_t& high, bool& failed) {
        PageTries& h = memos_[ahead_page_];
        std::uint16_t* choices = h.tries[next_slot_].choices;
        // The usable sizes of the pages still sharing, as width offsets and
        // heights: while the box holds them all, none stops.
        Bounds in = bounds_of(inside, usable_width);
        atlas_detail::WidthSpan before = span;
        const std::size_t stop = memo_page_.place_run<false, true>(
            members.data(), shapes_.data(), start, to,
            [&](std::size_t i, const atlas_detail::RectShape& s, std::uint32_t bottom, std::uint32_t choice,
                const ShelfPacker::PlaceLog&) {
                narrow(low, high, std::uint64_t{bottom - usable_y} + s.ph, usable_height);
                failed = choice == ShelfPacker::kNoFit;
                if (!failed) choices[i] = static_cast<std::uint16_t>(choice);
                if (!(span.low <= in.wmin && in.wmax < span.high && low <= in.hmin && in.hmax < high)) {
                    for (std::uint32_t bits = inside; bits != 0; bits &= bits - 1) {
                        const auto k = static_cast<std::size_t>(__builtin_ctz(bits));
                        Ahead& a = ahead_[k];
                        if (!inside_span(a, usable_width, span, low, high)) {
                            a.shared = i;
                            to_widths(before, usable_width, a.wlo, a.whi);
                            inside &= ~(std::uint32_t{1} << k);
                        }
                    }
                    in = bounds_of(inside, usable_width);
                }
                before = span;
                return inside != 0;
            },
            &span);
        // Past the last sharing page, or at the member that did not fit.
        return stop < to && !failed ? stop + 1 : stop;
    }

    // A page after p in the fit test, and where the latest tracked try that
    // it followed stopped sharing steps with it.
    struct Ahead {
        std::uint32_t page = 0;
        std::int64_t usable_width = 0;
        std::uint64_t usable_height = 0;
        std::size_t shared = 0;  // steps it shares: every one when equal to ahead_length_
        std::int64_t wlo = 0;    // the usable widths [wlo, whi) on which those steps choose alike
        std::int64_t whi = 0;
    };

    // The usable widths [wlo, whi) of a span of offsets from usable_width.
    static void to_widths(const atlas_detail::WidthSpan& span, std::int64_t usable_width, std::int64_t& wlo,
                          std::int64_t& whi) {
        wlo = std::max(span.low, -usable_width) + usable_width;
        whi = std::min(span.high, std::numeric_limits<std::int64_t>::max() - usable_width) + usable_width;
    }
    static constexpr std::size_t kAhead = 8;  // pages looked ahead

    // The usable sizes of some pages ahead: width offsets [wmin, wmax] from
    // a try's own usable width, heights [hmin, hmax].
    struct Bounds {
        std::int64_t wmin = std::numeric_limits<std::int64_t>::max();
        std::int64_t wmax = std::numeric_limits<std::int64_t>::min();
        std::uint64_t hmin = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t hmax = 0;
    };
    Bounds bounds_of(std::uint32_t pages, std::int64_t usable_width) const {
        Bounds b;
        for (; pages != 0; pages &= pages - 1) {
            const Ahead& a = ahead_[static_cast<std::size_t>(__builtin_ctz(pages))];
            b.wmin = std::min(b.wmin, a.usable_width - usable_width);
            b.wmax = std::max(b.wmax, a.usable_width - usable_width);
            b.hmin = std::min(b.hmin, a.usable_height);
            b.hmax = std::max(b.hmax, a.usable_height);
        }
        return b;
    }

    static bool inside_span(const Ahead& a, std::int64_t usable_width, const atlas_detail::WidthSpan& span,
                            std::uint64_t low, std::uint64_t high) {
        const std::int64_t w = a.usable_width - usable_width;
        return span.low <= w && w < span.high && low <= a.usable_height && a.usable_height < high;
    }

    // Sets up next_ahead_ with the pages among the next 2 * kAhead after p of
    // its key that pack on their own (not in a height group) and have another
    // usable width, and
    // returns a bit for each one whose usable size lies in the given span and
    // heights.
    std::uint32_t pages_ahead(std::uint32_t p, std::int64_t usable_width, const atlas_detail::WidthSpan& span,
                              std::uint64_t low, std::uint64_t high) {
        const std::vector<std::uint32_t>& list = pages_by_key_[t_.pages[p].key];
        next_ahead_.clear();
        std::uint32_t inside = 0;
        const auto first = std::upper_bound(list.begin(), list.end(), p);
        const auto last = list.end() - first > std::ptrdiff_t{2 * kAhead} ? first + 2 * kAhead : list.end();
        for (auto it = first; it != last && next_ahead_.size() < kAhead; ++it) {
            if (in_height_group_[*it]) continue;
            const AtlasPageExtent& e = *t_.pages[*it].ext;
            // Pages of the same usable width learn from the fails of this one
            // through the known fails already.
            if (std::int64_t{e.width} - e.usable_x == usable_width) continue;
            Ahead a;
            a.page = *it;
            a.usable_width = std::int64_t{e.width} - e.usable_x;
            a.usable_height = e.height - e.usable_y;
            if (inside_span(a, usable_width, span, low, high)) inside |= std::uint32_t{1} << next_ahead_.size();
            next_ahead_.push_back(a);
        }
        return inside;
    }

    // Where a run of attempts on members[from, n) must stop for the budget:
    // the attempt at the returned index (when below n) would pass it.
    std::size_t run_end(std::size_t from, std::size_t n) const {
        const std::uint64_t left = kAtlasMaxPlacementAttempts - attempts_;
        return n - from > left ? from + static_cast<std::size_t>(left) : n;
    }

    // Charges a run from `from` that stopped at `stop` (run_end gave `to`):
    // every member it tried, the one that stopped it included. False when the
    // budget ran out first.
    bool charge_run(std::size_t from, std::size_t stop, std::size_t to, std::size_t n) {
        if (stop == n) {
            attempts_ += n - from;
        } else if (stop == to) {
            attempts_ = kAtlasMaxPlacementAttempts;
            return false;
        } else {
            attempts_ += stop + 1 - from;
        }
        return true;
    }

    // A new-shelf test whose rectangle would end `below` rows into the usable
    // area: usable heights in [low, high) keep answering every test alike.
    static void narrow(std::uint64_t& low, std::uint64_t& high, std::uint64_t below, std::uint64_t usable_height) {
        if (below <= usable_height) {
            low = std::max(low, below);
        } else {
            high = std::min(high, below);
        }
    }

    void note_fail(KnownFails& known, std::uint64_t low, std::uint64_t high, std::uint64_t cost) {
        known.ranges[known.next] = KnownFail{fit_test_, low, high, cost};
        known.next = (known.next + 1) % known.ranges.size();
    }

    static bool same_geometry(const AtlasPageExtent& a, const AtlasPageExtent& b) {
        return a.width == b.width && a.usable_x == b.usable_x && a.usable_y == b.usable_y;
    }

    // Brings the scratch page back to its state after the first `count`
    // steps of the trail, on `page` (of the same width and origin): by undoing
    // the later steps newest first, or, when that is more work, by packing
    // the page again from the steps' choices. The trail keeps `count` steps.
    void roll_back(std::size_t count, const std::vector<std::uint32_t>& members, const AtlasPageExtent& page) {
        // The last step failed and placed nothing. An undo costs about as much
        // as a step's search; a replayed step a tenth of it, and rebuilding
        // the index about one per shelf.
        // Steps packed again from a page's own choices (the first replayed_)
        // have no undo record.
        const std::size_t undos = trail_len_ - 1 - count;
        if (count >= replayed_ && undos * 8 <= count + scratch_.shelves().size()) {
            for (std::size_t i = trail_len_ - 1; i-- > count;) scratch_.undo(trail_[i].log);
            scratch_.set_height(page.height);
        } else {
            scratch_.reset(page, heights_, min_width_);
            for (std::size_t i = 0; i < count; ++i) {
                const PlanSprite& s = t_.sprites[members[i]];
                scratch_.replay(trail_choices_[i], s.pw, s.ph, s.height_rank);
            }
            scratch_.rebuild_index();
            replayed_ = std::min(replayed_, count);
        }
        trail_len_ = count;
        trail_choices_.resize(count);
    }

    std::optional<std::uint8_t> cluster() {
        order_sprites();
        const std::uint32_t n = static_cast<std::uint32_t>(t_.sprites.size());
        clusters_.reserve(2 * std::size_t{n});
        cluster_of_.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            clusters_.push_back(Cluster{{i}, i, true});
            cluster_of_[i] = i;
        }

        std::vector<std::uint64_t> order;
        order_pairs(t_, order);

        std::set<std::uint64_t> rejected;
        std::vector<std::uint32_t> merged;
        for (const std::uint64_t packed : order) {
            const std::uint32_t ca = cluster_of_[(packed >> 9) & 511];
            const std::uint32_t cb = cluster_of_[packed & 511];
            if (ca == cb) continue;
            const Cluster& a = clusters_[ca];
            const Cluster& b = clusters_[cb];
            const std::uint32_t key = t_.sprites[a.min_sprite].key;
            if (key != t_.sprites[b.min_sprite].key) continue;  // checked before the set: cheaper, same outcome
            const std::uint64_t id_pair = (std::uint64_t{std::min(ca, cb)} << 32) | std::max(ca, cb);
            if (rejected.count(id_pair) != 0) continue;

            merged.clear();
            std::merge(a.members.begin(), a.members.end(), b.members.begin(), b.members.end(),
                       std::back_inserter(merged),
                       [&](std::uint32_t x, std::uint32_t y) { return t_.sprites[x].order < t_.sprites[y].order; });
            bool fits = false;
            if (auto r = cluster_fits_any_page(merged, key, fits)) return r;
            if (!fits) {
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
        return summarize_clusters();
    }

    std::optional<std::uint8_t> summarize_clusters() {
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
        collect_incoming();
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
        distribute(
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

    // Packs the members on page p in place, scores the candidate, then
    // restores the page's shelves.
    PackResult pack_cluster_on_page(const AffinityCluster& ac, std::uint32_t p, Candidate& cand,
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
        const std::size_t to = run_end(0, n);
        bool overflow = false;
        const std::size_t stop = packer.place_run<true>(
            members.data(), shapes_.data(), 0, to,
            [&](std::size_t i, const atlas_detail::RectShape& s, std::uint32_t, std::uint32_t choice,
                const ShelfPacker::PlaceLog& log) {
                if (choice == ShelfPacker::kNoFit) return false;
                if (!empty) logs_.push_back(log);  // an empty page is set up afresh
                const auto pad = static_cast<std::uint32_t>(t_.sprites[members[i]].desc->padding);
                const atlas_detail::PlacedSlot slot = packer.slot_of(log, s.pw, s.ph);
                std::uint32_t x = 0, y = 0;
                overflow = __builtin_add_overflow(slot.x, pad, &x) || __builtin_add_overflow(slot.y, pad, &y) ||
                           !add(cand.waste, std::uint64_t{slot.height_waste} + slot.remaining_width);
                return !overflow;
            });
        // A placement whose position overflowed stops the run as one that
        // did not fit would, and is charged alike.
        PackResult result = stop == n ? PackResult::Fit : PackResult::NoFit;
        if (!charge_run(0, stop, to, n)) {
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
            if (!charge(attempts_, twin.cost)) {
                rejection = code(AtlasPlanRejection::AttemptBudgetExhausted);
                return PackResult::Rejected;
            }
            if (twin.result == PackResult::NoFit) return PackResult::NoFit;
            cand.page = p;
            cand.waste = twin.waste;
            return score(cand, p, rejection) ? PackResult::Fit : PackResult::Rejected;
        }
        const std::uint64_t start = attempts_;
        const PackResult r = pack_cluster_on_page(ac, p, cand, rejection);
        if (r == PackResult::Rejected) return r;
        if (shared) {
            twin.stamp = stamp;
            twin.result = r;
            twin.cost = attempts_ - start;
            twin.waste = cand.waste;
        }
        if (r == PackResult::NoFit) return r;
        return score(cand, p, rejection) ? PackResult::Fit : PackResult::Rejected;
    }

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

            // The winner's page is as it was when the candidate was packed (or
            // as empty as its twin), so packing it again makes the same
            // placements; these are not attempts of their own.
            const AtlasPageExtent& page = *t_.pages[best.page].ext;
            ShelfPacker& packer = states_[best.page];
            if (!ready_[best.page]) {
                packer.reset(page, heights_, min_width_);
                ready_[best.page] = true;
            }
            const std::vector<std::uint32_t>& members = *ac.members;
            packer.place_run<true>(members.data(), shapes_.data(), 0, members.size(),
                                   [&](std::size_t i, const atlas_detail::RectShape& s, std::uint32_t, std::uint32_t,
                                       const ShelfPacker::PlaceLog& log) {
                                       const std::uint32_t m = members[i];
                                       const PlanSprite& sprite = t_.sprites[m];
                                       const auto pad = static_cast<std::uint32_t>(sprite.desc->padding);
                                       const atlas_detail::PlacedSlot slot = packer.slot_of(log, s.pw, s.ph);
                                       placed_page_[m] = best.page;
                                       planned_[m] = AtlasPlacement{t_.handles[m], page.page_index, slot.x + pad,
                                                                    slot.y + pad, sprite.desc->width,
                                                                    sprite.desc->height, slot.x, slot.y, s.pw, s.ph};
                                       return true;
                                   });
            if (trace_ != nullptr) {
                atlas_detail::PackedClusterTrace trace;
                for (const std::uint32_t m : *ac.members) trace.members.push_back(t_.handles[m]);
                trace.page_index = t_.page_indices[best.page];
                trace.affinity = best.affinity;
                trace.baseline_hits = best.baseline_hits;
                trace.waste = best.waste;
                trace_->clusters.push_back(std::move(trace));
            }
        }
        return std::nullopt;
    }

    // ---- measures after and acceptance ---------------------------------------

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
        if (trace_ != nullptr) trace_->attempts = attempts_;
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
    std::vector<std::vector<std::uint32_t>> pages_by_key_;
    std::vector<std::uint32_t> width_like_;   // by page: first page of its key with its usable width
    std::vector<std::uint32_t> same_like_;    // by page: first page of its key with its size and origin
    std::vector<bool> has_twin_;              // by such first page: another page shares its size and origin
    std::vector<KnownFails> known_fails_;     // by page that is first of its usable width
    std::uint64_t fit_test_ = 0;              // fit tests so far
    // The member steps of the latest try on the scratch page: for each, the
    // usable heights for which every step up to it answers its new-shelf test
    // alike ([low, high), each range within the one before), and what undoes it.
    struct TrailStep {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        ShelfPacker::PlaceLog log;
    };
    std::vector<std::uint16_t> trail_choices_;  // by trail step: its choice
    std::size_t replayed_ = 0;  // leading trail steps packed again from choices, without undo records
    static constexpr std::uint32_t kNoTrail = std::numeric_limits<std::uint32_t>::max();
    std::vector<bool> in_height_group_;  // by page: another page of its key has its width and origin, and another height
    std::vector<PageTries> memos_;       // by page
    std::size_t tries_kept_ = 1;         // by a page, at most
    std::size_t next_slot_ = 0;          // of the memo page's try in progress
    std::array<std::size_t, kTriesKept> shared_{};  // leading members a new try shares with each kept one
    std::vector<std::uint16_t> members16_;  // the fit test's members as kept tries hold them
    // The pages ahead of the latest tracked try of the current fit test, on
    // page ahead_page_ (whose memo holds its choices; ahead_length_ attempts,
    // failing alike on usable heights [ahead_low_, ahead_high_)).
    std::vector<Ahead> ahead_;
    std::vector<Ahead> next_ahead_;
    std::vector<bool> looks_ahead_;  // by page: pages_ahead() can find a page
    std::uint64_t ahead_fit_test_ = 0;
    std::uint32_t ahead_page_ = 0;
    std::size_t ahead_length_ = 0;
    std::uint64_t ahead_low_ = 0;
    std::uint64_t ahead_high_ = 0;
    ShelfPacker memo_page_;              // where pages with a memo are packed
    std::vector<bool> geometry_follows_;  // by page: a later page of its key has its width and origin, and another height
    // The first trail_len_ steps: the latest try on the scratch page, ending
    // with the member that did not fit. Room only grows.
    std::vector<TrailStep> trail_;
    std::size_t trail_len_ = 0;
    std::uint64_t trail_fit_test_ = 0;
    std::uint32_t trail_page_ = 0;

    std::uint64_t attempts_ = 0;  // shared by every placement attempt of the run
    ShelfPacker scratch_;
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
