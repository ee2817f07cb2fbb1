// The native atlas bridge against fake entry points defined here: the two-call
// query, the cadence, the last-attempt rule, pinning, the JSON snapshot and the
// plan records handed to the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/atlas/atlas_native_bridge.hpp"
#include "runtime/atlas/atlas_native_plan_input.hpp"
#include "runtime/atlas/atlas_native_snapshot_json.hpp"
#include "support/own_process.hpp"
#include "support/saved_environment.hpp"
#include "support/temporary_folder.hpp"
#include "tests/atlas/atlas_snapshot_answer.hpp"
#include "velkor/atlas.h"

namespace velkor {
namespace {

NativeAtlasResidentV1 resident(std::int32_t handle, std::uint32_t page, std::uint32_t x, std::uint32_t y,
                               std::uint64_t group = 7) {
    NativeAtlasResidentV1 r{};
    r.handle = handle;
    r.width = r.height = r.logical_width = r.logical_height = 16;
    r.allocation_width = r.allocation_height = 16;
    r.page_index = page;
    r.x = x;
    r.y = y;
    r.flags = 1;
    r.group_id = group;
    r.normalized_path_hash = 1000 + static_cast<std::uint64_t>(handle);
    return r;
}

NativeAtlasPageV1 page(std::uint32_t index, std::uint64_t group = 7) {
    NativeAtlasPageV1 p{};
    p.page_index = index;
    p.width = p.height = 64;
    p.flags = 0x10;
    p.compatibility_flags = 1;
    p.group_id = group;
    p.allocation_bytes = 64 * 64 * 4;
    return p;
}

// Two pages with one sprite each and a pair between them: a plan moves
// sprite 2 beside sprite 1 on page 0.
NativeAtlasSnapshotV1 movable() {
    NativeAtlasSnapshotV1 s;
    s.residents = {resident(1, 0, 0, 0), resident(2, 1, 0, 0)};
    s.pages = {page(0), page(1)};
    s.pairs = {{1, 2, 10}};
    s.snapshot_token = 5;
    s.renderer_generation = 3;
    s.asset_generation = 4;
    s.flags = 1;
    s.stage_peak_cap_bytes = std::numeric_limits<std::uint64_t>::max();
    return s;
}

// What the fake library serves and what reached it.
struct FakeLibrary {
    NativeAtlasSnapshotV1 snapshot = movable();
    std::int32_t sizing_result = 1;
    std::int32_t filling_result = 1;
    bool change_counts = false;  // the filling call reports one more pair
    std::int32_t stage_result = 1;
    std::int32_t commit_result = 1;

    int queries = 0;  // calls of any query entry point
    int last_query = 0;
    std::vector<std::uint64_t> staged_tokens;
    std::vector<NativeAtlasPlanPageV1> staged_pages;
    std::vector<NativeAtlasPlacementV1> staged_placements;
    std::vector<std::uint64_t> committed;
};

FakeLibrary& fake() {
    static FakeLibrary f;
    return f;
}

// Each instantiation is a distinct query entry point.
template <int N>
std::int32_t query(std::uint64_t* token, std::uint32_t* renderer, std::uint64_t* asset, std::uint32_t* flags,
                   std::uint64_t* cap, NativeAtlasResidentV1* residents, std::uint32_t resident_capacity,
                   std::uint32_t* resident_count, NativeAtlasPageV1* pages, std::uint32_t page_capacity,
                   std::uint32_t* page_count, NativeAtlasPairV1* pairs, std::uint32_t pair_capacity,
                   std::uint32_t* pair_count) {
    FakeLibrary& f = fake();
    ++f.queries;
    f.last_query = N;
    atlas_fake::answer_query(f.snapshot, token, renderer, asset, flags, cap, residents, resident_capacity,
                             resident_count, pages, page_capacity, page_count, pairs, pair_capacity, pair_count);
    const bool sizing = residents == nullptr && pages == nullptr && pairs == nullptr;
    if (!sizing && f.change_counts) ++*pair_count;
    return sizing ? f.sizing_result : f.filling_result;
}

std::int32_t stage(std::uint64_t token, const NativeAtlasPlanPageV1* pages, std::uint32_t page_count,
                   const NativeAtlasPlacementV1* placements, std::uint32_t placement_count) {
    FakeLibrary& f = fake();
    f.staged_tokens.push_back(token);
    f.staged_pages.assign(pages, pages + page_count);
    f.staged_placements.assign(placements, placements + placement_count);
    return f.stage_result;
}

std::int32_t commit(std::uint64_t token) {
    fake().committed.push_back(token);
    return fake().commit_result;
}

template <int N>
NativeAtlasEntryPoints entry() {
    return {query<N>, stage, commit};
}

// Runs the 63 attempts that are not due, then the one that is.
bool next_due_attempt(const NativeAtlasEntryPoints& e) {
    const int before = fake().queries;
    for (int i = 0; i < 63; ++i) EXPECT_FALSE(optimize_native_atlas_v1(e));
    EXPECT_EQ(fake().queries, before);
    return optimize_native_atlas_v1(e);
}

bool same_bytes(const NativeAtlasPageV1& a, const NativeAtlasPageV1& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each test starts with the fake's usual snapshot, nothing recorded and no
// snapshot file asked for. The bridge's cadence and last attempt live for the
// process and nothing resets them, so a test whose attempts must find them as
// a new process has them runs its body in a process of its own.
class NativeAtlasBridge : public ::testing::Test {
protected:
    void SetUp() override {
        fake() = FakeLibrary();
        unsetenv(kAtlasSnapshotOutVariable);
    }

private:
    test_support::SavedEnvironment environment_;
};

TEST_F(NativeAtlasBridge, StagesAndCommitsAnAcceptedPlan) {
    test_support::in_own_process([&] {
        ASSERT_TRUE(optimize_native_atlas_v1(entry<1>()));
        const FakeLibrary& f = fake();
        EXPECT_EQ(f.queries, 2);
        EXPECT_EQ(f.staged_tokens, std::vector<std::uint64_t>{5});
        EXPECT_EQ(f.committed, std::vector<std::uint64_t>{5});
        ASSERT_EQ(f.staged_pages.size(), 1u);
        EXPECT_TRUE(same_bytes(f.staged_pages[0], page(0)));
        ASSERT_EQ(f.staged_placements.size(), 2u);
        const NativeAtlasPlacementV1 first{1, 0, 0, 0}, second{2, 0, 16, 0};
        EXPECT_EQ(std::memcmp(&f.staged_placements[0], &first, 16), 0);
        EXPECT_EQ(std::memcmp(&f.staged_placements[1], &second, 16), 0);
    });
}

TEST_F(NativeAtlasBridge, PlanPagesCopyTheLastRecordOfAnIndexAndSlotsFollowThem) {
    test_support::in_own_process([&] {
        // Page 1 appears twice: the first record may not be planned, the later one
        // (another header height) may, and it is the one copied. Page 0 is pinned
        // by handle 0. Both sprites end on page 1 (baseline hits and waste tie,
        // the lower index wins), slot 0 of a one-page plan.
        FakeLibrary& f = fake();
        NativeAtlasPageV1 earlier = page(1);
        earlier.compatibility_flags = 0;
        NativeAtlasPageV1 later = page(1);
        later.reserved_header_height = 9;
        f.snapshot.pages = {page(0), earlier, page(2), later};
        f.snapshot.residents = {resident(0, 0, 0, 0), resident(1, 2, 0, 0), resident(2, 1, 0, 0)};
        f.snapshot.pairs = {{1, 2, 10}};
        ASSERT_TRUE(optimize_native_atlas_v1(entry<1>()));
        ASSERT_EQ(f.staged_pages.size(), 1u);
        EXPECT_TRUE(same_bytes(f.staged_pages[0], later));
        ASSERT_EQ(f.staged_placements.size(), 2u);
        EXPECT_EQ(f.staged_placements[0].page_slot, 0u);
        EXPECT_EQ(f.staged_placements[1].page_slot, 0u);
    });
}

TEST_F(NativeAtlasBridge, APlanOnARecordThatALaterRecordOfItsIndexReplacesIsNotStaged) {
    test_support::in_own_process([&] {
        // The reverse order: page 1's first record may be planned, is the only
        // page wide enough for both sprites and holds none; its later record may
        // not be planned. A plan would move both sprites onto page 1, but the
        // library would take the later record, so nothing is staged.
        FakeLibrary& f = fake();
        NativeAtlasPageV1 wide = page(1);
        wide.width = 128;
        wide.allocation_bytes = 128 * 64 * 4;
        NativeAtlasPageV1 later = page(1);
        later.compatibility_flags = 0;
        f.snapshot.pages = {page(0), wide, page(2), page(3), later};
        f.snapshot.residents = {resident(0, 0, 0, 0), resident(1, 2, 0, 0), resident(2, 3, 0, 0)};
        for (NativeAtlasResidentV1& r : f.snapshot.residents) r.width = r.height = 40;
        f.snapshot.pairs = {{1, 2, 10}};
        EXPECT_FALSE(optimize_native_atlas_v1(entry<1>()));
        EXPECT_TRUE(f.staged_tokens.empty());
        EXPECT_TRUE(f.committed.empty());
    });
}

TEST_F(NativeAtlasBridge, RefusedStageOrCommitIsFalse) {
    test_support::in_own_process([&] {
        struct Case {
            const char* name;
            std::int32_t stage_result, commit_result;
            std::size_t commits;
        };
        const std::vector<Case> cases{{"stage_refused", 0, 1, 0}, {"commit_refused", 1, 2, 1}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            fake() = FakeLibrary();
            fake().stage_result = c.stage_result;
            fake().commit_result = c.commit_result;
            const auto e = c.stage_result == 0 ? entry<2>() : entry<3>();
            EXPECT_FALSE(optimize_native_atlas_v1(e));
            EXPECT_EQ(fake().staged_tokens.size(), 1u);
            EXPECT_EQ(fake().committed.size(), c.commits);
        }
    });
}

TEST_F(NativeAtlasBridge, QueriesOnTheFirstAttemptAndEvery64th) {
    test_support::in_own_process([&] {
        fake().snapshot.flags = 0;  // each queried snapshot gives up right after the query
        std::vector<int> queried;
        for (int attempt = 1; attempt <= 130; ++attempt) {
            const int before = fake().queries;
            EXPECT_FALSE(optimize_native_atlas_v1(entry<1>()));
            if (fake().queries != before) queried.push_back(attempt);
        }
        EXPECT_EQ(queried, (std::vector<int>{1, 65, 129}));
    });
}

TEST_F(NativeAtlasBridge, AlternatingQueryEntryPointsQueryEveryTime) {
    test_support::in_own_process([&] {
        fake().snapshot.flags = 0;
        for (int attempt = 0; attempt < 6; ++attempt) {
            const int before = fake().queries;
            EXPECT_FALSE(optimize_native_atlas_v1(attempt % 2 == 0 ? entry<1>() : entry<2>()));
            EXPECT_EQ(fake().queries, before + 2);
            EXPECT_EQ(fake().last_query, attempt % 2 == 0 ? 1 : 2);
        }
    });
}

TEST_F(NativeAtlasBridge, TheLastAttemptedSnapshotIsNotPlannedAgain) {
    test_support::in_own_process([&] {
        FakeLibrary& f = fake();
        f.stage_result = 0;  // every plan fails after the snapshot was claimed
        const auto a = entry<1>();
        const auto b = entry<2>();
        EXPECT_FALSE(optimize_native_atlas_v1(a));
        EXPECT_EQ(f.staged_tokens.size(), 1u);
        // Same token, same entry point: queried but not planned.
        EXPECT_FALSE(next_due_attempt(a));
        EXPECT_EQ(f.staged_tokens.size(), 1u);
        // The same token through another entry point is planned.
        EXPECT_FALSE(optimize_native_atlas_v1(b));
        EXPECT_EQ(f.staged_tokens.size(), 2u);
        // Token 6 through b, then token 5 again through b: planned both times.
        f.snapshot.snapshot_token = 6;
        EXPECT_FALSE(next_due_attempt(b));
        f.snapshot.snapshot_token = 5;
        EXPECT_FALSE(next_due_attempt(b));
        EXPECT_EQ(f.staged_tokens, (std::vector<std::uint64_t>{5, 5, 6, 5}));
        // A success is final for its token too.
        f.stage_result = 1;
        f.snapshot.snapshot_token = 7;
        EXPECT_TRUE(next_due_attempt(b));
        EXPECT_FALSE(next_due_attempt(b));
    });
}

TEST_F(NativeAtlasBridge, QueryProtocol) {
    struct Case {
        const char* name;
        std::function<void(FakeLibrary&)> change;
        bool answered;
    };
    const std::vector<Case> cases{
        {"sizing_result_2", [](auto& f) { f.sizing_result = 2; }, true},
        {"sizing_result_0", [](auto& f) { f.sizing_result = 0; }, false},
        {"filling_result_2", [](auto& f) { f.filling_result = 2; }, false},
        {"counts_change", [](auto& f) { f.change_counts = true; }, false},
        {"no_residents", [](auto& f) { f.snapshot.residents.clear(); }, false},
        {"65537_residents", [](auto& f) { f.snapshot.residents.resize(65537); }, false},
        {"65536_residents", [](auto& f) { f.snapshot.residents.resize(65536); }, true},
        {"no_pages", [](auto& f) { f.snapshot.pages.clear(); }, false},
        {"257_pages", [](auto& f) { f.snapshot.pages.resize(257); }, false},
        {"256_pages", [](auto& f) { f.snapshot.pages.resize(256); }, true},
        {"no_pairs", [](auto& f) { f.snapshot.pairs.clear(); }, true},
        {"8193_pairs", [](auto& f) { f.snapshot.pairs.resize(8193); }, false},
        {"flags_bit_1", [](auto& f) { f.snapshot.flags = 3; }, false},
        {"flags_bit_2", [](auto& f) { f.snapshot.flags = 5; }, false},
        {"flags_bit_3", [](auto& f) { f.snapshot.flags = 9; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake() = FakeLibrary();
        c.change(fake());
        const auto snapshot = query_native_atlas_v1(entry<1>());
        EXPECT_EQ(snapshot.has_value(), c.answered);
        if (!snapshot) continue;
        EXPECT_EQ(fake().queries, 2);
        EXPECT_EQ(snapshot->residents.size(), fake().snapshot.residents.size());
        EXPECT_EQ(snapshot->pairs.size(), fake().snapshot.pairs.size());
        EXPECT_EQ(snapshot->renderer_generation, 3u);
        EXPECT_EQ(snapshot->asset_generation, 4u);
    }
}

TEST_F(NativeAtlasBridge, SnapshotsThatAreNotPlanned) {
    struct Case {
        const char* name;
        std::function<void(NativeAtlasSnapshotV1&)> change;
    };
    const std::vector<Case> cases{
        {"token_0", [](auto& s) { s.snapshot_token = 0; }},
        {"flags_bit_0_clear", [](auto& s) { s.flags = 8; }},
        {"no_pairs", [](auto& s) { s.pairs.clear(); }},
        {"513_residents",
         [](auto& s) {
             for (std::int32_t h = 3; h <= 513; ++h) s.residents.push_back(resident(h, 0, 0, 0));
         }},
        {"resident_on_unknown_page", [](auto& s) { s.residents[1].page_index = 9; }},
        {"one_movable_page", [](auto& s) { s.pages[1].compatibility_flags = 0; }},
        {"one_movable_sprite", [](auto& s) { s.residents.pop_back(); }},
        {"no_pair_between_movable_sprites", [](auto& s) { s.pairs = {{1, 9, 10}}; }},
        {"planner_rejects", [](auto& s) { s.residents[1].x = 60; }},  // outside the page
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake() = FakeLibrary();
        c.change(fake().snapshot);
        // A fresh entry point per case so every attempt is due.
        const NativeAtlasEntryPoints entries[] = {entry<11>(), entry<12>(), entry<13>(), entry<14>(), entry<15>(),
                                                  entry<16>(), entry<17>(), entry<18>(), entry<19>()};
        EXPECT_FALSE(optimize_native_atlas_v1(entries[n++]));
        EXPECT_EQ(fake().queries, 2);
        EXPECT_TRUE(fake().staged_tokens.empty());
    }
}

// ---- pinning and the planner input -------------------------------------------

TEST_F(NativeAtlasBridge, OneUnmovableSpritePinsItsWholePage) {
    // Pages 0, 1, 2; sprites 1 (page 0), 2 and 4 (page 1), 3 (page 2). Each
    // case makes sprite 4 or page 1 unmovable, so only pages 0 and 2 with
    // sprites 1 and 3 are planned, and only the pairs between them.
    struct Case {
        const char* name;
        std::function<void(NativeAtlasSnapshotV1&)> change;
    };
    const std::vector<Case> cases{
        {"handle_0", [](auto& s) { s.residents[3].handle = 0; }},
        {"negative_handle", [](auto& s) { s.residents[3].handle = -4; }},
        {"flags_bit_0_clear", [](auto& s) { s.residents[3].flags = 2; }},
        {"group_0", [](auto& s) { s.residents[3].group_id = 0; }},
        {"other_group", [](auto& s) { s.residents[3].group_id = 8; }},
        {"other_padding", [](auto& s) { s.residents[3].padding = 1; }},
        {"page_flags", [](auto& s) { s.pages[1].flags = 0x11; }},
        {"page_compatibility", [](auto& s) { s.pages[1].compatibility_flags = 2; }},
        {"page_group_0", [](auto& s) {
             s.pages[1].group_id = 0;
             for (auto& r : s.residents) r.group_id = r.page_index == 1 ? 0 : r.group_id;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeAtlasSnapshotV1 s = movable();
        s.pages = {page(0), page(1), page(2)};
        s.residents = {resident(1, 0, 0, 0), resident(2, 1, 0, 0), resident(3, 2, 0, 0), resident(4, 1, 16, 0)};
        s.pairs = {{1, 2, 5}, {1, 3, 6}, {4, 3, 7}, {3, 1, 8}};
        c.change(s);
        const auto in = native_atlas_plan_input(s);
        ASSERT_TRUE(in.has_value());
        ASSERT_EQ(in->pages.size(), 2u);
        EXPECT_EQ(in->pages[0].page_index, 0u);
        EXPECT_EQ(in->pages[1].page_index, 2u);
        ASSERT_EQ(in->sprites.size(), 2u);
        EXPECT_EQ(in->sprites[0].handle, 1u);
        EXPECT_EQ(in->sprites[1].handle, 3u);
        ASSERT_EQ(in->pairs.size(), 2u);
        EXPECT_EQ(in->pairs[0].weight, 6u);
        EXPECT_EQ(in->pairs[1].weight, 8u);
        // All pages' bytes count, pinned ones included.
        EXPECT_EQ(in->current_resident_bytes, 3u * 64 * 64 * 4);
        EXPECT_EQ(in->resident_byte_budget, in->current_resident_bytes);
    }
}

TEST_F(NativeAtlasBridge, PlannerRecordsFromTheSnapshot) {
    NativeAtlasSnapshotV1 s = movable();
    s.residents[1].padding = s.pages[1].padding = 2;
    s.residents[1].x = s.residents[1].y = 2;
    s.pages[0].usable_x = 4;
    s.residents[0].x = 4;
    const auto in = native_atlas_plan_input(s);
    ASSERT_TRUE(in.has_value());
    ASSERT_EQ(in->sprites.size(), 2u);
    ASSERT_EQ(in->baselines.size(), 2u);
    ASSERT_FALSE(in->pages.empty());
    EXPECT_EQ(in->snapshot_token, 5u);
    EXPECT_EQ(in->expected_snapshot_token, 5u);
    EXPECT_EQ(in->stage_peak_cap_bytes, s.stage_peak_cap_bytes);
    EXPECT_EQ(in->sprites[1].key, (AtlasCompatibilityKey{7, 1u, 1u, 1u, 1u}));
    EXPECT_EQ(in->sprites[1].padding, 2);
    EXPECT_EQ(in->pages[0].usable_x, 4u);
    EXPECT_EQ(in->baselines[1].x, 2u);
    EXPECT_EQ(in->baselines[1].padding, 2);
}

// ---- the JSON snapshot ---------------------------------------------------------

TEST_F(NativeAtlasBridge, WritesTheSnapshotEvenWhenTheAttemptThenGivesUp) {
    test_support::in_own_process([&] {
        const test_support::TemporaryFolder folder("atlas_snapshot");
        ASSERT_FALSE(folder.path().empty());
        const std::string path = (folder.path() / "snapshot.json").string();
        { std::ofstream(path) << "old content that is longer than the new one"; }
        setenv(kAtlasSnapshotOutVariable, path.c_str(), 1);

        FakeLibrary& f = fake();
        f.snapshot.pages = {page(0)};
        f.snapshot.pages[0].reserved_header_height = 2;
        f.snapshot.pages[0].alignment = 77;  // not written
        f.snapshot.residents = {resident(-3, 0, 0, 0), resident(2, 0, 16, 0)};
        f.snapshot.residents[0].reserved[0] = 1;  // not written
        f.snapshot.pairs = {{-3, 2, 9}};
        EXPECT_FALSE(optimize_native_atlas_v1(entry<1>()));  // one page only: gives up after writing
        EXPECT_TRUE(f.staged_tokens.empty());

        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string expected =
            "{\"schema\":\"atlas-affinity-native-query/v1\",\"snapshot_token\":5,\"renderer_generation\":3,"
            "\"asset_generation\":4,\"flags\":1,\"stage_peak_cap_bytes\":18446744073709551615,"
            "\"evidence_provenance\":\"bounded-runtime-histogram\","
            "\"pages\":[{\"page_index\":0,\"width\":64,\"height\":64,\"usable_x\":0,\"usable_y\":0,\"padding\":0,"
            "\"reserved_header_height\":2,\"flags\":16,\"compatibility_flags\":1,\"group_id\":7,"
            "\"allocation_bytes\":16384}],"
            "\"sprites\":[{\"handle\":-3,\"width\":16,\"height\":16,\"logical_width\":16,\"logical_height\":16,"
            "\"page_index\":0,\"x\":0,\"y\":0,\"allocation_width\":16,\"allocation_height\":16,\"padding\":0,"
            "\"flags\":1,\"group_id\":7,\"normalized_path_hash\":997},"
            "{\"handle\":2,\"width\":16,\"height\":16,\"logical_width\":16,\"logical_height\":16,"
            "\"page_index\":0,\"x\":16,\"y\":0,\"allocation_width\":16,\"allocation_height\":16,\"padding\":0,"
            "\"flags\":1,\"group_id\":7,\"normalized_path_hash\":1002}],"
            "\"pairs\":[{\"from_handle\":-3,\"to_handle\":2,\"weight\":9}]}";
        EXPECT_EQ(text.str(), expected);

        // The same snapshot is not attempted again, so the file is not rewritten.
        std::filesystem::remove(path);
        EXPECT_FALSE(next_due_attempt(entry<1>()));
        EXPECT_FALSE(std::filesystem::exists(path));
        // A snapshot that gives up before the claim writes nothing either.
        f.snapshot.snapshot_token = 0;
        EXPECT_FALSE(optimize_native_atlas_v1(entry<2>()));
        EXPECT_FALSE(std::filesystem::exists(path));
    });
}

TEST_F(NativeAtlasBridge, AnUnwritableSnapshotFileDoesNotStopTheAttempt) {
    test_support::in_own_process([&] {
        setenv(kAtlasSnapshotOutVariable, "/nonexistent-dir/snapshot.json", 1);
        EXPECT_TRUE(optimize_native_atlas_v1(entry<1>()));
    });
}

TEST_F(NativeAtlasBridge, EmptyArraysInTheJson) {
    NativeAtlasSnapshotV1 s;
    const std::string json = native_atlas_snapshot_json(s);
    EXPECT_NE(json.find("\"pages\":[],\"sprites\":[],\"pairs\":[]}"), std::string::npos) << json;
}

// ---- the C export ----------------------------------------------------------------

TEST_F(NativeAtlasBridge, CExportNeedsAllThreeEntryPoints) {
    test_support::in_own_process([&] {
        EXPECT_EQ(velkor_atlas_optimize_v1(query<1>, nullptr, commit), 0);
        EXPECT_EQ(velkor_atlas_optimize_v1(query<1>, stage, nullptr), 0);
        EXPECT_EQ(velkor_atlas_optimize_v1(nullptr, stage, commit), 0);
        EXPECT_EQ(fake().queries, 0);
        // The cadence was not touched: this is still the first attempt.
        EXPECT_EQ(velkor_atlas_optimize_v1(query<1>, stage, commit), 1);
        EXPECT_FALSE(native_atlas_exports_v1(query<1>, stage, nullptr).has_value());
        EXPECT_TRUE(native_atlas_exports_v1(query<1>, stage, commit).has_value());
    });
}

}  // namespace
}  // namespace velkor
