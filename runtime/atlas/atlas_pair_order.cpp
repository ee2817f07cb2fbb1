// The planner's pair order, made without comparing pairs: a scatter by
// (from, to) through a bit set, then a radix sort on the weight.
#include "runtime/atlas/atlas_pair_order.hpp"

#include <algorithm>
#include <limits>

#include "runtime/atlas/atlas_counting_sort.hpp"

namespace velkor::atlas_detail {
namespace {

// Set bits of a word, inline: the baseline x86-64 target has no popcount
// instruction, and the library call costs more than this.
inline std::uint32_t bit_count(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555u);
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::uint32_t>((v * 0x0101010101010101u) >> 56);
}

}  // namespace

// With a bit per pair at from * sprites + to, the set bits run in ascending
// (from, to), so a pair's place in that order is the number of set bits before
// its own: one scatter orders the pairs by (from, to) without comparing them,
// and a stable counting sort on the weight alone, 11 bits a pass over the span
// of the weights, gives the final order. Weights of one run mostly lie close
// together: one pass.
void order_pairs(const PlanTables& t, std::vector<std::uint64_t>& order) {
    static_assert(kAtlasMaxSprites <= 512 && kAtlasMaxPairWeight < (std::uint64_t{1} << 30));
    const std::size_t m = t.pairs.size();
    order.resize(m);
    if (m == 0) return;
    const std::size_t n = t.sprites.size();
    std::vector<std::uint64_t> pair_bits((n * n + 63) / 64, 0);
    for (const PlanPair& p : t.pairs) {
        const std::size_t bit = std::size_t{p.from} * n + p.to;
        pair_bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    const std::uint64_t* bits = pair_bits.data();
    std::vector<std::uint32_t> before(pair_bits.size());
    std::uint32_t set = 0;
    for (std::size_t w = 0; w < before.size(); ++w) {
        before[w] = set;
        if (bits[w] != 0) set += bit_count(bits[w]);  // mostly empty when pairs are few
    }
    std::uint32_t low = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t high = 0;
    for (const PlanPair& p : t.pairs) {
        const std::size_t bit = std::size_t{p.from} * n + p.to;
        const std::uint64_t below = bits[bit / 64] & ((std::uint64_t{1} << (bit % 64)) - 1);
        const std::uint32_t at = before[bit / 64] + bit_count(below);
        const auto inverse = static_cast<std::uint32_t>(kAtlasMaxPairWeight - p.weight);
        low = std::min(low, inverse);
        high = std::max(high, inverse);
        order[at] = (std::uint64_t{inverse} << 18) | (std::uint64_t{p.from} << 9) | p.to;
    }

    constexpr unsigned kBits = 11;
    constexpr std::uint32_t kMask = (1u << kBits) - 1;
    const std::uint32_t span = high - low;
    std::vector<std::uint64_t> other(m);
    std::vector<std::uint32_t> first, count;
    for (unsigned shift = 0; shift < 32 && (span >> shift) != 0; shift += kBits) {
        const std::uint64_t* in = order.data();
        std::uint64_t* out = other.data();
        distribute(
            m, std::size_t{std::min<std::uint32_t>(span >> shift, kMask)} + 1,
            [&](std::size_t i) { return ((static_cast<std::uint32_t>(in[i] >> 18) - low) >> shift) & kMask; },
            [&](std::size_t i, std::uint32_t at) { out[at] = in[i]; }, first, count);
        order.swap(other);
    }
}

}  // namespace velkor::atlas_detail
