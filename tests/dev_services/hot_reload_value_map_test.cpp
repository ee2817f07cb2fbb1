// The flat map that holds a snapshot's values.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "velkor/jit_value_map.hpp"

namespace velkor {
namespace {

TEST(JitValueMap, KeepsEveryKeyThroughGrowthAndCopies) {
    // Element keys of a few arrays: neighbouring indices and ids that differ
    // in high bits only, the patterns that crowd a weak hash.
    JitValueMap<JitArrayElementKey, std::int32_t> map;
    std::vector<JitArrayElementKey> keys;
    for (std::int32_t id : {1, 1 << 24, -1, 0x7fffffff}) {
        for (std::int32_t index = 0; index < 700; ++index) keys.push_back({id, index % 3, index});
    }
    for (std::size_t i = 0; i < keys.size(); ++i) map.insert_new(keys[i], static_cast<std::int32_t>(i));
    ASSERT_EQ(map.size(), keys.size());
    const auto copy = map;
    map[keys[5]] = -5;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(copy.at(keys[i]), static_cast<std::int32_t>(i));
        EXPECT_EQ(map.count(keys[i]), 1u);
    }
    EXPECT_EQ(map.at(keys[5]), -5);
    EXPECT_EQ(map.count(JitArrayElementKey{2, 0, 0}), 0u);
    EXPECT_EQ(map.get(JitArrayElementKey{1, 0, 1}), nullptr);  // index 1 has field 1
    std::size_t visited = 0;
    for (const auto& [key, value] : copy) visited += copy.at(key) == value;
    EXPECT_EQ(visited, keys.size());
}

TEST(JitValueMap, EmptyAndMissingKeys) {
    JitValueMap<std::int32_t, double> map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_EQ(map.get(0), nullptr);
    EXPECT_THROW((void)map.at(0), std::out_of_range);
    map.reserve(3);
    EXPECT_TRUE(map.empty());
    map[7] += 1.5;
    EXPECT_EQ(map.at(7), 1.5);
    EXPECT_EQ(map.size(), 1u);
}

}  // namespace
}  // namespace velkor
