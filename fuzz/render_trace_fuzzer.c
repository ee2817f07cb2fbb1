/* Arbitrary command frames through the render trace. The input is a control
 * byte, up to 32 header words, then patches of frame records; the buffers are
 * allocated at their exact sizes so that any read outside them is caught.
 * Checks: the verdict does not depend on the byte buffer, and the trace is
 * deterministic. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "velkor/command_frame.h"
#include "velkor/render_trace.h"

enum { WORDS = VELKOR_RENDER_FRAME_WORDS, FLOATS = VELKOR_RENDER_FRAME_FLOATS, BYTES = VELKOR_RENDER_FRAME_BYTES };

static int32_t* words;
static float* floats;
static uint8_t* bytes;

/* A region that patches write into: elements are 4 bytes except text bytes. */
typedef struct Region {
    void* (*base)(void);
    size_t at;        /* first element */
    size_t elements;  /* per patch */
    size_t slots;     /* patch positions */
    size_t elem_size; /* bytes per element */
} Region;

static void* word_base(void) { return words; }
static void* float_base(void) { return floats; }
static void* byte_base(void) { return bytes; }

static const Region regions[] = {
    {word_base, GFX_SPRITE_INSTANCE_WORDS_AT, GFX_SPRITE_INSTANCE_WORD_STRIDE, GFX_MAX_SPRITE_INSTANCES, 4},
    {float_base, GFX_SPRITE_INSTANCE_FLOATS_AT, GFX_SPRITE_INSTANCE_FLOAT_STRIDE, GFX_MAX_SPRITE_INSTANCES, 4},
    {word_base, GFX_TEXT_RUN_WORDS_AT, GFX_TEXT_RUN_WORD_STRIDE, GFX_MAX_TEXT_RUNS, 4},
    {float_base, GFX_TEXT_RUN_FLOATS_AT, GFX_TEXT_RUN_FLOAT_STRIDE, GFX_MAX_TEXT_RUNS, 4},
    {word_base, GFX_SPRITE_BATCH_WORDS_AT, GFX_SPRITE_BATCH_WORD_STRIDE, GFX_MAX_SPRITE_BATCHES, 4},
    {word_base, GFX_COMMAND_WORDS_AT, 8, GFX_MAX_COMMANDS / 8, 4}, /* eight command entries */
    {float_base, GFX_QUAD_RECT_FLOATS_AT, GFX_QUAD_RECT_FLOAT_STRIDE, GFX_QUAD_RECT_SLOTS, 4},
    {float_base, GFX_CLIP_FLOATS_AT, GFX_CLIP_FLOAT_STRIDE, GFX_MAX_CLIPS, 4},
    {float_base, GFX_CLEAR_COLOR_FLOATS_AT, GFX_CLEAR_COLOR_FLOATS, 1, 4},
    {byte_base, 0, 16, GFX_MAX_TEXT_BYTES / 16, 1}, /* text bytes, sixteen at a time */
};
enum { REGION_COUNT = sizeof regions / sizeof regions[0], MAX_PATCHES = 2048 };

typedef struct Patch {
    uint8_t* p;
    size_t n;
} Patch;

static Patch patches[MAX_PATCHES];

int LLVMFuzzerInitialize(int* argc, char*** argv) {
    (void)argc;
    (void)argv;
    words = calloc(WORDS, sizeof *words);
    floats = calloc(FLOATS, sizeof *floats);
    bytes = calloc(BYTES, 1);
    return words && floats && bytes ? 0 : 1;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    ++data;
    --size;

    const size_t header = size < GFX_HEADER_WORDS * 4 ? size : GFX_HEADER_WORDS * 4;
    memcpy(words, data, header);
    data += header;
    size -= header;
    if (control & 1) {
        words[GFX_WORD_MAGIC] = GFX_CMD_MAGIC;
        words[GFX_WORD_VERSION] = (control & 2) ? GFX_CMD_VERSION_PREVIOUS : GFX_CMD_VERSION;
    }

    size_t patch_count = 0;
    while (size >= 3 && patch_count < MAX_PATCHES) {
        const Region* r = &regions[data[0] % REGION_COUNT];
        const size_t slot = (size_t)(data[1] | (data[2] << 8)) % r->slots;
        data += 3;
        size -= 3;
        size_t n = r->elements * r->elem_size;
        if (n > size) n = size;
        uint8_t* dst = (uint8_t*)r->base() + (r->at + slot * r->elements) * r->elem_size;
        memcpy(dst, data, n);
        patches[patch_count++] = (Patch){dst, n};
        data += n;
        size -= n;
    }

    const uint32_t with_bytes = velkor_render_trace_native(words, floats, bytes);
    const uint32_t without_bytes = velkor_render_trace_native(words, floats, NULL);
    if ((with_bytes == 0) != (without_bytes == 0)) abort();
    if (velkor_render_trace_native(words, floats, bytes) != with_bytes) abort();

    memset(words, 0, GFX_HEADER_WORDS * sizeof *words);
    for (size_t i = 0; i < patch_count; ++i) memset(patches[i].p, 0, patches[i].n);
    return 0;
}
