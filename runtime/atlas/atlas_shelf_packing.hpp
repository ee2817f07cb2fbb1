// Shelf packing of padded rectangles on one atlas page: the counted best-fit
// placement attempt and the shelf index that makes it cheap.
//
// An attempt allocates nothing and touches a handful of cache lines: one
// check of the rectangle's own height bucket, at most a short scan of bucket
// maxima for a taller shelf, and a search in one height bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/atlas/atlas_placement.hpp"

namespace velkor::atlas_detail {

// A horizontal strip of a page: rows [y, y + height), filled from the left up
// to x_cursor (exclusive).
struct Shelf {
    std::uint32_t y = 0;
    std::uint32_t height = 0;
    std::uint32_t x_cursor = 0;
};

// The distinct heights a run's shelves can have, tallest first. A shelf's
// height is the padded height of the rectangle that opened it, so the
// planner ranks every sprite's padded height once per run.
class HeightRanks {
public:
    HeightRanks() = default;
    explicit HeightRanks(std::vector<std::uint32_t> heights);

    // The rank of a height that is in the table.
    std::uint32_t rank(std::uint32_t height) const;
    std::uint32_t height(std::uint32_t rank) const { return heights_[rank]; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(heights_.size()); }

private:
    std::vector<std::uint32_t> heights_;  // descending, distinct
};

enum class AttemptStatus : std::uint8_t { Placed, NoFit, BudgetExhausted };

// The choice made by one placement attempt. It does not change the page;
// ShelfPacker::apply does, so a caller can try, compare and undo cheaply.
struct ShelfChoice {
    AttemptStatus status = AttemptStatus::NoFit;
    bool new_shelf = false;
    std::uint32_t shelf = 0;  // index of the chosen existing shelf
    std::uint32_t slot_x = 0;
    std::uint32_t slot_y = 0;
    std::uint32_t padded_width = 0;
    std::uint32_t padded_height = 0;
    std::uint32_t height_waste = 0;
    std::uint32_t remaining_width = 0;
    std::uint32_t rank = 0;   // height rank of the rectangle
    std::uint32_t entry = 0;  // position of the chosen shelf in the index
};

// One page's shelves in creation order, indexed for best-fit search.
//
// Best fit takes the shelf with the least (height waste, remaining width, y,
// x_cursor), earliest on a tie, and a new shelf only when it scores strictly
// better. Among shelves that can take a rectangle, the least height waste is
// the shortest one, and the least remaining width is the one with the least
// free width; y rises with creation order. So shelves sit in buckets by height
// rank, each bucket sorted by (free width, creation index) with its largest
// free width kept apart, and a bit per non-empty bucket in words of 64 ranks:
//
//   rank:      0 (tallest) ...  r(ph) - 1   r(ph)   ...
//   attempt:   <- taller buckets, visited    own height: a bucket check
//              from r(ph) - 1 down, only     and a search in one bucket
//              when no new shelf fits
//
// A shelf whose free width is below the narrowest rectangle the caller will
// place can never take one again and leaves its bucket. Shelves must be
// appended with non-decreasing y (the packer's own shelves always are); a
// shelf that reaches outside the page never takes anything and is never in a
// bucket.
class ShelfPacker {
public:
    // An empty page. `ranks` must outlive the packer's use and hold every
    // height it will see; every rectangle placed is at least `min_width` wide.
    void reset(const AtlasPageExtent& page, const HeightRanks& ranks, std::uint32_t min_width = 0);

    // Adds a shelf as given (to set up a page in a known state).
    void append(const Shelf& shelf);

    // One counted best-fit attempt for a pw x ph rectangle whose height has
    // rank `rank`: at most kAtlasMaxPlacementAttempts per counter.
    ShelfChoice try_place(std::uint32_t pw, std::uint32_t ph, std::uint32_t rank, std::uint64_t& counter) const;

    // Carries out a placed choice made on the page as it is now: advances the
    // chosen shelf or appends the new one.
    void apply(const ShelfChoice& choice);

    // Undo: moves a shelf's cursor back, and drops the shelves created after
    // the first `count` (newest first), restoring the bottom.
    void set_cursor(std::uint32_t shelf, std::uint32_t x_cursor);
    void truncate(std::size_t count, std::uint32_t bottom, bool bottom_overflowed);

    const std::vector<Shelf>& shelves() const { return shelves_; }
    std::uint32_t bottom() const { return bottom_; }
    bool bottom_overflowed() const { return bottom_overflowed_; }

private:
    std::uint32_t free_of(std::uint32_t shelf) const { return page_.width - shelves_[shelf].x_cursor; }
    std::vector<std::uint64_t>& bucket(std::uint32_t rank);
    void add_to_bucket(std::uint32_t shelf);      // when it can still take a rectangle
    void remove_from_bucket(std::uint32_t shelf);  // when it is in its bucket
    void bucket_changed(std::uint32_t rank);
    std::size_t taller_with_room(std::uint32_t rank, std::uint32_t pw) const;

    AtlasPageExtent page_;
    const HeightRanks* ranks_ = nullptr;
    std::uint32_t min_width_ = 0;
    std::vector<Shelf> shelves_;
    std::vector<std::uint32_t> shelf_rank_;         // by shelf; kUnindexed outside the page
    std::vector<std::uint32_t> bucket_of_rank_;     // by rank: its bucket in buckets_, or kUnindexed
    std::vector<std::vector<std::uint64_t>> buckets_;  // sorted (free << 16 | shelf)
    std::vector<std::uint64_t> rank_max_;           // by rank: 1 + largest free width in the bucket, 0 when empty
    std::vector<std::uint64_t> live_;               // per 64 ranks: a bit per non-empty bucket
    mutable std::vector<std::uint64_t> word_max_;   // per 64 ranks: at least the largest rank_max_
    std::uint32_t bottom_ = 0;
    bool bottom_overflowed_ = false;
};

}  // namespace velkor::atlas_detail
