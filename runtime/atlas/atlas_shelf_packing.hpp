// Shelf packing of padded rectangles on one atlas page: the best-fit
// placement attempt (counted by the caller) and the shelf index that makes it
// cheap.
//
// An attempt allocates nothing (once a page has grown room for its shelves)
// and touches a handful of cache lines: one check of the rectangle's own
// height bucket, at most a short scan of bucket maxima for a taller shelf,
// and a search in one height bucket.
//
// The attempt and its application are inline, for the planner's loops, in
// atlas_shelf_packing_inl.hpp.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "runtime/atlas/atlas_placement.hpp"
#include "runtime/common/fatal.hpp"

namespace velkor::atlas_detail {

// A horizontal strip of a page: rows [y, y + height), filled from the left up
// to x_cursor (exclusive).
struct Shelf {
    std::uint32_t y = 0;
    std::uint32_t height = 0;
    std::uint32_t x_cursor = 0;
};

// The distinct heights a run's shelves can have, tallest first, with how
// many rectangles have each. A shelf's height is the padded height of the
// rectangle that opened it, and a rectangle opens at most one shelf of a run,
// so a page never holds more shelves of a height than there are rectangles of
// it: each height gets that many slots in a page's index.
class HeightRanks {
public:
    HeightRanks() = default;
    explicit HeightRanks(const std::vector<std::uint32_t>& heights);  // one per rectangle

    // The rank of a height that is in the table.
    std::uint32_t rank(std::uint32_t height) const;
    std::uint32_t size() const { return static_cast<std::uint32_t>(heights_.size()); }
    std::uint32_t total_slots() const { return first_slot_.empty() ? 0 : first_slot_.back(); }
    const std::uint32_t* first_slots() const { return first_slot_.data(); }  // size() + 1 of them

private:
    std::vector<std::uint32_t> heights_;     // descending, distinct
    std::vector<std::uint32_t> first_slot_;  // per rank, and the total at the end
};

// The usable widths uw + delta, for delta in [low, high), on which every
// placement of a tracked run makes the same choice as on usable width uw.
struct WidthSpan {
    std::int64_t low = std::numeric_limits<std::int64_t>::min();
    std::int64_t high = std::numeric_limits<std::int64_t>::max();
};

// Where a placement put its padded rectangle, and the height and width it
// left unused on its shelf (no height for a new shelf).
struct PlacedSlot {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t height_waste = 0;
    std::uint32_t remaining_width = 0;
};

// A rectangle to place: padded width and height, and the rank of the height.
struct RectShape {
    std::uint32_t pw = 0;
    std::uint32_t ph = 0;
    std::uint32_t rank = 0;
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
// place can never take one again and leaves its bucket.
//
// A placement works on a `Hot` copy of the state in locals, so that a run of
// placements keeps it in registers.
class ShelfPacker {
public:
    // An empty page. `ranks` must outlive the packer's use and hold every
    // height it will see; every rectangle placed is at least `min_width` wide.
    void reset(const AtlasPageExtent& page, const HeightRanks& ranks, std::uint32_t min_width = 0);

    // What undoes one placement: the bottom before it, the entry of a new
    // shelf in its bucket, and for an advanced shelf its cursor before and its
    // bucket entry before and after.
    struct PlaceLog {
        std::uint32_t bottom = 0;
        std::uint32_t cursor = 0;
        std::uint16_t shelf = 0;
        std::uint16_t rank = 0;
        std::uint16_t entry = 0;
        std::uint16_t position = 0;  // kLeftBucket when it left (or never entered) its bucket
        bool new_shelf = false;
    };
    static constexpr std::uint16_t kLeftBucket = 0xFFFF;

    // A placement's choice: a new shelf (kNewShelf) or the index of the shelf
    // advanced; kNoFit when the rectangle does not fit.
    static constexpr std::uint16_t kNewShelf = 0xFFFF;
    static constexpr std::uint32_t kNoFit = 0xFFFFFFFF;

    // Places the rectangles shapes[members[i]] for i from `from` on, in order,
    // each by best fit, until one does not fit (which changes nothing), `to`
    // is reached or `step` returns false. Attempts are counted by the caller.
    // step(i, shape, bottom, choice, log) sees every attempt: the bottom
    // before it, its choice (kNoFit for one that did not fit) and, with kLog,
    // its log, which holds what undo() and slot_of() need. Returns the index
    // where the run stopped: the rectangle that did not fit or was refused by
    // `step`, or `to`.
    //
    // With kTrack, `span` is narrowed at every attempt to the usable widths on
    // which it chooses alike. Shelves out of the index for too little room
    // count with the largest free width among them.
    template <bool kLog, bool kTrack = false, class Step>
    std::size_t place_run(const std::uint32_t* members, const RectShape* shapes, std::size_t from, std::size_t to,
                          Step&& step, WidthSpan* span = nullptr);

    // Where the latest logged placement put its pw x ph rectangle.
    PlacedSlot slot_of(const PlaceLog& log, std::uint32_t pw, std::uint32_t ph) const;

    // Exactly undoes the latest logged placement still in effect.
    void undo(const PlaceLog& log);

    // Packs a page just reset again from the choices placements made on it.
    // The shelves are set from the choices alone, and the index is built once
    // at the end (rebuild_index), which must come before the next placement.
    void replay(std::uint16_t choice, std::uint32_t pw, std::uint32_t ph, std::uint32_t rank) {
        if (choice == kNewShelf) {
            if (count_ == shelf_capacity_) ensure_shelves(2 * std::size_t{count_} + 16);
            shelves_[count_] = Shelf{bottom_, ph, page_.usable_x + pw};
            shelf_rank_[count_] = rank;
            ++count_;
            bottom_ += ph;
        } else {
            shelves_[choice].x_cursor += pw;
        }
    }
    void rebuild_index();

    // The same shelves on a page of another height; every shelf must lie
    // inside it.
    void set_height(std::uint32_t height) { page_.height = height; }

    std::span<const Shelf> shelves() const { return {shelves_.get(), count_}; }
    std::uint32_t bottom() const { return bottom_; }

private:
    // Valid only while its rank's bit in live_ is set: a page starts without
    // touching the buckets and slots of heights it never holds.
    struct Bucket {
        std::uint64_t max;  // 1 + the largest free width in it
        std::uint32_t size;
    };

    struct Area {  // the page's size and usable origin
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t usable_x = 0;
        std::uint32_t usable_y = 0;
    };

    struct Hot {
        ShelfPacker* packer;  // for more room for shelves
        Shelf* shelves;
        std::uint32_t* shelf_rank;
        Bucket* buckets;
        std::uint64_t* slots;
        const std::uint32_t* first_slot;
        std::uint64_t* live;
        std::uint64_t* word_max;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t usable_x;
        std::uint32_t min_width;
        std::uint32_t bottom;
        std::uint32_t count;
        std::uint32_t capacity;
        std::uint64_t left_max;  // 1 + the largest free width of a shelf out of the index for too little room

        std::uint64_t* slots_of(std::uint32_t rank) const { return slots + first_slot[rank]; }
        bool live_rank(std::uint32_t rank) const { return (live[rank / 64] >> (rank % 64)) & 1; }
    };
    Hot hot() {
        return Hot{this, shelves_.get(), shelf_rank_.get(), buckets_.get(), slots_.get(), first_slot_, live_.data(),
                   word_max_.data(), page_.width, page_.height, page_.usable_x, min_width_, bottom_, count_,
                   shelf_capacity_, left_max_};
    }
    void keep(const Hot& h) {
        bottom_ = h.bottom;
        count_ = h.count;
        left_max_ = h.left_max;
    }

    template <bool kLog, bool kTrack>
    [[gnu::always_inline]] static std::uint32_t place_in(Hot& h, std::uint32_t pw, std::uint32_t ph,
                                                         std::uint32_t rank, PlaceLog* log, WidthSpan* span);
    template <bool kLog>
    [[gnu::always_inline]] static std::uint32_t open_shelf(Hot& h, std::uint32_t pw, std::uint32_t ph,
                                                           std::uint32_t rank, PlaceLog* log);
    template <bool kLog>
    [[gnu::always_inline]] static std::uint32_t advance(Hot& h, std::uint32_t rank, std::uint32_t entry,
                                                        std::uint32_t pw, PlaceLog* log);
    [[gnu::always_inline]] static std::uint32_t find_in_bucket(const Hot& h, std::uint32_t rank, std::uint32_t pw);
    [[gnu::always_inline]] static void bucket_changed(Hot& h, std::uint32_t rank);
    template <bool kTrack>
    [[gnu::always_inline]] static std::uint32_t taller_with_room(const Hot& h, std::uint32_t rank,
                                                                 std::uint32_t pw, std::uint64_t* passed);

    void ensure_shelves(std::size_t capacity);
    [[gnu::noinline]] void grow_shelves(Hot& h);

    Area page_;
    const std::uint32_t* first_slot_ = nullptr;  // the ranks' first slots
    std::uint32_t min_width_ = 0;
    std::unique_ptr<Shelf[]> shelves_;             // count_ of them
    std::unique_ptr<std::uint32_t[]> shelf_rank_;  // by shelf: the rank of its height
    std::uint32_t count_ = 0;
    std::uint32_t shelf_capacity_ = 0;
    std::unique_ptr<Bucket[]> buckets_;       // by rank
    std::unique_ptr<std::uint64_t[]> slots_;  // the buckets' sorted (free << 16 | shelf), from first_slot
    std::size_t rank_capacity_ = 0;
    std::size_t slot_capacity_ = 0;
    std::vector<std::uint64_t> live_;      // per 64 ranks: a bit per non-empty bucket
    std::vector<std::uint64_t> word_max_;  // per 64 ranks: at least the largest bucket max
    std::uint32_t bottom_ = 0;
    std::uint64_t left_max_ = 0;  // see Hot::left_max; may stay above after an undo
};

}  // namespace velkor::atlas_detail

#include "runtime/atlas/atlas_shelf_packing_inl.hpp"
