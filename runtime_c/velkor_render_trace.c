/* Validation and trace of a command frame. One pass validates the header,
 * batches, instances, runs and command list; a second feeds what the frame
 * draws, in drawing order, into an FNV-1a based hash. Nothing is allocated and
 * nothing is written. */
#include <stddef.h>
#include <string.h>

#include "velkor/render_trace.h"

/* Header words. */
enum {
    H_MAGIC = 0,
    H_VERSION = 1,
    H_FLAGS = 2,
    H_QUADS = 3,
    H_INSTANCES = 4,
    H_RUNS = 7,
    H_TEXT_BYTES = 9,
    H_COMMANDS = 22,
    H_RECTS = 24,
    H_CLIPS = 27,
    H_BATCHES = 29
};

/* Regions and limits of the frame layout. */
enum {
    FRAME_MAGIC = 0x47584631,
    FLAG_CLEAR_SET = 1,
    FLAG_COMPLETE = 2,

    INSTANCE_WORDS_AT = 32,
    RUN_WORDS_AT = 12320,
    BATCH_WORDS_AT = 18464,
    COMMANDS_AT = 51232,

    QUAD_RECT_FLOATS_AT = 4,
    INSTANCE_FLOATS_AT = 80004,
    RUN_FLOATS_AT = 133252,
    CLIP_FLOATS_AT = 145540,

    MAX_INSTANCES = 4096,
    MAX_QUAD_RECT_SLOTS = 10000,
    MAX_TEXT_BYTES = 65536,
    MAX_RUNS = 2048,
    MAX_COMMANDS = 16656,
    MAX_BATCHES = 4096,
    MAX_CLIPS = 256,
    MAX_CLIP_DEPTH = 256,

    COMMAND_KIND_SHIFT = 14,
    COMMAND_INDEX_MASK = 16383,
    KIND_QUAD = 1,
    KIND_BATCH = 2,
    KIND_RUN = 3,
    KIND_RECT = 4,
    KIND_PUSH_CLIP = 5,
    KIND_POP_CLIP = 6
};

/* Tags fed before each item. */
enum {
    TAG_CLEAR = 1,
    TAG_QUAD = 2,
    TAG_INSTANCE = 3,
    TAG_RUN_HANDLE = 4,
    TAG_RUN_BYTES = 5,
    TAG_COMPLETE = 6,
    TAG_RECT = 7,
    TAG_CLIP_PUSH = 8,
    TAG_CLIP_POP = 9,
    TAG_BATCH = 10
};

#define TRACE_START 0xCCF7ED9Du
#define TAG_PRIME 0x502C3F11u
#define FNV_PRIME 0x01000193u

/* ---- Float tests on bit patterns (negative zero counts as zero) --------- */

static uint32_t float_bits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

static int bits_finite(uint32_t b) { return (b & 0x7F800000u) != 0x7F800000u; }
static int bits_zero(uint32_t b) { return (b & 0x7FFFFFFFu) == 0; }
static int bits_negative(uint32_t b) { return (b & 0x80000000u) != 0 && !bits_zero(b); }

/* ---- Validation ---------------------------------------------------------- */

typedef struct FrameCounts {
    int32_t quads, instances, runs, text_bytes, commands, rects, clips, batches;
} FrameCounts;

static int counts_valid(const int32_t* w, FrameCounts* c) {
    c->instances = w[H_INSTANCES];
    c->quads = w[H_QUADS];
    c->text_bytes = w[H_TEXT_BYTES];
    c->runs = w[H_RUNS];
    c->rects = w[H_RECTS];
    c->commands = w[H_COMMANDS];
    c->batches = w[H_BATCHES];
    c->clips = w[H_CLIPS];
    return (uint32_t)c->instances <= MAX_INSTANCES && (uint32_t)c->quads <= MAX_QUAD_RECT_SLOTS &&
           (uint32_t)c->text_bytes <= MAX_TEXT_BYTES && (uint32_t)c->runs <= MAX_RUNS && c->rects >= 0 &&
           (uint32_t)c->commands <= MAX_COMMANDS && (uint32_t)c->batches <= MAX_BATCHES &&
           (uint32_t)c->clips <= MAX_CLIPS && c->rects <= MAX_QUAD_RECT_SLOTS - c->quads;
}

static int batches_valid(const int32_t* w, const FrameCounts* c) {
    for (int32_t b = 0; b < c->batches; ++b) {
        const int32_t* r = w + BATCH_WORDS_AT + 8 * b;
        const int32_t first = r[0], count = r[1], clip = r[2];
        if (first < 0 || count <= 0 || (int64_t)first + count > c->instances) return 0;
        if (clip != -1 && (clip < 0 || clip >= c->clips)) return 0;
        if ((r[3] | r[4] | r[5] | r[6] | r[7]) != 0) return 0;
    }
    return 1;
}

static int instances_valid(const int32_t* w, const float* f, const FrameCounts* c) {
    for (int32_t n = 0; n < c->instances; ++n) {
        const int32_t* r = w + INSTANCE_WORDS_AT + 3 * n;
        if (r[0] == 0 || r[2] != 0) return 0;
        const float* v = f + INSTANCE_FLOATS_AT + 13 * n;
        uint32_t b[13];
        for (int i = 0; i < 13; ++i) {
            b[i] = float_bits(v[i]);
            if (!bits_finite(b[i])) return 0;
        }
        /* width, height */
        if (bits_zero(b[2]) || bits_negative(b[2]) || bits_zero(b[3]) || bits_negative(b[3])) return 0;
        /* source rectangle */
        for (int i = 4; i < 8; ++i) {
            if (bits_negative(b[i])) return 0;
        }
        if (bits_zero(b[6]) != bits_zero(b[7])) return 0;
        /* scale */
        if (bits_zero(b[10]) || bits_zero(b[11])) return 0;
    }
    return 1;
}

static int runs_valid(const int32_t* w, const FrameCounts* c) {
    for (int32_t t = 0; t < c->runs; ++t) {
        const int32_t* r = w + RUN_WORDS_AT + 3 * t;
        if (r[1] < 0) {
            if (r[1] == INT32_MIN || r[2] != 0) return 0;
        } else {
            const int32_t offset = r[1], length = r[2];
            if (offset >= c->text_bytes || length < 0 || length >= c->text_bytes - offset) return 0;
        }
    }
    return 1;
}

static int commands_valid(const int32_t* w, const FrameCounts* c) {
    int32_t depth = 0;
    for (int32_t n = 0; n < c->commands; ++n) {
        const int32_t entry = w[COMMANDS_AT + n];
        if (entry < 0) return 0;
        const int32_t index = entry & COMMAND_INDEX_MASK;
        switch (entry >> COMMAND_KIND_SHIFT) {
            case KIND_QUAD:
                if (index >= c->quads) return 0;
                break;
            case KIND_BATCH:
                if (index >= c->batches) return 0;
                break;
            case KIND_RUN:
                if (index >= c->runs) return 0;
                break;
            case KIND_RECT:
                if (index >= c->rects) return 0;
                break;
            case KIND_PUSH_CLIP:
                if (index >= c->clips || depth >= MAX_CLIP_DEPTH) return 0;
                ++depth;
                break;
            case KIND_POP_CLIP:
                if (index != 0 || depth < 1) return 0;
                --depth;
                break;
            default:
                return 0;
        }
    }
    return depth == 0;
}

/* ---- Trace --------------------------------------------------------------- */

static uint32_t tag(uint32_t h, uint32_t t) { return (h ^ t) * TAG_PRIME; }

static uint32_t feed_u32(uint32_t h, uint32_t w) {
    h = (h ^ (w & 0xFFu)) * FNV_PRIME;
    h = (h ^ ((w >> 8) & 0xFFu)) * FNV_PRIME;
    h = (h ^ ((w >> 16) & 0xFFu)) * FNV_PRIME;
    h = (h ^ (w >> 24)) * FNV_PRIME;
    return h;
}

static uint32_t feed_words(uint32_t h, const int32_t* w, int n) {
    for (int i = 0; i < n; ++i) h = feed_u32(h, (uint32_t)w[i]);
    return h;
}

static uint32_t feed_floats(uint32_t h, const float* f, int n) {
    for (int i = 0; i < n; ++i) h = feed_u32(h, float_bits(f[i]));
    return h;
}

static uint32_t feed_quad(uint32_t h, const float* f, int32_t q) {
    return feed_floats(tag(h, TAG_QUAD), f + QUAD_RECT_FLOATS_AT + 8 * q, 8);
}

static uint32_t feed_rect(uint32_t h, const float* f, int32_t r) {
    return feed_floats(tag(h, TAG_RECT), f + QUAD_RECT_FLOATS_AT + 8 * (MAX_QUAD_RECT_SLOTS - 1 - r), 8);
}

static uint32_t feed_batch(uint32_t h, const int32_t* w, const float* f, int32_t b) {
    const int32_t* r = w + BATCH_WORDS_AT + 8 * b;
    h = feed_words(tag(h, TAG_BATCH), r, 8);
    const int32_t end = r[0] + r[1];
    for (int32_t n = r[0]; n < end; ++n) {
        h = feed_words(tag(h, TAG_INSTANCE), w + INSTANCE_WORDS_AT + 3 * n, 3);
        h = feed_floats(h, f + INSTANCE_FLOATS_AT + 13 * n, 13);
    }
    return h;
}

static uint32_t feed_run(uint32_t h, const int32_t* w, const float* f, const uint8_t* bytes, int32_t t) {
    const int32_t* r = w + RUN_WORDS_AT + 3 * t;
    const int byte_form = r[1] >= 0;
    h = feed_words(tag(h, byte_form ? TAG_RUN_BYTES : TAG_RUN_HANDLE), r, 3);
    h = feed_floats(h, f + RUN_FLOATS_AT + 6 * t, 6);
    if (byte_form && r[2] > 0 && bytes != NULL) {
        const uint8_t* p = bytes + r[1];
        for (int32_t i = 0; i < r[2]; ++i) h = (h ^ p[i]) * FNV_PRIME;
    }
    return h;
}

static uint32_t feed_commands(uint32_t h, const int32_t* w, const float* f, const uint8_t* bytes,
                              const FrameCounts* c) {
    for (int32_t n = 0; n < c->commands; ++n) {
        const int32_t entry = w[COMMANDS_AT + n];
        const int32_t index = entry & COMMAND_INDEX_MASK;
        switch (entry >> COMMAND_KIND_SHIFT) {
            case KIND_QUAD:
                h = feed_quad(h, f, index);
                break;
            case KIND_BATCH:
                h = feed_batch(h, w, f, index);
                break;
            case KIND_RUN:
                h = feed_run(h, w, f, bytes, index);
                break;
            case KIND_RECT:
                h = feed_rect(h, f, index);
                break;
            case KIND_PUSH_CLIP:
                h = feed_floats(tag(h, TAG_CLIP_PUSH), f + CLIP_FLOATS_AT + 4 * index, 4);
                break;
            default: /* pop, the only kind left after validation */
                h = tag(h, TAG_CLIP_POP);
                break;
        }
    }
    return h;
}

static uint32_t feed_regions(uint32_t h, const int32_t* w, const float* f, const uint8_t* bytes,
                             const FrameCounts* c) {
    for (int32_t q = 0; q < c->quads; ++q) h = feed_quad(h, f, q);
    for (int32_t r = 0; r < c->rects; ++r) h = feed_rect(h, f, r);
    for (int32_t b = 0; b < c->batches; ++b) h = feed_batch(h, w, f, b);
    for (int32_t t = 0; t < c->runs; ++t) h = feed_run(h, w, f, bytes, t);
    return h;
}

uint32_t velkor_render_trace_native(const int32_t* words, const float* floats, const uint8_t* bytes) {
    if (words == NULL || floats == NULL) return 0;
    if (words[H_MAGIC] != FRAME_MAGIC || (words[H_VERSION] != 7 && words[H_VERSION] != 8)) return 0;
    FrameCounts c;
    if (!counts_valid(words, &c) || !batches_valid(words, &c) || !instances_valid(words, floats, &c) ||
        !runs_valid(words, &c) || !commands_valid(words, &c)) {
        return 0;
    }
    const int32_t flags = words[H_FLAGS];
    uint32_t h = TRACE_START;
    if (flags & FLAG_CLEAR_SET) h = feed_floats(tag(h, TAG_CLEAR), floats, 4);
    h = c.commands > 0 ? feed_commands(h, words, floats, bytes, &c) : feed_regions(h, words, floats, bytes, &c);
    if (flags & FLAG_COMPLETE) h = tag(h, TAG_COMPLETE);
    return h;
}
