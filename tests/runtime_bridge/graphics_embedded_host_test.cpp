// Guest graphics calls answered by an embedded graphics host installed on the
// calling thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bridge_state.hpp"
#include "guest_text.hpp"
#include "recording_host.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "runtime/runtime_bridge/guest_graphics.hpp"
#include "stand_in.hpp"

namespace {

using Calls = std::vector<std::string>;

using EmbeddedHost = BridgeState;

// The library path is set, yet graphics_assets_api_load_started stays false at the end, so the
// host answers without the library being loaded.
TEST_F(EmbeddedHost, AnswersEveryHostSlotWithoutLoadingTheLibrary) {
    setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("full").c_str(), 1);
    velkor::set_embedded_graphics_host(RecordingHost::table());
    ASSERT_TRUE(velkor::embedded_graphics_host_is_set());
    const auto path = literal(1, "a.png");
    const Utf8Buffer buffer(901, "buf");
    // Both the literal and the buffer are turned into their bytes before the host sees them, as
    // the logged texts "a.png" and "buf" show.
    EXPECT_EQ(velkor_jit_gfx_load_sprite(path, 3, -4), 500);
    velkor_jit_gfx_release_sprite(5);
    EXPECT_EQ(velkor_jit_load_font(buffer.handle, 12), 600);
    // The handle -1 is passed on unchecked; the host decides what it means.
    EXPECT_EQ(velkor_jit_font_status(-1), 9);
    velkor_jit_gfx_release_font(6);
    EXPECT_EQ(velkor_jit_measure_text(2, path), 5.5f);
    EXPECT_EQ(velkor_jit_measure_text(2, buffer.handle), 3.5f);
    EXPECT_EQ(velkor_jit_gfx_cache_text(3, path), 700);
    EXPECT_EQ(velkor_jit_gfx_measure_text_cached(7), 40.25f);
    EXPECT_EQ(velkor_jit_gfx_measure_text_cached_height(7), 12.5f);
    EXPECT_EQ(velkor_jit_gfx_poll_reload(8), 8);
    EXPECT_EQ(RecordingHost::calls(),
              (Calls{"load_sprite(\"a.png\", 3, -4)", "release_sprite(5)", "load_font(\"buf\", 12)", "font_status(-1)",
                     "release_font(6)", "measure_text(2, \"a.png\")", "measure_text(2, \"buf\")",
                     "cache_text(3, \"a.png\")", "measure_text_cached(7)", "measure_text_cached_height(7)",
                     "poll_reload(8)"}));
    // An unresolvable text reaches no provider.
    RecordingHost::clear();
    // -9 resolves to no text, so these calls return 0 and the host's log stays empty.
    EXPECT_EQ(velkor_jit_gfx_load_sprite(-9, 1, 1), 0);
    EXPECT_EQ(velkor_jit_load_font(-9, 1), 0);
    EXPECT_EQ(velkor_jit_gfx_cache_text(1, -9), 0);
    EXPECT_EQ(RecordingHost::calls(), Calls{});
    EXPECT_FALSE(velkor::graphics_assets_api_load_started());
}

// The velkor_gfx_ names without jit reach the same host slots as the jit calls.
TEST_F(EmbeddedHost, SecondNamesAnswerAsTheirGuestCalls) {
    velkor::set_embedded_graphics_host(RecordingHost::table());
    velkor_gfx_release_font(3);
    EXPECT_EQ(velkor_gfx_cache_text(4, literal(1, "t")), 700);
    EXPECT_EQ(velkor_gfx_measure_text_cached(5), 40.25f);
    EXPECT_EQ(velkor_gfx_measure_text_cached_height(6), 12.5f);
    EXPECT_EQ(velkor_gfx_poll_reload(7), 8);
    EXPECT_EQ(RecordingHost::calls(), (Calls{"release_font(3)", "cache_text(4, \"t\")", "measure_text_cached(5)",
                                             "measure_text_cached_height(6)", "poll_reload(7)"}));
}

// Dump and asset-request calls skip the host even when one is installed: the host logs nothing and
// the library logs both calls.
TEST_F(EmbeddedHost, DumpsAndTasksStillGoToTheLibrary) {
    test_support::in_own_process([&] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("full").c_str(), 1);
        StandIn stand_in;
        velkor::set_embedded_graphics_host(RecordingHost::table());
        const auto path = literal(1, "a.bmp");
        EXPECT_EQ(velkor_jit_gfx_dump_bmp(path), 1);
        EXPECT_EQ(velkor_jit_asset_request_sprite(path, 1, 2), 1);
        EXPECT_EQ(RecordingHost::calls(), Calls{});
        EXPECT_EQ(stand_in.calls().size(), 2u);
    });
}

// The host is kept per thread. The new thread sees none, so its load_font goes to the library,
// which answers 1.
TEST_F(EmbeddedHost, InstalledOnOneThreadOnly) {
    test_support::in_own_process([&] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("full").c_str(), 1);
        StandIn stand_in;
        const auto path = literal(1, "f.ttf");
        velkor::set_embedded_graphics_host(RecordingHost::table());
        std::int32_t other_thread_font = -1;
        bool other_thread_has_host = true;
        std::thread other([&] {
            other_thread_has_host = velkor::embedded_graphics_host_is_set();
            other_thread_font = velkor_jit_load_font(path, 10);
        });
        other.join();
        EXPECT_FALSE(other_thread_has_host);
        EXPECT_EQ(other_thread_font, 1);
        EXPECT_EQ(stand_in.calls(), Calls{"velkor_load_font(\"f.ttf\", 10)"});
        // Back on the installing thread, the host still answers with 600.
        EXPECT_EQ(velkor_jit_load_font(path, 10), 600);
        EXPECT_EQ(RecordingHost::calls(), Calls{"load_font(\"f.ttf\", 10)"});

        // A table without load_sprite removes the host again.
        EmbeddedGraphicsHost removed = RecordingHost::table();
        // A table whose load_sprite is null counts as no host, so the next load_font falls back to
        // the library.
        removed.load_sprite = nullptr;
        velkor::set_embedded_graphics_host(removed);
        EXPECT_FALSE(velkor::embedded_graphics_host_is_set());
        EXPECT_EQ(velkor_jit_load_font(path, 10), 2);
    });
}

TEST_F(EmbeddedHost, MeasureFallsToTheLibraryForTextsItCannotPass) {
    test_support::in_own_process([&] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("full").c_str(), 1);
        StandIn stand_in;
        velkor::set_embedded_graphics_host(RecordingHost::table());
        // A buffer element outside 0..255: the library gets the literal of that id.
        const Utf8Buffer bad(902, std::vector<std::int32_t>{104, 300});
        literal(902, "lit");
        // A negative length: likewise.
        const Utf8Buffer negative(903, "xy");
        // Element 1 is read as the length, as storing 0 at 906 below yields an empty text. -1
        // makes the buffer unusable, and with no literal 903 neither provider gets it.
        velkor_jit_collection_i32_store(903, 1, -1);
        EXPECT_EQ(velkor_jit_measure_text(4, bad.handle), 0.0f);
        EXPECT_EQ(velkor_jit_measure_text(4, negative.handle), 0.0f);
        // An unknown id is no text at all: neither provider is called.
        EXPECT_EQ(velkor_jit_measure_text(4, -55), 0.0f);
        // Only the 902 fallback reached any provider; 903 and -55 returned 0 without a call.
        EXPECT_EQ(RecordingHost::calls(), Calls{});
        EXPECT_EQ(stand_in.calls(), Calls{"velkor_measure_text(4, \"lit\")"});
    });
}

TEST_F(EmbeddedHost, ScratchIsReusedAndEmptyBuffersPassZeroBytes) {
    // A shorter text after a longer one must not carry bytes left in the reused scratch. A zero
    // length still reaches the host, as an empty text.
    velkor::set_embedded_graphics_host(RecordingHost::table());
    const Utf8Buffer longer(904, "a longer text");
    const Utf8Buffer shorter(905, "ab");
    const Utf8Buffer empty(906, "zz");
    velkor_jit_collection_i32_store(906, 1, 0);
    // The expected results follow the byte counts plus a half: 13 gives 13.5, 2 gives 2.5 and 0
    // gives 0.5.
    EXPECT_EQ(velkor_jit_measure_text(1, longer.handle), 13.5f);
    EXPECT_EQ(velkor_jit_measure_text(1, shorter.handle), 2.5f);
    EXPECT_EQ(velkor_jit_measure_text(1, empty.handle), 0.5f);
    EXPECT_EQ(RecordingHost::calls(),
              (Calls{"measure_text(1, \"a longer text\")", "measure_text(1, \"ab\")", "measure_text(1, \"\")"}));
}

TEST_F(EmbeddedHost, ReentrantMeasureNeitherHangsNorCorruptsTheOuterText) {
    velkor::set_embedded_graphics_host(RecordingHost::table());
    const Utf8Buffer outer(907, "outer");
    const Utf8Buffer inner(908, "in");
    const auto lit = literal(9, "literal");
    float inner_result = -1.0f;
    // The hook runs inside the host's measure call and measures again. That nested call returns 0
    // and is not logged, and the outer call still finishes.
    RecordingHost::during_measure() = [&] { inner_result = velkor_jit_measure_text(1, inner.handle); };
    EXPECT_EQ(velkor_jit_measure_text(1, outer.handle), 5.5f);
    EXPECT_EQ(inner_result, 0.0f);
    // From inside a literal measure, while the literal table is locked.
    RecordingHost::during_measure() = [&] { inner_result = velkor_jit_measure_text(1, lit); };
    EXPECT_EQ(velkor_jit_measure_text(1, lit), 7.5f);
    // The "after hook" entries show that the outer call still read "outer" and "literal" once the
    // nested call had returned.
    EXPECT_EQ(RecordingHost::calls(), (Calls{"measure_text(1, \"outer\")", "after hook \"outer\"",
                                             "measure_text(1, \"literal\")", "after hook \"literal\""}));
    // And the next plain call works again.
    EXPECT_EQ(velkor_jit_measure_text(1, inner.handle), 2.5f);
}

}  // namespace
