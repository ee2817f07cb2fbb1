// The command frame writer. It works on the game's own globals directly.
#include "game/frame_writer.hpp"

#include <initializer_list>

#include "game/game_state_table.hpp"

namespace velkor::game {
namespace {

// Fixed pointers into the shared command buffer: an integer region and a float region, both
// addressed by the GFX_ offsets.
std::int32_t* const words = velkor_state_array__gfx_cmd_i32;
float* const floats = velkor_state_array__gfx_cmd_f32;

std::int32_t& word(int index) { return words[index]; }

// A token of 0 means that no sprite batch is open.
void close_batch() { velkor_state_scalar__gfx_sprite_writer_token = 0; }

// The token must be positive and equal the open batch's token, so a token kept from an earlier
// batch is refused.
bool is_open_token(std::int32_t token) {
    return token > 0 && token == velkor_state_scalar__gfx_sprite_writer_token;
}

void put_floats(float* out, std::initializer_list<float> values) {
    for (float v : values) *out++ = v;
}

// Counters that wrap from the largest i32 to 1, never through 0 or below.
std::int32_t next_positive(std::int32_t value) { return value <= 0 || value == INT32_MAX ? 1 : value + 1; }

}  // namespace

// Starts a new frame generation, closes any open batch, writes the magic and version words and
// sets every header counter to 0. The record regions are not cleared; their counts restart at 0,
// so they are written over from the first slot.
void gfx_frame_reset() {
    velkor_state_scalar__gfx_sprite_writer_frame_generation =
        next_positive(velkor_state_scalar__gfx_sprite_writer_frame_generation);
    close_batch();
    word(GFX_WORD_MAGIC) = GFX_CMD_MAGIC;
    word(GFX_WORD_VERSION) = GFX_CMD_VERSION;
    for (const int w : {GFX_WORD_FLAGS, GFX_WORD_QUADS, GFX_WORD_SPRITE_INSTANCES, GFX_WORD_RESERVED_5,
                        GFX_WORD_DROPPED_SPRITE_INSTANCES, GFX_WORD_TEXT_RUNS, GFX_WORD_DROPPED_TEXT_RUNS,
                        GFX_WORD_TEXT_BYTES, GFX_WORD_COMMANDS, GFX_WORD_DROPPED_COMMANDS, GFX_WORD_RECTS,
                        GFX_WORD_DROPPED_RECTS, GFX_WORD_CLIPS, GFX_WORD_RESERVED_28, GFX_WORD_SPRITE_BATCHES,
                        GFX_WORD_DROPPED_SPRITE_BATCHES}) {
        word(w) = 0;
    }
}

void gfx_frame_construction_begin() {
    // A nested begin leaves the current frame as it is but marks it invalid, so the matching end
    // throws it away.
    if (velkor_state_scalar__gfx_frame_construction_active != 0) {
        velkor_state_scalar__gfx_frame_construction_invalid = 1;
        return;
    }
    gfx_frame_reset();
    velkor_state_scalar__gfx_frame_construction_invalid = 0;
    velkor_state_scalar__gfx_frame_construction_active = 1;
}

// Throws the frame away and returns body_result if no frame was begun, a begin was nested, the
// body failed, or a sprite batch is still open. In those cases the returned value can still be 0.
// Otherwise it marks the frame complete and returns 0.
std::int32_t gfx_frame_construction_end(std::int32_t body_result) {
    const bool discard = velkor_state_scalar__gfx_frame_construction_active == 0 ||
                         velkor_state_scalar__gfx_frame_construction_invalid != 0 || body_result != 0 ||
                         velkor_state_scalar__gfx_sprite_writer_token != 0;
    velkor_state_scalar__gfx_frame_construction_active = 0;
    if (discard) {
        gfx_frame_reset();
        return body_result;
    }
    gfx_frame_mark_complete();
    return 0;
}

void gfx_frame_mark_complete() {
    // Once the bit is added, flags is no longer below the value, so a repeated call does not add
    // it a second time.
    if (word(GFX_WORD_FLAGS) < GFX_FRAME_COMPLETE) word(GFX_WORD_FLAGS) += GFX_FRAME_COMPLETE;
}

void gfx_write_clear_color(float red, float green, float blue, float alpha) {
    std::int32_t& flags = word(GFX_WORD_FLAGS);
    // The clear flag is set only when flags is exactly 0 or exactly complete, but the colour is
    // written either way.
    if (flags == 0 || flags == GFX_FRAME_COMPLETE) flags |= GFX_FRAME_CLEAR_SET;
    put_floats(floats + GFX_CLEAR_COLOR_FLOATS_AT, {red, green, blue, alpha});
}

void gfx_clear_color(float red, float green, float blue, float alpha) {
    gfx_write_clear_color(red, green, blue, alpha);
}

// Appends one command word made from kind and index; when the list is full it counts a dropped
// command and returns 0, so the caller can drop its own record too.
std::int32_t gfx_push_command(std::int32_t kind, std::int32_t index) {
    const std::int32_t n = word(GFX_WORD_COMMANDS);
    if (n < 0 || n >= GFX_MAX_COMMANDS) {
        word(GFX_WORD_DROPPED_COMMANDS) += 1;
        return 0;
    }
    words[GFX_COMMAND_WORDS_AT + n] = kind * GFX_CMD_KIND_SCALE + index;
    word(GFX_WORD_COMMANDS) = n + 1;
    return 1;
}

// Opens a single batch that reserves capacity instance slots, starting at the current instance
// count. It is refused if a batch is already open, a counter is out of range, clip is below -1, or
// material, blend, filter, pass or flags is not 0. A refusal counts capacity dropped instances and
// one dropped batch.
std::int32_t gfx_sprite_writer_begin(std::int32_t capacity, std::int32_t clip, std::int32_t material,
                                     std::int32_t blend, std::int32_t filter, std::int32_t pass,
                                     std::int32_t flags) {
    if (capacity <= 0) return 0;
    const std::int32_t i = word(GFX_WORD_SPRITE_INSTANCES);
    const std::int32_t b = word(GFX_WORD_SPRITE_BATCHES);
    const std::int32_t c = word(GFX_WORD_COMMANDS);
    // Writing the room check as capacity > max - i avoids the overflow that i + capacity could
    // cause.
    const bool refused = velkor_state_scalar__gfx_sprite_writer_token != 0 || i < 0 || i > GFX_MAX_SPRITE_INSTANCES ||
                         capacity > GFX_MAX_SPRITE_INSTANCES - i || b < 0 || b >= GFX_MAX_SPRITE_BATCHES || c < 0 ||
                         c >= GFX_MAX_COMMANDS || clip < -1 || material != 0 || blend != 0 || filter != 0 ||
                         pass != 0 || flags != 0;
    if (refused) {
        word(GFX_WORD_DROPPED_SPRITE_INSTANCES) += capacity;
        word(GFX_WORD_DROPPED_SPRITE_BATCHES) += 1;
        return 0;
    }
    // Tokens wrap through next_positive, so they are never 0, which stays reserved for "no batch
    // open".
    const std::int32_t token = next_positive(velkor_state_scalar__gfx_sprite_writer_next_token);
    velkor_state_scalar__gfx_sprite_writer_next_token = token;
    velkor_state_scalar__gfx_sprite_writer_token = token;
    velkor_state_scalar__gfx_sprite_writer_start = i;
    velkor_state_scalar__gfx_sprite_writer_capacity = capacity;
    velkor_state_scalar__gfx_sprite_writer_written = 0;
    velkor_state_scalar__gfx_sprite_writer_clip = clip;
    velkor_state_scalar__gfx_sprite_writer_material = material;
    velkor_state_scalar__gfx_sprite_writer_blend = blend;
    velkor_state_scalar__gfx_sprite_writer_filter = filter;
    velkor_state_scalar__gfx_sprite_writer_pass = pass;
    velkor_state_scalar__gfx_sprite_writer_flags = flags;
    return token;
}

// Writes one instance at start + written. It rejects a token that is not open, a full batch, a
// zero reference, a nonzero reserved word, a size of 0 or less, negative source values, a zero
// scale, and a source rectangle where only one of width and height is 0. These rejections are not
// counted as dropped.
std::int32_t gfx_sprite_writer_write(std::int32_t token, std::int32_t sprite_ref, std::int32_t tint,
                                     std::int32_t reserved, const SpriteFloats& f) {
    const std::int32_t written = velkor_state_scalar__gfx_sprite_writer_written;
    const float* v = f.values;
    if (!is_open_token(token) || written < 0 || written >= velkor_state_scalar__gfx_sprite_writer_capacity ||
        sprite_ref == 0 || reserved != 0 || v[GFX_SPRITE_WIDTH] <= 0 || v[GFX_SPRITE_HEIGHT] <= 0 ||
        v[GFX_SPRITE_SOURCE_X] < 0 || v[GFX_SPRITE_SOURCE_Y] < 0 || v[GFX_SPRITE_SOURCE_WIDTH] < 0 ||
        v[GFX_SPRITE_SOURCE_HEIGHT] < 0 || ((v[GFX_SPRITE_SOURCE_WIDTH] == 0) != (v[GFX_SPRITE_SOURCE_HEIGHT] == 0)) ||
        v[GFX_SPRITE_SCALE_X] == 0 || v[GFX_SPRITE_SCALE_Y] == 0) {
        return 0;
    }
    // The open batch's start and capacity were checked against the instance
    // region when it began; the writer scalars are exported, so check again
    // rather than write outside the region.
    const std::int32_t start = velkor_state_scalar__gfx_sprite_writer_start;
    if (start < 0 || start >= GFX_MAX_SPRITE_INSTANCES || written >= GFX_MAX_SPRITE_INSTANCES - start) return 0;
    const std::int32_t n = start + written;
    std::int32_t* record = words + GFX_SPRITE_INSTANCE_WORDS_AT + GFX_SPRITE_INSTANCE_WORD_STRIDE * n;
    record[GFX_SPRITE_WORD_REFERENCE] = sprite_ref;
    record[GFX_SPRITE_WORD_TINT] = tint;
    record[GFX_SPRITE_WORD_RESERVED] = reserved;
    float* out = floats + GFX_SPRITE_INSTANCE_FLOATS_AT + GFX_SPRITE_INSTANCE_FLOAT_STRIDE * n;
    // Copies the whole float stride, not only the fields checked above.
    for (int k = 0; k < GFX_SPRITE_INSTANCE_FLOAT_STRIDE; ++k) out[k] = v[k];
    velkor_state_scalar__gfx_sprite_writer_written = written + 1;
    return 1;
}

// Commits the first count written instances as a batch, and a count of 0 only closes the batch.
// Instances written beyond count stay in the buffer, but the instance counter moves only to start
// + count, so the next batch writes over them.
std::int32_t gfx_sprite_writer_commit(std::int32_t token, std::int32_t count) {
    if (!is_open_token(token) || count < 0 || count > velkor_state_scalar__gfx_sprite_writer_written) return 0;
    if (count == 0) {
        close_batch();
        return 1;
    }
    const std::int32_t b = word(GFX_WORD_SPRITE_BATCHES);
    const std::int32_t c = word(GFX_WORD_COMMANDS);
    // Here it returns 0 without closing the batch, so the batch stays open until it is committed
    // again or aborted; an open batch makes the frame's end throw the frame away.
    if (b < 0 || b >= GFX_MAX_SPRITE_BATCHES || c < 0 || c >= GFX_MAX_COMMANDS) return 0;
    std::int32_t* batch = words + GFX_SPRITE_BATCH_WORDS_AT + GFX_SPRITE_BATCH_WORD_STRIDE * b;
    batch[GFX_BATCH_FIRST] = velkor_state_scalar__gfx_sprite_writer_start;
    batch[GFX_BATCH_COUNT] = count;
    batch[GFX_BATCH_CLIP] = velkor_state_scalar__gfx_sprite_writer_clip;
    batch[GFX_BATCH_MATERIAL] = velkor_state_scalar__gfx_sprite_writer_material;
    batch[GFX_BATCH_BLEND] = velkor_state_scalar__gfx_sprite_writer_blend;
    batch[GFX_BATCH_FILTER] = velkor_state_scalar__gfx_sprite_writer_filter;
    batch[GFX_BATCH_PASS] = velkor_state_scalar__gfx_sprite_writer_pass;
    batch[GFX_BATCH_FLAGS] = velkor_state_scalar__gfx_sprite_writer_flags;
    words[GFX_COMMAND_WORDS_AT + c] = GFX_CMD_KIND_SPRITE_BATCH * GFX_CMD_KIND_SCALE + b;
    word(GFX_WORD_SPRITE_INSTANCES) = velkor_state_scalar__gfx_sprite_writer_start + count;
    word(GFX_WORD_SPRITE_BATCHES) = b + 1;
    word(GFX_WORD_COMMANDS) = c + 1;
    close_batch();
    return 1;
}

// Only the matching batch is closed. The instance counter was never advanced for it, so its
// written instances are written over by the next batch.
std::int32_t gfx_sprite_writer_abort(std::int32_t token) {
    if (!is_open_token(token)) return 0;
    close_batch();
    return 1;
}

// Uses a one-instance batch with clip -1 and every other setting 0. If the write is rejected, the
// batch is aborted and the abort's result is returned.
std::int32_t gfx_single_sprite(std::int32_t sprite_ref, std::int32_t tint, const SpriteFloats& floats_in) {
    const std::int32_t token = gfx_sprite_writer_begin(1, -1, 0, 0, 0, 0, 0);
    if (token == 0) return 0;
    if (gfx_sprite_writer_write(token, sprite_ref, tint, 0, floats_in) != 0) {
        return gfx_sprite_writer_commit(token, 1);
    }
    return gfx_sprite_writer_abort(token);
}

void gfx_text_run(std::int32_t font, std::int32_t handle, float x, float y, float red, float green, float blue,
                  float alpha) {
    const std::int32_t t = word(GFX_WORD_TEXT_RUNS);
    // A negative count can only come from a corrupted header; leave the run
    // out rather than write before the region.
    if (t < 0 || t >= GFX_MAX_TEXT_RUNS || handle <= 0 || gfx_push_command(GFX_CMD_KIND_TEXT_RUN, t) == 0) {
        word(GFX_WORD_DROPPED_TEXT_RUNS) += 1;
        return;
    }
    std::int32_t* record = words + GFX_TEXT_RUN_WORDS_AT + GFX_TEXT_RUN_WORD_STRIDE * t;
    record[GFX_RUN_FONT] = font;
    record[GFX_RUN_TEXT] = -handle;
    record[GFX_RUN_LENGTH] = 0;
    put_floats(floats + GFX_TEXT_RUN_FLOATS_AT + GFX_TEXT_RUN_FLOAT_STRIDE * t, {x, y, red, green, blue, alpha});
    word(GFX_WORD_TEXT_RUNS) = t + 1;
}

// Rects fill the shared quad and rect region from its far end downward, with rect k in slot SLOTS
// - 1 - k, while the q quads use the low slots. The check k < SLOTS - q keeps the two from
// meeting: with 10 slots and 3 quads, rects fill slots 9 down to 3.
void gfx_write_rect(float x, float y, float width, float height, float red, float green, float blue, float alpha) {
    const std::int32_t k = word(GFX_WORD_RECTS);
    const std::int32_t q = word(GFX_WORD_QUADS);
    if (k < 0 || q < 0 || q > GFX_QUAD_RECT_SLOTS || k >= GFX_QUAD_RECT_SLOTS - q ||
        gfx_push_command(GFX_CMD_KIND_RECT, k) == 0) {
        word(GFX_WORD_DROPPED_RECTS) += 1;
        return;
    }
    put_floats(floats + GFX_QUAD_RECT_FLOATS_AT + GFX_QUAD_RECT_FLOAT_STRIDE * (GFX_QUAD_RECT_SLOTS - 1 - k),
               {x, y, width, height, red, green, blue, alpha});
    word(GFX_WORD_RECTS) = k + 1;
}

void gfx_rect(float x, float y, float width, float height, float red, float green, float blue, float alpha) {
    gfx_write_rect(x, y, width, height, red, green, blue, alpha);
}

}  // namespace velkor::game
