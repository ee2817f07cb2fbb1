// The one-word table lock under contention and poisoning, and the flat map
// behind the storage tables: growth, erasure while walking, colliding keys.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "velkor/flat_map.hpp"
#include "runtime/common/fnv1a.hpp"
#include "runtime/common/locked_table.hpp"

namespace velkor {
namespace {

// Many threads, each adding to a plain counter under the lock, through both
// kinds of guard: no increment is lost, and sleepers are woken.
TEST(WordLock, ContentionFromManyThreadsLosesNoUpdate) {
    struct Counter {
        std::uint64_t value = 0;
    };
    LockedTable<Counter> table;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&table, t] {
            for (int i = 0; i < kRounds; ++i) {
                if ((i + t) % 2 == 0) {
                    ++table.lock("counter mutex poisoned")->value;
                } else {
                    auto guard = table.lock_nothrow("counter mutex poisoned");
                    if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
                    ++guard->value;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(table.lock("counter mutex poisoned")->value, std::uint64_t{kThreads} * kRounds);
    EXPECT_FALSE(table.poisoned());
}

TEST(WordLockDeathTest, ExceptionInASectionPoisonsAndTheNextLockIsFatal) {
    LockedTable<int> table;
    try {
        auto guard = table.lock("first text");
        *guard = 1;
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(table.poisoned());
    EXPECT_FALSE(table.lock_unless_poisoned().has_value());
    EXPECT_DEATH(table.lock("named table mutex poisoned"), "named table mutex poisoned");
    EXPECT_DEATH(table.lock_nothrow("other site's text"), "other site's text");
}

// A thread asleep on the lock when its holder unwinds wakes up to the poison
// and ends with the text of its own lock site.
TEST(WordLockDeathTest, AWaiterWokenByPoisoningEndsWithItsText) {
    EXPECT_DEATH(
        {
            LockedTable<int> table;
            std::atomic<bool> holding{false};
            std::thread holder([&] {
                try {
                    auto guard = table.lock("holder text");
                    holding = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    throw 1;
                } catch (int) {
                }
            });
            while (!holding) std::this_thread::yield();
            table.lock("waiter table mutex poisoned");
            holder.join();
        },
        "waiter table mutex poisoned");
}

TEST(WordLock, ReleasedGuardsAndMovedGuardsUnlockOnce) {
    LockedTable<int> table;
    {
        auto guard = table.lock("t");
        auto moved = std::move(guard);
        *moved = 3;
        moved.release();
        *table.lock("t") += 1;
    }
    EXPECT_EQ(*table.lock("t"), 4);
}

// Every key lands on one word, so every key collides with every other.
struct OneWord {
    std::uint64_t operator()(std::int32_t) const { return 42; }
};
struct Identity {
    std::uint64_t operator()(std::int32_t k) const { return static_cast<std::uint32_t>(k); }
};

// Random inserts, lookups and erasures checked against std::map, with keys
// spread normally and with every key colliding.
template <class Word>
void check_against_model(int operations, int key_range) {
    FlatMap<std::int32_t, std::int64_t, Word> map;
    std::map<std::int32_t, std::int64_t> model;
    std::mt19937 random(11);
    for (int n = 0; n < operations; ++n) {
        const auto key = static_cast<std::int32_t>(random() % key_range) - key_range / 2;
        switch (random() % 4) {
            case 0:
            case 1:
                map[key] = n;
                model[key] = n;
                break;
            case 2:
                ASSERT_EQ(map.erase(key), model.erase(key));
                break;
            default: {
                const std::int64_t* found = map.get(key);
                auto it = model.find(key);
                ASSERT_EQ(found != nullptr, it != model.end());
                if (found != nullptr) {
                    ASSERT_EQ(*found, it->second);
                }
            }
        }
        ASSERT_EQ(map.size(), model.size());
    }
    std::map<std::int32_t, std::int64_t> walked;
    for (const auto& [key, value] : map) walked.emplace(key, value);
    EXPECT_EQ(walked, model);
}

TEST(FlatMap, AgreesWithAModelWithSpreadAndCollidingKeys) {
    check_against_model<Identity>(200000, 5000);
    check_against_model<OneWord>(20000, 300);
}

// Growth moves entries but never what they own: a unique_ptr's cell stays put.
TEST(FlatMap, GrowthKeepsEveryEntryAndTheStorageItOwns) {
    FlatMap<std::int32_t, std::unique_ptr<std::int32_t>, Identity> map;
    std::vector<const std::int32_t*> cells;
    for (std::int32_t k = 0; k < 20000; ++k) {
        map[k * 7919] = std::make_unique<std::int32_t>(k);
        cells.push_back(map.get(k * 7919)->get());
    }
    ASSERT_EQ(map.size(), 20000u);
    for (std::int32_t k = 0; k < 20000; ++k) {
        const auto* cell = map.get(k * 7919);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->get(), cells[static_cast<std::size_t>(k)]);
        EXPECT_EQ(**cell, k);
    }
    EXPECT_EQ(map.get(1), nullptr);
}

// erase_if visits every entry exactly once while it erases, also when the
// erasures shift later entries of a cluster back, and across the wrap-around.
TEST(FlatMap, EraseWhileWalkingVisitsEachEntryOnce) {
    auto walk = [](auto& map, std::int32_t n) {
        for (std::int32_t k = 0; k < n; ++k) map[k] = k;
        std::multiset<std::int32_t> seen;
        map.erase_if([&](std::int32_t key, std::int32_t value) {
            seen.insert(key);
            EXPECT_EQ(key, value);
            return key % 3 != 0;
        });
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(std::set<std::int32_t>(seen.begin(), seen.end()).size(), static_cast<std::size_t>(n));
        std::size_t kept = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(map.count(k), k % 3 == 0 ? 1u : 0u);
            kept += k % 3 == 0 ? 1 : 0;
        }
        EXPECT_EQ(map.size(), kept);
    };
    FlatMap<std::int32_t, std::int32_t, Identity> spread;
    walk(spread, 3000);
    FlatMap<std::int32_t, std::int32_t, OneWord> colliding;
    walk(colliding, 200);
    colliding.clear();
    EXPECT_EQ(colliding.size(), 0u);
    EXPECT_EQ(colliding.get(0), nullptr);
    colliding[5] = 5;
    EXPECT_EQ(*colliding.get(5), 5);
}

TEST(SuffixContinuation, EqualsHashingTheSuffixByteByByte) {
    constexpr SuffixContinuation length{".length"};
    static_assert(length(name_id("title_runs")) == name_id("title_runs.length"));
    const SuffixContinuation suffixes[] = {SuffixContinuation{".length"}, SuffixContinuation{".max_length"},
                                           SuffixContinuation{".char_length"}, SuffixContinuation{""}};
    const char* texts[] = {".length", ".max_length", ".char_length", ""};
    std::mt19937 random(5);
    for (int n = 0; n < 100000; ++n) {
        const auto id = static_cast<std::int32_t>(random());
        for (std::size_t s = 0; s < 4; ++s) ASSERT_EQ(suffixes[s](id), name_id_continue(id, texts[s])) << id;
    }
}

}  // namespace
}  // namespace velkor
