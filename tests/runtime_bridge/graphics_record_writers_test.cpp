// The record writers: guards, what they store where and in which order, and
// the release of the previous sprite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "guest_text.hpp"
#include "recording_host.hpp"
#include "runtime/common/fnv1a.hpp"
#include "runtime/runtime_bridge/guest_graphics.hpp"
#include "stand_in.hpp"
#include "support/captured_output.hpp"

namespace {

using Calls = std::vector<std::string>;
using velkor::name_id;

using RecordWriters = BridgeState;

// name_id is evaluated at compile time. The row types use this id unless they are given another.
constexpr std::int32_t kTable = name_id("cards");

// A struct-of-arrays table of four rows with the sprite and text-run fields.
struct Rows {
    // Each field has four zeroed rows, so the guard test can prove by reading them that nothing
    // was stored.
    std::int32_t sprite_ref[4] = {};
    std::int32_t width_i[4] = {};
    std::int32_t height_i[4] = {};
    std::int32_t font[4] = {};
    std::int32_t handle[4] = {};
    float width_f[4] = {};
    float height_f[4] = {};
};

// Sprite rows and text-run rows use the same field names (width, height) with
// other element types, so each kind gets its own table id.
struct SpriteRows : Rows {
    // Registers pointers into this object's arrays, so the writers store straight into them. The
    // object must therefore outlive every call made on its table.
    explicit SpriteRows(std::int32_t table = kTable) {
        velkor::register_global_i32_array(table, name_id("sprite_ref"), sprite_ref, 4);
        velkor::register_global_i32_array(table, name_id("width"), width_i, 4);
        velkor::register_global_i32_array(table, name_id("height"), height_i, 4);
    }
};

struct TextRows : Rows {
    explicit TextRows(std::int32_t table = kTable) {
        velkor::register_global_i32_array(table, name_id("font"), font, 4);
        velkor::register_global_i32_array(table, name_id("handle"), handle, 4);
        velkor::register_global_f32_array(table, name_id("width"), width_f, 4);
        velkor::register_global_f32_array(table, name_id("height"), height_f, 4);
    }
};

TEST_F(RecordWriters, GuardsStoreNothingAndCallNothing) {
    // Routes graphics calls to RecordingHost, whose log uses bare names like load_sprite, so no
    // library is loaded.
    velkor::set_embedded_graphics_host(RecordingHost::table());
    SpriteRows rows;
    const auto path = literal(1, "p.png");
    const auto bad_utf8 = literal(2, "\xFF");
    struct Case {
        const char* what;
        std::function<std::int32_t()> call;
    } cases[] = {
        {"sprite row == count", [&] { return velkor_jit_sprite_load_from(kTable, 3, 3, path, 100, 100); }},
        {"sprite row > count", [&] { return velkor_jit_sprite_load_from(kTable, 5, 3, path, 100, 100); }},
        {"sprite width 0", [&] { return velkor_jit_sprite_load_from(kTable, 0, 3, path, 0, 100); }},
        {"sprite height -1", [&] { return velkor_jit_sprite_load_from(kTable, -1, 3, path, 10, -1); }},
        {"text font 0", [&] { return velkor_jit_text_run_load_from(kTable, 0, 3, 0, path); }},
        {"text row == count", [&] { return velkor_jit_text_run_load_from(kTable, 3, 3, 1, path); }},
        {"text not UTF-8", [&] { return velkor_jit_text_run_load_from(kTable, 0, 3, 1, bad_utf8); }},
        {"text unknown", [&] { return velkor_jit_text_run_load_from(kTable, 0, 3, 1, -3); }},
        {"replace font -1", [&] { return velkor_jit_text_run_replace_from(kTable, 0, 3, -1, path); }},
        {"replace row == count", [&] { return velkor_jit_text_run_replace_from(kTable, 3, 3, 1, path); }},
        {"replace text unknown", [&] { return velkor_jit_text_run_replace_from(kTable, 0, 3, 1, -3); }},
    };
    // Each case returns 0 and reaches the host not at all. The cases are a row equal to or past
    // the count, a zero width, a negative height, a font of 0 or -1, text that is not UTF-8, or an
    // unknown handle.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(RecordingHost::calls(), Calls{});
    }
    // OR-ing the three fields gives 0 only when all three are 0 in every row.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rows.sprite_ref[i] | rows.width_i[i] | rows.height_i[i], 0);
}

TEST_F(RecordWriters, SpriteRowStoresThenReleasesThePreviousHandle) {
    velkor::set_embedded_graphics_host(RecordingHost::table());
    SpriteRows rows;
    rows.sprite_ref[1] = 7;
    std::vector<std::int32_t> seen_at_release;
    // The hook reads row 1 at release time. This proves the new handle and size are stored before
    // the previous handle 7 is released.
    RecordingHost::during_release() = [&](std::int32_t) {
        seen_at_release = {rows.sprite_ref[1], rows.width_i[1], rows.height_i[1]};
    };
    EXPECT_EQ(velkor_jit_sprite_load_from(kTable, 1, 4, literal(1, "a.png"), 100, 50), 1);
    EXPECT_EQ(RecordingHost::calls(), (Calls{"load_sprite(\"a.png\", 100, 50)", "release_sprite(7)"}));
    // RecordingHost's load returns handle 500, so the row already holds 500, 100 and 50 when
    // release runs.
    EXPECT_EQ(seen_at_release, (std::vector<std::int32_t>{500, 100, 50}));
    EXPECT_EQ(rows.sprite_ref[1], 500);

    // Loading again releases the handle just stored, even though it is the
    // same value as the new one.
    RecordingHost::clear();
    EXPECT_EQ(velkor_jit_sprite_load_from(kTable, 1, 4, literal(1, "a.png"), 100, 50), 1);
    EXPECT_EQ(RecordingHost::calls(), (Calls{"load_sprite(\"a.png\", 100, 50)", "release_sprite(500)"}));
    // The hook captures rows and seen_at_release by reference. Clearing it stops a later release
    // from writing through them after this test's locals are gone.
    RecordingHost::during_release() = nullptr;
}

TEST_F(RecordWriters, SpriteRecordModeWritesDottedScalars) {
    velkor::set_embedded_graphics_host(RecordingHost::table());
    const std::int32_t hero = name_id("hero");
    // Row -1 with count 0 writes dotted scalar globals named after the record instead of table
    // rows. The first load releases nothing because no sprite was stored yet; the second releases
    // the 500 the first one left.
    EXPECT_EQ(velkor_jit_sprite_load_from(hero, -1, 0, literal(1, "h.png"), 30, 40), 1);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("hero.sprite_ref")), 500);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("hero.width")), 30);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("hero.height")), 40);
    EXPECT_EQ(RecordingHost::calls(), Calls{"load_sprite(\"h.png\", 30, 40)"});
    RecordingHost::clear();
    EXPECT_EQ(velkor_jit_sprite_load_from(hero, -1, 0, literal(1, "h.png"), 30, 40), 1);
    EXPECT_EQ(RecordingHost::calls(), (Calls{"load_sprite(\"h.png\", 30, 40)", "release_sprite(500)"}));
}

TEST_F(RecordWriters, SpriteThroughTheLibraryReleasesThroughIt) {
    test_support::in_own_process([&] {
        // Only the first search variable is set. The no_optional variant still has the load and
        // release entries this path uses.
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("no_optional").c_str(), 1);
        StandIn stand_in("no_optional");
        SpriteRows rows;
        rows.sprite_ref[0] = 7;
        EXPECT_EQ(velkor_jit_sprite_load_from(kTable, 0, 4, literal(1, "a.png"), 8, 9), 1);
        // The library's first sprite handle is 1. It replaces 7, which is then released through
        // the library rather than a host table.
        EXPECT_EQ(rows.sprite_ref[0], 1);
        EXPECT_EQ(stand_in.calls(), (Calls{"velkor_gfx_load_sprite(\"a.png\", 8, 9)", "velkor_gfx_release_sprite(7)"}));

        // A failed load stores nothing and releases nothing.
        stand_in.reset();
        stand_in.set_result("velkor_gfx_load_sprite", 0);
        test_support::CapturedOutput printed(STDERR_FILENO);
        EXPECT_EQ(velkor_jit_sprite_load_from(kTable, 0, 4, literal(1, "a.png"), 5, 5), 0);
        EXPECT_EQ(printed.finish(), "gfx_load_sprite failed for a.png\n");
        // Row 0 keeps handle 1 and width 8 from the earlier load, and handle 1 is not released.
        EXPECT_EQ(rows.sprite_ref[0], 1);
        EXPECT_EQ(rows.width_i[0], 8);
        EXPECT_EQ(stand_in.calls(), Calls{"velkor_gfx_load_sprite(\"a.png\", 5, 5)"});
    });
}

TEST_F(RecordWriters, TextRunStoresHandleAndMeasuresInOrder) {
    velkor::set_embedded_graphics_host(RecordingHost::table());
    TextRows rows;
    rows.handle[2] = 33;
    // Font 5 and text "Hi" go to cache_text. RecordingHost answers handle 700, then width 40.25
    // and height 12.5 in that order, and the old handle 33 is overwritten without any release
    // call.
    EXPECT_EQ(velkor_jit_text_run_load_from(kTable, 2, 4, 5, literal(1, "Hi")), 1);
    EXPECT_EQ(RecordingHost::calls(),
              (Calls{"cache_text(5, \"Hi\")", "measure_text_cached(700)", "measure_text_cached_height(700)"}));
    EXPECT_EQ(rows.font[2], 5);
    EXPECT_EQ(rows.handle[2], 700);
    EXPECT_EQ(rows.width_f[2], 40.25f);
    EXPECT_EQ(rows.height_f[2], 12.5f);

    const std::int32_t label = name_id("label");
    // Record mode again: row -1 and count 0 store the font, handle and both measurements as
    // label.* scalars.
    EXPECT_EQ(velkor_jit_text_run_load_from(label, -1, 0, 6, literal(2, "Yo")), 1);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("label.font")), 6);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("label.handle")), 700);
    EXPECT_EQ(velkor_jit_global_f32_load(name_id("label.width")), 40.25f);
    EXPECT_EQ(velkor_jit_global_f32_load(name_id("label.height")), 12.5f);
}

TEST_F(RecordWriters, ReplaceHandsThePreviousHandle) {
    velkor::set_embedded_graphics_host(RecordingHost::table());
    TextRows rows;
    rows.handle[0] = 33;
    // The row's current handle 33 is handed to replace_text along with the font and text.
    // RecordingHost returns 701, which is stored and measured.
    EXPECT_EQ(velkor_jit_text_run_replace_from(kTable, 0, 4, 5, literal(1, "new")), 1);
    EXPECT_EQ(RecordingHost::calls(), (Calls{"replace_text(33, 5, \"new\")", "measure_text_cached(701)",
                                             "measure_text_cached_height(701)"}));
    EXPECT_EQ(rows.font[0], 5);
    EXPECT_EQ(rows.handle[0], 701);
    EXPECT_EQ(rows.width_f[0], 40.25f);
    EXPECT_EQ(rows.height_f[0], 12.5f);
}

TEST_F(RecordWriters, ReplaceThroughTheLibrary) {
    test_support::in_own_process([&] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("full").c_str(), 1);
        StandIn stand_in;
        TextRows rows;
        // At size 10 the library measures 5 per byte, so "ab" gives width 10, and the height is
        // the size, 10.
        const auto font = velkor_jit_load_font(literal(1, "f.ttf"), 10);
        ASSERT_EQ(velkor_jit_text_run_load_from(kTable, 0, 4, font, literal(2, "ab")), 1);
        EXPECT_EQ(rows.handle[0], 1);
        EXPECT_EQ(rows.width_f[0], 10.0f);
        EXPECT_EQ(rows.height_f[0], 10.0f);
        stand_in.reset();
        velkor_jit_load_font(literal(1, "f.ttf"), 10);  // the reset forgot the font
        // Replace passes the old handle 1 and font 1, and "abcd" then measures 4 × 5 = 20.
        ASSERT_EQ(velkor_jit_text_run_replace_from(kTable, 0, 4, 1, literal(3, "abcd")), 1);
        EXPECT_EQ(stand_in.calls(),
                  (Calls{"velkor_load_font(\"f.ttf\", 10)", "velkor_gfx_replace_text(1, 1, \"abcd\")",
                         "velkor_gfx_measure_text_cached(1)", "velkor_gfx_measure_text_cached_height(1)"}));
        EXPECT_EQ(rows.width_f[0], 20.0f);

        // Refused replacements store nothing.
        stand_in.set_result("velkor_gfx_replace_text", 0);
        // A refused replacement with font 9 and one whose text holds a NUL both return 0. Row 0
        // keeps font 1 from the successful replace.
        EXPECT_EQ(velkor_jit_text_run_replace_from(kTable, 0, 4, 9, literal(3, "abcd")), 0);
        EXPECT_EQ(velkor_jit_text_run_replace_from(kTable, 0, 4, 9, literal(4, std::string("a\0", 2))), 0);
        EXPECT_EQ(rows.font[0], 1);
    });
}

TEST_F(RecordWriters, ReplaceWithoutTheOptionalEntryStoresNothing) {
    test_support::in_own_process([&] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("no_optional").c_str(), 1);
        TextRows rows;
        rows.handle[0] = 4;
        // The no_optional variant has no replace entry, so the call returns 0 and leaves handle 4
        // and font 0 in place.
        EXPECT_EQ(velkor_jit_text_run_replace_from(kTable, 0, 4, 1, literal(1, "x")), 0);
        EXPECT_EQ(rows.handle[0], 4);
        EXPECT_EQ(rows.font[0], 0);
    });
}

}  // namespace
