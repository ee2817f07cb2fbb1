// A stable counting sort that runs four lanes side by side, for the atlas
// planner's long inputs of few distinct keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velkor::atlas_detail {

// Stable distribution of items 0 to n - 1 into `buckets` buckets, the way a
// counting sort does: `bucket_of`(i) names an item's bucket, `place`(i, at)
// gets its position. `first` receives each bucket's first position and the
// total at the end.
//
// Inputs often hold long runs of one bucket, and a single count per bucket
// then makes one long chain of dependent increments. So the items are taken
// in four lanes of consecutive items at once, each with its own counts and
// positions (a lane's items go after the earlier lanes' items of the same
// bucket, which keeps the order stable): four short chains side by side.
template <class BucketOf, class Place>
inline void distribute(std::size_t n, std::size_t buckets, BucketOf bucket_of, Place place,
                       std::vector<std::uint32_t>& first, std::vector<std::uint32_t>& count) {
    constexpr std::size_t kLanes = 4;
    const std::size_t quarter = n / kLanes;
    count.assign(kLanes * buckets, 0);
    std::uint32_t* lane[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) lane[l] = count.data() + l * buckets;
    for (std::size_t i = 0; i < quarter; ++i) {
        for (std::size_t l = 0; l < kLanes; ++l) ++lane[l][bucket_of(l * quarter + i)];
    }
    for (std::size_t i = kLanes * quarter; i < n; ++i) ++lane[kLanes - 1][bucket_of(i)];
    first.resize(buckets + 1);
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        first[b] = sum;
        for (std::size_t l = 0; l < kLanes; ++l) sum += std::exchange(lane[l][b], sum);
    }
    first[buckets] = sum;
    for (std::size_t i = 0; i < quarter; ++i) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            const std::size_t item = l * quarter + i;
            place(item, lane[l][bucket_of(item)]++);
        }
    }
    for (std::size_t i = kLanes * quarter; i < n; ++i) place(i, lane[kLanes - 1][bucket_of(i)]++);
}

}  // namespace velkor::atlas_detail
