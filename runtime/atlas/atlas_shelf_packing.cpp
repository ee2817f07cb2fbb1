// The shelf packer's out-of-line parts: ranking the heights, resetting a page,
// room for its shelves, and rebuilding its index after a replay.
#include "runtime/atlas/atlas_shelf_packing.hpp"

#include "runtime/common/fatal.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace velkor::atlas_detail {

using shelf_index::make_key;

HeightRanks::HeightRanks(const std::vector<std::uint32_t>& heights) {
    std::vector<std::uint32_t> sorted = heights;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    first_slot_.push_back(0);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || sorted[i] != sorted[i - 1]) {
            heights_.push_back(sorted[i]);
            first_slot_.push_back(first_slot_.back());
        }
        ++first_slot_.back();
    }
}

std::uint32_t HeightRanks::rank(std::uint32_t height) const {
    const auto it = std::lower_bound(heights_.begin(), heights_.end(), height, std::greater<>());
    return static_cast<std::uint32_t>(it - heights_.begin());
}

void ShelfPacker::reset(const AtlasPageExtent& page, const HeightRanks& ranks, std::uint32_t min_width) {
    // Buckets and slots are left unset: a bucket is read only while its live
    // bit is set, and a slot only below its bucket's size.
    if (rank_capacity_ < ranks.size()) {
        buckets_.reset(new Bucket[ranks.size()]);
        rank_capacity_ = ranks.size();
    }
    if (slot_capacity_ < ranks.total_slots()) {
        slots_.reset(new std::uint64_t[ranks.total_slots()]);
        slot_capacity_ = ranks.total_slots();
    }
    // A page is reset for every fit-check try, most of which end early: clear
    // only the words of ranks, without a library call.
    const std::size_t words = (std::size_t{ranks.size()} + 63) / 64;
    if (live_.size() != words) {
        live_.assign(words, 0);
        word_max_.assign(words, 0);
    } else {
        for (std::size_t w = 0; w < words; ++w) {
            live_[w] = 0;
            word_max_[w] = 0;
        }
    }
    // Room for shelves grows as a page needs it.
    ensure_shelves(16);
    page_ = Area{page.width, page.height, page.usable_x, page.usable_y};
    first_slot_ = ranks.first_slots();
    min_width_ = min_width;
    count_ = 0;
    left_max_ = 0;
    bottom_ = page.usable_y;
}

void ShelfPacker::ensure_shelves(std::size_t capacity) {
    if (shelf_capacity_ >= capacity) return;
    auto shelves = std::make_unique<Shelf[]>(capacity);
    auto ranks = std::make_unique<std::uint32_t[]>(capacity);
    std::copy(shelves_.get(), shelves_.get() + count_, shelves.get());
    std::copy(shelf_rank_.get(), shelf_rank_.get() + count_, ranks.get());
    shelves_ = std::move(shelves);
    shelf_rank_ = std::move(ranks);
    shelf_capacity_ = static_cast<std::uint32_t>(capacity);
}

void ShelfPacker::grow_shelves(Hot& h) {
    count_ = h.count;
    ensure_shelves(2 * std::size_t{shelf_capacity_} + 16);
    h.shelves = shelves_.get();
    h.shelf_rank = shelf_rank_.get();
    h.capacity = shelf_capacity_;
}

void ShelfPacker::rebuild_index() {
    // The page was just reset, so every bucket starts empty. Shelves go in by
    // creation order, so each bucket only needs sorting by free width, and
    // most hold one shelf.
    Hot h = hot();
    for (std::uint32_t shelf = 0; shelf < h.count; ++shelf) {
        const std::uint32_t rank = h.shelf_rank[shelf];
        const std::uint32_t free = h.width - h.shelves[shelf].x_cursor;
        if (free < h.min_width) {
            left_max_ = std::max(left_max_, std::uint64_t{free} + 1);
            continue;
        }
        Bucket& b = h.buckets[rank];
        if (!h.live_rank(rank)) {
            b.size = 0;
            b.max = 0;
            h.live[rank / 64] |= std::uint64_t{1} << (rank % 64);
        }
        if (b.size == first_slot_[rank + 1] - first_slot_[rank]) {
            fatal("atlas shelf packing: more shelves of one height than rectangles of it");
        }
        std::uint64_t* first = h.slots_of(rank);
        const std::uint64_t key = make_key(free, shelf);
        std::uint32_t pos = b.size++;
        while (pos != 0 && first[pos - 1] > key) {
            first[pos] = first[pos - 1];
            --pos;
        }
        first[pos] = key;
        b.max = std::max(b.max, std::uint64_t{free} + 1);
        h.word_max[rank / 64] = std::max(h.word_max[rank / 64], b.max);
    }
}

}  // namespace velkor::atlas_detail
