// The atlas bridge end to end against the stand-in library's native atlas,
// through the host graphics table and through the C export.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/atlas/atlas_native_bridge.hpp"
#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "runtime_bridge/stand_in.hpp"
#include "support/own_process.hpp"
#include "velkor/atlas.h"

namespace velkor {
namespace {

// Builds a 16 by 16 resident on the given page, with flags 1 and group 7, the same group that
// page() gives every page.
NativeAtlasResidentV1 resident(std::int32_t handle, std::uint32_t page) {
    NativeAtlasResidentV1 r{};
    r.handle = handle;
    r.width = r.height = 16;
    r.page_index = page;
    r.flags = 1;
    r.group_id = 7;
    return r;
}

// Builds a 64 by 64 page whose allocation is 64 * 64 * 4 = 16384 bytes, in group 7 like every
// resident.
NativeAtlasPageV1 page(std::uint32_t index) {
    NativeAtlasPageV1 p{};
    p.page_index = index;
    p.width = p.height = 64;
    p.flags = 0x10;
    p.compatibility_flags = 1;
    p.group_id = 7;
    p.allocation_bytes = 64 * 64 * 4;
    return p;
}

// The stand-in's own atlas controls, reached through the same mapped copy
// that the table uses.
class StandInAtlas : public StandIn {
public:
    using StandIn::StandIn;
    void set(std::uint64_t token, const std::vector<NativeAtlasResidentV1>& residents,
             const std::vector<NativeAtlasPageV1>& pages, const std::vector<NativeAtlasPairV1>& pairs) const {
        fn<void (*)(std::uint64_t, std::uint32_t, std::uint64_t, const void*, std::size_t, const void*, std::size_t,
                    const void*, std::size_t)>("stand_in_atlas_set")(token, 1, ~std::uint64_t{0}, residents.data(),
                                                                     residents.size(), pages.data(), pages.size(),
                                                                     pairs.data(), pairs.size());
    }
    // Calls the export twice: first with a null buffer and zero capacity to learn the count, then
    // with a buffer of that size to copy the residents.
    std::vector<NativeAtlasResidentV1> residents() const {
        auto get = fn<std::size_t (*)(void*, std::size_t)>("stand_in_atlas_residents");
        std::vector<NativeAtlasResidentV1> out(get(nullptr, 0));
        get(out.data(), out.size());
        return out;
    }
    std::uint64_t token() const { return fn<std::uint64_t (*)()>("stand_in_atlas_token")(); }

private:
    // RTLD_NOLOAD finds only a copy that is already loaded, the one the graphics table mapped, and
    // never loads a second copy; dlclose right away gives back the reference that dlopen took. A
    // missing symbol fails the test without stopping it, and a null pointer is returned.
    template <class F>
    F fn(const char* name) const {
        void* handle = dlopen(path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        void* address = handle == nullptr ? nullptr : dlsym(handle, name);
        if (handle != nullptr) dlclose(handle);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<F>(address);
    }
};

const std::string kSizing = "velkor_gfx_sprite_atlas_query_v1(NULL, 0, NULL, 0, NULL, 0)";
// The filling query that follows, with capacities 2, 2 and 1 matching the two residents, two pages
// and one pair each test sets.
const std::string kFilling = "velkor_gfx_sprite_atlas_query_v1(ptr, 2, ptr, 2, ptr, 1)";
const std::string kSubmit = "velkor_gfx_submit_u8(NULL, NULL, NULL)";

// The bridge's cadence and last attempt live for the process and are keyed by
// the query's address, which a library loaded again may well have again: a
// test of attempts runs its body in a process of its own.
TEST(AtlasStandIn, SubmissionCommitsAPlanFirst) {
    test_support::in_own_process([&] {
        StandInAtlas stand_in;
        auto api = VelkorGraphicsApi::load(stand_in.path());
        ASSERT_TRUE(api) << api.error();
        // Snapshot token 5: residents 1 and 2 on pages 0 and 1, and one pair linking them.
        stand_in.set(5, {resident(1, 0), resident(2, 1)}, {page(0), page(1)}, {{1, 2, 10}});

        api->gfx_submit_u8(nullptr, nullptr, nullptr);
        // The plan is staged and committed against token 5, the token the query returned, before
        // the submission goes out.
        const std::vector<std::string> expected{kSizing, kFilling,
                                                "velkor_gfx_sprite_atlas_stage_plan_v1(5, ptr, 1, ptr, 2)",
                                                "velkor_gfx_sprite_atlas_commit_plan_v1(5)", kSubmit};
        EXPECT_EQ(stand_in.calls(), expected);
        const auto residents = stand_in.residents();
        ASSERT_EQ(residents.size(), 2u);
        // After the commit, resident 2 sits on page 0 at x 16.
        EXPECT_EQ(residents[1].page_index, 0u);
        EXPECT_EQ(residents[1].x, 16u);
        EXPECT_EQ(stand_in.token(), 6u);

        // The next 63 submissions do not query; each is submitted.
        stand_in.reset();
        // The first submission plus these 63 make 64, none of which reaches the next query.
        for (int i = 0; i < 63; ++i) api->gfx_submit_u8(nullptr, nullptr, nullptr);
        EXPECT_EQ(stand_in.calls(), std::vector<std::string>(63, kSubmit));
    });
}

TEST(AtlasStandIn, SubmissionGoesAheadWhenTheAttemptFails) {
    test_support::in_own_process([&] {
        StandInAtlas stand_in;
        auto api = VelkorGraphicsApi::load(stand_in.path());
        ASSERT_TRUE(api);
        stand_in.set(5, {resident(1, 0), resident(2, 1)}, {page(0), page(1)}, {{1, 2, 10}});
        // A stage result of 0 makes the attempt fail after the two queries and the stage, so no
        // commit is made: four calls, the last the submission, and the token stays 5.
        stand_in.set_result("velkor_gfx_sprite_atlas_stage_plan_v1", 0);
        api->gfx_submit_u8(nullptr, nullptr, nullptr);
        const auto calls = stand_in.calls();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls.back(), kSubmit);
        EXPECT_EQ(stand_in.token(), 5u);
    });
}

// No own process is needed: without the atlas entries no query runs, so no cadence or attempt is
// recorded.
TEST(AtlasStandIn, WithoutTheAtlasEntriesOnlyTheSubmissionHappens) {
    StandIn stand_in("no_optional");
    auto api = VelkorGraphicsApi::load(stand_in.path());
    ASSERT_TRUE(api) << api.error();
    EXPECT_FALSE(api->atlas_exports_v1().has_value());
    api->gfx_submit_u8(nullptr, nullptr, nullptr);
    EXPECT_EQ(stand_in.calls(), std::vector<std::string>{kSubmit});
}

TEST(AtlasStandIn, CExportWithTheTablesEntryPoints) {
    test_support::in_own_process([&] {
        StandInAtlas stand_in;
        auto api = VelkorGraphicsApi::load(stand_in.path());
        ASSERT_TRUE(api);
        const auto entry = api->atlas_exports_v1();
        ASSERT_TRUE(entry.has_value());
        // No atlas yet: the query answers 0.
        EXPECT_EQ(velkor_atlas_optimize_v1(entry->query, entry->stage_plan, entry->commit_plan), 0);
        // Token 9: residents 3 and 8 on pages 4 and 2, with pairs in both directions.
        stand_in.set(9, {resident(3, 4), resident(8, 2)}, {page(2), page(4)}, {{8, 3, 1}, {3, 8, 1}});
        // Not due until the 65th attempt.
        for (int i = 0; i < 63; ++i) {
            EXPECT_EQ(velkor_atlas_optimize_v1(entry->query, entry->stage_plan, entry->commit_plan), 0);
        }
        // The 65th call (1 + 63 + 1) is due and returns 1; both residents end up on page 2.
        EXPECT_EQ(velkor_atlas_optimize_v1(entry->query, entry->stage_plan, entry->commit_plan), 1);
        const auto residents = stand_in.residents();
        ASSERT_EQ(residents.size(), 2u);
        EXPECT_EQ(residents[0].page_index, 2u);
        EXPECT_EQ(residents[1].page_index, 2u);
    });
}

TEST(AtlasStandIn, SpriteAtlasPageSize) {
    struct Case {
        const char* variant;
        double setter_result;  // < 0: leave the stand-in's usual answer
        std::uint32_t size;
        std::string error;
    };
    // With a setter result of 0, "full" rejects 2048. Without the setter, "no_optional" accepts
    // 2048 and refuses 1024 as unsupported.
    const std::vector<Case> cases{
        {"full", -1, 1024, ""},
        {"full", 0, 2048, "graphics runtime rejected graphics.sprite_atlas_page_size"},
        {"no_optional", -1, 2048, ""},
        {"no_optional", -1, 1024, "graphics runtime does not support graphics.sprite_atlas_page_size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " " + std::to_string(c.size));
        StandIn stand_in(c.variant);
        if (c.setter_result >= 0) stand_in.set_result("velkor_gfx_set_sprite_atlas_page_size", c.setter_result);
        auto api = VelkorGraphicsApi::load(stand_in.path());
        ASSERT_TRUE(api) << api.error();
        const auto result = api->set_sprite_atlas_page_size(c.size);
        EXPECT_EQ(result.ok(), c.error.empty());
        EXPECT_EQ(result.error(), c.error);
    }
}

}  // namespace
}  // namespace velkor
