/*
 * Exercises the JIT string-literal table, where direct upserts write straight into a shared table
 * and a per-thread staging session gathers upserts into a separate map instead. A finished stage
 * hands back that map, or discards it if any id was staged with two different texts. Each test
 * starts from a fresh storage fixture. A stage must be begun before it can be finished, and the C
 * entry point screens its input before anything is stored.
 */
#include <gtest/gtest.h>

#include <thread>

#include "runtime/guest_storage/literal_table.hpp"
#include "support/fresh_guest_storage.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

using Literals = test_support::FreshGuestStorage;

// Outside staging a repeated id simply overwrites, so no conflict is ever reported here.
TEST_F(Literals, UpsertReplacesWithoutStaging) {
    upsert_jit_string_literal(7, "a");
    upsert_jit_string_literal(7, "b");
    EXPECT_EQ(jit_string_literal_value(7), "b");
}

// An empty text is a real entry: id 1 yields an empty string, while the unused id 2 yields
// nullopt.
TEST_F(Literals, EmptyTextIsStoredAndDiffersFromAbsent) {
    upsert_jit_string_literal(1, "");
    EXPECT_EQ(jit_string_literal_value(1), std::string());
    EXPECT_EQ(jit_string_literal_value(2), std::nullopt);
}

// Re-staging the identical text for an id counts as agreement, so the finished map holds a single
// entry.
TEST_F(Literals, IdenticalRestagingIsNotACollision) {
    ASSERT_TRUE(begin_jit_string_literal_staging().ok());
    upsert_jit_string_literal(3, "same");
    upsert_jit_string_literal(3, "same");
    auto staged = finish_jit_string_literal_staging();
    ASSERT_TRUE(staged.ok());
    EXPECT_EQ(*staged, (JitStringLiteralMap{{3, "same"}}));
}

// Only the first disagreement ('x' then 'y') goes into the error, and the later 'z' is not
// mentioned. On failure the whole stage is dropped, including the unrelated id 6, and nothing
// reaches the table.
TEST_F(Literals, FirstCollisionIsReportedAndTheStagingIsLost) {
    ASSERT_TRUE(begin_jit_string_literal_staging().ok());
    upsert_jit_string_literal(-5, "x");
    upsert_jit_string_literal(-5, "y");
    upsert_jit_string_literal(-5, "z");
    upsert_jit_string_literal(6, "later");
    EXPECT_EQ(jit_string_literal_value(6), std::nullopt);  // the table is untouched while staging
    auto staged = finish_jit_string_literal_staging();
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error(), "JIT string literal hash collision for id -5: 'x' vs 'y'");
    EXPECT_EQ(jit_string_literal_value(-5), std::nullopt);
    EXPECT_EQ(jit_string_literal_value(6), std::nullopt);
}

// A finish with no open stage fails, and a second begin fails without disturbing the open stage,
// so entry 8 survives to the later finish.
TEST_F(Literals, StagingMisuseIsReportedAndKeepsTheStage) {
    auto not_active = finish_jit_string_literal_staging();
    EXPECT_EQ(not_active.error(), "JIT string literal staging is not active");
    ASSERT_TRUE(begin_jit_string_literal_staging().ok());
    upsert_jit_string_literal(8, "kept");
    auto again = begin_jit_string_literal_staging();
    EXPECT_EQ(again.error(), "JIT string literal staging is already active on this thread");
    auto staged = finish_jit_string_literal_staging();
    ASSERT_TRUE(staged.ok());
    EXPECT_EQ(staged->at(8), "kept");
}

// Staging belongs to one thread: the other thread has no open stage, so its upsert lands in the
// shared table at once.
TEST_F(Literals, StagingIsPerThread) {
    ASSERT_TRUE(begin_jit_string_literal_staging().ok());
    std::thread other([] { upsert_jit_string_literal(9, "direct"); });
    other.join();
    EXPECT_EQ(jit_string_literal_value(9), "direct");
    (void)finish_jit_string_literal_staging();
}

// Replacing installs the given map and drops every earlier entry; an empty map leaves the table
// empty.
TEST_F(Literals, ReplaceInstallsExactlyTheMap) {
    upsert_jit_string_literal(10, "old");
    replace_jit_string_literal_table({{11, "new"}, {12, "newer"}});
    EXPECT_EQ(jit_string_literal_value(10), std::nullopt);
    EXPECT_EQ(jit_string_literal_value(11), "new");
    replace_jit_string_literal_table({});
    EXPECT_EQ(jit_string_literal_value(11), std::nullopt);
}

// Clearing the table does not reach an open stage, whose entry 14 is still returned by finish.
TEST_F(Literals, ClearEmptiesTheTableButNotTheStage) {
    upsert_jit_string_literal(13, "gone");
    ASSERT_TRUE(begin_jit_string_literal_staging().ok());
    upsert_jit_string_literal(14, "staged");
    velkor_jit_clear_string_literal_table();
    EXPECT_EQ(jit_string_literal_value(13), std::nullopt);
    auto staged = finish_jit_string_literal_staging();
    ASSERT_TRUE(staged.ok());
    EXPECT_EQ(staged->at(14), "staged");
}

// The C entry point drops a null pointer and rejects the bytes given for id 16 while keeping those
// for id 18 byte for byte. It reads only up to the first NUL, so id 17 stores "cut".
TEST_F(Literals, CUpsertValidatesAndCutsAtNul) {
    velkor_jit_upsert_string_literal(15, nullptr);
    velkor_jit_upsert_string_literal(16, "\xc3\x28");
    velkor_jit_upsert_string_literal(17, "cut\0here");
    velkor_jit_upsert_string_literal(18, "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(jit_string_literal_value(15), std::nullopt);
    EXPECT_EQ(jit_string_literal_value(16), std::nullopt);
    EXPECT_EQ(jit_string_literal_value(17), "cut");
    EXPECT_EQ(jit_string_literal_value(18), "\xc3\xa9t\xc3\xa9");

    // Rejected input during staging is skipped rather than poisoning the stage, so finish succeeds
    // with an empty map.
    ASSERT_TRUE(begin_jit_string_literal_staging().ok());
    velkor_jit_upsert_string_literal(19, "\xff");
    auto staged = finish_jit_string_literal_staging();
    ASSERT_TRUE(staged.ok());
    EXPECT_TRUE(staged->empty());
}

}  // namespace
}  // namespace velkor
