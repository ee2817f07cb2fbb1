// Evidence mode seen from the guest calls: it comes before every other
// provider, never loads the library, and the record writers leave their lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "evidence_file.hpp"
#include "guest_text.hpp"
#include "recording_host.hpp"
#include "runtime/common/fnv1a.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "runtime/runtime_bridge/guest_graphics.hpp"
#include "stand_in.hpp"
#include "support/captured_output.hpp"

namespace {

using Calls = std::vector<std::string>;
using velkor::name_id;

using GuestEvidence = BridgeState;

const std::string kTag = "velkor.asset_extern.v1\t";

// Builds the expected file content: each body gets the tag in front and a line feed after it.
std::string lines(const std::vector<std::string>& bodies) {
    std::string out;
    for (const auto& body : bodies) out += kTag + body + "\n";
    return out;
}

// Evidence mode wins over the embedded host installed here, and the library is never loaded even
// though its path is set.
TEST_F(GuestEvidence, AnswersBeforeTheHostAndNeverLoadsTheLibrary) {
    setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("full").c_str(), 1);
    EvidenceFile file;
    velkor::set_embedded_graphics_host(RecordingHost::table());
    const auto abc = literal(1, "abc");
    // \x01\xFE is not valid UTF-8. load_sprite and measure_text still log it as 01fe, but the
    // guest cache_text refuses it, though evidence_cache_text itself logs such bytes.
    const Utf8Buffer buffer(910, "\x01\xFE");
    EXPECT_EQ(velkor_jit_load_font(abc, 32), 202);
    EXPECT_EQ(velkor_jit_font_status(202), 3);
    EXPECT_EQ(velkor_jit_gfx_load_sprite(buffer.handle, -1, 2), 101);
    EXPECT_EQ(velkor_jit_gfx_poll_reload(101), 1);
    EXPECT_EQ(velkor_jit_measure_text(4, buffer.handle), 18.75f);
    EXPECT_EQ(velkor_jit_gfx_cache_text(4, abc), 303);
    EXPECT_EQ(velkor_jit_gfx_cache_text(4, buffer.handle), 0);  // not UTF-8: no line
    EXPECT_EQ(velkor_jit_gfx_measure_text_cached(7), 44.5f);
    EXPECT_EQ(velkor_jit_gfx_measure_text_cached_height(7), 12.25f);
    EXPECT_EQ(velkor_jit_gfx_dump_bmp(abc), 11);
    EXPECT_EQ(velkor_jit_gfx_dump_png(abc), 12);
    EXPECT_EQ(velkor_jit_load_font(-5, 32), 0);  // unresolvable: no line
    EXPECT_EQ(file.text(), lines({"load_font\t616263\t32\t202", "font_status\t202\t3", "load_sprite\t01fe\t-1\t2\t101",
                                  "poll_reload\t101\t1", "measure_text\t4\t01fe\t1100349440",
                                  "cache_text\t4\t616263\t303", "measure_text_cached\t7\t1110573056",
                                  "measure_text_cached_height\t7\t1094975488", "dump_bmp\t616263\t11",
                                  "dump_png\t616263\t12"}));
    // Releases are not answered here: they go on to the host.
    velkor_jit_gfx_release_sprite(101);
    velkor_jit_gfx_release_font(202);
    EXPECT_EQ(RecordingHost::calls(), (Calls{"release_sprite(101)", "release_font(202)"}));
    EXPECT_FALSE(velkor::graphics_assets_api_load_started());
}

TEST_F(GuestEvidence, RecordWritersLeaveTheirLines) {
    EvidenceFile file;
    // The three arrays are registered under one table id; sprite_load_from writes into element 1
    // of each.
    const std::int32_t table = name_id("row");
    std::int32_t sprite_ref[2] = {0, 0}, sw[2] = {}, sh[2] = {};
    velkor::register_global_i32_array(table, name_id("sprite_ref"), sprite_ref, 2);
    velkor::register_global_i32_array(table, name_id("width"), sw, 2);
    velkor::register_global_i32_array(table, name_id("height"), sh, 2);
    // The recorder's 101 becomes the sprite handle, and the 64 and 32 passed in are stored as
    // width and height.
    EXPECT_EQ(velkor_jit_sprite_load_from(table, 1, 2, literal(1, "a"), 64, 32), 1);
    EXPECT_EQ(sprite_ref[1], 101);
    EXPECT_EQ(sw[1], 64);
    EXPECT_EQ(sh[1], 32);

    const std::int32_t run = name_id("title");
    // The text run caches its text with font 202, giving handle 303, then measures the cached
    // text. The three results land in the title.handle, title.width and title.height globals.
    EXPECT_EQ(velkor_jit_text_run_load_from(run, -1, 0, 202, literal(2, "Hi")), 1);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("title.handle")), 303);
    EXPECT_EQ(velkor_jit_global_f32_load(name_id("title.width")), 44.5f);
    EXPECT_EQ(velkor_jit_global_f32_load(name_id("title.height")), 12.25f);
    // Replacing passes the old handle 303 with the font and the new text; the new handle 404 is
    // stored and measured again.
    EXPECT_EQ(velkor_jit_text_run_replace_from(run, -1, 0, 202, literal(3, "Ho")), 1);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("title.handle")), 404);
    // \xC0 is not valid UTF-8. The replace is still logged with result 0 and the call returns 0,
    // but the stored handle stays 404 and no measure lines follow.
    EXPECT_EQ(velkor_jit_text_run_replace_from(run, -1, 0, 202, literal(4, "\xC0")), 0);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("title.handle")), 404);
    EXPECT_EQ(file.text(),
              lines({"load_sprite\t61\t64\t32\t101", "cache_text\t202\t4869\t303",
                     "measure_text_cached\t303\t1110573056", "measure_text_cached_height\t303\t1094975488",
                     "replace_text\t303\t202\t486f\t404", "measure_text_cached\t404\t1110573056",
                     "measure_text_cached_height\t404\t1094975488", "replace_text\t404\t202\tc0\t0"}));
    EXPECT_FALSE(velkor::graphics_assets_api_load_started());
}

TEST_F(GuestEvidence, SwitchedPerCall) {
    velkor::set_embedded_graphics_host(RecordingHost::table());
    const auto path = literal(1, "f");
    {
        EvidenceFile file;
        // Evidence mode is read on each call. While file lives the recorder answers 202; once its
        // destructor unsets the variable, the same call reaches the host, which answers 600.
        EXPECT_EQ(velkor_jit_load_font(path, 1), 202);
    }
    EXPECT_EQ(velkor_jit_load_font(path, 1), 600);
    EXPECT_EQ(RecordingHost::calls(), Calls{"load_font(\"f\", 1)"});
}

TEST_F(GuestEvidence, UnwritableLogReturnsZeroWithOneLinePerCall) {
    setenv("VELKOR_ASSET_EXTERN_SEAM_EVIDENCE", "", 1);
    velkor::set_embedded_graphics_host(RecordingHost::table());
    test_support::CapturedOutput printed(STDERR_FILENO);
    // Evidence mode takes the call even when the log cannot be opened: each call returns 0 and
    // prints one open failure, and the host is never called.
    EXPECT_EQ(velkor_jit_font_status(5), 0);
    EXPECT_EQ(velkor_jit_gfx_measure_text_cached(5), 0.0f);
    // sprite_load_from fails as a whole when its recorder call fails.
    EXPECT_EQ(velkor_jit_sprite_load_from(name_id("r"), -1, 0, literal(1, "a"), 1, 1), 0);
    const std::string open_failed = "asset extern seam recorder failed to open : No such file or directory\n";
    EXPECT_EQ(printed.finish(), open_failed + open_failed + open_failed);
    EXPECT_EQ(RecordingHost::calls(), Calls{});
    // No EvidenceFile owns the variable here, so the test removes it itself.
    unsetenv("VELKOR_ASSET_EXTERN_SEAM_EVIDENCE");
}

}  // namespace
