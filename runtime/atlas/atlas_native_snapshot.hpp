// One snapshot of the graphics runtime library's atlas, as its query reported
// it: the native records in the library's order and the snapshot's header.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor/atlas.h"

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

}  // namespace velkor
