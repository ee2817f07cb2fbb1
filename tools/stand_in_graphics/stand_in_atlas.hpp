// The stand-in's small native atlas: residents, pages, pairs and a snapshot
// token that a committed plan advances. The library's three atlas entry points
// forward here after recording their call.
#pragma once

#include <cstdint>

namespace stand_in_atlas {

// The query's usual result: 0 while no atlas was set up.
std::int32_t query(std::uint64_t* snapshot_token, std::uint32_t* renderer_generation, std::uint64_t* asset_generation,
                   std::uint32_t* flags, std::uint64_t* stage_peak_cap_bytes, void* residents,
                   std::uint32_t resident_capacity, std::uint32_t* resident_count, void* pages,
                   std::uint32_t page_capacity, std::uint32_t* page_count, void* pairs, std::uint32_t pair_capacity,
                   std::uint32_t* pair_count);
// 1 when the token is the current one; the plan is kept for the commit.
std::int32_t stage_plan(std::uint64_t snapshot_token, const void* pages, std::uint32_t page_count,
                        const void* placements, std::uint32_t placement_count);
// 1 when a plan for the current token was staged: the residents move and the
// token advances.
std::int32_t commit_plan(std::uint64_t snapshot_token);

void reset();

}  // namespace stand_in_atlas
