/* Validation and trace of a command frame. One pass validates the header,
 * batches, instances, runs and command list; a second feeds what the frame
 * draws, in drawing order, into an FNV-1a based hash. Nothing is allocated and
 * nothing is written. */
#include <stddef.h>
#include <string.h>

#include "velkor/command_frame.h"
#include "velkor/render_trace.h"

/* Tags fed before each item. */
enum {
    /* Each item's fields are preceded by its own tag, so items of different kinds that hold the
       same numbers still hash differently; a quad and a rectangle with equal floats, for example,
       give different traces. */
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

/* The starting hash, the multiplier that tag() applies once per item, and the 32-bit FNV prime
   that feed_u32 and the text-byte loop apply once per byte. */
#define TRACE_START 0xCCF7ED9Du
#define TAG_PRIME 0x502C3F11u
#define FNV_PRIME 0x01000193u

/* ---- Float tests on bit patterns (negative zero counts as zero) --------- */

static uint32_t float_bits(float f) {
    uint32_t bits;
    /* memcpy reads the float's bit pattern without breaking aliasing rules; this relies on float
       being 32 bits wide. */
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

/* An exponent of all ones means infinity or NaN, so both count as not finite. */
static int bits_finite(uint32_t b) { return (b & 0x7F800000u) != 0x7F800000u; }
/* Masking off the sign bit makes +0.0 and -0.0 both count as zero. */
static int bits_zero(uint32_t b) { return (b & 0x7FFFFFFFu) == 0; }
/* -0.0 has its sign bit set but is zero, so it is not negative; for example 0x80000000 gives
   bits_zero 1 and bits_negative 0. */
static int bits_negative(uint32_t b) { return (b & 0x80000000u) != 0 && !bits_zero(b); }

/* ---- Records ------------------------------------------------------------- */

static const int32_t* instance_words(const int32_t* w, int32_t n) {
    /* Each record kind lives in its own region of the word or float array; record n starts at that
       region's base plus n strides. */
    return w + GFX_SPRITE_INSTANCE_WORDS_AT + GFX_SPRITE_INSTANCE_WORD_STRIDE * n;
}
static const float* instance_floats(const float* f, int32_t n) {
    return f + GFX_SPRITE_INSTANCE_FLOATS_AT + GFX_SPRITE_INSTANCE_FLOAT_STRIDE * n;
}
static const int32_t* batch_words(const int32_t* w, int32_t b) {
    return w + GFX_SPRITE_BATCH_WORDS_AT + GFX_SPRITE_BATCH_WORD_STRIDE * b;
}
static const int32_t* run_words(const int32_t* w, int32_t t) {
    return w + GFX_TEXT_RUN_WORDS_AT + GFX_TEXT_RUN_WORD_STRIDE * t;
}
static const float* run_floats(const float* f, int32_t t) {
    return f + GFX_TEXT_RUN_FLOATS_AT + GFX_TEXT_RUN_FLOAT_STRIDE * t;
}
/* Quads fill the shared slots from the front, rectangles from the back. */
static const float* quad_floats(const float* f, int32_t q) {
    return f + GFX_QUAD_RECT_FLOATS_AT + GFX_QUAD_RECT_FLOAT_STRIDE * q;
}
/* Rectangle 0 takes the last shared slot and rectangle 1 the slot before it; counts_valid requires
   rects <= GFX_QUAD_RECT_SLOTS - quads, so the two ranges never overlap. */
static const float* rect_floats(const float* f, int32_t r) { return quad_floats(f, GFX_QUAD_RECT_SLOTS - 1 - r); }
static const float* clip_floats(const float* f, int32_t c) {
    return f + GFX_CLIP_FLOATS_AT + GFX_CLIP_FLOAT_STRIDE * c;
}

/* ---- Validation ---------------------------------------------------------- */

typedef struct FrameCounts {
    int32_t quads, instances, runs, text_bytes, commands, rects, clips, batches;
} FrameCounts;

/* All eight counts are stored in c even when the frame is refused. Casting to uint32_t turns a
   negative count into a huge one, so a single compare rejects both negative and oversized values;
   -1, for example, becomes 4294967295. rects needs an explicit >= 0 test because its upper bound
   is a signed difference that depends on quads. */
static int counts_valid(const int32_t* w, FrameCounts* c) {
    c->instances = w[GFX_WORD_SPRITE_INSTANCES];
    c->quads = w[GFX_WORD_QUADS];
    c->text_bytes = w[GFX_WORD_TEXT_BYTES];
    c->runs = w[GFX_WORD_TEXT_RUNS];
    c->rects = w[GFX_WORD_RECTS];
    c->commands = w[GFX_WORD_COMMANDS];
    c->batches = w[GFX_WORD_SPRITE_BATCHES];
    c->clips = w[GFX_WORD_CLIPS];
    return (uint32_t)c->instances <= GFX_MAX_SPRITE_INSTANCES && (uint32_t)c->quads <= GFX_QUAD_RECT_SLOTS &&
           (uint32_t)c->text_bytes <= GFX_MAX_TEXT_BYTES && (uint32_t)c->runs <= GFX_MAX_TEXT_RUNS && c->rects >= 0 &&
           (uint32_t)c->commands <= GFX_MAX_COMMANDS && (uint32_t)c->batches <= GFX_MAX_SPRITE_BATCHES &&
           (uint32_t)c->clips <= GFX_MAX_CLIPS && c->rects <= GFX_QUAD_RECT_SLOTS - c->quads;
}

static int batches_valid(const int32_t* w, const FrameCounts* c) {
    for (int32_t b = 0; b < c->batches; ++b) {
        const int32_t* r = batch_words(w, b);
        const int32_t first = r[GFX_BATCH_FIRST], count = r[GFX_BATCH_COUNT], clip = r[GFX_BATCH_CLIP];
        /* Widening to int64_t keeps first + count from overflowing; first = INT32_MAX with count =
           1 is refused instead of wrapping. Because count must be at least 1, empty batches are
           refused as well. */
        if (first < 0 || count <= 0 || (int64_t)first + count > c->instances) return 0;
        /* -1 means the batch has no clip; any other value must index an existing clip. */
        if (clip != -1 && (clip < 0 || clip >= c->clips)) return 0;
        /* The OR is nonzero if any one of these five fields is set, so every one of them must be
           zero. */
        if ((r[GFX_BATCH_MATERIAL] | r[GFX_BATCH_BLEND] | r[GFX_BATCH_FILTER] | r[GFX_BATCH_PASS] |
             r[GFX_BATCH_FLAGS]) != 0) {
            return 0;
        }
    }
    return 1;
}

static int instances_valid(const int32_t* w, const float* f, const FrameCounts* c) {
    for (int32_t n = 0; n < c->instances; ++n) {
        const int32_t* r = instance_words(w, n);
        if (r[GFX_SPRITE_WORD_REFERENCE] == 0 || r[GFX_SPRITE_WORD_RESERVED] != 0) return 0;
        const float* v = instance_floats(f, n);
        uint32_t b[GFX_SPRITE_INSTANCE_FLOAT_STRIDE];
        /* Every float of the instance must be finite, including the ones that get no other check
           below. */
        for (int i = 0; i < GFX_SPRITE_INSTANCE_FLOAT_STRIDE; ++i) {
            b[i] = float_bits(v[i]);
            if (!bits_finite(b[i])) return 0;
        }
        /* width, height */
        if (bits_zero(b[GFX_SPRITE_WIDTH]) || bits_negative(b[GFX_SPRITE_WIDTH]) || bits_zero(b[GFX_SPRITE_HEIGHT]) ||
            bits_negative(b[GFX_SPRITE_HEIGHT])) {
            return 0;
        }
        /* source rectangle */
        for (int i = GFX_SPRITE_SOURCE_X; i <= GFX_SPRITE_SOURCE_HEIGHT; ++i) {
            if (bits_negative(b[i])) return 0;
        }
        /* Source width and height must be both zero or both nonzero; a width of 0 with a height of
           5 is refused. */
        if (bits_zero(b[GFX_SPRITE_SOURCE_WIDTH]) != bits_zero(b[GFX_SPRITE_SOURCE_HEIGHT])) return 0;
        /* scale */
        if (bits_zero(b[GFX_SPRITE_SCALE_X]) || bits_zero(b[GFX_SPRITE_SCALE_Y])) return 0;
    }
    return 1;
}

static int runs_valid(const int32_t* w, const FrameCounts* c) {
    for (int32_t t = 0; t < c->runs; ++t) {
        const int32_t* r = run_words(w, t);
        /* A negative text field is the handle form, which must carry no length and may not be
           INT32_MIN. A non-negative field is the byte form, an offset into the text bytes. */
        if (r[GFX_RUN_TEXT] < 0) {
            if (r[GFX_RUN_TEXT] == INT32_MIN || r[GFX_RUN_LENGTH] != 0) return 0;
        } else {
            const int32_t offset = r[GFX_RUN_TEXT], length = r[GFX_RUN_LENGTH];
            /* Length is compared against text_bytes - offset so that offset + length never has to
               be formed; offset < text_bytes keeps that difference positive. */
            if (offset >= c->text_bytes || length < 0 || length >= c->text_bytes - offset) return 0;
        }
    }
    return 1;
}

static int commands_valid(const int32_t* w, const FrameCounts* c) {
    /* depth counts the clips pushed and not yet popped at each point in the command list. */
    int32_t depth = 0;
    for (int32_t n = 0; n < c->commands; ++n) {
        const int32_t entry = w[GFX_COMMAND_WORDS_AT + n];
        /* Refusing negative entries means the shift below always works on a non-negative value.
           The kind sits above GFX_CMD_KIND_SHIFT and the index sits in the bits of
           GFX_CMD_INDEX_MASK. */
        if (entry < 0) return 0;
        const int32_t index = entry & GFX_CMD_INDEX_MASK;
        switch (entry >> GFX_CMD_KIND_SHIFT) {
            case GFX_CMD_KIND_QUAD:
                if (index >= c->quads) return 0;
                break;
            case GFX_CMD_KIND_SPRITE_BATCH:
                if (index >= c->batches) return 0;
                break;
            case GFX_CMD_KIND_TEXT_RUN:
                if (index >= c->runs) return 0;
                break;
            case GFX_CMD_KIND_RECT:
                if (index >= c->rects) return 0;
                break;
            case GFX_CMD_KIND_PUSH_CLIP:
                if (index >= c->clips || depth >= GFX_MAX_CLIP_DEPTH) return 0;
                ++depth;
                break;
            case GFX_CMD_KIND_POP_CLIP:
                /* A pop carries no index, so its index bits must be zero, and it needs an open
                   push to close. */
                if (index != 0 || depth < 1) return 0;
                --depth;
                break;
            default:
                return 0;
        }
    }
    /* A list that ends with pushes still open is refused. */
    return depth == 0;
}

/* ---- Trace --------------------------------------------------------------- */

static uint32_t tag(uint32_t h, uint32_t t) { return (h ^ t) * TAG_PRIME; }

/* The four bytes are fed low byte first, each XORed in and then multiplied as in FNV-1a, so the
   trace does not depend on the host's byte order. */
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
    return feed_floats(tag(h, TAG_QUAD), quad_floats(f, q), GFX_QUAD_RECT_FLOAT_STRIDE);
}

static uint32_t feed_rect(uint32_t h, const float* f, int32_t r) {
    return feed_floats(tag(h, TAG_RECT), rect_floats(f, r), GFX_QUAD_RECT_FLOAT_STRIDE);
}

static uint32_t feed_batch(uint32_t h, const int32_t* w, const float* f, int32_t b) {
    const int32_t* r = batch_words(w, b);
    h = feed_words(tag(h, TAG_BATCH), r, GFX_SPRITE_BATCH_WORD_STRIDE);
    /* This sum cannot overflow, because batches_valid already checked first + count <= instances. */
    const int32_t end = r[GFX_BATCH_FIRST] + r[GFX_BATCH_COUNT];
    for (int32_t n = r[GFX_BATCH_FIRST]; n < end; ++n) {
        h = feed_words(tag(h, TAG_INSTANCE), instance_words(w, n), GFX_SPRITE_INSTANCE_WORD_STRIDE);
        h = feed_floats(h, instance_floats(f, n), GFX_SPRITE_INSTANCE_FLOAT_STRIDE);
    }
    return h;
}

static uint32_t feed_run(uint32_t h, const int32_t* w, const float* f, const uint8_t* bytes, int32_t t) {
    const int32_t* r = run_words(w, t);
    /* The tag tells the two run forms apart, and only the byte form adds its text bytes to the
       hash. */
    const int byte_form = r[GFX_RUN_TEXT] >= 0;
    h = feed_words(tag(h, byte_form ? TAG_RUN_BYTES : TAG_RUN_HANDLE), r, GFX_TEXT_RUN_WORD_STRIDE);
    h = feed_floats(h, run_floats(f, t), GFX_TEXT_RUN_FLOAT_STRIDE);
    /* When bytes is NULL, a byte-form run is hashed by its words and floats alone. */
    if (byte_form && r[GFX_RUN_LENGTH] > 0 && bytes != NULL) {
        const uint8_t* p = bytes + r[GFX_RUN_TEXT];
        for (int32_t i = 0; i < r[GFX_RUN_LENGTH]; ++i) h = (h ^ p[i]) * FNV_PRIME;
    }
    return h;
}

/* No bounds are checked here; this relies on commands_valid having accepted every entry first. */
static uint32_t feed_commands(uint32_t h, const int32_t* w, const float* f, const uint8_t* bytes,
                              const FrameCounts* c) {
    for (int32_t n = 0; n < c->commands; ++n) {
        const int32_t entry = w[GFX_COMMAND_WORDS_AT + n];
        const int32_t index = entry & GFX_CMD_INDEX_MASK;
        switch (entry >> GFX_CMD_KIND_SHIFT) {
            case GFX_CMD_KIND_QUAD:
                h = feed_quad(h, f, index);
                break;
            case GFX_CMD_KIND_SPRITE_BATCH:
                h = feed_batch(h, w, f, index);
                break;
            case GFX_CMD_KIND_TEXT_RUN:
                h = feed_run(h, w, f, bytes, index);
                break;
            case GFX_CMD_KIND_RECT:
                h = feed_rect(h, f, index);
                break;
            case GFX_CMD_KIND_PUSH_CLIP:
                h = feed_floats(tag(h, TAG_CLIP_PUSH), clip_floats(f, index), GFX_CLIP_FLOAT_STRIDE);
                break;
            default: /* pop, the only kind left after validation */
                h = tag(h, TAG_CLIP_POP);
                break;
        }
    }
    return h;
}

/* Used only when the command list is empty. Items are hashed by region in a fixed order (quads,
   rectangles, batches, runs), and clips are not fed. */
static uint32_t feed_regions(uint32_t h, const int32_t* w, const float* f, const uint8_t* bytes,
                             const FrameCounts* c) {
    for (int32_t q = 0; q < c->quads; ++q) h = feed_quad(h, f, q);
    for (int32_t r = 0; r < c->rects; ++r) h = feed_rect(h, f, r);
    for (int32_t b = 0; b < c->batches; ++b) h = feed_batch(h, w, f, b);
    for (int32_t t = 0; t < c->runs; ++t) h = feed_run(h, w, f, bytes, t);
    return h;
}

uint32_t velkor_render_trace_native(const int32_t* words, const float* floats, const uint8_t* bytes) {
    /* Null arrays, a wrong magic or version, and any failed check all return 0. */
    if (words == NULL || floats == NULL) return 0;
    const int32_t version = words[GFX_WORD_VERSION];
    if (words[GFX_WORD_MAGIC] != GFX_CMD_MAGIC || (version != GFX_CMD_VERSION_PREVIOUS && version != GFX_CMD_VERSION)) {
        return 0;
    }
    FrameCounts c;
    /* counts_valid runs first because the other checks bound their loops by the counts it fills
       in; the || stops at the first failing check. */
    if (!counts_valid(words, &c) || !batches_valid(words, &c) || !instances_valid(words, floats, &c) ||
        !runs_valid(words, &c) || !commands_valid(words, &c)) {
        return 0;
    }
    const int32_t flags = words[GFX_WORD_FLAGS];
    uint32_t h = TRACE_START;
    /* The clear color is fed before everything else, and only when its flag is set. */
    if (flags & GFX_FRAME_CLEAR_SET) {
        h = feed_floats(tag(h, TAG_CLEAR), floats + GFX_CLEAR_COLOR_FLOATS_AT, GFX_CLEAR_COLOR_FLOATS);
    }
    h = c.commands > 0 ? feed_commands(h, words, floats, bytes, &c) : feed_regions(h, words, floats, bytes, &c);
    /* The completion tag comes last, so a frame differing only in this flag gives a different
       trace. */
    if (flags & GFX_FRAME_COMPLETE) h = tag(h, TAG_COMPLETE);
    return h;
}
