// Hot-render metadata a host installs, and the atlas policy it gives each sprite load.
#include "runtime/runtime_bridge/hot_render_metadata.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>

#include "runtime/common/fnv1a.hpp"

namespace velkor {

namespace {

// The analysis must state exactly this duration limit, and no transition may last longer.
constexpr std::uint64_t kDurationLimit = 1000000000;
// Both the analysis's stated limit and the real number of transitions must respect this cap.
constexpr std::uint32_t kTransitionLimit = 4096;

// Each character maps to exactly one character, so a normalised path keeps its length.
char normalized(char c) { return c == '\\' ? '/' : c; }

std::string normalize_path(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Index keys are stored normalized; lookups pass the raw path and are
// normalized while hashing and comparing, so a lookup allocates nothing.
struct IndexKey {
    std::string path;
    std::uint32_t width;
    std::uint32_t height;
};

struct IndexProbe {
    std::string_view path;
    std::uint32_t width;
    std::uint32_t height;
};

// Hashing runs over normalised characters. As a result "a\\b.png" and "a/b.png" at the same size
// fall into the same bucket without building a new string.
struct IndexHash {
    using is_transparent = void;
    static std::size_t hash(std::string_view path, std::uint32_t width, std::uint32_t height) {
        // FNV-1a over the path bytes. The width and then the height are each folded in as one
        // whole 32-bit value.
        std::uint64_t h = kFnv64Offset;
        for (char c : path) h = (h ^ static_cast<std::uint8_t>(normalized(c))) * kFnv64Prime;
        h = (h ^ width) * kFnv64Prime;
        h = (h ^ height) * kFnv64Prime;
        return static_cast<std::size_t>(h);
    }
    std::size_t operator()(const IndexKey& k) const { return hash(k.path, k.width, k.height); }
    std::size_t operator()(const IndexProbe& k) const { return hash(k.path, k.width, k.height); }
};

struct IndexEqual {
    using is_transparent = void;
    static bool same(std::string_view a, std::uint32_t aw, std::uint32_t ah, std::string_view b, std::uint32_t bw,
                     std::uint32_t bh) {
        // Comparing lengths first is valid only because normalisation never changes a path's
        // length.
        if (aw != bw || ah != bh || a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (normalized(a[i]) != normalized(b[i])) return false;
        }
        return true;
    }
    // The template accepts any mix of stored key and probe, which lets find take an IndexProbe.
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return same(a.path, a.width, a.height, b.path, b.width, b.height);
    }
};

struct HotRenderPolicyState {
    // Stable-sorted by name, so images with equal names keep the order the host gave.
    std::vector<HotRenderRuntimeImage> images;  // by name
    std::vector<HotRenderRuntimeTransition> transitions;  // by (from, to)
    HotRenderRuntimeTransitionAnalysis analysis;
    // Keyed by normalised path and size. Images that collapse to one key keep only the last one in
    // name order, because of insert_or_assign.
    std::unordered_map<IndexKey, HotRenderRuntimeImage, IndexHash, IndexEqual> index;
};

// The installed state behind its read-write lock. A panic elsewhere does not
// poison it: std::shared_mutex carries no such state.
struct StateCell {
    std::shared_mutex lock;
    HotRenderPolicyState state;
};

StateCell& hot_render_policy_state() {
    // Allocated once and never deleted, so the cell is never destroyed, even during program exit.
    static auto* STATE = new StateCell();
    return *STATE;
}

bool transitions_acceptable(const HotRenderPolicyState& state, std::span<const HotRenderRuntimeTransition> transitions,
                            const HotRenderRuntimeTransitionAnalysis& analysis) {
    // The status must be exactly "complete" and the notes must be empty.
    if (analysis.status != "complete" || !analysis.notes.empty()) return false;
    if (analysis.duration_limit != kDurationLimit || analysis.transition_limit != kTransitionLimit) return false;
    // Both checks must be present. For example, a transition_count of 3 needs count_check equal to
    // 3 and zero_check equal to 0.
    if (!analysis.count_check || *analysis.count_check != analysis.transition_count) return false;
    if (!analysis.zero_check || *analysis.zero_check != 0) return false;
    if (transitions.size() > kTransitionLimit || analysis.transition_count != transitions.size()) return false;
    std::set<std::string_view> names;
    for (const auto& image : state.images) {
        // Duplicate image names reject every transition.
        if (!names.insert(image.name).second) return false;
    }
    // A smaller index means two images shared a normalised key; for example, "a\\x.png" and
    // "a/x.png", both 64x64. That also rejects the transitions.
    if (state.index.size() != state.images.size()) return false;
    std::set<std::pair<std::string_view, std::string_view>> pairs;
    for (const auto& t : transitions) {
        // Each (from, to) pair may appear at most once.
        if (!pairs.insert({t.from, t.to}).second) return false;
        if (t.kind != "finite" || !t.duration || *t.duration > kDurationLimit) return false;
        // Both endpoints must name an installed image.
        if (!names.count(t.from) || !names.count(t.to)) return false;
    }
    return true;
}

// An image with no count, or with a count of 0 or 1, is never planned.
bool planned(const HotRenderRuntimeImage& image) { return image.enabled && image.count && *image.count >= 2; }

// For example, group "ui" and subgroup "icons" give "ui:icons".
std::string group_key(const HotRenderRuntimeImage& image) { return image.group + ":" + image.subgroup; }

void sort_unique(std::vector<HotRenderPlannedSprite>& list) {
    std::sort(list.begin(), list.end());
    // Sorting first lets unique remove every duplicate, not just neighbouring ones.
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

void replace_hot_render_metadata_v4(std::uint32_t version, std::span<const HotRenderRuntimeImage> images,
                                    std::span<const HotRenderRuntimeTransition> transitions,
                                    const HotRenderRuntimeTransitionAnalysis& analysis) {
    // The new state is built entirely outside the lock, so readers wait only for the swap.
    HotRenderPolicyState fresh;
    if (version == 4) {
        fresh.images.assign(images.begin(), images.end());
        std::stable_sort(fresh.images.begin(), fresh.images.end(),
                         [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const auto& image : fresh.images) {
            fresh.index.insert_or_assign(IndexKey{normalize_path(image.path), image.width, image.height}, image);
        }
        // The check runs against the new images. On rejection the images are still installed, with
        // no transitions and the default analysis.
        if (transitions_acceptable(fresh, transitions, analysis)) {
            fresh.transitions.assign(transitions.begin(), transitions.end());
            std::stable_sort(fresh.transitions.begin(), fresh.transitions.end(), [](const auto& a, const auto& b) {
                return std::tie(a.from, a.to) < std::tie(b.from, b.to);
            });
            fresh.analysis = analysis;
        }
    }
    auto& cell = hot_render_policy_state();
    {
        std::unique_lock lock(cell.lock);
        // After the swap, fresh holds the old state. It is destroyed at the end of the function,
        // after the lock has been released.
        std::swap(cell.state, fresh);
    }
    // The old state is dropped here, outside the lock.
}

void replace_hot_render_metadata(std::uint32_t version, std::span<const HotRenderRuntimeImage> images) {
    replace_hot_render_metadata_v4(version, images, {}, HotRenderRuntimeTransitionAnalysis{});
}

HotRenderAtlasPolicy hot_render_atlas_policy(std::string_view path, std::uint32_t width, std::uint32_t height) {
    auto& cell = hot_render_policy_state();
    std::shared_lock lock(cell.lock);
    // The raw path is probed directly; the transparent hash and equality normalise it during the
    // lookup.
    const auto it = cell.state.index.find(IndexProbe{path, width, height});
    if (it == cell.state.index.end()) return {};
    const HotRenderRuntimeImage& image = it->second;
    // Any image that fails these tests gets the all-zero policy, just like an unknown path.
    if (!planned(image) || image.number_a < 2 || image.group.empty()) return {};
    // A hash of zero becomes 1, so an eligible policy never carries the zero group hash.
    const std::uint64_t hash = fnv1a64(image.group);
    return HotRenderAtlasPolicy{hash == 0 ? 1 : hash, image.number_b, image.number_a, image.number_c, image.number_d, 1};
}

std::uint8_t hot_render_atlas_eligible(std::string_view path, std::uint32_t width, std::uint32_t height) {
    return hot_render_atlas_policy(path, width, height).eligible;
}

HotRenderGroupPlan plan_hot_render_groups(std::span<const HotRenderRuntimeImage> images) {
    HotRenderGroupPlan plan;
    for (const auto& image : images) {
        if (!planned(image)) continue;
        // Paths are normalised here, so "a\\x.png" and "a/x.png" at one size become a single entry
        // after sort_unique.
        plan[group_key(image)].push_back({normalize_path(image.path), image.width, image.height});
    }
    for (auto& [key, list] : plan) sort_unique(list);
    return plan;
}

HotRenderLoadPlan plan_realized_hot_render_loads(std::span<const HotRenderRealizedImage> images,
                                                 std::uint32_t max_width, std::uint32_t max_height, std::uint32_t cap) {
    // 4294967291 + 4 = 4294967295, so the w + 4 and h + 4 sums below cannot wrap.
    constexpr std::uint32_t kLargestRealized = 4294967291u;  // + 4 must not overflow
    // For example, a max_width of 2048 and a cap of 1024 give a limit of 1024. A width of 1020 is
    // admitted (1024 <= 1024) but 1021 is not. A zero width always goes to unplanned.
    const std::uint32_t limit_w = std::min(max_width, cap);
    const std::uint32_t limit_h = std::min(max_height, cap);
    HotRenderGroupPlan groups;
    HotRenderLoadPlan plan;
    for (const auto& realized : images) {
        const std::uint32_t w = realized.realized_width;
        const std::uint32_t h = realized.realized_height;
        HotRenderPlannedSprite sprite{normalize_path(realized.image.path), w, h};
        const bool admitted = w >= 1 && w <= kLargestRealized && h >= 1 && h <= kLargestRealized &&
                              w + 4 <= limit_w && h + 4 <= limit_h && planned(realized.image);
        if (admitted) {
            groups[group_key(realized.image)].push_back(std::move(sprite));
        } else {
            plan.unplanned.push_back(std::move(sprite));
        }
    }
    // A std::map iterates in key order, which gives the groups their order.
    for (auto& [key, list] : groups) {
        sort_unique(list);
        plan.groups.emplace_back(key, std::move(list));
    }
    sort_unique(plan.unplanned);
    return plan;
}

HotRenderRuntimeMetadata snapshot_hot_render_runtime_metadata() {
    HotRenderRuntimeMetadata copy;
    {
        auto& cell = hot_render_policy_state();
        // Only the copying happens under the shared lock; the sort runs afterwards on the copy.
        std::shared_lock lock(cell.lock);
        copy.images = cell.state.images;
        copy.transitions = cell.state.transitions;
        copy.analysis = cell.state.analysis;
    }
    // Sorts by the stored raw path. The installed images are ordered by name, so this order
    // differs from theirs.
    std::stable_sort(copy.images.begin(), copy.images.end(), [](const auto& a, const auto& b) {
        return std::tie(a.path, a.width, a.height) < std::tie(b.path, b.width, b.height);
    });
    return copy;
}

std::vector<HotRenderRuntimeImage> snapshot_hot_render_metadata() {
    return snapshot_hot_render_runtime_metadata().images;
}

}  // namespace velkor
