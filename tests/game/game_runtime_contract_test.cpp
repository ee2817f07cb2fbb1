// What the game hands to the runtime services must be accepted by them: its
// website address by the address validator, its frames by the render trace and
// the frame copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/frame_writer.hpp"
#include "game/string_literals.hpp"
#include "runtime/runtime_bridge/render_frame_copy.hpp"
#include "velkor/game.h"
#include "velkor/platform_services.h"
#include "velkor/render_trace.h"

namespace velkor::game {
namespace {

// The address is handed over as raw bytes with its strlen length, so the validator gets no
// terminating zero to rely on; a return of 1 counts as accepted.
TEST(GameRuntimeContract, WebsiteAddressIsAcceptedByTheValidator) {
    const char* address = VELKOR_GAME_WEBSITE_ADDRESS;
    EXPECT_EQ(velkor_external_url_validate(reinterpret_cast<const std::uint8_t*>(address),
                                           static_cast<std::int32_t>(std::strlen(address))),
              1);
}

// Writes one frame between the begin and end calls. The test below expects exactly one rectangle,
// one text run, one sprite batch and three command entries from it.
void write_small_frame() {
    gfx_frame_construction_begin();
    gfx_clear_color(0.1f, 0.2f, 0.3f, 1.0f);
    gfx_rect(10, 20, 300, 40, 1, 0, 0, 1);
    gfx_text_run(1, 2, 50, 60, 0, 0, 0, 1);
    // Value-initialised, so every sprite value not set below stays zero.
    SpriteFloats sprite{};
    sprite.values[2] = 64;
    sprite.values[3] = 64;
    sprite.values[10] = 1;
    sprite.values[11] = 1;
    gfx_single_sprite(5, -1, sprite);
    gfx_frame_construction_end(0);
}

TEST(GameRuntimeContract, WrittenFrameIsCanonicalAndCopiesOut) {
    // Runs before the frame is written, so the writing and the checks below use the bound runtime
    // globals.
    velkor_aot_bind_runtime_globals();
    write_small_frame();
    ASSERT_EQ(gfx_cmd_i32[GFX_WORD_FLAGS] & GFX_FRAME_COMPLETE, GFX_FRAME_COMPLETE);

    // The trace of the live command arrays is kept so it can be compared with the copy's trace; a
    // zero trace fails here.
    const std::uint32_t trace = velkor_render_trace_native(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
    EXPECT_NE(trace, 0u);

    std::vector<std::int32_t> words(67888);
    std::vector<float> floats(146564);
    std::vector<std::uint8_t> bytes(65536);
    // The result has two levels, an ok/error outcome and an optional value, and both are checked
    // before the counts are read.
    auto copied = copy_jit_render_active(words, floats, bytes);
    ASSERT_TRUE(copied.ok()) << copied.error();
    ASSERT_TRUE(copied->has_value());
    EXPECT_EQ((*copied)->rectangles, 1u);
    EXPECT_EQ((*copied)->text_runs, 1u);
    EXPECT_EQ((*copied)->sprite_batches, 1u);
    EXPECT_EQ((*copied)->command_entries, 3u);
    // Equal traces show that the copy kept every word, float and byte the trace reads.
    EXPECT_EQ(current_render_trace(words, floats, bytes), trace);
}

}  // namespace
}  // namespace velkor::game
