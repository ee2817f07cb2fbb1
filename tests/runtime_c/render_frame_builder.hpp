// Builds command frames in plain vectors for the render trace and frame copy
// tests: a header, then records appended through small helpers that keep the
// counts in step.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor/command_frame.h"

namespace velkor::test {

// The three region sizes. Each vector below starts zeroed at these lengths, so every unset record
// and every count reads as 0.
inline constexpr std::size_t kWords = VELKOR_RENDER_FRAME_WORDS, kFloats = VELKOR_RENDER_FRAME_FLOATS,
                             kBytes = VELKOR_RENDER_FRAME_BYTES;

// A frame held in three vectors (words, floats and text bytes) that the trace reads through their
// data pointers. Each append helper bumps one count word in the header and writes its record at
// the old count times the record stride. Records therefore stay packed from index 0 upward, except
// rectangles, which fill shared slots from the top down.
struct Frame {
    std::vector<std::int32_t> words = std::vector<std::int32_t>(kWords, 0);
    std::vector<float> floats = std::vector<float>(kFloats, 0.0f);
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kBytes, 0);

    // Only magic, version and flags are set here. Every count stays 0, so a new frame holds and
    // lists nothing.
    explicit Frame(std::int32_t flags = GFX_FRAME_COMPLETE, std::int32_t version = GFX_CMD_VERSION) {
        words[GFX_WORD_MAGIC] = GFX_CMD_MAGIC;
        words[GFX_WORD_VERSION] = version;
        words[GFX_WORD_FLAGS] = flags;
    }

    // Bounds-checked accessors for tests that poke raw indices: an index past the region throws
    // instead of writing outside the vector.
    std::int32_t& w(std::size_t i) { return words.at(i); }
    float& f(std::size_t i) { return floats.at(i); }

    void command(std::int32_t kind, std::int32_t index) {
        // The command count is read and incremented in one step, so the entry lands at the first
        // free position and the count grows by one. With a kind scale of 16384, as the trace
        // test's cmd helper assumes, kind 1 with index 0 encodes as 16384.
        words.at(GFX_COMMAND_WORDS_AT + words[GFX_WORD_COMMANDS]++) = kind * GFX_CMD_KIND_SCALE + index;
    }

    void clear_colour(float r, float g, float b, float a) {
        // Sets the clear bit on top of the flags the constructor wrote. With flags 2, WorkedValues
        // reads back 3.
        words[GFX_WORD_FLAGS] |= GFX_FRAME_CLEAR_SET;
        const float v[GFX_CLEAR_COLOR_FLOATS] = {r, g, b, a};
        for (int i = 0; i < GFX_CLEAR_COLOR_FLOATS; ++i) floats[GFX_CLEAR_COLOR_FLOATS_AT + i] = v[i];
    }

    std::int32_t quad(float base, bool listed = true) {
        // The quad's index is the old quad count. Its floats are base, base + 1, and so on, so
        // each record hashes differently.
        const std::int32_t q = words[GFX_WORD_QUADS]++;
        for (int i = 0; i < GFX_QUAD_RECT_FLOAT_STRIDE; ++i) {
            floats.at(GFX_QUAD_RECT_FLOATS_AT + GFX_QUAD_RECT_FLOAT_STRIDE * q + i) = base + i;
        }
        // With listed false the quad is counted but left out of the command list, for tests of
        // unlisted records.
        if (listed) command(GFX_CMD_KIND_QUAD, q);
        return q;
    }

    // Rectangle r sits in slot 9999 - r.
    std::int32_t rect(float base, bool listed = true) {
        // Rectangles share the quad float region but count down from its last slot. Rectangle 0
        // goes to slot 9999 and rectangle 1 to slot 9998, which the trace test reads back at float
        // 4 + 8 * 9998.
        const std::int32_t r = words[GFX_WORD_RECTS]++;
        for (int i = 0; i < GFX_QUAD_RECT_FLOAT_STRIDE; ++i) {
            floats.at(GFX_QUAD_RECT_FLOATS_AT + GFX_QUAD_RECT_FLOAT_STRIDE * (GFX_QUAD_RECT_SLOTS - 1 - r) + i) =
                base + i;
        }
        if (listed) command(GFX_CMD_KIND_RECT, r);
        return r;
    }

    // A canonical instance: reference, tint, 13 floats with positive sizes and
    // unit scale.
    std::int32_t instance(std::int32_t reference, float x = 10.0f) {
        // Instances never enter the command list themselves. A batch covers them by first index
        // and count.
        const std::int32_t n = words[GFX_WORD_SPRITE_INSTANCES]++;
        std::int32_t* record = &words.at(GFX_SPRITE_INSTANCE_WORDS_AT + GFX_SPRITE_INSTANCE_WORD_STRIDE * n);
        record[GFX_SPRITE_WORD_REFERENCE] = reference;
        // 0xFFFFFF00 + 255 is 0xFFFFFFFF, which reads as -1 once cast to a 32-bit signed value.
        record[GFX_SPRITE_WORD_TINT] = static_cast<std::int32_t>(0xFFFFFF00u + 255u);
        record[GFX_SPRITE_WORD_RESERVED] = 0;
        // Width 64 and height 32 sit at positions 2 and 3, and the scale 1, 1 sits at 10 and 11.
        // These are the positions the instance validation cases alter.
        const float v[GFX_SPRITE_INSTANCE_FLOAT_STRIDE] = {x,    20.0f, 64.0f, 32.0f, 0,    0, 0,
                                                           0,    0.5f,  0.5f,  1.0f,  1.0f, 0};
        for (int i = 0; i < GFX_SPRITE_INSTANCE_FLOAT_STRIDE; ++i) {
            floats.at(GFX_SPRITE_INSTANCE_FLOATS_AT + GFX_SPRITE_INSTANCE_FLOAT_STRIDE * n + i) = v[i];
        }
        return n;
    }

    std::int32_t batch(std::int32_t first, std::int32_t count, std::int32_t clip = -1, bool listed = true) {
        const std::int32_t b = words[GFX_WORD_SPRITE_BATCHES]++;
        // Only first, count and clip are given. The other five words stay 0, which is what the
        // batch validation cases require of them.
        const std::int32_t rec[GFX_SPRITE_BATCH_WORD_STRIDE] = {first, count, clip, 0, 0, 0, 0, 0};
        for (int i = 0; i < GFX_SPRITE_BATCH_WORD_STRIDE; ++i) {
            words.at(GFX_SPRITE_BATCH_WORDS_AT + GFX_SPRITE_BATCH_WORD_STRIDE * b + i) = rec[i];
        }
        if (listed) command(GFX_CMD_KIND_SPRITE_BATCH, b);
        return b;
    }

    // Appends one instance and a listed batch covering just that instance, so the sprite is drawn.
    std::int32_t single_sprite(std::int32_t reference, float x = 10.0f) {
        const std::int32_t n = instance(reference, x);
        return batch(n, 1);
    }

    // third goes to the length word. It is 0 together with a negative text handle for a handle
    // run, or a byte count when text is an offset returned by text().
    std::int32_t run(std::int32_t font, std::int32_t text, std::int32_t third, float x = 1.0f, bool listed = true) {
        const std::int32_t t = words[GFX_WORD_TEXT_RUNS]++;
        std::int32_t* record = &words.at(GFX_TEXT_RUN_WORDS_AT + GFX_TEXT_RUN_WORD_STRIDE * t);
        record[GFX_RUN_FONT] = font;
        record[GFX_RUN_TEXT] = text;
        record[GFX_RUN_LENGTH] = third;
        const float v[GFX_TEXT_RUN_FLOAT_STRIDE] = {x, 2.0f, 0.1f, 0.2f, 0.3f, 1.0f};
        for (int i = 0; i < GFX_TEXT_RUN_FLOAT_STRIDE; ++i) {
            floats.at(GFX_TEXT_RUN_FLOATS_AT + GFX_TEXT_RUN_FLOAT_STRIDE * t + i) = v[i];
        }
        if (listed) command(GFX_CMD_KIND_TEXT_RUN, t);
        return t;
    }

    // Appends text bytes and returns their offset.
    std::int32_t text(const char* s, std::int32_t n) {
        // The text byte count doubles as the write offset, so successive calls pack strings end to
        // end. bytes.at throws if n runs past the byte region.
        const std::int32_t at = words[GFX_WORD_TEXT_BYTES];
        for (std::int32_t i = 0; i < n; ++i) bytes.at(static_cast<std::size_t>(at + i)) = static_cast<std::uint8_t>(s[i]);
        words[GFX_WORD_TEXT_BYTES] += n;
        return at;
    }

    std::int32_t clip_entry(float base) {
        // Clip entries are only counted here. A clip comes into use when a push command or a batch
        // names its index.
        const std::int32_t c = words[GFX_WORD_CLIPS]++;
        for (int i = 0; i < GFX_CLIP_FLOAT_STRIDE; ++i) {
            floats.at(GFX_CLIP_FLOATS_AT + GFX_CLIP_FLOAT_STRIDE * c + i) = base + i;
        }
        return c;
    }
};

}  // namespace velkor::test
