// The command frame writer. It works on the game's own globals directly.
#include "game/frame_writer.hpp"

#include <initializer_list>

#include "game/game_state_table.hpp"

namespace velkor::game {
namespace {

std::int32_t* const words = velkor_state_array__gfx_cmd_i32;
float* const floats = velkor_state_array__gfx_cmd_f32;

std::int32_t& word(int index) { return words[index]; }

void close_batch() { velkor_state_scalar__gfx_sprite_writer_token = 0; }

bool is_open_token(std::int32_t token) {
    return token > 0 && token == velkor_state_scalar__gfx_sprite_writer_token;
}

void put_floats(float* out, std::initializer_list<float> values) {
    for (float v : values) *out++ = v;
}

// Counters that wrap from the largest i32 to 1, never through 0 or below.
std::int32_t next_positive(std::int32_t value) { return value <= 0 || value == INT32_MAX ? 1 : value + 1; }

}  // namespace

void gfx_frame_reset() {
    velkor_state_scalar__gfx_sprite_writer_frame_generation =
        next_positive(velkor_state_scalar__gfx_sprite_writer_frame_generation);
    close_batch();
    word(header::kMagic) = GFX_CMD_MAGIC;
    word(header::kVersion) = GFX_CMD_VERSION;
    for (int w = 2; w <= 9; ++w) word(w) = 0;
    for (int w = 22; w <= 25; ++w) word(w) = 0;
    for (int w = 27; w <= 30; ++w) word(w) = 0;
}

void gfx_frame_construction_begin() {
    if (velkor_state_scalar__gfx_frame_construction_active != 0) {
        velkor_state_scalar__gfx_frame_construction_invalid = 1;
        return;
    }
    gfx_frame_reset();
    velkor_state_scalar__gfx_frame_construction_invalid = 0;
    velkor_state_scalar__gfx_frame_construction_active = 1;
}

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
    if (word(header::kFlags) < GFX_FRAME_COMPLETE) word(header::kFlags) += GFX_FRAME_COMPLETE;
}

void gfx_write_clear_color(float red, float green, float blue, float alpha) {
    std::int32_t& flags = word(header::kFlags);
    if (flags == 0 || flags == GFX_FRAME_COMPLETE) flags |= GFX_FRAME_CLEAR_SET;
    put_floats(floats + kClearColorFloats, {red, green, blue, alpha});
}

void gfx_clear_color(float red, float green, float blue, float alpha) {
    gfx_write_clear_color(red, green, blue, alpha);
}

std::int32_t gfx_push_command(std::int32_t kind, std::int32_t index) {
    const std::int32_t n = word(header::kCommands);
    if (n < 0 || n >= kMaxCommands) {
        word(header::kDroppedCommands) += 1;
        return 0;
    }
    words[kCommandWords + n] = kind * kGfxCmdKindScale + index;
    word(header::kCommands) = n + 1;
    return 1;
}

std::int32_t gfx_sprite_writer_begin(std::int32_t capacity, std::int32_t clip, std::int32_t material,
                                     std::int32_t blend, std::int32_t filter, std::int32_t pass,
                                     std::int32_t flags) {
    if (capacity <= 0) return 0;
    const std::int32_t i = word(header::kSpriteInstances);
    const std::int32_t b = word(header::kSpriteBatches);
    const std::int32_t c = word(header::kCommands);
    const bool refused = velkor_state_scalar__gfx_sprite_writer_token != 0 || i < 0 || i > kMaxSpriteInstances ||
                         capacity > kMaxSpriteInstances - i || b < 0 || b >= kMaxSpriteBatches || c < 0 ||
                         c >= kMaxCommands || clip < -1 || material != 0 || blend != 0 || filter != 0 ||
                         pass != 0 || flags != 0;
    if (refused) {
        word(header::kDroppedSpriteInstances) += capacity;
        word(header::kDroppedSpriteBatches) += 1;
        return 0;
    }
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

std::int32_t gfx_sprite_writer_write(std::int32_t token, std::int32_t sprite_ref, std::int32_t tint,
                                     std::int32_t reserved, const SpriteFloats& f) {
    const std::int32_t written = velkor_state_scalar__gfx_sprite_writer_written;
    const float* v = f.values;
    if (!is_open_token(token) || written < 0 || written >= velkor_state_scalar__gfx_sprite_writer_capacity ||
        sprite_ref == 0 || reserved != 0 || v[2] <= 0 || v[3] <= 0 || v[4] < 0 || v[5] < 0 || v[6] < 0 ||
        v[7] < 0 || ((v[6] == 0) != (v[7] == 0)) || v[10] == 0 || v[11] == 0) {
        return 0;
    }
    // The open batch's start and capacity were checked against the instance
    // region when it began; the writer scalars are exported, so check again
    // rather than write outside the region.
    const std::int32_t start = velkor_state_scalar__gfx_sprite_writer_start;
    if (start < 0 || start >= kMaxSpriteInstances || written >= kMaxSpriteInstances - start) return 0;
    const std::int32_t n = start + written;
    std::int32_t* record = words + kSpriteInstanceWords + 3 * n;
    record[0] = sprite_ref;
    record[1] = tint;
    record[2] = reserved;
    float* out = floats + kSpriteInstanceFloats + kSpriteFloatCount * n;
    for (int k = 0; k < kSpriteFloatCount; ++k) out[k] = v[k];
    velkor_state_scalar__gfx_sprite_writer_written = written + 1;
    return 1;
}

std::int32_t gfx_sprite_writer_commit(std::int32_t token, std::int32_t count) {
    if (!is_open_token(token) || count < 0 || count > velkor_state_scalar__gfx_sprite_writer_written) return 0;
    if (count == 0) {
        close_batch();
        return 1;
    }
    const std::int32_t b = word(header::kSpriteBatches);
    const std::int32_t c = word(header::kCommands);
    if (b < 0 || b >= kMaxSpriteBatches || c < 0 || c >= kMaxCommands) return 0;
    std::int32_t* batch = words + kSpriteBatchWords + 8 * b;
    batch[0] = velkor_state_scalar__gfx_sprite_writer_start;
    batch[1] = count;
    batch[2] = velkor_state_scalar__gfx_sprite_writer_clip;
    batch[3] = velkor_state_scalar__gfx_sprite_writer_material;
    batch[4] = velkor_state_scalar__gfx_sprite_writer_blend;
    batch[5] = velkor_state_scalar__gfx_sprite_writer_filter;
    batch[6] = velkor_state_scalar__gfx_sprite_writer_pass;
    batch[7] = velkor_state_scalar__gfx_sprite_writer_flags;
    words[kCommandWords + c] = GFX_CMD_KIND_SPRITE_BATCH * kGfxCmdKindScale + b;
    word(header::kSpriteInstances) = velkor_state_scalar__gfx_sprite_writer_start + count;
    word(header::kSpriteBatches) = b + 1;
    word(header::kCommands) = c + 1;
    close_batch();
    return 1;
}

std::int32_t gfx_sprite_writer_abort(std::int32_t token) {
    if (!is_open_token(token)) return 0;
    close_batch();
    return 1;
}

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
    const std::int32_t t = word(header::kTextRuns);
    // A negative count can only come from a corrupted header; leave the run
    // out rather than write before the region.
    if (t < 0 || t >= kMaxTextRuns || handle <= 0 || gfx_push_command(GFX_CMD_KIND_TEXT_RUN, t) == 0) {
        word(header::kDroppedTextRuns) += 1;
        return;
    }
    std::int32_t* record = words + kTextRunWords + 3 * t;
    record[0] = font;
    record[1] = -handle;
    record[2] = 0;
    put_floats(floats + kTextRunFloats + 6 * t, {x, y, red, green, blue, alpha});
    word(header::kTextRuns) = t + 1;
}

void gfx_write_rect(float x, float y, float width, float height, float red, float green, float blue, float alpha) {
    const std::int32_t k = word(header::kRects);
    const std::int32_t q = word(header::kQuads);
    if (k < 0 || q < 0 || q > kQuadRectSlots || k >= kQuadRectSlots - q ||
        gfx_push_command(GFX_CMD_KIND_RECT, k) == 0) {
        word(header::kDroppedRects) += 1;
        return;
    }
    put_floats(floats + kQuadRectFloats + 8 * (kQuadRectSlots - 1 - k),
               {x, y, width, height, red, green, blue, alpha});
    word(header::kRects) = k + 1;
}

void gfx_rect(float x, float y, float width, float height, float red, float green, float blue, float alpha) {
    gfx_write_rect(x, y, width, height, red, green, blue, alpha);
}

}  // namespace velkor::game
