// The planner input for a native atlas snapshot: pages holding a sprite that
// may not move are pinned, the rest become planner records in snapshot order.
#include "runtime/atlas/atlas_native_plan_input.hpp"

#include <set>

namespace velkor {
namespace {

// Every page and sprite of one group gets the same compatibility key, and the group id is the only
// field that varies, so two groups never share a key.
AtlasCompatibilityKey group_key(std::uint64_t group) { return {group, 1u, 1u, 1u, 1u}; }

// Sign-extends through int64_t before widening, so -1 would become 2^64-1. Only handles of at
// least 1 reach a sprite or pair here, because a smaller handle pins its page.
std::uint64_t widen(std::int32_t handle) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(handle)); }

}  // namespace

bool native_atlas_page_plannable(const NativeAtlasPageV1& page) {
    return page.group_id != 0 && (page.flags & 0x3F) == 0x10 && page.compatibility_flags == 1;
}

std::map<std::uint32_t, const NativeAtlasPageV1*> native_atlas_pages_by_index(const NativeAtlasSnapshotV1& snapshot) {
    std::map<std::uint32_t, const NativeAtlasPageV1*> pages;
    // A duplicate page_index keeps the later record. The pointers aim into snapshot.pages, so the
    // map is valid only while the snapshot lives unchanged.
    for (const NativeAtlasPageV1& page : snapshot.pages) pages[page.page_index] = &page;
    return pages;
}

std::optional<AtlasPlanInput> native_atlas_plan_input(const NativeAtlasSnapshotV1& snapshot) {
    const auto pages = native_atlas_pages_by_index(snapshot);

    // A page holding any sprite that may not move stays out of the plan.
    std::set<std::uint32_t> pinned;
    for (const NativeAtlasResidentV1& r : snapshot.residents) {
        const auto it = pages.find(r.page_index);
        // A resident naming a page absent from the snapshot ends the whole attempt, rather than
        // pinning anything.
        if (it == pages.end()) return std::nullopt;
        const NativeAtlasPageV1& page = *it->second;
        // Any one failed test pins the page: a handle below 1, flag bit 0 clear, no group or a
        // group other than the page's, an unplannable page, or padding differing from the page's.
        if (r.handle < 1 || (r.flags & 1) == 0 || r.group_id == 0 || r.group_id != page.group_id ||
            !native_atlas_page_plannable(page) || r.padding != page.padding) {
            pinned.insert(r.page_index);
        }
    }

    AtlasPlanInput in;
    std::set<std::uint32_t> candidate_pages;
    for (const NativeAtlasPageV1& p : snapshot.pages) {
        // The pages left keep snapshot order. A page with no residents at all is still a
        // candidate.
        if (!native_atlas_page_plannable(p) || pinned.count(p.page_index) != 0) continue;
        candidate_pages.insert(p.page_index);
        in.pages.push_back(
            {group_key(p.group_id), p.allocation_bytes, p.page_index, p.width, p.height, p.usable_x, p.usable_y});
    }
    if (in.pages.size() < 2) return std::nullopt;

    std::set<std::int32_t> handles;
    for (const NativeAtlasResidentV1& r : snapshot.residents) {
        // Residents on pinned or unplannable pages are dropped entirely. Each kept one yields a
        // sprite record and its current position as the baseline.
        if (candidate_pages.count(r.page_index) == 0) continue;
        const auto padding = static_cast<std::int32_t>(r.padding);
        handles.insert(r.handle);
        in.sprites.push_back({group_key(r.group_id), widen(r.handle), r.width, r.height, padding});
        in.baselines.push_back({widen(r.handle), r.page_index, r.x, r.y, r.width, r.height, padding});
    }
    if (in.sprites.size() < 2) return std::nullopt;

    for (const NativeAtlasPairV1& p : snapshot.pairs) {
        // A pair survives only when both ends are kept sprites. Pairs touching a pinned page are
        // dropped with it.
        if (handles.count(p.from_handle) == 0 || handles.count(p.to_handle) == 0) continue;
        in.pairs.push_back({widen(p.from_handle), widen(p.to_handle), p.weight});
    }
    if (in.pairs.empty()) return std::nullopt;

    std::uint64_t bytes = 0;
    for (const NativeAtlasPageV1& p : snapshot.pages) {
        // The sum covers every snapshot page, pinned ones included. It becomes both the current
        // resident bytes and the budget the plan's resident bytes must stay within.
        if (__builtin_add_overflow(bytes, p.allocation_bytes, &bytes)) return std::nullopt;
    }
    in.snapshot_token = in.expected_snapshot_token = snapshot.snapshot_token;
    in.current_resident_bytes = in.resident_byte_budget = bytes;
    in.stage_peak_cap_bytes = snapshot.stage_peak_cap_bytes;
    return in;
}

}  // namespace velkor
