// The command frame writer: builds one drawing frame in place in the command
// arrays. Every overflow is counted in the frame header and the item left out;
// nothing is allocated and a frame is reset by rewriting header words only.
#pragma once

#include <cstdint>

namespace velkor::game {

inline constexpr std::int32_t GFX_CMD_MAGIC = 0x47584631;
inline constexpr std::int32_t GFX_CMD_VERSION = 8;
inline constexpr std::int32_t GFX_FRAME_CLEAR_SET = 1;
inline constexpr std::int32_t GFX_FRAME_COMPLETE = 2;

inline constexpr std::int32_t GFX_CMD_KIND_QUAD = 1;
inline constexpr std::int32_t GFX_CMD_KIND_SPRITE_BATCH = 2;
inline constexpr std::int32_t GFX_CMD_KIND_TEXT_RUN = 3;
inline constexpr std::int32_t GFX_CMD_KIND_RECT = 4;
inline constexpr std::int32_t GFX_CMD_KIND_PUSH_CLIP = 5;
inline constexpr std::int32_t GFX_CMD_KIND_POP_CLIP = 6;

// A command entry is kind * kGfxCmdKindScale + index.
inline constexpr std::int32_t kGfxCmdKindScale = 16384;

// Header words of gfx_cmd_i32.
namespace header {
inline constexpr int kMagic = 0;
inline constexpr int kVersion = 1;
inline constexpr int kFlags = 2;
inline constexpr int kQuads = 3;
inline constexpr int kSpriteInstances = 4;
inline constexpr int kDroppedSpriteInstances = 6;
inline constexpr int kTextRuns = 7;
inline constexpr int kDroppedTextRuns = 8;
inline constexpr int kTextBytes = 9;
inline constexpr int kCommands = 22;
inline constexpr int kDroppedCommands = 23;
inline constexpr int kRects = 24;
inline constexpr int kDroppedRects = 25;
inline constexpr int kClips = 27;
inline constexpr int kSpriteBatches = 29;
inline constexpr int kDroppedSpriteBatches = 30;
inline constexpr int kWords = 32;
}  // namespace header

// Regions and limits.
inline constexpr std::int32_t kMaxSpriteInstances = 4096;
inline constexpr std::int32_t kMaxTextRuns = 2048;
inline constexpr std::int32_t kMaxSpriteBatches = 4096;
inline constexpr std::int32_t kMaxCommands = 16656;
inline constexpr std::int32_t kQuadRectSlots = 10000;
inline constexpr std::int32_t kSpriteInstanceWords = 32;      // 3 i32 per instance
inline constexpr std::int32_t kTextRunWords = 12320;          // 3 i32 per run
inline constexpr std::int32_t kSpriteBatchWords = 18464;      // 8 i32 per batch
inline constexpr std::int32_t kCommandWords = 51232;          // 1 i32 per entry
inline constexpr std::int32_t kClearColorFloats = 0;          // 4 floats
inline constexpr std::int32_t kQuadRectFloats = 4;            // 8 floats per slot
inline constexpr std::int32_t kSpriteInstanceFloats = 80004;  // 13 floats per instance
inline constexpr std::int32_t kTextRunFloats = 133252;        // 6 floats per run
inline constexpr std::int32_t kSpriteFloatCount = 13;

// The thirteen floats of a sprite instance: x, y, width, height, source
// rectangle (4), pivot x, pivot y, scale x, scale y, and one more value.
struct SpriteFloats {
    float values[kSpriteFloatCount];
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
