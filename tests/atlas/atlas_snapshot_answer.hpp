// A fake library's answer to a native atlas query: the snapshot's header and
// counts in every out-parameter, records written up to the given capacities.
// Shared by the bridge tests and the atlas plan fuzzer.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/atlas/atlas_native_snapshot.hpp"
#include "velkor/atlas.h"

namespace velkor::atlas_fake {

template <class T>
void serve(const std::vector<T>& records, T* out, std::uint32_t capacity, std::uint32_t* count) {
    *count = static_cast<std::uint32_t>(records.size());
    for (std::uint32_t i = 0; i < capacity && i < records.size(); ++i) out[i] = records[i];
}

// Fills a query's out-parameters from `s`; the caller chooses the result.
inline void answer_query(const NativeAtlasSnapshotV1& s, std::uint64_t* token, std::uint32_t* renderer,
                         std::uint64_t* asset, std::uint32_t* flags, std::uint64_t* cap,
                         NativeAtlasResidentV1* residents, std::uint32_t resident_capacity,
                         std::uint32_t* resident_count, NativeAtlasPageV1* pages, std::uint32_t page_capacity,
                         std::uint32_t* page_count, NativeAtlasPairV1* pairs, std::uint32_t pair_capacity,
                         std::uint32_t* pair_count) {
    *token = s.snapshot_token;
    *renderer = s.renderer_generation;
    *asset = s.asset_generation;
    *flags = s.flags;
    *cap = s.stage_peak_cap_bytes;
    serve(s.residents, residents, resident_capacity, resident_count);
    serve(s.pages, pages, page_capacity, page_count);
    serve(s.pairs, pairs, pair_capacity, pair_count);
}

}  // namespace velkor::atlas_fake
