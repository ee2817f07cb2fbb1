// The command frame writer: builds one drawing frame in place in the command
// arrays. Every overflow is counted in the frame header and the item left out;
// nothing is allocated and a frame is reset by rewriting header words only.
#pragma once

#include <cstdint>

#include "velkor/command_frame.h"

namespace velkor::game {

// The thirteen floats of a sprite instance, indexed by GFX_SPRITE_X ..
// GFX_SPRITE_EXTRA: x, y, width, height, source rectangle (4), pivot x,
// pivot y, scale x, scale y, and one more value.
struct SpriteFloats {
    float values[GFX_SPRITE_INSTANCE_FLOAT_STRIDE];
};

void gfx_frame_reset();
void gfx_frame_construction_begin();
std::int32_t gfx_frame_construction_end(std::int32_t body_result);
void gfx_frame_mark_complete();
void gfx_write_clear_color(float red, float green, float blue, float alpha);
void gfx_clear_color(float red, float green, float blue, float alpha);
std::int32_t gfx_push_command(std::int32_t kind, std::int32_t index);

std::int32_t gfx_sprite_writer_begin(std::int32_t capacity, std::int32_t clip, std::int32_t material,
                                     std::int32_t blend, std::int32_t filter, std::int32_t pass,
                                     std::int32_t flags);
std::int32_t gfx_sprite_writer_write(std::int32_t token, std::int32_t sprite_ref, std::int32_t tint,
                                     std::int32_t reserved, const SpriteFloats& floats);
std::int32_t gfx_sprite_writer_commit(std::int32_t token, std::int32_t count);
std::int32_t gfx_sprite_writer_abort(std::int32_t token);
std::int32_t gfx_single_sprite(std::int32_t sprite_ref, std::int32_t tint, const SpriteFloats& floats);

void gfx_text_run(std::int32_t font, std::int32_t handle, float x, float y, float red, float green, float blue,
                  float alpha);
void gfx_write_rect(float x, float y, float width, float height, float red, float green, float blue, float alpha);
void gfx_rect(float x, float y, float width, float height, float red, float green, float blue, float alpha);

}  // namespace velkor::game
