/* The command frame layout, written once: the words (gfx_cmd_i32), floats
 * (gfx_cmd_f32) and bytes (gfx_cmd_u8) a drawing frame lives in, the header
 * words, where each region starts, its stride and limit, the command kinds,
 * the magic and the version. The frame writer, the render trace, the frame
 * copy, the fuzzers and the test fixtures all read it from here.
 *
 *   words:  header (32) | instances 3 x 4096 | runs 3 x 2048 | batches 8 x 4096 | commands 16656
 *   floats: clear colour 4 | quad/rect slots 8 x 10000 | instances 13 x 4096 | runs 6 x 2048 | clips 4 x 256
 *
 * Quads fill the quad/rect slots from the front, rectangles from the back
 * (rectangle r in slot 9999 - r). */
#ifndef VELKOR_COMMAND_FRAME_H
#define VELKOR_COMMAND_FRAME_H

enum {
    GFX_CMD_MAGIC = 0x47584631,
    GFX_CMD_VERSION = 8,
    GFX_CMD_VERSION_PREVIOUS = 7, /* still accepted by the trace and the copy */
    GFX_FRAME_CLEAR_SET = 1,      /* flags bit 0: the clear colour is set */
    GFX_FRAME_COMPLETE = 2,       /* flags bit 1: the frame is complete */

    /* Header words of gfx_cmd_i32. Words 10..21, 26 and 31 are reserved and
     * never written by the game; 5 and 28 are reserved and zeroed at reset. */
    GFX_WORD_MAGIC = 0,
    GFX_WORD_VERSION = 1,
    GFX_WORD_FLAGS = 2,
    GFX_WORD_QUADS = 3,
    GFX_WORD_SPRITE_INSTANCES = 4,
    GFX_WORD_RESERVED_5 = 5,
    GFX_WORD_DROPPED_SPRITE_INSTANCES = 6,
    GFX_WORD_TEXT_RUNS = 7,
    GFX_WORD_DROPPED_TEXT_RUNS = 8,
    GFX_WORD_TEXT_BYTES = 9,
    GFX_WORD_COMMANDS = 22,
    GFX_WORD_DROPPED_COMMANDS = 23,
    GFX_WORD_RECTS = 24,
    GFX_WORD_DROPPED_RECTS = 25,
    GFX_WORD_CLIPS = 27,
    GFX_WORD_RESERVED_28 = 28,
    GFX_WORD_SPRITE_BATCHES = 29,
    GFX_WORD_DROPPED_SPRITE_BATCHES = 30,
    GFX_HEADER_WORDS = 32,

    /* Limits. */
    GFX_MAX_SPRITE_INSTANCES = 4096,
    GFX_MAX_TEXT_RUNS = 2048,
    GFX_MAX_SPRITE_BATCHES = 4096,
    GFX_MAX_COMMANDS = 16656,
    GFX_QUAD_RECT_SLOTS = 10000,
    GFX_MAX_CLIPS = 256,
    GFX_MAX_CLIP_DEPTH = 256,
    GFX_MAX_TEXT_BYTES = 65536,

    /* Strides: elements per record. */
    GFX_SPRITE_INSTANCE_WORD_STRIDE = 3,
    GFX_TEXT_RUN_WORD_STRIDE = 3,
    GFX_SPRITE_BATCH_WORD_STRIDE = 8,
    GFX_CLEAR_COLOR_FLOATS = 4,
    GFX_QUAD_RECT_FLOAT_STRIDE = 8,
    GFX_SPRITE_INSTANCE_FLOAT_STRIDE = 13,
    GFX_TEXT_RUN_FLOAT_STRIDE = 6,
    GFX_CLIP_FLOAT_STRIDE = 4,

    /* Region starts. */
    GFX_SPRITE_INSTANCE_WORDS_AT = 32,
    GFX_TEXT_RUN_WORDS_AT = 12320,
    GFX_SPRITE_BATCH_WORDS_AT = 18464,
    GFX_COMMAND_WORDS_AT = 51232,
    GFX_CLEAR_COLOR_FLOATS_AT = 0,
    GFX_QUAD_RECT_FLOATS_AT = 4,
    GFX_SPRITE_INSTANCE_FLOATS_AT = 80004,
    GFX_TEXT_RUN_FLOATS_AT = 133252,
    GFX_CLIP_FLOATS_AT = 145540,

    /* Sizes of the three arrays, in elements. */
    VELKOR_RENDER_FRAME_WORDS = 67888,
    VELKOR_RENDER_FRAME_FLOATS = 146564,
    VELKOR_RENDER_FRAME_BYTES = 65536,

    /* A command entry is kind * GFX_CMD_KIND_SCALE + index: the kind in the
     * bits from 14 up, the index in the low 14 bits. */
    GFX_CMD_KIND_SCALE = 16384,
    GFX_CMD_KIND_SHIFT = 14,
    GFX_CMD_INDEX_MASK = 16383,

    /* Command kinds. */
    GFX_CMD_KIND_QUAD = 1,
    GFX_CMD_KIND_SPRITE_BATCH = 2,
    GFX_CMD_KIND_TEXT_RUN = 3,
    GFX_CMD_KIND_RECT = 4,
    GFX_CMD_KIND_PUSH_CLIP = 5,
    GFX_CMD_KIND_POP_CLIP = 6,

    /* The three words of a sprite instance. */
    GFX_SPRITE_WORD_REFERENCE = 0,
    GFX_SPRITE_WORD_TINT = 1,
    GFX_SPRITE_WORD_RESERVED = 2,

    /* The thirteen floats of a sprite instance. */
    GFX_SPRITE_X = 0,
    GFX_SPRITE_Y = 1,
    GFX_SPRITE_WIDTH = 2,
    GFX_SPRITE_HEIGHT = 3,
    GFX_SPRITE_SOURCE_X = 4,
    GFX_SPRITE_SOURCE_Y = 5,
    GFX_SPRITE_SOURCE_WIDTH = 6,
    GFX_SPRITE_SOURCE_HEIGHT = 7,
    GFX_SPRITE_PIVOT_X = 8,
    GFX_SPRITE_PIVOT_Y = 9,
    GFX_SPRITE_SCALE_X = 10,
    GFX_SPRITE_SCALE_Y = 11,
    GFX_SPRITE_EXTRA = 12,

    /* The eight words of a sprite batch. */
    GFX_BATCH_FIRST = 0,
    GFX_BATCH_COUNT = 1,
    GFX_BATCH_CLIP = 2,
    GFX_BATCH_MATERIAL = 3,
    GFX_BATCH_BLEND = 4,
    GFX_BATCH_FILTER = 5,
    GFX_BATCH_PASS = 6,
    GFX_BATCH_FLAGS = 7,

    /* The three words of a text run: font, text (negated handle or byte
     * offset), and 0 or the byte length. */
    GFX_RUN_FONT = 0,
    GFX_RUN_TEXT = 1,
    GFX_RUN_LENGTH = 2
};

/* Each region ends where the next begins, and the arrays end with the last. */
#ifdef __cplusplus
#define VELKOR_FRAME_ASSERT(condition) static_assert(condition, #condition)
#else
#define VELKOR_FRAME_ASSERT(condition) _Static_assert(condition, #condition)
#endif
VELKOR_FRAME_ASSERT(GFX_SPRITE_INSTANCE_WORDS_AT == GFX_HEADER_WORDS);
VELKOR_FRAME_ASSERT(GFX_TEXT_RUN_WORDS_AT ==
                    GFX_SPRITE_INSTANCE_WORDS_AT + GFX_SPRITE_INSTANCE_WORD_STRIDE * GFX_MAX_SPRITE_INSTANCES);
VELKOR_FRAME_ASSERT(GFX_SPRITE_BATCH_WORDS_AT == GFX_TEXT_RUN_WORDS_AT + GFX_TEXT_RUN_WORD_STRIDE * GFX_MAX_TEXT_RUNS);
VELKOR_FRAME_ASSERT(GFX_COMMAND_WORDS_AT ==
                    GFX_SPRITE_BATCH_WORDS_AT + GFX_SPRITE_BATCH_WORD_STRIDE * GFX_MAX_SPRITE_BATCHES);
VELKOR_FRAME_ASSERT(VELKOR_RENDER_FRAME_WORDS == GFX_COMMAND_WORDS_AT + GFX_MAX_COMMANDS);
VELKOR_FRAME_ASSERT(GFX_QUAD_RECT_FLOATS_AT == GFX_CLEAR_COLOR_FLOATS_AT + GFX_CLEAR_COLOR_FLOATS);
VELKOR_FRAME_ASSERT(GFX_SPRITE_INSTANCE_FLOATS_AT ==
                    GFX_QUAD_RECT_FLOATS_AT + GFX_QUAD_RECT_FLOAT_STRIDE * GFX_QUAD_RECT_SLOTS);
VELKOR_FRAME_ASSERT(GFX_TEXT_RUN_FLOATS_AT ==
                    GFX_SPRITE_INSTANCE_FLOATS_AT + GFX_SPRITE_INSTANCE_FLOAT_STRIDE * GFX_MAX_SPRITE_INSTANCES);
VELKOR_FRAME_ASSERT(GFX_CLIP_FLOATS_AT == GFX_TEXT_RUN_FLOATS_AT + GFX_TEXT_RUN_FLOAT_STRIDE * GFX_MAX_TEXT_RUNS);
VELKOR_FRAME_ASSERT(VELKOR_RENDER_FRAME_FLOATS == GFX_CLIP_FLOATS_AT + GFX_CLIP_FLOAT_STRIDE * GFX_MAX_CLIPS);
VELKOR_FRAME_ASSERT(VELKOR_RENDER_FRAME_BYTES == GFX_MAX_TEXT_BYTES);
VELKOR_FRAME_ASSERT(GFX_QUAD_RECT_SLOTS <= GFX_CMD_INDEX_MASK + 1 && GFX_CMD_KIND_SCALE == 1 << GFX_CMD_KIND_SHIFT);
VELKOR_FRAME_ASSERT(GFX_SPRITE_EXTRA + 1 == GFX_SPRITE_INSTANCE_FLOAT_STRIDE);
#undef VELKOR_FRAME_ASSERT

#endif
