// The placement attempts of one planner run, counted against the run's budget
// wherever they are made: in the clustering's fit checks and in the packing of
// candidate pages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/atlas/atlas_placement.hpp"

namespace velkor::atlas_detail {

struct AttemptCounter {
    std::uint64_t used = 0;

    // Charges `cost` attempts at once, as the attempts themselves would: the
    // budget runs out when the counter would pass it, and then it is full.
    bool charge(std::uint64_t cost) {
        if (cost > kAtlasMaxPlacementAttempts - used) {
            used = kAtlasMaxPlacementAttempts;
            return false;
        }
        used += cost;
        return true;
    }

    // Where a run of attempts on members [from, n) must stop for the budget:
    // the attempt at the returned index (when below n) would pass it.
    std::size_t run_end(std::size_t from, std::size_t n) const {
        const std::uint64_t left = kAtlasMaxPlacementAttempts - used;
        return n - from > left ? from + static_cast<std::size_t>(left) : n;
    }

    // Charges a run from `from` that stopped at `stop` (run_end gave `to`):
    // every member it tried, the one that stopped it included. False when the
    // budget ran out first.
    bool charge_run(std::size_t from, std::size_t stop, std::size_t to, std::size_t n) {
        if (stop == n) {
            used += n - from;
        } else if (stop == to) {
            used = kAtlasMaxPlacementAttempts;
            return false;
        } else {
            used += stop + 1 - from;
        }
        return true;
    }
};

}  // namespace velkor::atlas_detail
