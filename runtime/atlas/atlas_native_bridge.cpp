// The native atlas bridge: query the graphics library's atlas snapshot, plan it, stage and commit the plan.
#include "runtime/atlas/atlas_native_bridge.hpp"

#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>
#include <type_traits>

#include "runtime/atlas/atlas_native_plan_input.hpp"
#include "runtime/atlas/atlas_native_snapshot_json.hpp"
#include "runtime/common/fatal.hpp"

namespace velkor {

// These asserts pin the size and field offsets of the records the library fills through raw
// pointers, so a field that moves or changes size fails the build instead of being misread at run
// time.
static_assert(sizeof(NativeAtlasResidentV1) == 88 && offsetof(NativeAtlasResidentV1, group_id) == 48 &&
              offsetof(NativeAtlasResidentV1, reserved) == 56 &&
              offsetof(NativeAtlasResidentV1, normalized_path_hash) == 80);
static_assert(sizeof(NativeAtlasPageV1) == 56 && offsetof(NativeAtlasPageV1, compatibility_flags) == 32 &&
              offsetof(NativeAtlasPageV1, group_id) == 40 && offsetof(NativeAtlasPageV1, allocation_bytes) == 48);
static_assert(sizeof(NativeAtlasPairV1) == 16 && offsetof(NativeAtlasPairV1, weight) == 8);
static_assert(sizeof(NativeAtlasPlacementV1) == 16 && offsetof(NativeAtlasPlacementV1, y) == 12);
static_assert(std::is_trivially_copyable_v<NativeAtlasResidentV1> && std::is_trivially_copyable_v<NativeAtlasPageV1>);

namespace {

// These limits apply to the counts from the sizing call, and any count above its limit refuses the
// snapshot before the buffers are allocated.
constexpr std::uint32_t kMaxQueryResidents = 65536;
constexpr std::uint32_t kMaxQueryPages = 256;
constexpr std::uint32_t kMaxQueryPairs = 8192;
constexpr std::uint32_t kQueryCadence = 64;  // query on the first attempt, then every 64th

// The entry point's address serves as the cadence and last-attempt key, so two bridges calling
// through one query function share both.
std::uintptr_t address_of(VelkorAtlasQueryV1 query) { return reinterpret_cast<std::uintptr_t>(query); }

// The two process-wide statics. A std::mutex keeps no poison state, so a
// failure elsewhere never stops later attempts. Each lock is held only for its
// test and update, never while the library is called or a plan is computed.
struct NativeAtlasQueryCadence {
    std::mutex mutex;
    std::optional<std::uintptr_t> key;  // the query entry point last seen
    // This counts the attempts skipped since the last query, and it never exceeds 63, so it fits
    // in a byte.
    std::uint8_t count = 0;
};

struct LastAttempt {
    std::mutex mutex;
    std::optional<std::pair<std::uintptr_t, std::uint64_t>> entry;  // (query entry point, snapshot token)
};

NativeAtlasQueryCadence& cadence() {
    // The state is allocated once and never deleted, so calls made during static destruction still
    // find it alive.
    static auto* CADENCE = new NativeAtlasQueryCadence();
    return *CADENCE;
}

LastAttempt& last_attempt() {
    static auto* LAST_ATTEMPT = new LastAttempt();
    return *LAST_ATTEMPT;
}

// True when this attempt may query the library.
bool native_atlas_query_due(VelkorAtlasQueryV1 query) {
    NativeAtlasQueryCadence& c = cadence();
    std::lock_guard lock(c.mutex);
    // Trace: a new key queries and sets count to 0. The next 63 calls raise count from 0 to 63 and
    // skip. The call after that sees count 63, which is above 62, so it resets and queries. That
    // is the first call, then every 64th.
    if (c.key == address_of(query) && c.count <= kQueryCadence - 2) {
        ++c.count;
        return false;
    }
    // A different entry point resets the cadence and queries at once.
    c.key = address_of(query);
    c.count = 0;
    return true;
}

// Records the snapshot as attempted; false when it was the last one attempted.
bool claim_snapshot(VelkorAtlasQueryV1 query, std::uint64_t token) {
    LastAttempt& l = last_attempt();
    const std::pair<std::uintptr_t, std::uint64_t> entry{address_of(query), token};
    std::lock_guard lock(l.mutex);
    // Only the last pair is kept. Repeating it is refused, but an earlier token becomes claimable
    // again once another token has been claimed in between.
    if (l.entry == entry) return false;
    l.entry = entry;
    return true;
}

// The query writes all these fields on both calls, and they are compared whole to tell whether the
// snapshot changed between sizing and filling.
struct QueryHeader {
    std::uint64_t snapshot_token = 0;
    std::uint32_t renderer_generation = 0;
    std::uint64_t asset_generation = 0;
    std::uint32_t flags = 0;
    std::uint64_t stage_peak_cap_bytes = 0;
    std::uint32_t residents = 0;
    std::uint32_t pages = 0;
    std::uint32_t pairs = 0;

    bool operator==(const QueryHeader&) const = default;
};

}  // namespace

std::optional<NativeAtlasEntryPoints> native_atlas_exports_v1(VelkorAtlasQueryV1 query,
                                                              VelkorAtlasStagePlanV1 stage_plan,
                                                              VelkorAtlasCommitPlanV1 commit_plan) {
    // A null in any of the three entry points yields no bridge.
    if (query == nullptr || stage_plan == nullptr || commit_plan == nullptr) return std::nullopt;
    return NativeAtlasEntryPoints{query, stage_plan, commit_plan};
}

std::optional<NativeAtlasSnapshotV1> query_native_atlas_v1(const NativeAtlasEntryPoints& entry) {
    QueryHeader first;
    // The sizing call passes null buffers with zero capacity, so only the header and counts come
    // back. It accepts return value 1 or 2, while the filling call accepts only 1.
    const std::int32_t sizing = entry.query(&first.snapshot_token, &first.renderer_generation, &first.asset_generation,
                                            &first.flags, &first.stage_peak_cap_bytes, nullptr, 0, &first.residents,
                                            nullptr, 0, &first.pages, nullptr, 0, &first.pairs);
    if (sizing != 1 && sizing != 2) return std::nullopt;
    // Zero residents or pages, any count over its limit, or any flag bit under mask 6 refuses the
    // snapshot. Zero pairs pass this check.
    if (first.residents < 1 || first.residents > kMaxQueryResidents || first.pages < 1 ||
        first.pages > kMaxQueryPages || first.pairs > kMaxQueryPairs || (first.flags & 6) != 0) {
        return std::nullopt;
    }

    NativeAtlasSnapshotV1 snapshot;
    snapshot.residents.resize(first.residents);
    snapshot.pages.resize(first.pages);
    snapshot.pairs.resize(first.pairs);
    QueryHeader second;
    const std::int32_t filled = entry.query(
        &second.snapshot_token, &second.renderer_generation, &second.asset_generation, &second.flags,
        &second.stage_peak_cap_bytes, snapshot.residents.data(), first.residents, &second.residents,
        snapshot.pages.data(), first.pages, &second.pages, snapshot.pairs.data(), first.pairs, &second.pairs);
    // The buffers were sized from the first counts. If the second header differs in any field,
    // counts and token included, the library's state moved between the calls and the result is
    // dropped.
    if (filled != 1 || !(second == first)) return std::nullopt;

    snapshot.snapshot_token = first.snapshot_token;
    snapshot.renderer_generation = first.renderer_generation;
    snapshot.asset_generation = first.asset_generation;
    snapshot.flags = first.flags;
    snapshot.stage_peak_cap_bytes = first.stage_peak_cap_bytes;
    return snapshot;
}

bool optimize_native_atlas_v1(const NativeAtlasEntryPoints& entry) {
    // The cadence is tested first, so a skipped attempt makes no library call.
    if (!native_atlas_query_due(entry.query)) return false;
    const std::optional<NativeAtlasSnapshotV1> snapshot = query_native_atlas_v1(entry);
    if (!snapshot) return false;
    // A zero token, flag bit 0 clear, no pairs, or more residents than the planner accepts ends
    // the attempt before the snapshot is claimed.
    if (snapshot->snapshot_token == 0 || (snapshot->flags & 1) == 0 || snapshot->pairs.empty() ||
        snapshot->residents.size() > kAtlasMaxSprites) {
        return false;
    }
    // Claimed before planning, so a snapshot that fails later is not retried.
    if (!claim_snapshot(entry.query, snapshot->snapshot_token)) return false;
    // When the variable is set, the snapshot is written to that path before planning, so it is
    // kept even if planning fails.
    if (const char* path = std::getenv(kAtlasSnapshotOutVariable)) write_native_atlas_snapshot_file(path, *snapshot);

    const std::optional<AtlasPlanInput> input = native_atlas_plan_input(*snapshot);
    if (!input) return false;
    const AtlasPlanOutcome outcome = plan_atlas_affinity(*input);
    if (!outcome.plan) return false;
    const AtlasPlan& plan = *outcome.plan;

    const auto pages = native_atlas_pages_by_index(*snapshot);
    std::vector<NativeAtlasPlanPageV1> plan_pages;
    // This maps a planned page index to its position in plan_pages, which is the slot number the
    // placements carry.
    std::map<std::uint32_t, std::uint32_t> slot_of;
    for (const AtlasPlannedPage& planned : plan.pages) {
        // With two records of one index the library takes the later one; a plan
        // made on an earlier record must not be handed a record that may not move.
        const auto it = pages.find(planned.page_index);
        // One planned page that is missing or not plannable abandons the whole plan.
        if (it == pages.end() || !native_atlas_page_plannable(*it->second)) return false;
        slot_of[planned.page_index] = static_cast<std::uint32_t>(plan_pages.size());
        plan_pages.push_back(*it->second);
    }
    if (plan_pages.size() != plan.pages.size()) return false;

    std::vector<NativeAtlasPlacementV1> placements;
    placements.reserve(plan.placements.size());
    for (const AtlasPlacement& p : plan.placements) {
        const auto slot = slot_of.find(p.page_index);
        // Placements on pages outside the plan are dropped. The count check below then fails the
        // attempt unless exactly one placement per input sprite remains.
        if (slot == slot_of.end()) continue;
        // The handle passes through uint32 into the signed field, which keeps its 32-bit pattern.
        placements.push_back({static_cast<std::int32_t>(static_cast<std::uint32_t>(p.handle)), slot->second, p.x, p.y});
    }
    if (placements.size() != input->sprites.size()) return false;

    const std::uint64_t token = snapshot->snapshot_token;
    // Both calls take the snapshot token. Commit runs only after staging returns 1, and success
    // needs both to return 1.
    if (entry.stage_plan(token, plan_pages.data(), static_cast<std::uint32_t>(plan_pages.size()), placements.data(),
                         static_cast<std::uint32_t>(placements.size())) != 1) {
        return false;
    }
    return entry.commit_plan(token) == 1;
}

}  // namespace velkor

// This C entry returns 1 only when a plan was committed. Null entry points, skipped or refused
// attempts, and library failures all return 0.
extern "C" VELKOR_EXPORT std::uint8_t velkor_atlas_optimize_v1(VelkorAtlasQueryV1 query,
                                                               VelkorAtlasStagePlanV1 stage_plan,
                                                               VelkorAtlasCommitPlanV1 commit_plan) {
    const auto entry = velkor::native_atlas_exports_v1(query, stage_plan, commit_plan);
    if (!entry) return 0;
    try {
        return velkor::optimize_native_atlas_v1(*entry) ? 1 : 0;
    } catch (...) {
        // Allocation failure ends the process; nothing unwinds into the caller.
        velkor::fatal("velkor_atlas_optimize_v1: out of memory");
    }
}
