// Shelf packing of padded rectangles on one atlas page: the counted best-fit
// placement attempt over a sorted shelf index.
#include "runtime/atlas/atlas_shelf_packing.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace velkor::atlas_detail {
namespace {

constexpr std::uint32_t kUnindexed = std::numeric_limits<std::uint32_t>::max();

// A bucket entry: (free width, shelf), compared as one word. A page holds at
// most one shelf per sprite of a run, far below 2^16.
std::uint64_t make_key(std::uint32_t free, std::uint32_t shelf) { return (std::uint64_t{free} << 16) | shelf; }
std::uint32_t key_free(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 16); }
std::uint32_t key_shelf(std::uint64_t key) { return static_cast<std::uint32_t>(key & 0xFFFF); }

// Branch-free lower bound in a sorted bucket.
std::size_t lower_bound(const std::vector<std::uint64_t>& v, std::uint64_t key) {
    const std::uint64_t* base = v.data();
    std::size_t len = v.size();
    if (len == 0) return 0;
    while (len > 1) {
        const std::size_t half = len / 2;
        base = base[half - 1] < key ? base + half : base;
        len -= half;
    }
    return static_cast<std::size_t>(base - v.data()) + (*base < key ? 1 : 0);
}

}  // namespace

HeightRanks::HeightRanks(std::vector<std::uint32_t> heights) : heights_(std::move(heights)) {
    std::sort(heights_.begin(), heights_.end(), std::greater<>());
    heights_.erase(std::unique(heights_.begin(), heights_.end()), heights_.end());
}

std::uint32_t HeightRanks::rank(std::uint32_t height) const {
    const auto it = std::lower_bound(heights_.begin(), heights_.end(), height, std::greater<>());
    return static_cast<std::uint32_t>(it - heights_.begin());
}

void ShelfPacker::reset(const AtlasPageExtent& page, const HeightRanks& ranks, std::uint32_t min_width) {
    const std::size_t words = (std::size_t{ranks.size()} + 63) / 64;
    if (ranks_ != &ranks || live_.size() != words) {
        bucket_of_rank_.assign(words * 64, kUnindexed);
        buckets_.clear();
        rank_max_.assign(words * 64, 0);
        live_.assign(words, 0);
        word_max_.assign(words, 0);
    } else {
        // Only the buckets of present shelves hold anything; they keep their
        // storage for the next page.
        for (const std::uint32_t rank : shelf_rank_) {
            if (rank == kUnindexed || bucket_of_rank_[rank] == kUnindexed) continue;
            buckets_[bucket_of_rank_[rank]].clear();
            rank_max_[rank] = 0;
            live_[rank / 64] = 0;
            word_max_[rank / 64] = 0;
        }
    }
    page_ = page;
    ranks_ = &ranks;
    min_width_ = min_width;
    shelves_.clear();
    shelf_rank_.clear();
    bottom_ = page.usable_y;
    bottom_overflowed_ = false;
}

std::vector<std::uint64_t>& ShelfPacker::bucket(std::uint32_t rank) {
    std::uint32_t& index = bucket_of_rank_[rank];
    if (index == kUnindexed) {
        index = static_cast<std::uint32_t>(buckets_.size());
        buckets_.emplace_back();
    }
    return buckets_[index];
}

void ShelfPacker::bucket_changed(std::uint32_t rank) {
    const std::vector<std::uint64_t>& b = buckets_[bucket_of_rank_[rank]];
    const std::uint64_t bit = std::uint64_t{1} << (rank % 64);
    if (b.empty()) {
        rank_max_[rank] = 0;
        live_[rank / 64] &= ~bit;
        return;
    }
    rank_max_[rank] = std::uint64_t{key_free(b.back())} + 1;
    live_[rank / 64] |= bit;
    word_max_[rank / 64] = std::max(word_max_[rank / 64], rank_max_[rank]);
}

void ShelfPacker::add_to_bucket(std::uint32_t shelf) {
    const std::uint32_t rank = shelf_rank_[shelf];
    if (rank == kUnindexed || free_of(shelf) < min_width_) return;
    std::vector<std::uint64_t>& b = bucket(rank);
    const std::uint64_t key = make_key(free_of(shelf), shelf);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(lower_bound(b, key)), key);
    bucket_changed(rank);
}

void ShelfPacker::remove_from_bucket(std::uint32_t shelf) {
    const std::uint32_t rank = shelf_rank_[shelf];
    if (rank == kUnindexed || free_of(shelf) < min_width_) return;
    std::vector<std::uint64_t>& b = buckets_[bucket_of_rank_[rank]];
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(lower_bound(b, make_key(free_of(shelf), shelf))));
    bucket_changed(rank);
}

void ShelfPacker::append(const Shelf& shelf) {
    const auto index = static_cast<std::uint32_t>(shelves_.size());
    shelves_.push_back(shelf);
    std::uint32_t end = 0;
    if (__builtin_add_overflow(shelf.y, shelf.height, &end)) {
        bottom_overflowed_ = true;
    } else {
        bottom_ = std::max(bottom_, end);
    }
    const std::uint32_t h = page_.height;
    const bool inside = shelf.x_cursor <= page_.width && shelf.y <= h && shelf.height <= h - shelf.y;
    shelf_rank_.push_back(inside ? ranks_->rank(shelf.height) : kUnindexed);
    add_to_bucket(index);
}

// The shortest taller bucket with a shelf of at least pw free: down from
// the own rank within its word of buckets, then by word maxima. A word found
// to have no room gets its maximum lowered to what it holds.
std::size_t ShelfPacker::taller_with_room(std::uint32_t rank, std::uint32_t pw) const {
    std::uint32_t word = rank / 64;
    std::uint64_t bits = live_[word] & ((std::uint64_t{1} << (rank % 64)) - 1);
    for (;;) {
        std::uint64_t seen = 0;
        while (bits != 0) {
            const std::uint32_t r = word * 64 + 63 - static_cast<std::uint32_t>(__builtin_clzll(bits));
            if (rank_max_[r] > pw) return r;
            seen = std::max(seen, rank_max_[r]);
            bits &= ~(std::uint64_t{1} << (r % 64));
        }
        if (word != rank / 64) word_max_[word] = seen;  // the whole word was visited
        do {
            if (word == 0) return kUnindexed;
            --word;
        } while (word_max_[word] <= pw);
        bits = live_[word];
    }
}

ShelfChoice ShelfPacker::try_place(std::uint32_t pw, std::uint32_t ph, std::uint32_t rank,
                                   std::uint64_t& counter) const {
    ShelfChoice choice;
    choice.padded_width = pw;
    choice.padded_height = ph;
    choice.rank = rank;
    if (counter >= kAtlasMaxPlacementAttempts) {
        choice.status = AttemptStatus::BudgetExhausted;
        return choice;
    }
    ++counter;
    if (bottom_overflowed_) return choice;  // no new shelf can be placed below

    const std::uint32_t w = page_.width;
    const std::uint32_t h = page_.height;
    const std::uint32_t ux = page_.usable_x;
    const bool new_fits = ux <= w && pw <= w - ux && bottom_ <= h && ph <= h - bottom_;
    auto take_new = [&] {
        choice.status = AttemptStatus::Placed;
        choice.new_shelf = true;
        choice.slot_x = ux;
        choice.slot_y = bottom_;
        choice.remaining_width = w - ux - pw;
        return choice;
    };
    // The shelf with the least free width of at least pw in the bucket of
    // `r`, which has one.
    auto take_from = [&](std::uint32_t r) {
        const std::vector<std::uint64_t>& b = buckets_[bucket_of_rank_[r]];
        const std::size_t pos = b.size() == 1 ? 0 : lower_bound(b, make_key(pw, 0));
        const std::uint64_t key = b[pos];
        const Shelf& s = shelves_[key_shelf(key)];
        choice.status = AttemptStatus::Placed;
        choice.shelf = key_shelf(key);
        choice.entry = static_cast<std::uint32_t>(pos);
        choice.slot_x = s.x_cursor;
        choice.slot_y = s.y;
        choice.height_waste = s.height - ph;
        choice.remaining_width = key_free(key) - pw;
        return choice;
    };

    // A shelf of the rectangle's own height wastes no height; only a new shelf
    // that leaves less width (or ties it higher up, which no shelf the packer
    // opened does) beats the best of them.
    if (rank_max_[rank] > pw) {
        take_from(rank);
        if (new_fits) {
            const Shelf& s = shelves_[choice.shelf];
            const std::uint32_t new_remaining = w - ux - pw;
            if (new_remaining < choice.remaining_width ||
                (new_remaining == choice.remaining_width && (bottom_ < s.y || (bottom_ == s.y && ux < s.x_cursor)))) {
                choice.height_waste = 0;
                return take_new();
            }
        }
        return choice;
    }
    // Any taller shelf wastes height, so a new shelf wins when it fits.
    if (new_fits) return take_new();
    const std::size_t taller = taller_with_room(rank, pw);
    if (taller == kUnindexed) return choice;
    return take_from(static_cast<std::uint32_t>(taller));
}

void ShelfPacker::apply(const ShelfChoice& choice) {
    if (choice.new_shelf) {
        // A new shelf lies inside the page and has the rectangle's height.
        const auto index = static_cast<std::uint32_t>(shelves_.size());
        shelves_.push_back(Shelf{choice.slot_y, choice.padded_height, page_.usable_x + choice.padded_width});
        shelf_rank_.push_back(choice.rank);
        bottom_ = std::max(bottom_, choice.slot_y + choice.padded_height);
        add_to_bucket(index);
        return;
    }
    // The shelf's entry moves down within its bucket by the width placed, or
    // leaves it when nothing fits any more.
    Shelf& s = shelves_[choice.shelf];
    s.x_cursor = choice.slot_x + choice.padded_width;
    const std::uint32_t rank = shelf_rank_[choice.shelf];
    std::vector<std::uint64_t>& b = buckets_[bucket_of_rank_[rank]];
    const auto first = b.begin();
    const auto at = first + static_cast<std::ptrdiff_t>(choice.entry);
    if (free_of(choice.shelf) < min_width_) {
        b.erase(at);
    } else {
        const std::uint64_t key = make_key(free_of(choice.shelf), choice.shelf);
        const auto to = std::upper_bound(first, at, key);
        std::move_backward(to, at, at + 1);
        *to = key;
    }
    bucket_changed(rank);
}

void ShelfPacker::set_cursor(std::uint32_t shelf, std::uint32_t x_cursor) {
    remove_from_bucket(shelf);
    shelves_[shelf].x_cursor = x_cursor;
    add_to_bucket(shelf);
}

void ShelfPacker::truncate(std::size_t count, std::uint32_t bottom, bool bottom_overflowed) {
    while (shelves_.size() > count) {
        remove_from_bucket(static_cast<std::uint32_t>(shelves_.size() - 1));
        shelves_.pop_back();
        shelf_rank_.pop_back();
    }
    bottom_ = bottom;
    bottom_overflowed_ = bottom_overflowed;
}

}  // namespace velkor::atlas_detail
