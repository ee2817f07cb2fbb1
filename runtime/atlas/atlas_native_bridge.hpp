// The bridge between the graphics runtime library's native atlas interface and
// the atlas planner: query a snapshot at a fixed cadence, plan the movable
// sprites, and stage and commit the plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/atlas/atlas_placement.hpp"
#include "velkor/atlas.h"
#include "velkor/export.h"

namespace velkor {

struct NativeAtlasSnapshotV1 {
    std::vector<NativeAtlasResidentV1> residents;  // in the library's order
    std::vector<NativeAtlasPageV1> pages;
    std::vector<NativeAtlasPairV1> pairs;
    std::uint64_t snapshot_token = 0;
    std::uint32_t renderer_generation = 0;
    std::uint64_t asset_generation = 0;
    std::uint32_t flags = 0;
    std::uint64_t stage_peak_cap_bytes = 0;
};

// The library's three atlas entry points, all present.
struct NativeAtlasEntryPoints {
    VelkorAtlasQueryV1 query = nullptr;
    VelkorAtlasStagePlanV1 stage_plan = nullptr;
    VelkorAtlasCommitPlanV1 commit_plan = nullptr;
};

inline constexpr const char* kAtlasSnapshotOutVariable = "VELKOR_ATLAS_SNAPSHOT_OUT";

// The triple when all three are present (non-null), else nothing.
VELKOR_EXPORT std::optional<NativeAtlasEntryPoints> native_atlas_exports_v1(VelkorAtlasQueryV1 query,
                                                                            VelkorAtlasStagePlanV1 stage_plan,
                                                                            VelkorAtlasCommitPlanV1 commit_plan);

// Sizing call, then a filling call that must report the same snapshot.
VELKOR_EXPORT std::optional<NativeAtlasSnapshotV1> query_native_atlas_v1(const NativeAtlasEntryPoints& entry);

// One optimisation attempt; true only when the library committed a plan.
VELKOR_EXPORT bool optimize_native_atlas_v1(const NativeAtlasEntryPoints& entry);

// The snapshot as one line of JSON, every record before any filtering.
std::string native_atlas_snapshot_json(const NativeAtlasSnapshotV1& snapshot);

// The planner input for a snapshot: pinned pages left out. Nothing when the
// attempt gives up before planning (a resident on an unknown page, fewer than
// two movable pages or sprites, no pair between movable sprites, a byte sum
// that overflows).
std::optional<AtlasPlanInput> native_atlas_plan_input(const NativeAtlasSnapshotV1& snapshot);

}  // namespace velkor
