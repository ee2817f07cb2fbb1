// Validation of a planner input, in the documented order: counts, sprites,
// pages, resident bytes, baselines, pairs. Builds the run's indexed tables.
#include "runtime/atlas/atlas_plan_validation.hpp"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace velkor::atlas_detail {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::uint32_t kNoRect = std::numeric_limits<std::uint32_t>::max();

// The records' input positions in ascending key (ties by position), and the
// smallest input position whose key already occurred earlier, or kNone.
// Records usually come in ascending key already; then nothing is sorted.
template <class Record, class KeyOf>
std::size_t sort_by_key(const std::vector<Record>& records, KeyOf key_of,
                        std::vector<std::pair<decltype(key_of(records[0])), std::uint32_t>>& keyed) {
    keyed.clear();
    keyed.reserve(records.size());
    bool ascending = true;
    for (std::size_t i = 0; i < records.size(); ++i) {
        keyed.emplace_back(key_of(records[i]), static_cast<std::uint32_t>(i));
        if (i > 0 && !(keyed[i - 1].first < keyed[i].first)) ascending = false;
    }
    if (ascending) return kNone;
    std::sort(keyed.begin(), keyed.end());
    std::size_t first = kNone;
    for (std::size_t i = 1; i < keyed.size(); ++i) {
        if (keyed[i].first == keyed[i - 1].first) first = std::min<std::size_t>(first, keyed[i].second);
    }
    return first;
}

// Padded extent of a sprite or baseline; false when it leaves u32.
bool padded(std::uint32_t size, std::int32_t padding, std::uint32_t& out) {
    const std::uint64_t v = std::uint64_t{size} + 2 * static_cast<std::uint64_t>(padding);
    if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// A baseline's padded rectangle, linked to the previous one on its page.
struct Rect {
    std::uint32_t x0, y0, x1, y1;
    std::uint32_t previous;  // kNoRect for the first on its page
};

using KeyFields = std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

KeyFields fields(const AtlasCompatibilityKey& key) {
    return {*key.group, *key.property_1, *key.property_2, *key.property_3, *key.property_4};
}

class Validator {
public:
    Validator(const AtlasPlanInput& input, PlanTables& tables) : in_(input), t_(tables) {}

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
        assign_key_ids();
        if (in_.current_resident_bytes < t_.all_page_bytes) return code(R::ResidentBytesBelowPages);
        if (auto r = validate_baselines()) return r;
        return validate_pairs();
    }

private:
    // Dense ids for the sprites' and pages' keys, equal keys alike. Records
    // next to each other mostly share a key, so only the first of each run
    // of equal keys is sorted.
    void assign_key_ids() {
        struct Run {
            KeyFields key;
            std::uint32_t begin, end;  // its ids in `ids`
        };
        std::vector<std::uint32_t*> ids;
        ids.reserve(t_.sprites.size() + t_.pages.size());
        std::vector<Run> runs;
        auto note = [&](const AtlasCompatibilityKey& key, std::uint32_t& id) {
            const KeyFields f = fields(key);
            const auto at = static_cast<std::uint32_t>(ids.size());
            if (runs.empty() || runs.back().key != f) runs.push_back(Run{f, at, at});
            ids.push_back(&id);
            ++runs.back().end;
        };
        for (PlanSprite& s : t_.sprites) note(s.desc->key, s.key);
        for (PlanPage& p : t_.pages) note(p.ext->key, p.key);
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.key < b.key; });
        std::uint32_t id = 0;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (r > 0 && runs[r].key != runs[r - 1].key) ++id;
            for (std::uint32_t i = runs[r].begin; i < runs[r].end; ++i) *ids[i] = id;
        }
        t_.key_count = id + 1;
    }

    // Handle lookup for up to 32768 pairs: a direct table when the handles
    // lie close together (the usual case: small library handles), else a
    // branch-free binary search. The direct table has one entry more, past
    // the last handle, that answers for every handle outside.
    void index_handles() {
        const std::vector<std::uint64_t>& h = t_.handles;
        const std::uint64_t span = h.back() - h.front();
        if (span >= 8 * h.size() + 1024) return;
        direct_.assign(span + 2, kNoSprite);
        for (std::uint32_t i = 0; i < h.size(); ++i) direct_[h[i] - h.front()] = i;
    }

    std::uint64_t direct_entry(std::uint64_t handle) const {
        const std::uint64_t offset = handle - t_.handles.front();  // wraps below the first handle
        return std::min<std::uint64_t>(offset, direct_.size() - 1);
    }

    std::optional<std::size_t> sprite_pos(std::uint64_t handle) const {
        if (!direct_.empty()) {
            const std::uint32_t pos = direct_[direct_entry(handle)];
            if (pos == kNoSprite) return std::nullopt;
            return pos;
        }
        const std::uint64_t* base = t_.handles.data();
        std::size_t len = t_.handles.size();
        while (len > 1) {
            const std::size_t half = len / 2;
            base = base[half] <= handle ? base + half : base;
            len -= half;
        }
        if (*base != handle) return std::nullopt;
        return static_cast<std::size_t>(base - t_.handles.data());
    }

    std::optional<std::size_t> page_pos(std::uint32_t index) const {
        const auto it = std::lower_bound(t_.page_indices.begin(), t_.page_indices.end(), index);
        if (it == t_.page_indices.end() || *it != index) return std::nullopt;
        return static_cast<std::size_t>(it - t_.page_indices.begin());
    }

    // Each input position's place in ascending key order.
    template <class K>
    static std::vector<std::uint32_t> places(const std::vector<std::pair<K, std::uint32_t>>& keyed) {
        std::vector<std::uint32_t> place(keyed.size());
        for (std::uint32_t k = 0; k < keyed.size(); ++k) place[keyed[k].second] = k;
        return place;
    }

    std::optional<std::uint8_t> validate_sprites() {
        using R = AtlasPlanRejection;
        const std::size_t n = in_.sprites.size();
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
        const std::size_t repeat = sort_by_key(in_.sprites, [](const auto& s) { return s.handle; }, keyed);
        const std::vector<std::uint32_t> place = places(keyed);

        t_.sprites.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const AtlasSpriteDescriptor& d = in_.sprites[i];
            if (i == repeat) return code(R::DuplicateSprite);
            if (!d.key.is_known()) return code(R::UnknownCompatibilityKey);
            if (d.width == 0 || d.height == 0) return code(R::EmptySprite);
            if (d.padding < 0) return code(R::ArithmeticOverflow);
            PlanSprite& s = t_.sprites[place[i]];
            if (!padded(d.width, d.padding, s.pw) || !padded(d.height, d.padding, s.ph)) {
                return code(R::ArithmeticOverflow);
            }
            s.desc = &d;
            s.area = std::uint64_t{s.pw} * s.ph;
        }
        t_.handles.reserve(n);
        for (const auto& [handle, at] : keyed) t_.handles.push_back(handle);
        index_handles();
        return std::nullopt;
    }

    std::optional<std::uint8_t> validate_pages() {
        using R = AtlasPlanRejection;
        const std::size_t n = in_.pages.size();
        std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed;
        const std::size_t repeat = sort_by_key(in_.pages, [](const auto& p) { return p.page_index; }, keyed);
        const std::vector<std::uint32_t> place = places(keyed);

        t_.pages.resize(n);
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
            if (!add(t_.all_page_bytes, p.allocation_bytes)) return code(R::ArithmeticOverflow);
            t_.pages[place[i]].ext = &p;
        }
        t_.page_indices.reserve(n);
        for (const auto& [index, at] : keyed) t_.page_indices.push_back(index);
        return std::nullopt;
    }

    std::optional<std::uint8_t> validate_baselines() {
        using R = AtlasPlanRejection;
        const std::size_t n = in_.baselines.size();
        // A repeated handle is found at its second baseline, after the first
        // passed every check, so it is a sprite that has a baseline already.
        std::vector<bool> has_baseline(t_.sprites.size(), false);
        std::vector<Rect> rects;
        rects.reserve(n);
        std::vector<std::uint32_t> newest(t_.pages.size(), kNoRect);  // latest rectangle per page

        for (std::size_t i = 0; i < n; ++i) {
            const AtlasBaselinePlacement& b = in_.baselines[i];
            const auto sp = sprite_pos(b.handle);
            if (sp && has_baseline[*sp]) return code(R::DuplicateBaseline);
            if (!sp) return code(R::UnknownSprite);
            const auto pp = page_pos(b.page_index);
            if (!pp) return code(R::InvalidBaseline);
            const AtlasPageExtent& page = *t_.pages[*pp].ext;
            if (t_.pages[*pp].key != t_.sprites[*sp].key) return code(R::CompatibilityMismatch);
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
            const Rect r{slot_x, slot_y, right, bottom, newest[*pp]};
            for (std::uint32_t e = r.previous; e != kNoRect; e = rects[e].previous) {
                const Rect& o = rects[e];
                if (r.x1 > o.x0 && o.x1 > r.x0 && r.y1 > o.y0 && o.y1 > r.y0) return code(R::BaselineOverlap);
            }
            newest[*pp] = static_cast<std::uint32_t>(rects.size());
            rects.push_back(r);
            has_baseline[*sp] = true;
            t_.sprites[*sp].baseline = &b;
            t_.sprites[*sp].base_page = static_cast<std::uint32_t>(*pp);
        }
        return std::nullopt;
    }

    // A sprite as the pair checks need it, in one word: its key, its
    // baseline page and its position.
    static constexpr unsigned kPageShift = 9;
    static constexpr unsigned kKeyShift = 17;
    static_assert(kAtlasMaxSprites <= (1u << kPageShift) && kAtlasMaxPages <= (1u << (kKeyShift - kPageShift)));
    // There are fewer keys than sprites and pages together.
    static_assert(((kAtlasMaxSprites + kAtlasMaxPages) << kKeyShift) < std::numeric_limits<std::uint32_t>::max());

    std::optional<std::uint8_t> validate_pairs() {
        std::vector<std::uint32_t> info(t_.sprites.size());
        for (std::uint32_t s = 0; s < info.size(); ++s) {
            info[s] = t_.sprites[s].key << kKeyShift | t_.sprites[s].base_page << kPageShift | s;
        }
        if (!direct_.empty()) {
            // The table answers with sprite words from here on; no position
            // is looked up after the pairs.
            for (std::uint32_t s = 0; s < info.size(); ++s) direct_[t_.handles[s] - t_.handles.front()] = info[s];
            // By value: the loop keeps them in registers.
            return check_pairs([table = direct_.data(), first = t_.handles.front(),
                                last = direct_.size() - 1](std::uint64_t handle) {
                return table[std::min<std::uint64_t>(handle - first, last)];
            });
        }
        return check_pairs([&](std::uint64_t handle) {
            const auto pos = sprite_pos(handle);
            return pos ? info[*pos] : kNoSprite;
        });
    }

    // The pair checks, with `find` giving a handle's sprite word or kNoSprite.
    // Kept out of line, so that its loop has the registers to itself.
    template <class Find>
    [[gnu::noinline]] std::optional<std::uint8_t> check_pairs(Find find) {
        using R = AtlasPlanRejection;
        // No sum of weights can overflow: the limits bound it.
        static_assert(kAtlasMaxPairs * kAtlasMaxPairWeight < std::numeric_limits<std::uint64_t>::max() / 2);
        const std::size_t n = in_.pairs.size();
        const std::size_t sprites = t_.sprites.size();
        // Ordered pairs already seen, one bit per (from, to) sprite position.
        std::vector<std::uint64_t> bits((sprites * sprites + 63) / 64, 0);
        std::uint64_t* const seen = bits.data();

        // Kept pairs gather in a small buffer first (written whether kept or
        // not, without a branch), so the table holds only the kept ones.
        constexpr std::size_t kChunk = 256;
        PlanPair chunk[kChunk + 1];
        std::size_t kept = 0;
        t_.pairs.clear();
        const AtlasPairWeight* const in = in_.pairs.data();
        std::uint64_t sum = 0;
        std::uint64_t split = 0;
        constexpr std::uint32_t kPosition = (1u << kPageShift) - 1;
        for (std::size_t i = 0; i < n; ++i) {
            const AtlasPairWeight& p = in[i];
            // A weight of 0 wraps to the largest value.
            if (p.from == p.to || p.weight - 1 >= kAtlasMaxPairWeight) return code(R::InvalidPair);
            const std::uint32_t from = find(p.from);
            if (from == kNoSprite) return code(R::UnknownSprite);
            const std::uint32_t to = find(p.to);
            if (to == kNoSprite) return code(R::UnknownSprite);
            const std::size_t bit = (from & kPosition) * sprites + (to & kPosition);
            std::uint64_t& word = seen[bit / 64];
            const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
            if ((word & mask) != 0) return code(R::DuplicatePair);
            word |= mask;
            sum += p.weight;
            const std::uint32_t differ = from ^ to;
            split += (differ >> kPageShift) != 0 ? p.weight : 0;  // other keys lie on other pages
            chunk[kept] = PlanPair{static_cast<std::uint16_t>(from & kPosition),
                                   static_cast<std::uint16_t>(to & kPosition), static_cast<std::uint32_t>(p.weight)};
            kept += (differ >> kKeyShift) == 0;
            if (kept == kChunk) {
                t_.pairs.insert(t_.pairs.end(), chunk, chunk + kept);
                kept = 0;
            }
        }
        t_.pairs.insert(t_.pairs.end(), chunk, chunk + kept);
        t_.pair_weight = sum;
        t_.baseline_split = split;
        return std::nullopt;
    }

    const AtlasPlanInput& in_;
    PlanTables& t_;
    static constexpr std::uint32_t kNoSprite = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> direct_;  // handle - smallest handle -> sprite position, when close together
};

}  // namespace

std::optional<std::uint8_t> validate_plan_input(const AtlasPlanInput& input, PlanTables& tables) {
    tables = PlanTables{};
    return Validator(input, tables).validate();
}

}  // namespace velkor::atlas_detail
