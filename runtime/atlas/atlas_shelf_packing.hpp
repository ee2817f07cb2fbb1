// Shelf packing of padded rectangles on one atlas page: the best-fit
// placement attempt (counted by the caller) and the shelf index that makes it
// cheap.
//
// An attempt allocates nothing (once a page has grown room for its shelves)
// and touches a handful of cache lines: one check of the rectangle's own
// height bucket, at most a short scan of bucket maxima for a taller shelf,
// and a search in one height bucket.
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
// place can never take one again and leaves its bucket. Shelves must be
// appended with non-decreasing y (the packer's own shelves always are); a
// shelf that reaches outside the page never takes anything and is in no
// bucket.
//
// A placement works on a `Hot` copy of the state in locals, so that a run of
// placements keeps it in registers.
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

    // A placement's choice: a new shelf (kNewShelf) or the index of the shelf
    // advanced; kNoFit when the rectangle does not fit.
    static constexpr std::uint16_t kNewShelf = 0xFFFF;
    static constexpr std::uint32_t kNoFit = 0xFFFFFFFF;

    // Places a pw x ph rectangle whose height has rank `rank` by best fit and
    // carries it out; false (and no change) when it does not fit. Attempts
    // are counted by the caller. With a log, records what undo() and
    // slot_of() need.
    [[gnu::always_inline]] bool place(std::uint32_t pw, std::uint32_t ph, std::uint32_t rank, PlaceLog* log = nullptr) {
        if (bottom_overflowed_) return false;  // no new shelf can be placed below
        Hot h = hot();
        const std::uint32_t choice = log != nullptr ? place_in<true, false>(h, pw, ph, rank, log, nullptr)
                                                    : place_in<false, false>(h, pw, ph, rank, nullptr, nullptr);
        keep(h);
        return choice != kNoFit;
    }

    // Places the rectangles shapes[members[i]] for i from `from` on, in order,
    // as place() does, until one does not fit, `to` is reached or `step`
    // returns false. step(i, shape, bottom, choice, log) sees every attempt:
    // the bottom before it, its choice (kNoFit for one that did not fit) and,
    // with kLog, its log. Returns the index where the run stopped: the
    // rectangle that did not fit or was refused by `step`, or `to`.
    //
    // With kTrack, `span` is narrowed at every attempt to the usable widths on
    // which it chooses alike. Shelves out of the index for too little room
    // count with the largest free width among them.
    template <bool kLog, bool kTrack = false, class Step>
    std::size_t place_run(const std::uint32_t* members, const RectShape* shapes, std::size_t from, std::size_t to,
                          Step&& step, WidthSpan* span = nullptr);

    // Where the latest logged place() put its pw x ph rectangle.
    PlacedSlot slot_of(const PlaceLog& log, std::uint32_t pw, std::uint32_t ph) const;

    // Exactly undoes the latest place() still in effect.
    void undo(const PlaceLog& log);

    // Packs a page just reset again from the choices place() made on it. The
    // shelves are set from the choices alone, and the index is built once at
    // the end (rebuild_index), which must come before the next place().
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

    std::uint32_t free_of(std::uint32_t shelf) const { return page_.width - shelves_[shelf].x_cursor; }
    void add_to_bucket(std::uint32_t shelf);  // when it can still take a rectangle
    void ensure_shelves(std::size_t capacity);
    [[gnu::noinline]] void grow_shelves(Hot& h);

    Area page_;
    const HeightRanks* ranks_ = nullptr;
    const std::uint32_t* first_slot_ = nullptr;  // the ranks' first slots
    std::uint32_t min_width_ = 0;
    std::unique_ptr<Shelf[]> shelves_;             // count_ of them
    std::unique_ptr<std::uint32_t[]> shelf_rank_;  // by shelf; kUnindexed outside the page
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

inline void ShelfPacker::bucket_changed(Hot& h, std::uint32_t rank) {
    Bucket& b = h.buckets[rank];
    const std::uint64_t bit = std::uint64_t{1} << (rank % 64);
    if (b.size == 0) {
        h.live[rank / 64] &= ~bit;
        return;
    }
    b.max = std::uint64_t{shelf_index::key_free(h.slots_of(rank)[b.size - 1])} + 1;
    h.live[rank / 64] |= bit;
    h.word_max[rank / 64] = std::max(h.word_max[rank / 64], b.max);
}

// The shortest taller bucket with a shelf of at least pw free: down from
// the own rank within its word of buckets, then by word maxima. A word found
// to have no room gets its maximum lowered to what it holds. With kTrack,
// `passed` gets at least the largest bucket max passed over (every one of
// them at most pw).
template <bool kTrack>
inline std::uint32_t ShelfPacker::taller_with_room(const Hot& h, std::uint32_t rank, std::uint32_t pw,
                                                   std::uint64_t* passed) {
    std::uint32_t word = rank / 64;
    std::uint64_t bits = h.live[word] & ((std::uint64_t{1} << (rank % 64)) - 1);
    for (;;) {
        std::uint64_t seen = 0;
        while (bits != 0) {
            const std::uint32_t r = word * 64 + 63 - static_cast<std::uint32_t>(__builtin_clzll(bits));
            if (h.buckets[r].max > pw) {
                if constexpr (kTrack) *passed = std::max(*passed, seen);
                return r;
            }
            seen = std::max(seen, h.buckets[r].max);
            bits &= ~(std::uint64_t{1} << (r % 64));
        }
        if constexpr (kTrack) *passed = std::max(*passed, seen);
        if (word != rank / 64) h.word_max[word] = seen;  // the whole word was visited
        do {
            if (word == 0) return shelf_index::kUnindexed;
            --word;
            if constexpr (kTrack) {
                if (h.word_max[word] <= pw) *passed = std::max(*passed, h.word_max[word]);
            }
        } while (h.word_max[word] <= pw);
        bits = h.live[word];
    }
}

// A new shelf at the bottom for a pw x ph rectangle that fits there.
template <bool kLog>
inline std::uint32_t ShelfPacker::open_shelf(Hot& h, std::uint32_t pw, std::uint32_t ph, std::uint32_t rank,
                                             PlaceLog* log) {
    const std::uint32_t index = h.count;
    if (index == h.capacity) [[unlikely]] h.packer->grow_shelves(h);
    const std::uint32_t cursor = h.usable_x + pw;
    h.shelves[index] = Shelf{h.bottom, ph, cursor};
    h.shelf_rank[index] = rank;
    h.count = index + 1;
    h.bottom += ph;
    if constexpr (kLog) log->position = kLeftBucket;
    if (h.width - cursor < h.min_width) {
        h.left_max = std::max(h.left_max, std::uint64_t{h.width - cursor} + 1);
        return kNewShelf;
    }
    Bucket& b = h.buckets[rank];
    if (!h.live_rank(rank)) b.size = 0;
    if (b.size == h.first_slot[rank + 1] - h.first_slot[rank]) {
        fatal("atlas shelf packing: more shelves of one height than rectangles of it");
    }
    std::uint64_t* first = h.slots_of(rank);
    const std::uint64_t key = shelf_index::make_key(h.width - cursor, index);
    std::uint32_t pos = b.size;
    while (pos != 0 && first[pos - 1] > key) {
        first[pos] = first[pos - 1];
        --pos;
    }
    first[pos] = key;
    ++b.size;
    bucket_changed(h, rank);
    if constexpr (kLog) log->position = static_cast<std::uint16_t>(pos);
    return kNewShelf;
}

// Advances the shelf at `entry` of the bucket of `rank` by pw.
template <bool kLog>
inline std::uint32_t ShelfPacker::advance(Hot& h, std::uint32_t rank, std::uint32_t entry, std::uint32_t pw,
                                          PlaceLog* log) {
    Bucket& b = h.buckets[rank];
    std::uint64_t* first = h.slots_of(rank);
    std::uint64_t* at = first + entry;
    const std::uint32_t shelf = shelf_index::key_shelf(*at);
    const std::uint32_t free = shelf_index::key_free(*at) - pw;
    if constexpr (kLog) {
        log->new_shelf = false;
        log->cursor = h.shelves[shelf].x_cursor;
        log->shelf = static_cast<std::uint16_t>(shelf);
        log->rank = static_cast<std::uint16_t>(rank);
        log->entry = static_cast<std::uint16_t>(entry);
        log->position = kLeftBucket;
    }
    h.shelves[shelf].x_cursor += pw;
    if (free < h.min_width) {
        std::move(at + 1, first + b.size, at);
        --b.size;
        h.left_max = std::max(h.left_max, std::uint64_t{free} + 1);
    } else {
        const std::uint64_t key = shelf_index::make_key(free, shelf);
        std::uint64_t* to = at;
        while (to != first && to[-1] > key) {
            *to = to[-1];
            --to;
        }
        *to = key;
        if constexpr (kLog) log->position = static_cast<std::uint16_t>(to - first);
    }
    bucket_changed(h, rank);
    return shelf;
}

// The entry of the shelf with the least free width of at least pw in the
// bucket of `rank`, which has one.
inline std::uint32_t ShelfPacker::find_in_bucket(const Hot& h, std::uint32_t rank, std::uint32_t pw) {
    const std::uint32_t size = h.buckets[rank].size;
    return size == 1 ? 0 : shelf_index::lower_bound(h.slots_of(rank), size, shelf_index::make_key(pw, 0));
}

template <bool kLog, bool kTrack>
inline std::uint32_t ShelfPacker::place_in(Hot& h, std::uint32_t pw, std::uint32_t ph, std::uint32_t rank,
                                           PlaceLog* log, WidthSpan* span) {
    if constexpr (kLog) {
        log->bottom = h.bottom;
        log->new_shelf = true;
    }
    // Tracked, every shelf of free width f below pw that would beat the
    // choice once it can take the rectangle bounds the span at pw - f, and
    // the chosen one (free f, or the whole usable width for a new shelf) at
    // pw - f from below. Only the largest such f of a sorted bucket matters.
    const std::int64_t usable_width = std::int64_t{h.width} - h.usable_x;
    auto below = [&](std::int64_t gap) {
        if constexpr (kTrack) span->high = std::min(span->high, gap);
    };
    auto above = [&](std::int64_t gap) {
        if constexpr (kTrack) span->low = std::max(span->low, gap);
    };
    if constexpr (kTrack) {
        if (pw > usable_width) below(pw - usable_width);  // a new shelf once it is wide enough
        if (h.left_max != 0) below(std::int64_t{pw} + 1 - static_cast<std::int64_t>(h.left_max));
    }
    // Signed, so that a usable origin past the edge or a bottom below the
    // page (both only set up by hand) leave no room.
    const bool new_fits = std::int64_t{pw} <= usable_width && std::int64_t{ph} <= std::int64_t{h.height} - h.bottom;
    // A shelf of the rectangle's own height wastes no height; only a new shelf
    // that leaves less width (or ties it higher up, which no shelf the packer
    // opened does) beats the best of them.
    const bool own_live = h.live_rank(rank);
    if (own_live && h.buckets[rank].max > pw) {
        const std::uint32_t entry = find_in_bucket(h, rank, pw);
        const std::uint64_t* first = h.slots_of(rank);
        if constexpr (kTrack) {
            if (entry != 0) below(std::int64_t{pw} - shelf_index::key_free(first[entry - 1]));
        }
        if (new_fits) {
            const std::uint64_t key = first[entry];
            const Shelf& s = h.shelves[shelf_index::key_shelf(key)];
            const std::uint32_t remaining = shelf_index::key_free(key) - pw;
            const std::uint32_t new_remaining = h.width - h.usable_x - pw;
            if (new_remaining < remaining ||
                (new_remaining == remaining && (h.bottom < s.y || (h.bottom == s.y && h.usable_x < s.x_cursor)))) {
                above(pw - usable_width);
                return open_shelf<kLog>(h, pw, ph, rank, log);
            }
        }
        above(std::int64_t{pw} - shelf_index::key_free(first[entry]));
        return advance<kLog>(h, rank, entry, pw, log);
    }
    if constexpr (kTrack) {
        if (own_live) below(std::int64_t{pw} + 1 - static_cast<std::int64_t>(h.buckets[rank].max));
    }
    // Any taller shelf wastes height, so a new shelf wins when it fits.
    if (new_fits) {
        above(pw - usable_width);
        return open_shelf<kLog>(h, pw, ph, rank, log);
    }
    std::uint64_t passed = 0;
    const std::uint32_t taller = taller_with_room<kTrack>(h, rank, pw, &passed);
    if constexpr (kTrack) {
        if (passed != 0) below(std::int64_t{pw} + 1 - static_cast<std::int64_t>(passed));
    }
    if (taller == shelf_index::kUnindexed) return kNoFit;
    const std::uint32_t entry = find_in_bucket(h, taller, pw);
    if constexpr (kTrack) {
        const std::uint64_t* first = h.slots_of(taller);
        if (entry != 0) below(std::int64_t{pw} - shelf_index::key_free(first[entry - 1]));
        above(std::int64_t{pw} - shelf_index::key_free(first[entry]));
    }
    return advance<kLog>(h, taller, entry, pw, log);
}

template <bool kLog, bool kTrack, class Step>
[[gnu::always_inline]] inline std::size_t ShelfPacker::place_run(const std::uint32_t* members,
                                                                 const RectShape* shapes, std::size_t from,
                                                                 std::size_t to, Step&& step, WidthSpan* span) {
    const bool blocked = bottom_overflowed_;  // no new shelf can be placed below: the next attempt fails
    if (blocked) to = std::min(to, from + 1);
    Hot h = hot();
    WidthSpan widths;  // in locals while placing
    if constexpr (kTrack) widths = *span;
    std::size_t i = from;
    for (; i < to; ++i) {
        const RectShape s = shapes[members[i]];
        const std::uint32_t bottom = h.bottom;
        PlaceLog log;
        const std::uint32_t choice =
            blocked ? kNoFit : place_in<kLog, kTrack>(h, s.pw, s.ph, s.rank, &log, &widths);
        if constexpr (kTrack) *span = widths;
        if (!step(i, s, bottom, choice, log) || choice == kNoFit) break;
    }
    keep(h);
    return i;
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
    Hot h = hot();
    if (log.new_shelf) {  // the newest shelf, at its entry as it went in
        const std::uint32_t rank = h.shelf_rank[h.count - 1];
        if (log.position != kLeftBucket) {
            Bucket& b = h.buckets[rank];
            std::uint64_t* first = h.slots_of(rank);
            std::move(first + log.position + 1, first + b.size, first + log.position);
            --b.size;
            bucket_changed(h, rank);
        }
        count_ = h.count - 1;
        bottom_ = log.bottom;
        return;
    }
    h.shelves[log.shelf].x_cursor = log.cursor;
    Bucket& b = h.buckets[log.rank];
    std::uint64_t* first = h.slots_of(log.rank);
    if (log.position == kLeftBucket) {  // it left the bucket: back in at its old place
        if (!h.live_rank(log.rank)) b.size = 0;
        std::move_backward(first + log.entry, first + b.size, first + b.size + 1);
        ++b.size;
    } else {  // entries between move back down by one
        std::move(first + log.position + 1, first + log.entry + 1, first + log.position);
    }
    first[log.entry] = shelf_index::make_key(h.width - log.cursor, log.shelf);
    bucket_changed(h, log.rank);
}

}  // namespace velkor::atlas_detail
