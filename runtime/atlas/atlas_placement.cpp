// The sprite atlas planner. One run: validate, measure, cluster sprites by pair
// weight, re-pack every page from empty, measure again, accept or reject.
//
// Sprites are addressed by their position in ascending handle order and pages
// by their position in ascending page index, so every table below is a plain
// vector with a deterministic order. Candidate packings are done in place on a
// page's shelf list and undone from a small log, so a losing candidate costs
// no copy and no allocation. A placement attempt walks the shelves by height
// from the rectangle's height up and stops at the first height with room,
// which gives the same choice as comparing every shelf.
#include "runtime/atlas/atlas_placement.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace velkor {

using atlas_detail::AttemptStatus;
using atlas_detail::Shelf;
using atlas_detail::ShelfChoice;
using atlas_detail::ShelfList;

namespace atlas_detail {

static std::uint32_t free_width(const Shelf& s, std::uint32_t width) {
    return s.x_cursor <= width ? width - s.x_cursor : 0;
}

void ShelfList::append(const Shelf& shelf) {
    const std::pair<std::uint32_t, std::uint32_t> entry{shelf.height, static_cast<std::uint32_t>(shelves.size())};
    by_height.insert(std::upper_bound(by_height.begin(), by_height.end(), entry), entry);
    shelves.push_back(shelf);
    max_free = std::max(max_free, free_width(shelf, width));
    std::uint32_t end = 0;
    if (__builtin_add_overflow(shelf.y, shelf.height, &end)) {
        bottom_overflowed = true;
    } else {
        bottom = std::max(bottom, end);
    }
}

void ShelfList::truncate(std::size_t size) {
    if (size >= shelves.size()) return;
    by_height.erase(std::remove_if(by_height.begin(), by_height.end(),
                                   [size](const auto& entry) { return entry.second >= size; }),
                    by_height.end());
    shelves.resize(size);
}

// Whether the shelf can take a pw x ph rectangle.
static bool shelf_takes(const Shelf& s, std::uint32_t w, std::uint32_t h, std::uint32_t pw, std::uint32_t ph) {
    return s.x_cursor <= w && pw <= w - s.x_cursor && s.y <= h && s.height <= h - s.y && ph <= s.height;
}

ShelfChoice counted_try_place(const ShelfList& list, const AtlasPageExtent& page, std::uint32_t pw,
                              std::uint32_t ph, std::uint64_t& counter) {
    ShelfChoice choice;
    choice.padded_width = pw;
    choice.padded_height = ph;
    if (counter >= kAtlasMaxPlacementAttempts) {
        choice.status = AttemptStatus::BudgetExhausted;
        return choice;
    }
    ++counter;

    // The attempt fails outright when the bottom of the shelves overflowed.
    if (list.bottom_overflowed) return choice;
    const std::uint32_t w = page.width;
    const std::uint32_t h = page.height;
    const std::uint32_t ux = page.usable_x;
    const std::uint32_t bottom = list.bottom;
    const bool new_fits = ux <= w && pw <= w - ux && bottom <= h && ph <= h - bottom;

    // A score (height waste, remaining width, y, x) compared element by element,
    // kept as two words: (waste << 32 | remaining) and (y << 32 | x). A later
    // shelf replaces the kept one only with a strictly smaller score.
    bool have = false;
    std::uint64_t best_fit = 0;
    std::uint64_t best_pos = 0;
    std::uint32_t best_index = 0;
    const Shelf* shelves = list.shelves.data();
    auto consider = [&](std::uint32_t i) {
        const Shelf& s = shelves[i];
        if (!shelf_takes(s, w, h, pw, ph)) return;
        const std::uint64_t fit = (std::uint64_t{s.height - ph} << 32) | (w - s.x_cursor - pw);
        const std::uint64_t pos = (std::uint64_t{s.y} << 32) | s.x_cursor;
        if (!have || fit < best_fit || (fit == best_fit && pos < best_pos)) {
            have = true;
            best_fit = fit;
            best_pos = pos;
            best_index = i;
        }
    };
    // The smallest height waste comes first, so shelves are visited by height
    // from ph up, and the first height that has a taker holds the best shelf
    // (within one height, creation order). A new shelf has no height waste, so
    // when it fits only shelves exactly ph tall can beat it.
    if (pw <= list.max_free) {
        const auto begin = list.by_height.begin();
        const auto end = list.by_height.end();
        const auto first = std::lower_bound(begin, end, std::pair<std::uint32_t, std::uint32_t>{ph, 0});
        std::uint32_t max_free = 0;
        auto it = first;
        for (; it != end; ++it) {
            if (have && it->first != (best_fit >> 32) + ph) break;
            if (new_fits && it->first != ph) break;
            max_free = std::max(max_free, free_width(shelves[it->second], w));
            consider(it->second);
        }
        // A walk over every shelf tightens the free-width bound.
        if (first == begin && it == end) list.max_free = max_free;
    }
    if (new_fits) {
        const std::uint64_t fit = w - ux - pw;  // no height waste
        const std::uint64_t pos = (std::uint64_t{bottom} << 32) | ux;
        // An existing shelf wins every tie.
        if (!have || fit < best_fit || (fit == best_fit && pos < best_pos)) {
            choice.status = AttemptStatus::Placed;
            choice.new_shelf = true;
            choice.slot_x = ux;
            choice.slot_y = bottom;
            choice.height_waste = 0;
            choice.remaining_width = static_cast<std::uint32_t>(fit);
            return choice;
        }
    }
    if (!have) return choice;

    const Shelf& s = shelves[best_index];
    std::uint32_t end = 0;
    if (__builtin_add_overflow(s.x_cursor, pw, &end)) return choice;
    choice.status = AttemptStatus::Placed;
    choice.shelf = best_index;
    choice.slot_x = s.x_cursor;
    choice.slot_y = s.y;
    choice.height_waste = static_cast<std::uint32_t>(best_fit >> 32);
    choice.remaining_width = static_cast<std::uint32_t>(best_fit);
    return choice;
}

void apply_placement(ShelfList& list, const AtlasPageExtent& page, const ShelfChoice& choice) {
    if (choice.new_shelf) {
        list.append(Shelf{choice.slot_y, choice.padded_height, page.usable_x + choice.padded_width});
    } else {
        list.shelves[choice.shelf].x_cursor = choice.slot_x + choice.padded_width;
    }
}

}  // namespace atlas_detail

namespace {

constexpr std::uint8_t code(AtlasPlanRejection r) { return static_cast<std::uint8_t>(r); }
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::uint32_t kUnplaced = std::numeric_limits<std::uint32_t>::max();

// The smallest input position whose key already occurred earlier, or kNone.
template <class Record, class KeyOf>
std::size_t first_repeat(const std::vector<Record>& records, KeyOf key_of) {
    std::vector<std::pair<decltype(key_of(records[0])), std::size_t>> keyed;
    keyed.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keyed.emplace_back(key_of(records[i]), i);
    std::sort(keyed.begin(), keyed.end());
    std::size_t first = kNone;
    for (std::size_t i = 1; i < keyed.size(); ++i) {
        if (keyed[i].first == keyed[i - 1].first) first = std::min(first, keyed[i].second);
    }
    return first;
}

// Sorts (key, value) entries by key into two parallel vectors.
template <class K, class V>
void split_by_key(std::vector<std::pair<K, V>> entries, std::vector<K>& keys, std::vector<V>& values) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    keys.reserve(entries.size());
    values.reserve(entries.size());
    for (auto& [key, value] : entries) {
        keys.push_back(key);
        values.push_back(value);
    }
}

bool add(std::uint64_t& sum, std::uint64_t value) { return !__builtin_add_overflow(sum, value, &sum); }

// Padded extent of a sprite or baseline; false when it leaves u32.
bool padded(std::uint32_t size, std::int32_t padding, std::uint32_t& out) {
    const std::uint64_t v = std::uint64_t{size} + 2 * static_cast<std::uint64_t>(padding);
    if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

struct Sprite {
    const AtlasSpriteDescriptor* desc = nullptr;
    const AtlasBaselinePlacement* baseline = nullptr;
    std::uint32_t key = 0;  // dense id of its compatibility key
    std::uint32_t pw = 0;
    std::uint32_t ph = 0;
    std::uint64_t area = 0;
    std::uint32_t base_page = 0;  // page position of its baseline
    std::uint32_t rank = 0;       // position in the member order of a cluster
};

struct Page {
    const AtlasPageExtent* ext = nullptr;
    std::uint32_t key = 0;
};

struct Pair {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint64_t weight = 0;
};

struct Neighbour {
    std::uint32_t other = 0;
    std::uint64_t weight = 0;
};

struct Cluster {
    std::vector<std::uint32_t> members;  // sprite positions in member order (by rank)
    std::uint32_t min_sprite = 0;        // smallest handle
    bool alive = true;
};

struct AffinityCluster {
    std::uint32_t key = 0;
    const std::vector<std::uint32_t>* members = nullptr;
    std::uint64_t max_internal_weight = 0;
    std::uint64_t total_internal_weight = 0;
    std::uint64_t padded_area = 0;
    std::uint64_t min_handle = 0;
};

struct Rect {
    std::uint32_t page;
    std::uint32_t x0, y0, x1, y1;
};

class Planner {
public:
    Planner(const AtlasPlanInput& input, atlas_detail::PlanTrace* trace) : in_(input), trace_(trace) {}

    AtlasPlanOutcome run() {
        if (const auto rejected = validate()) return reject(*rejected);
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

    // ---- validation ----------------------------------------------------------

    std::uint32_t key_id(const AtlasCompatibilityKey& key) {
        const auto tuple = std::make_tuple(*key.group, *key.property_1, *key.property_2, *key.property_3,
                                           *key.property_4);
        return keys_.emplace(tuple, static_cast<std::uint32_t>(keys_.size())).first->second;
    }

    // Branch-free binary search: pairs look up 65536 handles in the worst case.
    std::optional<std::size_t> sprite_pos(std::uint64_t handle) const {
        const std::uint64_t* base = handles_.data();
        std::size_t len = handles_.size();
        while (len > 1) {
            const std::size_t half = len / 2;
            base = base[half] <= handle ? base + half : base;
            len -= half;
        }
        if (*base != handle) return std::nullopt;
        return static_cast<std::size_t>(base - handles_.data());
    }

    std::optional<std::size_t> page_pos(std::uint32_t index) const {
        const auto it = std::lower_bound(page_indices_.begin(), page_indices_.end(), index);
        if (it == page_indices_.end() || *it != index) return std::nullopt;
        return static_cast<std::size_t>(it - page_indices_.begin());
    }

    std::optional<std::uint8_t> validate() {
        using R = AtlasPlanRejection;
        if (in_.snapshot_token != in_.expected_snapshot_token) return code(R::SnapshotTokenMismatch);
        if (in_.sprites.empty()) return code(R::NoSprites);
        if (in_.sprites.size() > kAtlasMaxSprites) return code(R::TooManySprites);
        if (in_.pages.empty()) return code(R::NoPages);
        if (in_.pages.size() > kAtlasMaxPages) return code(R::TooManyPages);
        if (in_.pairs.size() > kAtlasMaxPairs) return code(R::TooManyPairs);
        if (in_.baselines.size() != in_.sprites.size()) return code(R::BaselineCountMismatch);
        if (auto r = validate_sprites()) return r;
        if (auto r = validate_pages()) return r;
        if (in_.current_resident_bytes < all_page_bytes_) return code(R::ResidentBytesBelowPages);
        if (auto r = validate_baselines()) return r;
        return validate_pairs();
    }

    std::optional<std::uint8_t> validate_sprites() {
        using R = AtlasPlanRejection;
        const std::size_t n = in_.sprites.size();
        const std::size_t repeat = first_repeat(in_.sprites, [](const auto& s) { return s.handle; });

        std::vector<std::pair<std::uint64_t, Sprite>> found;
        found.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const AtlasSpriteDescriptor& d = in_.sprites[i];
            if (i == repeat) return code(R::DuplicateSprite);
            if (!d.key.is_known()) return code(R::UnknownCompatibilityKey);
            if (d.width == 0 || d.height == 0) return code(R::EmptySprite);
            if (d.padding < 0) return code(R::ArithmeticOverflow);
            Sprite s;
            if (!padded(d.width, d.padding, s.pw) || !padded(d.height, d.padding, s.ph)) {
                return code(R::ArithmeticOverflow);
            }
            s.desc = &d;
            s.key = key_id(d.key);
            s.area = std::uint64_t{s.pw} * s.ph;
            found.emplace_back(d.handle, s);
        }
        split_by_key(std::move(found), handles_, sprites_);
        return std::nullopt;
    }

    std::optional<std::uint8_t> validate_pages() {
        using R = AtlasPlanRejection;
        const std::size_t n = in_.pages.size();
        const std::size_t repeat = first_repeat(in_.pages, [](const auto& p) { return p.page_index; });

        std::vector<std::pair<std::uint32_t, Page>> found;
        found.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const AtlasPageExtent& p = in_.pages[i];
            if (i == repeat) return code(R::DuplicatePage);
            if (!p.key.is_known()) return code(R::UnknownCompatibilityKey);
            if (p.width == 0) return code(R::InvalidPageExtent);
            if (p.height == 0 || p.usable_x >= p.width || p.usable_y >= p.height) {
                return code(R::InvalidPageExtent);
            }
            std::uint64_t bytes = 0;
            if (__builtin_mul_overflow(std::uint64_t{p.width}, std::uint64_t{p.height}, &bytes) ||
                __builtin_mul_overflow(bytes, std::uint64_t{4}, &bytes)) {
                return code(R::ArithmeticOverflow);
            }
            if (p.allocation_bytes != bytes) return code(R::PageBytesMismatch);
            if (!add(all_page_bytes_, p.allocation_bytes)) return code(R::ArithmeticOverflow);
            found.emplace_back(p.page_index, Page{&p, key_id(p.key)});
        }
        split_by_key(std::move(found), page_indices_, pages_);
        return std::nullopt;
    }

    std::optional<std::uint8_t> validate_baselines() {
        using R = AtlasPlanRejection;
        const std::size_t n = in_.baselines.size();
        const std::size_t repeat = first_repeat(in_.baselines, [](const auto& b) { return b.handle; });

        std::vector<Rect> earlier;
        earlier.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const AtlasBaselinePlacement& b = in_.baselines[i];
            if (i == repeat) return code(R::DuplicateBaseline);
            const auto sp = sprite_pos(b.handle);
            if (!sp) return code(R::UnknownSprite);
            const auto pp = page_pos(b.page_index);
            if (!pp) return code(R::InvalidBaseline);
            const AtlasPageExtent& page = *pages_[*pp].ext;
            if (pages_[*pp].key != sprites_[*sp].key) return code(R::CompatibilityMismatch);
            if (b.width == 0 || b.height == 0) return code(R::InvalidBaseline);
            const auto unsigned_padding = static_cast<std::uint32_t>(b.padding);
            if (b.x < unsigned_padding || b.y < unsigned_padding) return code(R::InvalidBaseline);
            if (b.padding < 0) return code(R::ArithmeticOverflow);
            std::uint32_t pw = 0, ph = 0, right = 0, bottom = 0;
            const std::uint32_t slot_x = b.x - unsigned_padding;
            const std::uint32_t slot_y = b.y - unsigned_padding;
            if (!padded(b.width, b.padding, pw) || !padded(b.height, b.padding, ph) ||
                __builtin_add_overflow(slot_x, pw, &right) || __builtin_add_overflow(slot_y, ph, &bottom)) {
                return code(R::ArithmeticOverflow);
            }
            if (slot_x < page.usable_x || slot_y < page.usable_y || right > page.width || bottom > page.height) {
                return code(R::InvalidBaseline);
            }
            const Rect r{static_cast<std::uint32_t>(*pp), slot_x, slot_y, right, bottom};
            for (const Rect& e : earlier) {
                if (e.page == r.page && r.x1 > e.x0 && e.x1 > r.x0 && r.y1 > e.y0 && e.y1 > r.y0) {
                    return code(R::BaselineOverlap);
                }
            }
            earlier.push_back(r);
            sprites_[*sp].baseline = &b;
            sprites_[*sp].base_page = static_cast<std::uint32_t>(*pp);
        }
        return std::nullopt;
    }

    std::optional<std::uint8_t> validate_pairs() {
        using R = AtlasPlanRejection;
        const std::size_t n = in_.pairs.size();
        const std::size_t sprites = sprites_.size();
        // Ordered pairs already seen, one bit per (from, to) sprite position.
        std::vector<std::uint64_t> seen((sprites * sprites + 63) / 64, 0);

        pairs_.reserve(n);
        std::vector<std::uint32_t> degree(sprites_.size() + 1, 0);
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const AtlasPairWeight& p = in_.pairs[i];
            if (p.from == p.to || p.weight == 0 || p.weight > kAtlasMaxPairWeight) return code(R::InvalidPair);
            const auto from = sprite_pos(p.from);
            if (!from) return code(R::UnknownSprite);
            const auto to = sprite_pos(p.to);
            if (!to) return code(R::UnknownSprite);
            const std::size_t bit = *from * sprites + *to;
            if ((seen[bit / 64] >> (bit % 64)) & 1) return code(R::DuplicatePair);
            seen[bit / 64] |= std::uint64_t{1} << (bit % 64);
            if (!add(sum, p.weight)) return code(R::ArithmeticOverflow);
            pairs_.push_back(Pair{static_cast<std::uint32_t>(*from), static_cast<std::uint32_t>(*to), p.weight});
            ++degree[*from];
            ++degree[*to];
        }

        // Adjacency in compressed rows: every pair adds an entry at both ends.
        adjacency_start_.assign(sprites_.size() + 1, 0);
        for (std::size_t s = 0; s < sprites_.size(); ++s) adjacency_start_[s + 1] = adjacency_start_[s] + degree[s];
        adjacency_.resize(adjacency_start_.back());
        std::vector<std::uint32_t> fill(adjacency_start_.begin(), adjacency_start_.end() - 1);
        for (const Pair& p : pairs_) {
            adjacency_[fill[p.from]++] = Neighbour{p.to, p.weight};
            adjacency_[fill[p.to]++] = Neighbour{p.from, p.weight};
        }
        return std::nullopt;
    }

    // ---- measures before -----------------------------------------------------

    bool measure_before() {
        std::uint64_t split = 0;
        for (const Pair& p : pairs_) {
            if (sprites_[p.from].base_page != sprites_[p.to].base_page && !add(split, p.weight)) return false;
        }
        std::vector<bool> used(pages_.size(), false);
        std::uint64_t pages = 0;
        std::uint64_t bytes = 0;
        for (const Sprite& s : sprites_) {
            if (used[s.base_page]) continue;
            used[s.base_page] = true;
            ++pages;
            if (!add(bytes, pages_[s.base_page].ext->allocation_bytes)) return false;
        }
        before_ = AtlasPlanMetrics{pages, pages, 0, split, split, 0, bytes, in_.current_resident_bytes,
                                   in_.current_resident_bytes};
        return true;
    }

    // ---- clustering ----------------------------------------------------------

    // Member order inside a cluster: padded area, then padded height, then
    // padded width, all descending, then handle ascending. It is a total order
    // over all sprites, so it is ranked once and clusters merge by rank.
    void rank_sprites() {
        std::vector<std::uint32_t> order(sprites_.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const Sprite& x = sprites_[a];
            const Sprite& y = sprites_[b];
            if (x.area != y.area) return x.area > y.area;
            if (x.ph != y.ph) return x.ph > y.ph;
            if (x.pw != y.pw) return x.pw > y.pw;
            return a < b;
        });
        for (std::uint32_t r = 0; r < order.size(); ++r) sprites_[order[r]].rank = r;

        pages_by_key_.assign(keys_.size(), {});
        for (std::uint32_t p = 0; p < pages_.size(); ++p) pages_by_key_[pages_[p].key].push_back(p);
    }

    bool by_rank(std::uint32_t a, std::uint32_t b) const { return sprites_[a].rank < sprites_[b].rank; }

    // Packs the members (in member order) on each page with the key, from
    // empty, until one page takes them all.
    std::optional<std::uint8_t> cluster_fits_any_page(const std::vector<std::uint32_t>& members,
                                                      std::uint32_t key, bool& fits) {
        fits = false;
        for (const std::uint32_t p : pages_by_key_[key]) {
            const AtlasPageExtent& page = *pages_[p].ext;
            scratch_.reset(page);
            bool all = true;
            for (const std::uint32_t m : members) {
                const ShelfChoice c = atlas_detail::counted_try_place(scratch_, page, sprites_[m].pw,
                                                                      sprites_[m].ph, attempts_);
                if (c.status == AttemptStatus::BudgetExhausted) return code(AtlasPlanRejection::AttemptBudgetExhausted);
                if (c.status == AttemptStatus::NoFit) {
                    all = false;
                    break;
                }
                atlas_detail::apply_placement(scratch_, page, c);
            }
            if (all) {
                fits = true;
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<std::uint8_t> cluster() {
        rank_sprites();
        const std::uint32_t n = static_cast<std::uint32_t>(sprites_.size());
        clusters_.reserve(2 * std::size_t{n});
        cluster_of_.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            clusters_.push_back(Cluster{{i}, i, true});
            cluster_of_[i] = i;
        }

        // Pairs by weight descending, then from and to ascending, each packed
        // into one sortable word: (max weight - weight, from, to). Sprite
        // positions take 9 bits each (at most 512 sprites).
        static_assert(kAtlasMaxSprites <= 512 && kAtlasMaxPairWeight < (std::uint64_t{1} << 40));
        std::vector<std::uint64_t> order;
        order.reserve(pairs_.size());
        for (const Pair& p : pairs_) {
            order.push_back(((kAtlasMaxPairWeight - p.weight) << 18) | (std::uint64_t{p.from} << 9) | p.to);
        }
        std::sort(order.begin(), order.end());

        std::set<std::uint64_t> rejected;
        std::vector<std::uint32_t> merged;
        for (const std::uint64_t packed : order) {
            const std::uint32_t ca = cluster_of_[(packed >> 9) & 511];
            const std::uint32_t cb = cluster_of_[packed & 511];
            if (ca == cb) continue;
            const Cluster& a = clusters_[ca];
            const Cluster& b = clusters_[cb];
            const std::uint32_t key = sprites_[a.min_sprite].key;
            if (key != sprites_[b.min_sprite].key) continue;  // checked before the set: cheaper, same outcome
            const std::uint64_t id_pair = (std::uint64_t{std::min(ca, cb)} << 32) | std::max(ca, cb);
            if (rejected.count(id_pair) != 0) continue;

            merged.clear();
            std::merge(a.members.begin(), a.members.end(), b.members.begin(), b.members.end(),
                       std::back_inserter(merged), [&](std::uint32_t x, std::uint32_t y) { return by_rank(x, y); });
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
            ac.key = sprites_[c.min_sprite].key;
            ac.members = &c.members;
            ac.min_handle = handles_[c.min_sprite];
            for (const std::uint32_t m : c.members) {
                if (!add(ac.padded_area, sprites_[m].area)) return code(AtlasPlanRejection::ArithmeticOverflow);
            }
            slot[id] = static_cast<std::uint32_t>(affinity_.size());
            affinity_.push_back(ac);
        }
        for (const Pair& p : pairs_) {
            if (cluster_of_[p.from] != cluster_of_[p.to]) continue;
            AffinityCluster& ac = affinity_[slot[cluster_of_[p.from]]];
            ac.max_internal_weight = std::max(ac.max_internal_weight, p.weight);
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

    // ---- packing -------------------------------------------------------------

    // One candidate: the placements it makes and the change to its page's
    // shelves (advanced shelves and appended ones), so the winner can be
    // applied after every page was tried.
    struct Candidate {
        std::uint32_t page = 0;
        std::uint64_t affinity = 0;
        std::uint64_t baseline_hits = 0;
        std::uint64_t waste = 0;
        std::vector<AtlasPlacement> placements;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> advanced;  // (shelf, new x_cursor)
        std::vector<Shelf> appended;

        bool better_than(const Candidate& o) const {
            if (affinity != o.affinity) return affinity > o.affinity;
            if (baseline_hits != o.baseline_hits) return baseline_hits > o.baseline_hits;
            return waste < o.waste;  // equal: the earlier (lower) page index stays
        }
    };

    enum class PackResult { Fit, NoFit, Rejected };

    // Packs the members on page p in place, records the candidate, then
    // restores the page's shelves.
    PackResult pack_cluster_on_page(const AffinityCluster& ac, std::uint32_t p, Candidate& cand,
                                    std::uint8_t& rejection) {
        const AtlasPageExtent& page = *pages_[p].ext;
        ShelfList& list = states_[p];
        const std::size_t old_size = list.shelves.size();
        const std::uint32_t old_bottom = list.bottom;
        const bool old_overflowed = list.bottom_overflowed;
        const std::uint32_t old_max_free = list.max_free;
        cand.page = p;
        cand.waste = 0;
        cand.placements.clear();
        cand.advanced.clear();
        cand.appended.clear();

        PackResult result = PackResult::Fit;
        for (const std::uint32_t m : *ac.members) {
            const Sprite& s = sprites_[m];
            const ShelfChoice c = atlas_detail::counted_try_place(list, page, s.pw, s.ph, attempts_);
            if (c.status == AttemptStatus::BudgetExhausted) {
                rejection = code(AtlasPlanRejection::AttemptBudgetExhausted);
                result = PackResult::Rejected;
                break;
            }
            if (c.status == AttemptStatus::NoFit) {
                result = PackResult::NoFit;
                break;
            }
            const auto pad = static_cast<std::uint32_t>(s.desc->padding);
            std::uint32_t x = 0, y = 0;
            if (__builtin_add_overflow(c.slot_x, pad, &x) || __builtin_add_overflow(c.slot_y, pad, &y) ||
                !add(cand.waste, std::uint64_t{c.height_waste} + c.remaining_width)) {
                rejection = code(AtlasPlanRejection::ArithmeticOverflow);
                result = PackResult::Rejected;
                break;
            }
            if (!c.new_shelf) cand.advanced.emplace_back(c.shelf, list.shelves[c.shelf].x_cursor);
            atlas_detail::apply_placement(list, page, c);
            cand.placements.push_back(AtlasPlacement{handles_[m], page.page_index, x, y, s.desc->width,
                                                     s.desc->height, c.slot_x, c.slot_y, s.pw, s.ph});
        }

        if (result == PackResult::Fit) {
            if (affinity_overflow_[p]) {
                rejection = code(AtlasPlanRejection::ArithmeticOverflow);
                result = PackResult::Rejected;
            }
            cand.affinity = page_affinity_[p];
            cand.baseline_hits = page_hits_[p];
            cand.appended.assign(list.shelves.begin() + static_cast<std::ptrdiff_t>(old_size), list.shelves.end());
        }
        // Undo: the advanced shelves back to their old cursors (newest first),
        // then the appended shelves dropped. The log keeps the new cursors.
        for (auto it = cand.advanced.rbegin(); it != cand.advanced.rend(); ++it) {
            std::swap(list.shelves[it->first].x_cursor, it->second);
        }
        list.truncate(old_size);
        list.bottom = old_bottom;
        list.bottom_overflowed = old_overflowed;
        list.max_free = old_max_free;
        return result;
    }

    std::optional<std::uint8_t> pack() {
        states_.resize(pages_.size());
        for (std::size_t p = 0; p < pages_.size(); ++p) states_[p].reset(*pages_[p].ext);
        placed_page_.assign(sprites_.size(), kUnplaced);
        planned_.resize(sprites_.size());
        page_affinity_.resize(pages_.size());
        affinity_overflow_.resize(pages_.size());
        page_hits_.resize(pages_.size());

        Candidate best, current;
        for (const AffinityCluster& ac : affinity_) {
            // Weight toward sprites already placed by earlier clusters, and
            // baseline hits, per page.
            std::fill(page_affinity_.begin(), page_affinity_.end(), 0);
            std::fill(affinity_overflow_.begin(), affinity_overflow_.end(), false);
            std::fill(page_hits_.begin(), page_hits_.end(), 0);
            for (const std::uint32_t m : *ac.members) {
                ++page_hits_[sprites_[m].base_page];
                for (std::uint32_t e = adjacency_start_[m]; e < adjacency_start_[m + 1]; ++e) {
                    const std::uint32_t where = placed_page_[adjacency_[e].other];
                    if (where == kUnplaced) continue;
                    if (!add(page_affinity_[where], adjacency_[e].weight)) affinity_overflow_[where] = true;
                }
            }

            bool have = false;
            for (const std::uint32_t p : pages_by_key_[ac.key]) {
                std::uint8_t rejection = 0;
                const PackResult r = pack_cluster_on_page(ac, p, current, rejection);
                if (r == PackResult::Rejected) return rejection;
                if (r == PackResult::NoFit) continue;
                if (!have || current.better_than(best)) {
                    std::swap(best, current);
                    have = true;
                }
            }
            if (!have) return code(AtlasPlanRejection::ClusterDoesNotFit);

            // Appended shelves first: the log may advance a shelf that this
            // candidate opened, and replaying it in order ends at the cursors
            // the appended copies already hold.
            ShelfList& list = states_[best.page];
            for (const Shelf& s : best.appended) list.append(s);
            for (const auto& [shelf, x_cursor] : best.advanced) list.shelves[shelf].x_cursor = x_cursor;
            for (std::size_t i = 0; i < best.placements.size(); ++i) {
                const std::uint32_t m = (*ac.members)[i];
                placed_page_[m] = best.page;
                planned_[m] = best.placements[i];
            }
            if (trace_ != nullptr) {
                atlas_detail::PackedClusterTrace t;
                for (const std::uint32_t m : *ac.members) t.members.push_back(handles_[m]);
                t.page_index = page_indices_[best.page];
                t.affinity = best.affinity;
                t.baseline_hits = best.baseline_hits;
                t.waste = best.waste;
                trace_->clusters.push_back(std::move(t));
            }
        }
        return std::nullopt;
    }

    // ---- measures after and acceptance ---------------------------------------

    AtlasPlanOutcome finish() {
        using R = AtlasPlanRejection;
        std::uint64_t split = 0;
        for (const Pair& p : pairs_) {
            if (placed_page_[p.from] != placed_page_[p.to] && !add(split, p.weight)) {
                return reject(code(R::ArithmeticOverflow));
            }
        }
        std::vector<std::uint64_t> per_page(pages_.size(), 0);
        std::uint64_t moved = 0;
        for (std::size_t s = 0; s < sprites_.size(); ++s) {
            const AtlasPlacement& pl = planned_[s];
            const AtlasBaselinePlacement& b = *sprites_[s].baseline;
            ++per_page[placed_page_[s]];
            if (pl.page_index != b.page_index || pl.x != b.x || pl.y != b.y || pl.width != b.width ||
                pl.height != b.height) {
                ++moved;
            }
        }
        AtlasPlan plan;
        std::uint64_t planned_bytes = 0;
        for (std::size_t p = 0; p < pages_.size(); ++p) {
            if (per_page[p] == 0) continue;
            const AtlasPageExtent& e = *pages_[p].ext;
            if (!add(planned_bytes, e.allocation_bytes)) return reject(code(R::ArithmeticOverflow));
            plan.pages.push_back(AtlasPlannedPage{e.key, e.allocation_bytes, per_page[p], e.page_index, e.width,
                                                  e.height, e.usable_x, e.usable_y});
        }
        std::uint64_t resident_after = in_.current_resident_bytes - all_page_bytes_;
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

    std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t>
        keys_;
    std::vector<std::uint64_t> handles_;  // ascending; position = sprite id
    std::vector<Sprite> sprites_;
    std::vector<std::uint32_t> page_indices_;  // ascending; position = page id
    std::vector<Page> pages_;
    std::uint64_t all_page_bytes_ = 0;
    std::vector<Pair> pairs_;  // input order
    std::vector<std::uint32_t> adjacency_start_;
    std::vector<Neighbour> adjacency_;
    std::vector<std::vector<std::uint32_t>> pages_by_key_;

    std::uint64_t attempts_ = 0;  // shared by every placement attempt of the run
    ShelfList scratch_;
    std::vector<Cluster> clusters_;
    std::vector<std::uint32_t> cluster_of_;
    std::vector<AffinityCluster> affinity_;

    std::vector<ShelfList> states_;
    std::vector<std::uint32_t> placed_page_;
    std::vector<AtlasPlacement> planned_;  // by sprite position
    std::vector<std::uint64_t> page_affinity_;
    std::vector<bool> affinity_overflow_;
    std::vector<std::uint64_t> page_hits_;
};

}  // namespace

AtlasPlanOutcome plan_atlas_affinity(const AtlasPlanInput& input) { return Planner(input, nullptr).run(); }

AtlasPlanOutcome atlas_detail::plan_atlas_affinity_traced(const AtlasPlanInput& input, PlanTrace& trace) {
    trace = PlanTrace{};
    return Planner(input, &trace).run();
}

}  // namespace velkor
