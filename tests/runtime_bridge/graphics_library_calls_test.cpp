// Guest graphics calls answered by the graphics runtime library (the stand-in),
// the assets table's load, and the fallbacks when no provider answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "guest_text.hpp"
#include "runtime/common/fnv1a.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "runtime/runtime_bridge/hot_render_metadata.hpp"
#include "stand_in.hpp"
#include "support/captured_output.hpp"
#include "velkor/graphics.h"

namespace {

using Calls = std::vector<std::string>;

using GuestGraphicsFallbacks = BridgeState;
using GuestGraphicsLibrary = BridgeState;

// Points the library search at one stand-in variant (and optionally a second).
void use_library(const std::string& variant, const std::string& second = "") {
    // The overwrite flag 1 replaces any path set earlier in this process. Clearing the second
    // variable when no second variant is given stops a leftover path from adding a candidate to
    // the search.
    setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path(variant).c_str(), 1);
    if (second.empty()) {
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
    } else {
        setenv("VELKOR_RUNTIME_DLL_PATH", stand_in_path(second).c_str(), 1);
    }
}

// Clears both explicit paths. NoLibraryAnywhere and FailedLoadIsFinal then expect the search to
// find no library at all.
void use_no_library() {
    unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
    unsetenv("VELKOR_RUNTIME_DLL_PATH");
}

// With no library, every call yields a neutral value: handles and flags are 0, measurements are
// 0.0f, and void calls simply return. font_status differs: it answers 4 for a positive handle but
// 0 for zero or a negative one.
TEST_F(GuestGraphicsFallbacks, NoLibraryAnywhere) {
    // Runs in a fresh process because the result of the library lookup is kept for the whole
    // process, as FailedLoadIsFinal shows.
    test_support::in_own_process([&] {
        use_no_library();
        const auto font_path = literal(1, "f.ttf");
        const auto text = literal(2, "abc");
        EXPECT_EQ(velkor_jit_load_font(font_path, 16), 0);
        EXPECT_EQ(velkor_jit_font_status(5), 4);
        EXPECT_EQ(velkor_jit_font_status(0), 0);
        EXPECT_EQ(velkor_jit_font_status(-2), 0);
        EXPECT_EQ(velkor_jit_measure_text(1, text), 0.0f);
        EXPECT_EQ(velkor_jit_gfx_cache_text(1, text), 0);
        EXPECT_EQ(velkor_jit_gfx_measure_text_cached(1), 0.0f);
        EXPECT_EQ(velkor_jit_gfx_measure_text_cached_height(1), 0.0f);
        EXPECT_EQ(velkor_jit_gfx_poll_reload(1), 0);
        EXPECT_EQ(velkor_jit_gfx_dump_bmp(font_path), 0);
        EXPECT_EQ(velkor_jit_gfx_dump_png(font_path), 0);
        EXPECT_EQ(velkor_jit_asset_request_sprite(font_path, 1, 1), 0);
        EXPECT_EQ(velkor_jit_asset_task_poll(1), 0);
        velkor_jit_gfx_release_sprite(1);
        velkor_jit_gfx_release_font(1);
        velkor_jit_asset_task_cancel(1);
        // Capturing starts only here, so only gfx_load_sprite's message is compared, not the
        // earlier calls' stderr.
        test_support::CapturedOutput printed(STDERR_FILENO);
        EXPECT_EQ(velkor_jit_gfx_load_sprite(font_path, 4, 4), 0);
        EXPECT_EQ(printed.finish(),
                  "gfx_load_sprite failed: failed to load velkor_graphics runtime library for asset calls\n");
    });
}

// The failed first load is kept even after the library becomes findable.
TEST_F(GuestGraphicsFallbacks, FailedLoadIsFinal) {
    // The StandIn is created and the path set only after the first failed attempt. The second
    // attempt still fails without any call reaching the library, and the assets table also reports
    // kAssetsApiNotFound.
    test_support::in_own_process([&] {
        use_no_library();
        const auto path = literal(1, "f.ttf");
        EXPECT_EQ(velkor_jit_load_font(path, 16), 0);
        StandIn stand_in;
        use_library("full");
        EXPECT_EQ(velkor_jit_load_font(path, 16), 0);
        EXPECT_EQ(velkor_jit_font_status(3), 4);
        EXPECT_EQ(stand_in.calls(), Calls{});
        auto api = velkor::graphics_assets_api();
        ASSERT_FALSE(api);
        EXPECT_EQ(api.error(), velkor::kAssetsApiNotFound);
    });
}

// This test does not run in its own process. The unknown handle -77 and the literal with an
// embedded NUL stop every call before any library load begins, which the final check confirms.
TEST_F(GuestGraphicsFallbacks, UnresolvableTextLoadsNothing) {
    use_library("full");
    // The explicit length 3 keeps the embedded NUL, which a plain C string literal would cut off.
    const auto nul = literal(3, std::string("a\0b", 3));
    EXPECT_EQ(velkor_jit_load_font(-77, 16), 0);
    EXPECT_EQ(velkor_jit_measure_text(1, -77), 0.0f);
    EXPECT_EQ(velkor_jit_gfx_dump_bmp(nul), 0);
    EXPECT_EQ(velkor_jit_asset_request_sprite(nul, 1, 1), 0);
    EXPECT_EQ(velkor_jit_asset_request_audio(-77), 0);
    test_support::CapturedOutput printed(STDERR_FILENO);
    EXPECT_EQ(velkor_jit_gfx_load_sprite(-7, 4, 4), 0);
    EXPECT_EQ(velkor_jit_gfx_load_sprite(nul, 4, 4), 0);
    // Both failures print as unknown string handles: -7 because no literal has that id, and 3
    // because text holding a NUL is treated like a missing one.
    EXPECT_EQ(printed.finish(),
              "gfx_load_sprite failed: unknown string handle -7\n"
              "gfx_load_sprite failed: unknown string handle 3\n");
    EXPECT_FALSE(velkor::graphics_assets_api_load_started());
}

// One scripted call. Results are widened to double so int and float returns compare through one
// field, and void calls return 0 through the comma operator.
struct Step {
    std::function<double()> call;
    double result;
    Calls calls;  // what reached the library
};

// Resets the StandIn before each step so its call log holds only that step's calls. The reset also
// forgets library state such as loaded fonts.
void run_steps(const StandIn& stand_in, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        stand_in.reset();
        EXPECT_EQ(steps[i].call(), steps[i].result);
        EXPECT_EQ(stand_in.calls(), steps[i].calls);
    }
}

TEST_F(GuestGraphicsLibrary, CallsReachTheLibraryWithTheirArguments) {
    test_support::in_own_process([&] {
        use_library("full");
        StandIn stand_in;
        const auto font_path = literal(1, "fonts/a.ttf");
        const auto text = literal(2, "abcd");
        // Buffer 900 holds each byte as one i32 element plus its length. cache_text receives it
        // decoded back to the text "wxyz!!".
        const Utf8Buffer buffer(900, "wxyz!!");
        const auto sprite = literal(4, "s.png");
        const auto snd = literal(5, "s.ogg");
        // The stand-in measures half the font size per byte; heights are the size.
        std::vector<Step> steps = {
            {[&] { return velkor_jit_load_font(font_path, 16); }, 1, {"velkor_load_font(\"fonts/a.ttf\", 16)"}},
            {[&] { return velkor_jit_font_status(-3); }, 0, {"velkor_font_status(-3)"}},
            {[&] { return velkor_jit_measure_text(-5, text); }, 0, {"velkor_measure_text(-5, \"abcd\")"}},
            {[&] { return velkor_jit_gfx_cache_text(7, buffer.handle); }, 1, {"velkor_gfx_cache_text(7, \"wxyz!!\")"}},
            {[&] { return velkor_jit_gfx_measure_text_cached(9); }, 0, {"velkor_gfx_measure_text_cached(9)"}},
            {[&] { return velkor_jit_gfx_measure_text_cached_height(9); }, 0,
             {"velkor_gfx_measure_text_cached_height(9)"}},
            {[&] { return velkor_jit_gfx_poll_reload(-1); }, 0, {"velkor_gfx_poll_reload(-1)"}},
            {[&] { return velkor_jit_gfx_dump_bmp(sprite); }, 1, {"velkor_gfx_dump_bmp(\"s.png\")"}},
            {[&] { return velkor_jit_gfx_dump_png(sprite); }, 1, {"velkor_gfx_dump_png(\"s.png\")"}},
            {[&] { return velkor_jit_gfx_release_sprite(12), 0; }, 0, {"velkor_gfx_release_sprite(12)"}},
            {[&] { return velkor_jit_gfx_release_font(13), 0; }, 0, {"velkor_gfx_release_font(13)"}},
            {[&] { return velkor_jit_asset_request_sprite(sprite, -1, 4); }, 1,
             {"velkor_asset_request_sprite_with_policy_v3(\"s.png\", -1, 4, 0, 0, 0, 0, 0, 0)"}},
            {[&] { return velkor_jit_asset_request_audio(snd); }, 1, {"velkor_asset_request_audio(\"s.ogg\")"}},
            {[&] { return velkor_jit_asset_task_poll(2); }, 0, {"velkor_asset_task_poll(2)"}},
            {[&] { return velkor_jit_asset_task_take_handle(-2); }, 0, {"velkor_asset_task_take_handle(-2)"}},
            {[&] { return velkor_jit_asset_task_cancel(2), 0; }, 0, {"velkor_asset_task_cancel(2)"}},
        };
        // Every argument arrives unchanged, negatives included. With no render metadata
        // registered, asset_request_sprite goes through the _with_policy_v3 entry with six zero
        // policy values.
        run_steps(stand_in, steps);

        // Results pass through unchanged, whatever the library answers.
        stand_in.set_result("velkor_font_status", -9);
        stand_in.set_result("velkor_gfx_poll_reload", 77);
        stand_in.set_result("velkor_gfx_measure_text_cached", 2.5);
        EXPECT_EQ(velkor_jit_font_status(1), -9);
        EXPECT_EQ(velkor_jit_gfx_poll_reload(1), 77);
        EXPECT_EQ(velkor_jit_gfx_measure_text_cached(1), 2.5f);
    });
}

TEST_F(GuestGraphicsLibrary, StatefulSequenceThroughTheLibrary) {
    test_support::in_own_process([&] {
        use_library("full");
        StandIn stand_in;
        const auto font = velkor_jit_load_font(literal(1, "a.ttf"), 20);
        ASSERT_EQ(font, 1);
        EXPECT_EQ(velkor_jit_font_status(font), 2);
        // Size 20 gives 10 per byte, so "abc" measures 3 × 10 = 30 and "hello" later measures 5 ×
        // 10 = 50.
        EXPECT_EQ(velkor_jit_measure_text(font, literal(2, "abc")), 30.0f);
        const auto handle = velkor_jit_gfx_cache_text(font, literal(3, "hello"));
        EXPECT_EQ(velkor_jit_gfx_measure_text_cached(handle), 50.0f);
        EXPECT_EQ(velkor_jit_gfx_measure_text_cached_height(handle), 20.0f);
        // No such sound file: the task fails, after its first poll's
        // "loading", and gives no handle.
        const auto task = velkor_jit_asset_request_audio(literal(4, "a.ogg"));
        EXPECT_EQ(velkor_jit_asset_task_poll(task), 1);
        EXPECT_EQ(velkor_jit_asset_task_poll(task), 4);
        EXPECT_EQ(velkor_jit_asset_task_take_handle(task), 0);
    });
}

// This test also shares the process. A lead byte with no continuation byte, a trailing NUL and the
// unknown handle -4 are all refused before the library is called, so the log stays empty.
TEST_F(GuestGraphicsLibrary, CacheTextNeedsValidUtf8) {
    use_library("full");
    StandIn stand_in;
    EXPECT_EQ(velkor_jit_gfx_cache_text(1, literal(1, "\xC3(")), 0);
    EXPECT_EQ(velkor_jit_gfx_cache_text(1, literal(2, std::string("a\0", 2))), 0);
    EXPECT_EQ(velkor_jit_gfx_cache_text(1, -4), 0);
    EXPECT_EQ(stand_in.calls(), Calls{});
}

TEST_F(GuestGraphicsLibrary, SpriteLoadHandsTheAtlasPolicyFirst) {
    test_support::in_own_process([&] {
        use_library("full");
        StandIn stand_in;
        // Registers one enabled image record whose path uses a backslash. The guest later asks for
        // img/a.png with forward slashes and still matches it.
        velkor::HotRenderRuntimeImage image;
        image.count = 3;
        image.name = "a";
        image.path = "img\\a.png";
        image.group = "g";
        image.number_a = 2;
        // 0x100000003 needs more than 32 bits, and it reaches the library as 4294967299, so the
        // full value is passed.
        image.number_b = 0x100000003ull;
        image.number_c = 4;
        image.number_d = 5;
        image.width = 64;
        image.height = 32;
        image.enabled = true;
        velkor::replace_hot_render_metadata(4, std::vector{image});
        // The group name is hashed with fnv1a64, so the expected text holds whatever that hash is.
        const std::string hash = std::to_string(velkor::fnv1a64("g"));
        const auto path = literal(1, "img/a.png");

        // A matching path and size 64 × 32 send the policy first and then the load. The policy is
        // a leading 1, the group hash, then the four numbers in order; count and name do not
        // appear.
        EXPECT_EQ(velkor_jit_gfx_load_sprite(path, 64, 32), 1);
        EXPECT_EQ(stand_in.calls(),
                  (Calls{"velkor_gfx_set_next_sprite_atlas_policy_v3(1, " + hash + ", 2, 4294967299, 4, 5)",
                         "velkor_gfx_load_sprite(\"img/a.png\", 64, 32)"}));
        stand_in.reset();
        // Height 33 no longer matches the record's 64 × 32, so the policy call is still made but
        // with all six values 0. The sprite request with the matching size carries the full policy
        // in its own entry.
        EXPECT_EQ(velkor_jit_gfx_load_sprite(path, 64, 33), 1);
        EXPECT_EQ(velkor_jit_asset_request_sprite(path, 64, 32), 1);
        EXPECT_EQ(stand_in.calls(),
                  (Calls{"velkor_gfx_set_next_sprite_atlas_policy_v3(0, 0, 0, 0, 0, 0)",
                         "velkor_gfx_load_sprite(\"img/a.png\", 64, 33)",
                         "velkor_asset_request_sprite_with_policy_v3(\"img/a.png\", 64, 32, 1, " + hash +
                             ", 2, 4294967299, 4, 5)"}));

        // A negative size gets the all-zero policy and still reaches the library.
        stand_in.reset();
        EXPECT_EQ(velkor_jit_gfx_load_sprite(path, -64, 32), 1);
        EXPECT_EQ(stand_in.calls(), (Calls{"velkor_gfx_set_next_sprite_atlas_policy_v3(0, 0, 0, 0, 0, 0)",
                                           "velkor_gfx_load_sprite(\"img/a.png\", -64, 32)"}));

        // Making the load fail returns 0 and prints the path, with the invalid byte replaced by a
        // substitute sequence.
        stand_in.set_result("velkor_gfx_load_sprite", 0);
        test_support::CapturedOutput printed(STDERR_FILENO);
        EXPECT_EQ(velkor_jit_gfx_load_sprite(literal(2, "bad\xFF.png"), 1, 1), 0);
        EXPECT_EQ(printed.finish(), "gfx_load_sprite failed for bad\xEF\xBF\xBD.png\n");
    });
}

TEST_F(GuestGraphicsLibrary, AbsentOptionalEntriesFallBack) {
    test_support::in_own_process([&] {
        // The no_optional variant lacks the status, dump_png and policy entries. font_status falls
        // back to 4, dump_png returns 0 without a call, load_sprite skips the policy call, and the
        // sprite request uses plain velkor_asset_request_sprite.
        use_library("no_optional");
        StandIn stand_in("no_optional");
        const auto path = literal(1, "p.png");
        EXPECT_EQ(velkor_jit_font_status(5), 4);
        EXPECT_EQ(velkor_jit_gfx_dump_png(path), 0);
        EXPECT_EQ(velkor_jit_gfx_load_sprite(path, 2, 3), 1);
        EXPECT_EQ(velkor_jit_asset_request_sprite(path, 2, 3), 1);
        EXPECT_EQ(stand_in.calls(),
                  (Calls{"velkor_gfx_load_sprite(\"p.png\", 2, 3)", "velkor_asset_request_sprite(\"p.png\", 2, 3)"}));
        ASSERT_TRUE(velkor::graphics_assets_api());
    });
}

TEST_F(GuestGraphicsLibrary, LibraryLackingARequiredEntryIsSkipped) {
    test_support::in_own_process([&] {
        // The first candidate lacks the required entry velkor_gfx_dump_bmp, so it gets no calls.
        // The second candidate answers both the guest call and the assets table.
        use_library("no_dump_bmp", "full");
        StandIn skipped("no_dump_bmp");
        StandIn used("full");
        EXPECT_EQ(velkor_jit_load_font(literal(1, "a.ttf"), 8), 1);
        EXPECT_EQ(skipped.calls(), Calls{});
        EXPECT_EQ(used.calls(), Calls{"velkor_load_font(\"a.ttf\", 8)"});
        auto api = velkor::graphics_assets_api();
        ASSERT_TRUE(api);
        EXPECT_NE((*api)->velkor_gfx_dump_png, nullptr);
    });
}

TEST_F(GuestGraphicsLibrary, LastCandidateErrorIsKept) {
    test_support::in_own_process([&] {
        // Both candidates fail, the first on its ABI version and the second on a missing symbol.
        // Only the last error reaches the printed message.
        use_library("abi5", "no_dump_bmp");
        test_support::CapturedOutput printed(STDERR_FILENO);
        EXPECT_EQ(velkor_jit_gfx_load_sprite(literal(1, "a.png"), 1, 1), 0);
        const std::string err = printed.finish();
        // rfind from position 0 returning 0 checks that the message begins with this text; the
        // loader's own detail follows it.
        EXPECT_EQ(err.rfind("gfx_load_sprite failed: failed to resolve symbol velkor_gfx_dump_bmp: ", 0), 0u) << err;
    });
}

TEST_F(GuestGraphicsLibrary, AbiOnlyNoIdentityChecks) {
    test_support::in_own_process([&] {
        // A library with another build fingerprint is refused by VelkorGraphicsApi::load in the
        // host load tests, yet it is accepted here. Guest graphics calls do not compare the
        // fingerprint.
        use_library("other_fingerprint");
        StandIn stand_in("other_fingerprint");
        EXPECT_EQ(velkor_jit_gfx_poll_reload(4), 0);
        EXPECT_EQ(stand_in.calls(), Calls{"velkor_gfx_poll_reload(4)"});
    });
}

}  // namespace
