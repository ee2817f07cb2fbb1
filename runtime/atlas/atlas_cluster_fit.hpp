// The clustering's fit check: does a member sequence, packed from empty in its
// order, fit some page of one compatibility key; and how many placement
// attempts did finding out cost.
//
// The answer and the cost are those of the plain check: pack the members on
// each page of the key in page order, from empty, until one page takes them
// all; a page that cannot costs the attempts up to and including the member
// that did not fit. The check shares work between pages and between fit checks
// instead of repeating it, on one promise of best-fit shelf packing:
//
//   The outcome of a try depends on a page only through its usable width and
//   the answers to the new-shelf tests (does bottom + padded height stay
//   within the usable height?). Positions are taken from the usable origin.
//
// So two pages that agree on both make the same choice at every step, and a
// step's choice can be replayed without searching. Clusters grow by merging,
// so a fit check mostly begins with the members of an earlier one. A page
// keeps its latest tries and resumes from the one sharing the most leading
// members:
//
//     kept try   A  B  C  E     choices a b c, failed at E
//     new try    A  B  C  D  F
//                '-------'
//                replayed from a b c (three attempts charged, no search),
//                then D and F are searched
//
// and had the kept try failed at B, the new try fails at B alike: its two
// attempts are charged and nothing is packed. The same promise lets a failed
// try stand for the later pages of its usable width whose heights answer its
// tests alike, lets pages of one width and origin but other heights resume
// from the steps where their answers part, and lets a try note for the pages
// ahead of another width how many of its steps they would choose alike.
// None of that is visible here: the outcome is always the plain check's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/atlas/atlas_attempt_counter.hpp"
#include "runtime/atlas/atlas_plan_validation.hpp"
#include "runtime/atlas/atlas_shelf_packing.hpp"

namespace velkor::atlas_detail {

enum class FitResult : std::uint8_t {
    Fits,           // some page of the key takes every member
    NoPage,         // no page does
    OutOfAttempts,  // the budget ran out first; the counter is full
};

class ClusterFit {
public:
    // The run's tables once the member order is set (sprite heights ranked,
    // shapes by sprite position, the narrowest padded width) and each key's
    // pages in page order; all must outlive the fit check.
    ClusterFit(const PlanTables& tables, const std::vector<std::vector<std::uint32_t>>& pages_by_key,
               const HeightRanks& heights, const std::vector<RectShape>& shapes, std::uint32_t min_width);
    ~ClusterFit();
    ClusterFit(const ClusterFit&) = delete;
    ClusterFit& operator=(const ClusterFit&) = delete;

    // `members` are sprite positions in member order, all of `key`. Charges
    // `attempts` with what the check cost.
    FitResult fits_any_page(const std::vector<std::uint32_t>& members, std::uint32_t key, AttemptCounter& attempts);

private:
    class Memo;
    std::unique_ptr<Memo> memo_;
};

}  // namespace velkor::atlas_detail
