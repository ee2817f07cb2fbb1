/* Native sprite atlas: the records exchanged with the graphics runtime
 * library's atlas entry points (little-endian, fixed layouts) and the host's
 * optimisation call. */
#ifndef VELKOR_ATLAS_H
#define VELKOR_ATLAS_H

#include <stdint.h>

#include "velkor/export.h"

/* One sprite resident in the atlas, 88 bytes. */
typedef struct NativeAtlasResidentV1 {
    int32_t handle;
    uint32_t width;
    uint32_t height;
    uint32_t logical_width;
    uint32_t logical_height;
    uint32_t page_index;
    uint32_t x;
    uint32_t y;
    uint32_t allocation_width;
    uint32_t allocation_height;
    uint32_t padding;
    uint32_t flags; /* bit 0: the sprite may move */
    uint64_t group_id;
    uint8_t reserved[24];
    uint64_t normalized_path_hash;
} NativeAtlasResidentV1;

/* One atlas page, 56 bytes. A plan page has the same layout. */
typedef struct NativeAtlasPageV1 {
    uint32_t page_index;
    uint32_t width;
    uint32_t height;
    uint32_t usable_x;
    uint32_t usable_y;
    uint32_t padding;
    uint32_t reserved_header_height;
    uint32_t flags;
    uint32_t compatibility_flags;
    uint32_t alignment;
    uint64_t group_id;
    uint64_t allocation_bytes;
} NativeAtlasPageV1;

typedef NativeAtlasPageV1 NativeAtlasPlanPageV1;

/* A weighted pair of residents, 16 bytes. */
typedef struct NativeAtlasPairV1 {
    int32_t from_handle;
    int32_t to_handle;
    uint64_t weight;
} NativeAtlasPairV1;

/* Where a plan puts one sprite, 16 bytes: its page as a position in the plan
 * page array, and its content's top-left corner. */
typedef struct NativeAtlasPlacementV1 {
    int32_t handle;
    uint32_t page_slot;
    uint32_t x;
    uint32_t y;
} NativeAtlasPlacementV1;

/* The library's three atlas entry points. The query returns 1 for a complete
 * snapshot (2 is also accepted when all capacities are 0); stage and commit
 * return 1 when they did their work. */
typedef int32_t (*VelkorAtlasQueryV1)(uint64_t* snapshot_token, uint32_t* renderer_generation,
                                      uint64_t* asset_generation, uint32_t* flags, uint64_t* stage_peak_cap_bytes,
                                      NativeAtlasResidentV1* residents, uint32_t resident_capacity,
                                      uint32_t* resident_count, NativeAtlasPageV1* pages, uint32_t page_capacity,
                                      uint32_t* page_count, NativeAtlasPairV1* pairs, uint32_t pair_capacity,
                                      uint32_t* pair_count);
typedef int32_t (*VelkorAtlasStagePlanV1)(uint64_t snapshot_token, const NativeAtlasPlanPageV1* pages,
                                          uint32_t page_count, const NativeAtlasPlacementV1* placements,
                                          uint32_t placement_count);
typedef int32_t (*VelkorAtlasCommitPlanV1)(uint64_t snapshot_token);

VELKOR_EXTERN_C_BEGIN

/* One optimisation attempt: 1 when the library committed a new plan, 0
 * otherwise (also when any entry point is null). */
VELKOR_EXPORT uint8_t velkor_atlas_optimize_v1(VelkorAtlasQueryV1 query, VelkorAtlasStagePlanV1 stage_plan,
                                               VelkorAtlasCommitPlanV1 commit_plan);

VELKOR_EXTERN_C_END

#endif
