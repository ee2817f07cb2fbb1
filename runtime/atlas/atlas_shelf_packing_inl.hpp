// The shelf packer's placement attempt and its application, inlined into
// the planner's loops. Included at the end of atlas_shelf_packing.hpp only.
#pragma once

#include "runtime/atlas/atlas_shelf_packing.hpp"

namespace velkor::atlas_detail {

namespace shelf_index {

inline constexpr std::uint32_t kNoRank = std::numeric_limits<std::uint32_t>::max();  // no bucket found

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
            if (word == 0) return shelf_index::kNoRank;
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
    // The usable width and the room below the last shelf, neither below 0:
    // validation keeps the usable origin inside the page, and a new shelf
    // never ends below it.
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
    if (taller == shelf_index::kNoRank) return kNoFit;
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
    Hot h = hot();
    WidthSpan widths;  // in locals while placing
    if constexpr (kTrack) widths = *span;
    std::size_t i = from;
    for (; i < to; ++i) {
        const RectShape s = shapes[members[i]];
        const std::uint32_t bottom = h.bottom;
        PlaceLog log;
        const std::uint32_t choice = place_in<kLog, kTrack>(h, s.pw, s.ph, s.rank, &log, &widths);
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
