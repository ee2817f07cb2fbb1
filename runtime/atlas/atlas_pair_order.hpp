// The order in which the atlas planner offers pairs to the clustering.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/atlas/atlas_plan_validation.hpp"

namespace velkor::atlas_detail {

// The pairs by weight descending, then from ascending, then to ascending,
// each packed into one word: (max weight - weight, from, to). Sprite positions
// take 9 bits each (at most 512 sprites); keys fit 48 bits. Only pairs within
// one key are listed: the others never join two clusters.
void order_pairs(const PlanTables& t, std::vector<std::uint64_t>& order);

}  // namespace velkor::atlas_detail
