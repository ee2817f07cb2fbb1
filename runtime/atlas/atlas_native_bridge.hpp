// The bridge between the graphics runtime library's native atlas interface and
// the atlas planner: query a snapshot at a fixed cadence, plan the movable
// sprites, and stage and commit the plan.
#pragma once

#include <optional>

#include "runtime/atlas/atlas_native_snapshot.hpp"
#include "velkor/atlas.h"
#include "velkor/export.h"

namespace velkor {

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

}  // namespace velkor
