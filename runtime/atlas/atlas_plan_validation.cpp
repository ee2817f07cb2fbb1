// Validation of a planner input, in the documented order: counts, sprites,
// pages, resident bytes, baselines, pairs. Builds the run's indexed tables.
#include "runtime/atlas/atlas_plan_validation.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace velkor::atlas_detail {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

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

// Padded extent of a sprite or baseline; false when it leaves u32.
bool padded(std::uint32_t size, std::int32_t padding, std::uint32_t& out) {
    const std::uint64_t v = std::uint64_t{size} + 2 * static_cast<std::uint64_t>(padding);
    if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

struct Rect {
    std::uint32_t page;
    std::uint32_t x0, y0, x1, y1;
};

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
        if (in_.current_resident_bytes < t_.all_page_bytes) return code(R::ResidentBytesBelowPages);
        if (auto r = validate_baselines()) return r;
        return validate_pairs();
    }

private:
    std::uint32_t key_id(const AtlasCompatibilityKey& key) {
        const auto tuple = std::make_tuple(*key.group, *key.property_1, *key.property_2, *key.property_3,
                                           *key.property_4);
        const auto id = keys_.emplace(tuple, static_cast<std::uint32_t>(keys_.size())).first->second;
        t_.key_count = static_cast<std::uint32_t>(keys_.size());
        return id;
    }

    // Handle lookup for up to 32768 pairs: a direct table when the handles
    // lie close together (the usual case: small library handles), else a
    // branch-free binary search.
    void index_handles() {
        const std::vector<std::uint64_t>& h = t_.handles;
        const std::uint64_t span = h.back() - h.front();
        if (span >= 8 * h.size() + 1024) return;
        direct_.assign(span + 1, kNoSprite);
        for (std::uint32_t i = 0; i < h.size(); ++i) direct_[h[i] - h.front()] = i;
    }

    std::optional<std::size_t> sprite_pos(std::uint64_t handle) const {
        if (!direct_.empty()) {
            const std::uint64_t offset = handle - t_.handles.front();
            if (handle < t_.handles.front() || offset >= direct_.size() || direct_[offset] == kNoSprite) {
                return std::nullopt;
            }
            return direct_[offset];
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

    std::optional<std::uint8_t> validate_sprites() {
        using R = AtlasPlanRejection;
        const std::size_t n = in_.sprites.size();
        const std::size_t repeat = first_repeat(in_.sprites, [](const auto& s) { return s.handle; });

        std::vector<std::pair<std::uint64_t, PlanSprite>> found;
        found.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const AtlasSpriteDescriptor& d = in_.sprites[i];
            if (i == repeat) return code(R::DuplicateSprite);
            if (!d.key.is_known()) return code(R::UnknownCompatibilityKey);
            if (d.width == 0 || d.height == 0) return code(R::EmptySprite);
            if (d.padding < 0) return code(R::ArithmeticOverflow);
            PlanSprite s;
            if (!padded(d.width, d.padding, s.pw) || !padded(d.height, d.padding, s.ph)) {
                return code(R::ArithmeticOverflow);
            }
            s.desc = &d;
            s.key = key_id(d.key);
            s.area = std::uint64_t{s.pw} * s.ph;
            found.emplace_back(d.handle, s);
        }
        split_by_key(std::move(found), t_.handles, t_.sprites);
        index_handles();
        return std::nullopt;
    }

    std::optional<std::uint8_t> validate_pages() {
        using R = AtlasPlanRejection;
        const std::size_t n = in_.pages.size();
        const std::size_t repeat = first_repeat(in_.pages, [](const auto& p) { return p.page_index; });

        std::vector<std::pair<std::uint32_t, PlanPage>> found;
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
            if (!add(t_.all_page_bytes, p.allocation_bytes)) return code(R::ArithmeticOverflow);
            found.emplace_back(p.page_index, PlanPage{&p, key_id(p.key)});
        }
        split_by_key(std::move(found), t_.page_indices, t_.pages);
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
            const Rect r{static_cast<std::uint32_t>(*pp), slot_x, slot_y, right, bottom};
            for (const Rect& e : earlier) {
                if (e.page == r.page && r.x1 > e.x0 && e.x1 > r.x0 && r.y1 > e.y0 && e.y1 > r.y0) {
                    return code(R::BaselineOverlap);
                }
            }
            earlier.push_back(r);
            t_.sprites[*sp].baseline = &b;
            t_.sprites[*sp].base_page = static_cast<std::uint32_t>(*pp);
        }
        return std::nullopt;
    }

    std::optional<std::uint8_t> validate_pairs() {
        using R = AtlasPlanRejection;
        const std::size_t n = in_.pairs.size();
        const std::size_t sprites = t_.sprites.size();
        // Ordered pairs already seen, one bit per (from, to) sprite position.
        std::vector<std::uint64_t> seen((sprites * sprites + 63) / 64, 0);

        t_.pairs.reserve(n);
        std::vector<std::uint32_t> degree(t_.sprites.size() + 1, 0);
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
            t_.pairs.push_back(PlanPair{static_cast<std::uint32_t>(*from), static_cast<std::uint32_t>(*to), p.weight});
            ++degree[*from];
            ++degree[*to];
        }

        // Adjacency in compressed rows: every pair adds an entry at both ends.
        t_.adjacency_start.assign(t_.sprites.size() + 1, 0);
        for (std::size_t s = 0; s < t_.sprites.size(); ++s) {
            t_.adjacency_start[s + 1] = t_.adjacency_start[s] + degree[s];
        }
        t_.adjacency.resize(t_.adjacency_start.back());
        std::vector<std::uint32_t> fill(t_.adjacency_start.begin(), t_.adjacency_start.end() - 1);
        // One end at a time: pairs usually come grouped by their first end,
        // so the first pass writes almost in order.
        for (const PlanPair& p : t_.pairs) {
            t_.adjacency[fill[p.from]++] = Neighbour{p.to, static_cast<std::uint32_t>(p.weight)};
        }
        for (const PlanPair& p : t_.pairs) {
            t_.adjacency[fill[p.to]++] = Neighbour{p.from, static_cast<std::uint32_t>(p.weight)};
        }
        return std::nullopt;
    }

    const AtlasPlanInput& in_;
    PlanTables& t_;
    static constexpr std::uint32_t kNoSprite = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> direct_;  // handle - smallest handle -> sprite position, when close together
    std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t>
        keys_;
};

}  // namespace

std::optional<std::uint8_t> validate_plan_input(const AtlasPlanInput& input, PlanTables& tables) {
    tables = PlanTables{};
    return Validator(input, tables).validate();
}

}  // namespace velkor::atlas_detail
