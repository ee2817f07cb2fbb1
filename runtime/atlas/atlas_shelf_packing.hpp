// Shelf packing of padded rectangles on one atlas page: the counted best-fit
// placement attempt and the shelf index that makes it cheap.
//
// An attempt allocates nothing and touches a handful of cache lines: one
// check of the rectangle's own height bucket, at most a short scan of bucket
// maxima for a taller shelf, and a search in one height bucket.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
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

enum class AttemptStatus : std::uint8_t { Placed, NoFit, BudgetExhausted };

// Where a placement put its padded rectangle, and the height and width it
// left unused on its shelf (no height for a new shelf).
struct PlacedSlot {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t height_waste = 0;
    std::uint32_t remaining_width = 0;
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
// shelf that reaches outside the page never takes anything and is in no
// bucket.
class ShelfPacker {
public:
    // An empty page. `ranks` must outlive the packer's use and hold every
    // height it will see; every rectangle placed is at least `min_width` wide.
    void reset(const AtlasPageExtent& page, const HeightRanks& ranks, std::uint32_t min_width = 0);

    // Adds a shelf as given (to set up a page in a known state).
    void append(const Shelf& shelf);

    // What undoes one place(): the bottom before it, the entry of a new shelf
    // in its bucket, and for an advanced shelf its cursor before and its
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

    // Places a pw x ph rectangle whose height has rank `rank` by best fit and
    // carries it out; false (and no change) when it does not fit. Uncounted:
    // see counted_place. With a log, records what undo() and slot_of() need.
    bool place(std::uint32_t pw, std::uint32_t ph, std::uint32_t rank, PlaceLog* log = nullptr);

    // Where the latest logged place() put its pw x ph rectangle.
    PlacedSlot slot_of(const PlaceLog& log, std::uint32_t pw, std::uint32_t ph) const;

    // Exactly undoes the latest place() still in effect.
    void undo(const PlaceLog& log);

    // Packs a page just reset again from the choices place() made on it: a
    // new shelf (kNewShelf) or the index of the shelf advanced. The shelves
    // are set from the choices alone, and the index is built once at the end
    // (rebuild_index), which must come before the next place().
    static constexpr std::uint16_t kNewShelf = 0xFFFF;
    void replay(std::uint16_t choice, std::uint32_t pw, std::uint32_t ph, std::uint32_t rank) {
        if (choice == kNewShelf) {
            shelves_.push_back(Shelf{bottom_, ph, page_.usable_x + pw});
            shelf_rank_.push_back(rank);
            bottom_ += ph;
        } else {
            shelves_[choice].x_cursor += pw;
        }
    }
    void rebuild_index();

    // The same shelves on a page of another height; every shelf must lie
    // inside it.
    void set_height(std::uint32_t height) { page_.height = height; }

    const std::vector<Shelf>& shelves() const { return shelves_; }
    std::uint32_t bottom() const { return bottom_; }
    bool bottom_overflowed() const { return bottom_overflowed_; }

private:
    // Valid only while its rank's bit in live_ is set: a page starts without
    // touching the buckets and slots of heights it never holds.
    struct Bucket {
        std::uint64_t max;  // 1 + the largest free width in it
        std::uint32_t size;
    };

    std::uint32_t free_of(std::uint32_t shelf) const { return page_.width - shelves_[shelf].x_cursor; }
    std::uint64_t* slots(std::uint32_t rank) { return slots_.get() + first_slot_[rank]; }
    const std::uint64_t* slots(std::uint32_t rank) const { return slots_.get() + first_slot_[rank]; }
    std::uint32_t capacity(std::uint32_t rank) const { return first_slot_[rank + 1] - first_slot_[rank]; }
    bool live(std::uint32_t rank) const { return (live_[rank / 64] >> (rank % 64)) & 1; }
    void open_shelf(std::uint32_t pw, std::uint32_t ph, std::uint32_t rank, PlaceLog* log);
    void advance(std::uint32_t rank, std::uint32_t entry, std::uint32_t pw, PlaceLog* log);
    std::uint32_t find_in_bucket(std::uint32_t rank, std::uint32_t pw) const;
    void add_to_bucket(std::uint32_t shelf);       // when it can still take a rectangle
    void bucket_changed(std::uint32_t rank);
    std::uint32_t taller_with_room(std::uint32_t rank, std::uint32_t pw) const;

    struct Area {  // the page's size and usable origin
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t usable_x = 0;
        std::uint32_t usable_y = 0;
    };
    Area page_;
    const HeightRanks* ranks_ = nullptr;
    const std::uint32_t* first_slot_ = nullptr;  // the ranks' first slots
    std::uint32_t min_width_ = 0;
    std::vector<Shelf> shelves_;
    std::vector<std::uint32_t> shelf_rank_;  // by shelf; kUnindexed outside the page
    std::unique_ptr<Bucket[]> buckets_;      // by rank
    std::unique_ptr<std::uint64_t[]> slots_;  // the buckets' sorted (free << 16 | shelf), from first_slot
    std::size_t rank_capacity_ = 0;
    std::size_t slot_capacity_ = 0;
    std::vector<std::uint64_t> live_;        // per 64 ranks: a bit per non-empty bucket
    mutable std::vector<std::uint64_t> word_max_;  // per 64 ranks: at least the largest bucket max
    std::uint32_t bottom_ = 0;
    bool bottom_overflowed_ = false;
};

// ---- the attempt and its application, inlined into the planner's loops ------

namespace shelf_index {

inline constexpr std::uint32_t kUnindexed = std::numeric_limits<std::uint32_t>::max();

// A bucket entry: (free width, shelf), compared as one word. A page holds at
// most one shelf per sprite of a run, far below 2^16.
inline std::uint64_t make_key(std::uint32_t free, std::uint32_t shelf) { return (std::uint64_t{free} << 16) | shelf; }
inline std::uint32_t key_free(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 16); }
inline std::uint32_t key_shelf(std::uint64_t key) { return static_cast<std::uint32_t>(key & 0xFFFF); }

// Branch-free lower bound in a sorted bucket.
inline std::uint32_t lower_bound(const std::uint64_t* first, std::uint32_t size, std::uint64_t key) {
    if (size == 0) return 0;
    const std::uint64_t* base = first;
    std::uint32_t len = size;
    while (len > 1) {
        const std::uint32_t half = len / 2;
        base = base[half - 1] < key ? base + half : base;
        len -= half;
    }
    return static_cast<std::uint32_t>(base - first) + (*base < key ? 1 : 0);
}

}  // namespace shelf_index

[[gnu::always_inline]] inline void ShelfPacker::bucket_changed(std::uint32_t rank) {
    Bucket& b = buckets_[rank];
    const std::uint64_t bit = std::uint64_t{1} << (rank % 64);
    if (b.size == 0) {
        live_[rank / 64] &= ~bit;
        return;
    }
    b.max = std::uint64_t{shelf_index::key_free(slots(rank)[b.size - 1])} + 1;
    live_[rank / 64] |= bit;
    word_max_[rank / 64] = std::max(word_max_[rank / 64], b.max);
}

// The shortest taller bucket with a shelf of at least pw free: down from
// the own rank within its word of buckets, then by word maxima. A word found
// to have no room gets its maximum lowered to what it holds.
[[gnu::always_inline]] inline std::uint32_t ShelfPacker::taller_with_room(std::uint32_t rank, std::uint32_t pw) const {
    std::uint32_t word = rank / 64;
    std::uint64_t bits = live_[word] & ((std::uint64_t{1} << (rank % 64)) - 1);
    for (;;) {
        std::uint64_t seen = 0;
        while (bits != 0) {
            const std::uint32_t r = word * 64 + 63 - static_cast<std::uint32_t>(__builtin_clzll(bits));
            if (buckets_[r].max > pw) return r;
            seen = std::max(seen, buckets_[r].max);
            bits &= ~(std::uint64_t{1} << (r % 64));
        }
        if (word != rank / 64) word_max_[word] = seen;  // the whole word was visited
        do {
            if (word == 0) return shelf_index::kUnindexed;
            --word;
        } while (word_max_[word] <= pw);
        bits = live_[word];
    }
}

// A new shelf at the bottom for a pw x ph rectangle that fits there.
[[gnu::always_inline]] inline void ShelfPacker::open_shelf(std::uint32_t pw, std::uint32_t ph, std::uint32_t rank,
                                                           PlaceLog* log) {
    const auto index = static_cast<std::uint32_t>(shelves_.size());
    const std::uint32_t cursor = page_.usable_x + pw;
    shelves_.push_back(Shelf{bottom_, ph, cursor});
    shelf_rank_.push_back(rank);
    bottom_ += ph;
    if (log != nullptr) log->position = kLeftBucket;
    if (page_.width - cursor < min_width_) return;
    Bucket& b = buckets_[rank];
    if (!live(rank)) b.size = 0;
    if (b.size == capacity(rank)) fatal("atlas shelf packing: more shelves of one height than rectangles of it");
    std::uint64_t* first = slots(rank);
    const std::uint64_t key = shelf_index::make_key(page_.width - cursor, index);
    std::uint32_t pos = b.size;
    while (pos != 0 && first[pos - 1] > key) {
        first[pos] = first[pos - 1];
        --pos;
    }
    first[pos] = key;
    ++b.size;
    bucket_changed(rank);
    if (log != nullptr) log->position = static_cast<std::uint16_t>(pos);
}

// Advances the shelf at `entry` of the bucket of `rank` by pw.
[[gnu::always_inline]] inline void ShelfPacker::advance(std::uint32_t rank, std::uint32_t entry, std::uint32_t pw,
                                                        PlaceLog* log) {
    Bucket& b = buckets_[rank];
    std::uint64_t* first = slots(rank);
    std::uint64_t* at = first + entry;
    const std::uint32_t shelf = shelf_index::key_shelf(*at);
    const std::uint32_t free = shelf_index::key_free(*at) - pw;
    if (log != nullptr) {
        log->new_shelf = false;
        log->cursor = shelves_[shelf].x_cursor;
        log->shelf = static_cast<std::uint16_t>(shelf);
        log->rank = static_cast<std::uint16_t>(rank);
        log->entry = static_cast<std::uint16_t>(entry);
        log->position = kLeftBucket;
    }
    shelves_[shelf].x_cursor += pw;
    if (free < min_width_) {
        std::move(at + 1, first + b.size, at);
        --b.size;
    } else {
        const std::uint64_t key = shelf_index::make_key(free, shelf);
        std::uint64_t* to = at;
        while (to != first && to[-1] > key) {
            *to = to[-1];
            --to;
        }
        *to = key;
        if (log != nullptr) log->position = static_cast<std::uint16_t>(to - first);
    }
    bucket_changed(rank);
}

// The entry of the shelf with the least free width of at least pw in the
// bucket of `rank`, which has one.
[[gnu::always_inline]] inline std::uint32_t ShelfPacker::find_in_bucket(std::uint32_t rank, std::uint32_t pw) const {
    const std::uint32_t size = buckets_[rank].size;
    return size == 1 ? 0 : shelf_index::lower_bound(slots(rank), size, shelf_index::make_key(pw, 0));
}

[[gnu::always_inline]] inline bool ShelfPacker::place(std::uint32_t pw, std::uint32_t ph, std::uint32_t rank,
                                                      PlaceLog* log) {
    if (bottom_overflowed_) return false;  // no new shelf can be placed below
    if (log != nullptr) {
        log->bottom = bottom_;
        log->new_shelf = true;
    }
    const std::uint32_t w = page_.width;
    const std::uint32_t ux = page_.usable_x;
    // Signed, so that a usable origin past the edge or a bottom below the
    // page (both only set up by hand) leave no room.
    const bool new_fits = std::int64_t{pw} <= std::int64_t{w} - ux &&
                          std::int64_t{ph} <= std::int64_t{page_.height} - bottom_;
    // A shelf of the rectangle's own height wastes no height; only a new shelf
    // that leaves less width (or ties it higher up, which no shelf the packer
    // opened does) beats the best of them.
    if (live(rank) && buckets_[rank].max > pw) {
        const std::uint32_t entry = find_in_bucket(rank, pw);
        if (new_fits) {
            const std::uint64_t key = slots(rank)[entry];
            const Shelf& s = shelves_[shelf_index::key_shelf(key)];
            const std::uint32_t remaining = shelf_index::key_free(key) - pw;
            const std::uint32_t new_remaining = w - ux - pw;
            if (new_remaining < remaining ||
                (new_remaining == remaining && (bottom_ < s.y || (bottom_ == s.y && ux < s.x_cursor)))) {
                open_shelf(pw, ph, rank, log);
                return true;
            }
        }
        advance(rank, entry, pw, log);
        return true;
    }
    // Any taller shelf wastes height, so a new shelf wins when it fits.
    if (new_fits) {
        open_shelf(pw, ph, rank, log);
        return true;
    }
    const std::uint32_t taller = taller_with_room(rank, pw);
    if (taller == shelf_index::kUnindexed) return false;
    advance(taller, find_in_bucket(taller, pw), pw, log);
    return true;
}

inline PlacedSlot ShelfPacker::slot_of(const PlaceLog& log, std::uint32_t pw, std::uint32_t ph) const {
    PlacedSlot slot;
    if (log.new_shelf) {
        slot.x = page_.usable_x;
        slot.y = log.bottom;
    } else {
        const Shelf& shelf = shelves_[log.shelf];
        slot.x = log.cursor;
        slot.y = shelf.y;
        slot.height_waste = shelf.height - ph;
    }
    slot.remaining_width = page_.width - slot.x - pw;
    return slot;
}

inline void ShelfPacker::undo(const PlaceLog& log) {
    if (log.new_shelf) {  // the newest shelf, at its entry as it went in
        const std::uint32_t rank = shelf_rank_.back();
        if (log.position != kLeftBucket) {
            Bucket& b = buckets_[rank];
            std::uint64_t* first = slots(rank);
            std::move(first + log.position + 1, first + b.size, first + log.position);
            --b.size;
            bucket_changed(rank);
        }
        shelves_.pop_back();
        shelf_rank_.pop_back();
        bottom_ = log.bottom;
        return;
    }
    shelves_[log.shelf].x_cursor = log.cursor;
    Bucket& b = buckets_[log.rank];
    std::uint64_t* first = slots(log.rank);
    if (log.position == kLeftBucket) {  // it left the bucket: back in at its old place
        if (!live(log.rank)) b.size = 0;
        std::move_backward(first + log.entry, first + b.size, first + b.size + 1);
        ++b.size;
    } else {  // entries between move back down by one
        std::move(first + log.position + 1, first + log.entry + 1, first + log.position);
    }
    first[log.entry] = shelf_index::make_key(page_.width - log.cursor, log.shelf);
    bucket_changed(log.rank);
}

// One counted placement attempt: at most kAtlasMaxPlacementAttempts per
// counter, shared by every attempt of a planner run.
[[gnu::always_inline]] inline AttemptStatus counted_place(ShelfPacker& packer, std::uint32_t pw, std::uint32_t ph,
                                                          std::uint32_t rank, std::uint64_t& counter,
                                                          ShelfPacker::PlaceLog* log = nullptr) {
    if (counter >= kAtlasMaxPlacementAttempts) return AttemptStatus::BudgetExhausted;
    ++counter;
    return packer.place(pw, ph, rank, log) ? AttemptStatus::Placed : AttemptStatus::NoFit;
}

}  // namespace velkor::atlas_detail
