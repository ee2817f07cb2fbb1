// The flat map that holds a snapshot's values.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <type_traits>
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

// A copy owns its own values: changing or erasing in one leaves the other as
// it was. Maps of move-only values move but do not copy.
TEST(JitValueMap, CopiesAreIndependent) {
    static_assert(std::is_copy_constructible_v<JitValueMap<JitArrayKey, std::vector<float>>>);
    static_assert(!std::is_copy_constructible_v<JitValueMap<std::int32_t, std::unique_ptr<int>>>);
    static_assert(std::is_nothrow_move_constructible_v<JitValueMap<std::int32_t, std::unique_ptr<int>>>);
    JitValueMap<JitArrayKey, std::vector<float>> map;
    for (std::int32_t id = 0; id < 50; ++id) map.insert_new(JitArrayKey{id, 1}, std::vector<float>(3, float(id)));
    JitValueMap<JitArrayKey, std::vector<float>> copy;
    copy[JitArrayKey{99, 0}].push_back(1.0f);
    copy = map;
    map.at(JitArrayKey{4, 1})[0] = -1.0f;
    map.erase(JitArrayKey{7, 1});
    map.erase_if([](const JitArrayKey& key, std::vector<float>&) { return key.id % 2 == 1; });
    ASSERT_EQ(copy.size(), 50u);
    EXPECT_EQ(copy.count(JitArrayKey{99, 0}), 0u);
    for (std::int32_t id = 0; id < 50; ++id) EXPECT_EQ(copy.at(JitArrayKey{id, 1}), std::vector<float>(3, float(id)));
    EXPECT_EQ(map.size(), 25u);
    EXPECT_EQ(map.at(JitArrayKey{4, 1})[0], -1.0f);
    const JitValueMap<JitArrayKey, std::vector<float>> none;
    const auto empty_copy = none;
    EXPECT_TRUE(empty_copy.empty());
    EXPECT_EQ(empty_copy.get(JitArrayKey{0, 1}), nullptr);
}

}  // namespace
}  // namespace velkor
