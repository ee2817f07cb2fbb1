// The command frame writer: frame construction, the command list, sprite
// batches, text runs and rectangles, with their limits and drop counters.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "game/frame_writer.hpp"
#include "game/game_state_table.hpp"

namespace velkor::game {
namespace {

// These are references into the shared integer and float command arrays, so a test can read a
// header word or plant a corrupt count directly.
std::int32_t& word(int w) { return velkor_state_array__gfx_cmd_i32[w]; }
float& fl(int f) { return velkor_state_array__gfx_cmd_f32[f]; }

// A valid instance: position, size, no source rectangle, unit scale.
SpriteFloats sprite_at(float x, float y) { return {{x, y, 100, 100, 0, 0, 0, 0, 0.5f, 0.5f, 1, 1, 0}}; }

// This is the header after a reset or a discarded frame: magic, version, the given flags, and
// every count and drop counter at 0.
void expect_empty_header(std::int32_t flags) {
    EXPECT_EQ(word(GFX_WORD_MAGIC), GFX_CMD_MAGIC);
    EXPECT_EQ(word(GFX_WORD_VERSION), GFX_CMD_VERSION);
    EXPECT_EQ(word(GFX_WORD_FLAGS), flags);
    // Words 10, 15, 21, 26 and 31 are not checked; the reset test shows reset leaves them as they
    // were.
    for (int w : {3, 4, 5, 6, 7, 8, 9, 22, 23, 24, 25, 27, 28, 29, 30}) EXPECT_EQ(word(w), 0) << "word " << w;
}

TEST(FrameWriter, EmptyFrameIsCompleteWithZeroCounts) {
    for (bool clear : {false, true}) {
        // Flags come out 2 for a finished frame and 3 when a clear colour was set: bit 1 marks the
        // colour and bit 2 completion.
        gfx_frame_construction_begin();
        if (clear) gfx_clear_color(0.1f, 0.2f, 0.3f, 1.0f);
        EXPECT_EQ(gfx_frame_construction_end(0), 0);
        expect_empty_header(clear ? 3 : 2);
    }
    // The clear colour lands in floats 0 to 3; these values come from the last pass, the one with
    // the clear.
    EXPECT_EQ(fl(0), 0.1f);
    EXPECT_EQ(fl(3), 1.0f);
}

TEST(FrameWriter, ResetRewritesHeaderWordsOnly) {
    // Every header word and two data slots are filled with junk, to show which ones reset
    // rewrites.
    for (int w = 0; w < GFX_HEADER_WORDS; ++w) word(w) = 77;
    fl(0) = 5;
    word(GFX_TEXT_RUN_WORDS_AT) = 66;
    gfx_frame_reset();
    expect_empty_header(0);
    for (int w : {10, 15, 21, 26, 31}) EXPECT_EQ(word(w), 77) << "word " << w;
    EXPECT_EQ(fl(0), 5);
    EXPECT_EQ(word(GFX_TEXT_RUN_WORDS_AT), 66);
}

TEST(FrameWriter, ClearColourAndCompletionFlags) {
    struct Case {
        std::int32_t before, after_clear, after_complete;
    };
    // Setting the clear colour ORs in 1 and completion ORs in 2. A flags word with any other bit
    // set, such as 6, is left unchanged by both.
    const Case cases[] = {{0, 1, 2}, {1, 1, 3}, {2, 3, 2}, {3, 3, 3}, {6, 6, 6}};
    for (const auto& c : cases) {
        word(GFX_WORD_FLAGS) = c.before;
        gfx_write_clear_color(1, 0, 0, 1);
        EXPECT_EQ(word(GFX_WORD_FLAGS), c.after_clear) << c.before;
        word(GFX_WORD_FLAGS) = c.before;
        gfx_frame_mark_complete();
        EXPECT_EQ(word(GFX_WORD_FLAGS), c.after_complete) << c.before;
    }
}

TEST(FrameWriter, SpoiledFramesAreDiscarded) {
    enum class Spoil { NestedBegin, NoBegin, BodyFailed, BatchLeftOpen };
    struct Case {
        Spoil spoil;
        std::int32_t body_result;
    };
    const Case cases[] = {{Spoil::NestedBegin, 0}, {Spoil::NoBegin, 0}, {Spoil::BodyFailed, 7},
                          {Spoil::BatchLeftOpen, 0}};
    for (const auto& c : cases) {
        // Each case starts a frame (or skips the start), writes a clear colour, a rectangle and a
        // text run, and then spoils it.
        if (c.spoil != Spoil::NoBegin) gfx_frame_construction_begin();
        gfx_clear_color(0, 0, 0, 1);
        gfx_rect(0, 0, 10, 10, 1, 1, 1, 1);
        gfx_text_run(1, 2, 0, 0, 1, 1, 1, 1);
        if (c.spoil == Spoil::NestedBegin) gfx_frame_construction_begin();
        if (c.spoil == Spoil::BatchLeftOpen) {
            EXPECT_GT(gfx_sprite_writer_begin(1, -1, 0, 0, 0, 0, 0), 0);
        }
        const std::int32_t generation = velkor_state_scalar__gfx_sprite_writer_frame_generation;
        // A spoiled frame returns the body's result unchanged, resets the header to empty with
        // flags 0, ends construction, closes any open batch, and advances the generation by one.
        EXPECT_EQ(gfx_frame_construction_end(c.body_result), c.body_result);
        expect_empty_header(0);
        EXPECT_EQ(velkor_state_scalar__gfx_frame_construction_active, 0);
        EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_token, 0);
        EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_frame_generation, generation + 1);
    }
}

TEST(FrameWriter, CountersWrapToOne) {
    // The generation skips 0 and negatives: past INT32_MAX, or from a negative value, it restarts
    // at 1. The next token wraps the same way.
    velkor_state_scalar__gfx_sprite_writer_frame_generation = INT32_MAX;
    gfx_frame_reset();
    EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_frame_generation, 1);
    velkor_state_scalar__gfx_sprite_writer_frame_generation = -4;
    gfx_frame_reset();
    EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_frame_generation, 1);

    velkor_state_scalar__gfx_sprite_writer_next_token = INT32_MAX;
    EXPECT_EQ(gfx_sprite_writer_begin(1, -1, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(gfx_sprite_writer_abort(1), 1);
    EXPECT_EQ(gfx_sprite_writer_begin(1, -1, 0, 0, 0, 0, 0), 2);
}

TEST(FrameWriter, CommandListDropsThe16657thCommand) {
    gfx_frame_reset();
    // GFX_MAX_COMMANDS is 16656, so the 16657th push returns 0 and is counted as a dropped
    // command.
    for (int i = 0; i < GFX_MAX_COMMANDS; ++i) ASSERT_EQ(gfx_push_command(GFX_CMD_KIND_RECT, 0), 1);
    EXPECT_EQ(gfx_push_command(GFX_CMD_KIND_RECT, 0), 0);
    EXPECT_EQ(word(GFX_WORD_COMMANDS), GFX_MAX_COMMANDS);
    EXPECT_EQ(word(GFX_WORD_DROPPED_COMMANDS), 1);

    // A text run whose command is dropped is dropped too, and not written.
    word(GFX_TEXT_RUN_WORDS_AT) = 55;
    gfx_text_run(4, 9, 1, 2, 1, 1, 1, 1);
    EXPECT_EQ(word(GFX_WORD_DROPPED_COMMANDS), 2);
    EXPECT_EQ(word(GFX_WORD_DROPPED_TEXT_RUNS), 1);
    EXPECT_EQ(word(GFX_WORD_TEXT_RUNS), 0);
    EXPECT_EQ(word(GFX_TEXT_RUN_WORDS_AT), 55);

    // A dropped rectangle also counts in both places. A dropped single sprite counts one batch and
    // one instance, and returns 0.
    gfx_rect(0, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(word(GFX_WORD_DROPPED_COMMANDS), 3);
    EXPECT_EQ(word(GFX_WORD_DROPPED_RECTS), 1);
    EXPECT_EQ(word(GFX_WORD_RECTS), 0);
    EXPECT_EQ(gfx_single_sprite(3, -1, sprite_at(0, 0)), 0);
    EXPECT_EQ(word(GFX_WORD_DROPPED_SPRITE_BATCHES), 1);
    EXPECT_EQ(word(GFX_WORD_DROPPED_SPRITE_INSTANCES), 1);
}

TEST(FrameWriter, CommandEntriesEncodeKindAndIndex) {
    gfx_frame_reset();
    // A negative command count is treated as full, and the push is refused.
    word(GFX_WORD_COMMANDS) = -1;
    EXPECT_EQ(gfx_push_command(GFX_CMD_KIND_RECT, 0), 0);
    EXPECT_EQ(word(GFX_WORD_DROPPED_COMMANDS), 1);
    gfx_frame_reset();
    gfx_rect(0, 0, 1, 1, 1, 1, 1, 1);
    gfx_text_run(2, 5, 0, 0, 1, 1, 1, 1);
    gfx_rect(0, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(gfx_single_sprite(8, -1, sprite_at(0, 0)), 1);
    // Each entry is kind × 16384 + index within that kind. Rectangles are kind 4 and text runs
    // kind 3, so the second rectangle is 4 × 16384 + 1. Sprite batches use 0x8000, which is kind
    // 2, plus the batch index.
    EXPECT_EQ(word(GFX_COMMAND_WORDS_AT + 0), 4 * 16384 + 0);
    EXPECT_EQ(word(GFX_COMMAND_WORDS_AT + 1), 3 * 16384 + 0);
    EXPECT_EQ(word(GFX_COMMAND_WORDS_AT + 2), 4 * 16384 + 1);
    EXPECT_EQ(word(GFX_COMMAND_WORDS_AT + 3), 0x8000 + 0);
    EXPECT_EQ(word(GFX_WORD_COMMANDS), 4);
}

TEST(FrameWriter, RectanglesFillTheSharedAreaFromItsEnd) {
    gfx_frame_reset();
    gfx_rect(1, 2, 3, 4, 0.5f, 0.6f, 0.7f, 0.8f);
    // Rectangles and quads share one 10000-slot area of 8 floats each. Rectangles fill downward
    // from slot 9999, so rectangle n sits at slot 9999 − n.
    const int slot = GFX_QUAD_RECT_FLOATS_AT + 8 * 9999;
    const float expected[] = {1, 2, 3, 4, 0.5f, 0.6f, 0.7f, 0.8f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fl(slot + i), expected[i]) << i;

    // With q quads in use, 10000 - q rectangles fit; the next is dropped.
    gfx_frame_reset();
    // Worked: with 2500 quads, rectangles 0 to 7499 take slots 9999 down to 2500. The next one
    // would overlap the quads, so it is dropped and gets no command.
    word(GFX_WORD_QUADS) = 2500;
    for (int i = 0; i < 7500; ++i) gfx_rect(static_cast<float>(i), 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(word(GFX_WORD_RECTS), 7500);
    EXPECT_EQ(word(GFX_WORD_DROPPED_RECTS), 0);
    EXPECT_EQ(fl(GFX_QUAD_RECT_FLOATS_AT + 8 * 2500), 7499.0f);  // the last one borders the quads
    gfx_rect(0, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(word(GFX_WORD_RECTS), 7500);
    EXPECT_EQ(word(GFX_WORD_DROPPED_RECTS), 1);
    EXPECT_EQ(word(GFX_WORD_COMMANDS), 7500);
}

TEST(FrameWriter, RectanglesWithCorruptCountsAreDropped) {
    struct Case {
        std::int32_t quads, rects;
    };
    // A negative count, quads filling or passing the area size, or rectangles alone filling it:
    // each of these refuses the rectangle.
    const Case cases[] = {{-1, 0}, {0, -1}, {10001, 0}, {10000, 0}, {0, 10000}};
    for (const auto& c : cases) {
        gfx_frame_reset();
        word(GFX_WORD_QUADS) = c.quads;
        word(GFX_WORD_RECTS) = c.rects;
        gfx_rect(0, 0, 1, 1, 1, 1, 1, 1);
        EXPECT_EQ(word(GFX_WORD_DROPPED_RECTS), 1) << c.quads << " " << c.rects;
        EXPECT_EQ(word(GFX_WORD_COMMANDS), 0);
    }
}

TEST(FrameWriter, TextRunsAreWrittenInHandleForm) {
    gfx_frame_reset();
    gfx_text_run(7, 42, 10, 20, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(word(GFX_WORD_TEXT_RUNS), 1);
    // The words are the font, the handle negated (42 becomes −42), and 0. The floats are position
    // and colour.
    EXPECT_EQ(word(GFX_TEXT_RUN_WORDS_AT + 0), 7);
    EXPECT_EQ(word(GFX_TEXT_RUN_WORDS_AT + 1), -42);
    EXPECT_EQ(word(GFX_TEXT_RUN_WORDS_AT + 2), 0);
    const float expected[] = {10, 20, 0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fl(GFX_TEXT_RUN_FLOATS_AT + i), expected[i]);

    struct Case {
        std::int32_t runs, handle;
    };
    // The handle must be positive and the count within 0..2047. A refused run counts as a dropped
    // text run, but pushes no command and counts no dropped command.
    const Case refused[] = {{0, 0}, {0, -3}, {2048, 5}, {-1, 5}};
    for (const auto& c : refused) {
        gfx_frame_reset();
        word(GFX_WORD_TEXT_RUNS) = c.runs;
        gfx_text_run(7, c.handle, 0, 0, 1, 1, 1, 1);
        EXPECT_EQ(word(GFX_WORD_DROPPED_TEXT_RUNS), 1) << c.runs << " " << c.handle;
        EXPECT_EQ(word(GFX_WORD_TEXT_RUNS), c.runs);
        EXPECT_EQ(word(GFX_WORD_COMMANDS), 0);
        EXPECT_EQ(word(GFX_WORD_DROPPED_COMMANDS), 0);
    }
}

TEST(SpriteWriter, RefusedBeginsCountTheirCapacity) {
    struct Case {
        const char* what;
        std::int32_t capacity, clip, material, blend, filter, pass, flags;
        std::int32_t instances, batches, commands;
        bool counted;
    };
    // A capacity of 0 or less is refused without counting. Any other refusal counts the capacity
    // as dropped instances and adds one dropped batch. There are 4096 instance slots, so 4092 + 5
    // does not fit.
    const Case cases[] = {
        {"capacity 0", 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"capacity -3", -3, -1, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"instances full", 5, -1, 0, 0, 0, 0, 0, 4092, 0, 0, true},
        {"instances negative", 5, -1, 0, 0, 0, 0, 0, -1, 0, 0, true},
        {"batches full", 5, -1, 0, 0, 0, 0, 0, 0, 4096, 0, true},
        {"commands full", 5, -1, 0, 0, 0, 0, 0, 0, 0, 16656, true},
        {"clip below -1", 5, -2, 0, 0, 0, 0, 0, 0, 0, 0, true},
        {"material", 5, -1, 1, 0, 0, 0, 0, 0, 0, 0, true},
        {"blend", 5, -1, 0, 1, 0, 0, 0, 0, 0, 0, true},
        {"filter", 5, -1, 0, 0, 1, 0, 0, 0, 0, 0, true},
        {"pass", 5, -1, 0, 0, 0, 1, 0, 0, 0, 0, true},
        {"flags", 5, -1, 0, 0, 0, 0, 1, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        gfx_frame_reset();
        word(GFX_WORD_SPRITE_INSTANCES) = c.instances;
        word(GFX_WORD_SPRITE_BATCHES) = c.batches;
        word(GFX_WORD_COMMANDS) = c.commands;
        EXPECT_EQ(gfx_sprite_writer_begin(c.capacity, c.clip, c.material, c.blend, c.filter, c.pass, c.flags), 0)
            << c.what;
        EXPECT_EQ(word(GFX_WORD_DROPPED_SPRITE_INSTANCES), c.counted ? c.capacity : 0) << c.what;
        EXPECT_EQ(word(GFX_WORD_DROPPED_SPRITE_BATCHES), c.counted ? 1 : 0) << c.what;
        EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_token, 0) << c.what;
    }
    // The last instance slots can still be taken exactly.
    gfx_frame_reset();
    // Worked: 4091 + 5 = 4096 fills the instance slots exactly.
    word(GFX_WORD_SPRITE_INSTANCES) = 4091;
    EXPECT_GT(gfx_sprite_writer_begin(5, 3, 0, 0, 0, 0, 0), 0);
}

TEST(SpriteWriter, BeginWhileABatchIsOpenIsRefusedAndCounted) {
    gfx_frame_reset();
    const std::int32_t token = gfx_sprite_writer_begin(2, -1, 0, 0, 0, 0, 0);
    ASSERT_GT(token, 0);
    // A second begin while a batch is open is refused and counts its capacity of 5. A zero
    // capacity adds nothing, and the open batch keeps its token.
    EXPECT_EQ(gfx_sprite_writer_begin(5, -1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(word(GFX_WORD_DROPPED_SPRITE_INSTANCES), 5);
    EXPECT_EQ(word(GFX_WORD_DROPPED_SPRITE_BATCHES), 1);
    EXPECT_EQ(gfx_sprite_writer_begin(0, -1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(word(GFX_WORD_DROPPED_SPRITE_INSTANCES), 5);
    EXPECT_EQ(word(GFX_WORD_DROPPED_SPRITE_BATCHES), 1);
    EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_token, token);
}

TEST(SpriteWriter, PartialCommitRecordsTheCommittedInstancesOnly) {
    gfx_frame_reset();
    const std::int32_t token = gfx_sprite_writer_begin(3, 2, 0, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(gfx_sprite_writer_write(token, 10 + i, static_cast<std::int32_t>(0xFFFFFF00u + 255), 0,
                                          sprite_at(static_cast<float>(i), 0)),
                  1);
    }
    // Committing 2 of 3 written instances records a batch with first instance 0, count 2, clip 2
    // and then zeros; the third write stays unrecorded.
    EXPECT_EQ(gfx_sprite_writer_commit(token, 2), 1);
    EXPECT_EQ(word(GFX_WORD_SPRITE_INSTANCES), 2);
    EXPECT_EQ(word(GFX_WORD_SPRITE_BATCHES), 1);
    const std::int32_t batch[] = {0, 2, 2, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(word(GFX_SPRITE_BATCH_WORDS_AT + i), batch[i]) << i;
    // Each instance takes 3 words (reference, tint, reserved) and 13 floats. The second instance's
    // tint, 0xFFFFFF00 + 255, reads back as 0xFFFFFFFF.
    EXPECT_EQ(word(GFX_SPRITE_INSTANCE_WORDS_AT + 3 * 1), 11);
    EXPECT_EQ(word(GFX_SPRITE_INSTANCE_WORDS_AT + 3 * 1 + 1), static_cast<std::int32_t>(0xFFFFFFFFu));
    EXPECT_EQ(fl(GFX_SPRITE_INSTANCE_FLOATS_AT + 13 * 1), 1.0f);
    EXPECT_EQ(word(GFX_COMMAND_WORDS_AT), 0x8000);

    // The third instance's slot goes to the next batch.
    EXPECT_EQ(gfx_single_sprite(99, 0, sprite_at(50, 60)), 1);
    // The next batch starts at instance 2, overwriting the uncommitted third write.
    EXPECT_EQ(word(GFX_SPRITE_INSTANCE_WORDS_AT + 3 * 2), 99);
    EXPECT_EQ(fl(GFX_SPRITE_INSTANCE_FLOATS_AT + 13 * 2), 50.0f);
    EXPECT_EQ(word(GFX_SPRITE_BATCH_WORDS_AT + 8), 2);      // first instance
    EXPECT_EQ(word(GFX_SPRITE_BATCH_WORDS_AT + 8 + 1), 1);  // count
    EXPECT_EQ(word(GFX_SPRITE_BATCH_WORDS_AT + 8 + 2), -1); // no clip
    EXPECT_EQ(word(GFX_COMMAND_WORDS_AT + 1), 0x8001);
    EXPECT_EQ(word(GFX_WORD_SPRITE_INSTANCES), 3);
}

TEST(SpriteWriter, RefusedWritesChangeNothing) {
    gfx_frame_reset();
    const std::int32_t stale = gfx_sprite_writer_begin(1, -1, 0, 0, 0, 0, 0);
    ASSERT_EQ(gfx_sprite_writer_abort(stale), 1);
    const std::int32_t token = gfx_sprite_writer_begin(2, -1, 0, 0, 0, 0, 0);
    ASSERT_GT(token, stale);

    auto with = [](int index, float value) {
        SpriteFloats f = sprite_at(0, 0);
        f.values[index] = value;
        return f;
    };
    auto source = [](float w, float h) {
        SpriteFloats f = sprite_at(0, 0);
        f.values[6] = w;
        f.values[7] = h;
        return f;
    };
    struct Case {
        const char* what;
        std::int32_t token, ref, reserved;
        SpriteFloats floats;
    };
    // Each case breaks one rule. The token must be the open one, the reference nonzero and the
    // reserved word 0. Width must not be 0 and height not negative, source x and y not negative,
    // and source width and height both 0 or both positive. Neither scale may be 0.
    const Case cases[] = {
        {"stale token", stale, 5, 0, sprite_at(0, 0)},
        {"no token", 0, 5, 0, sprite_at(0, 0)},
        {"sprite 0", token, 0, 0, sprite_at(0, 0)},
        {"reserved", token, 5, 1, sprite_at(0, 0)},
        {"width 0", token, 5, 0, with(2, 0)},
        {"height negative", token, 5, 0, with(3, -1)},
        {"source x negative", token, 5, 0, with(4, -1)},
        {"source y negative", token, 5, 0, with(5, -1)},
        {"source width 0 height 1", token, 5, 0, source(0, 1)},
        {"source width 1 height 0", token, 5, 0, source(1, 0)},
        {"source width negative", token, 5, 0, source(-1, -1)},
        {"scale x 0", token, 5, 0, with(10, 0)},
        {"scale y 0", token, 5, 0, with(11, 0)},
    };
    // A marker in the first instance word shows that refused writes store nothing.
    word(GFX_SPRITE_INSTANCE_WORDS_AT) = 1234;
    for (const auto& c : cases) {
        EXPECT_EQ(gfx_sprite_writer_write(c.token, c.ref, 0, c.reserved, c.floats), 0) << c.what;
        EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_written, 0) << c.what;
        EXPECT_EQ(word(GFX_SPRITE_INSTANCE_WORDS_AT), 1234) << c.what;
    }
    // A source rectangle with both sides set, and a NaN, pass.
    EXPECT_EQ(gfx_sprite_writer_write(token, 5, 0, 0, source(2, 3)), 1);
    EXPECT_EQ(gfx_sprite_writer_write(token, 5, 0, 0, with(0, std::nanf(""))), 1);
    // Capacity reached.
    EXPECT_EQ(gfx_sprite_writer_write(token, 5, 0, 0, sprite_at(0, 0)), 0);
    EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_written, 2);
}

TEST(SpriteWriter, CommitAndAbortRefusals) {
    gfx_frame_reset();
    const std::int32_t token = gfx_sprite_writer_begin(2, -1, 0, 0, 0, 0, 0);
    ASSERT_EQ(gfx_sprite_writer_write(token, 5, 0, 0, sprite_at(0, 0)), 1);
    // Commit is refused for a wrong token, a negative count, or more instances than were written
    // (2 of 1). Abort is refused for a wrong or zero token, and the batch stays open.
    EXPECT_EQ(gfx_sprite_writer_commit(token + 1, 1), 0);
    EXPECT_EQ(gfx_sprite_writer_commit(token, -1), 0);
    EXPECT_EQ(gfx_sprite_writer_commit(token, 2), 0);
    EXPECT_EQ(gfx_sprite_writer_abort(token + 1), 0);
    EXPECT_EQ(gfx_sprite_writer_abort(0), 0);
    EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_token, token);

    // Commit of 0 closes the batch with nothing recorded.
    EXPECT_EQ(gfx_sprite_writer_commit(token, 0), 1);
    EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_token, 0);
    EXPECT_EQ(word(GFX_WORD_SPRITE_BATCHES), 0);
    EXPECT_EQ(word(GFX_WORD_SPRITE_INSTANCES), 0);
    // Once the batch is closed its token is stale, so abort refuses it.
    EXPECT_EQ(gfx_sprite_writer_abort(token), 0);
}

TEST(SpriteWriter, CommitIntoAFullFrameLeavesTheBatchOpenAndDiscardsTheFrame) {
    struct Case {
        int word_index;
        std::int32_t value;
    };
    // Full or negative batch or command counts refuse the commit without counting a drop. The
    // batch stays open, so ending the frame discards it.
    const Case cases[] = {{GFX_WORD_SPRITE_BATCHES, 4096}, {GFX_WORD_COMMANDS, 16656},
                          {GFX_WORD_SPRITE_BATCHES, -1}, {GFX_WORD_COMMANDS, -1}};
    for (const auto& c : cases) {
        gfx_frame_construction_begin();
        const std::int32_t token = gfx_sprite_writer_begin(1, -1, 0, 0, 0, 0, 0);
        ASSERT_EQ(gfx_sprite_writer_write(token, 5, 0, 0, sprite_at(0, 0)), 1);
        word(c.word_index) = c.value;
        EXPECT_EQ(gfx_sprite_writer_commit(token, 1), 0);
        EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_token, token);
        EXPECT_EQ(word(GFX_WORD_DROPPED_SPRITE_BATCHES), 0);
        EXPECT_EQ(word(GFX_WORD_DROPPED_COMMANDS), 0);
        EXPECT_EQ(gfx_frame_construction_end(0), 0);
        expect_empty_header(0);
    }
}

TEST(SpriteWriter, SingleSpriteWithARefusedWriteAbortsItsBatch) {
    gfx_frame_reset();
    SpriteFloats flat = sprite_at(0, 0);
    flat.values[2] = 0;
    // The zero-width instance is refused, so the batch is aborted and the abort's result of 1 is
    // returned. Nothing is recorded and no drop is counted.
    EXPECT_EQ(gfx_single_sprite(5, 0, flat), 1);  // the abort's result
    EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_token, 0);
    EXPECT_EQ(word(GFX_WORD_SPRITE_BATCHES), 0);
    EXPECT_EQ(word(GFX_WORD_COMMANDS), 0);
    EXPECT_EQ(word(GFX_WORD_DROPPED_SPRITE_BATCHES), 0);
}

TEST(SpriteWriter, CorruptedBatchStartIsNotWrittenOutsideTheInstances) {
    gfx_frame_reset();
    const std::int32_t token = gfx_sprite_writer_begin(2, -1, 0, 0, 0, 0, 0);
    // A start of −1, a start of 4096, or 4095 with one instance already written each points the
    // write outside the 4096 instance slots, so it is refused.
    for (std::int32_t start : {-1, 4095, 4096}) {
        velkor_state_scalar__gfx_sprite_writer_start = start;
        velkor_state_scalar__gfx_sprite_writer_written = start == 4095 ? 1 : 0;
        EXPECT_EQ(gfx_sprite_writer_write(token, 5, 0, 0, sprite_at(0, 0)), 0) << start;
    }
}

}  // namespace
}  // namespace velkor::game
