// The render trace and the frame copy of the game's command frame, host side.
#include "runtime/runtime_bridge/render_frame_copy.hpp"

#include <algorithm>
#include <string>

#include "runtime/common/fnv1a.hpp"
#include "runtime/guest_storage/array_growth.hpp"
#include "velkor/command_frame.h"
#include "velkor/guest_storage.h"
#include "velkor/render_trace.h"

namespace velkor {
namespace {

constexpr std::size_t kWords = VELKOR_RENDER_FRAME_WORDS;
constexpr std::size_t kFloats = VELKOR_RENDER_FRAME_FLOATS;
constexpr std::size_t kBytes = VELKOR_RENDER_FRAME_BYTES;

// Error text used whenever the guest arrays cannot be fetched, whether only the head or the full
// frame is missing.
constexpr const char* kNotRegistered = "production render buffers were not registered by the JIT";

// Both the previous and the current command version are accepted, so frames from either layout
// pass the head check.
bool supported_version(std::int32_t version) {
    return version == GFX_CMD_VERSION_PREVIOUS || version == GFX_CMD_VERSION;
}

// Precondition: words must hold at least GFX_WORD_VERSION + 1 readable entries, since the magic
// and version words are read directly.
bool supported_head(const std::int32_t* words) {
    return words[GFX_WORD_MAGIC] == GFX_CMD_MAGIC && supported_version(words[GFX_WORD_VERSION]);
}

// The three arrays of a guest frame at their full sizes, or none when any of
// them cannot be provided.
struct GuestFrame {
    const std::int32_t* words;
    const float* floats;
    const std::uint8_t* bytes;
};

// Words and floats are requested at their full frame lengths, so a shorter registered array yields
// null; any null pointer makes the whole frame absent.
std::optional<GuestFrame> full_guest_frame(std::int32_t words_id, std::int32_t floats_id, std::int32_t bytes_id) {
    const std::int32_t* words = velkor_jit_global_i32_array_ptr(words_id, 0, static_cast<std::int32_t>(kWords));
    const float* floats = velkor_jit_global_f32_array_ptr(floats_id, 0, static_cast<std::int32_t>(kFloats));
    const std::uint8_t* bytes = global_u8_array_ptr(bytes_id);
    if (words == nullptr || floats == nullptr || bytes == nullptr) return std::nullopt;
    return GuestFrame{words, floats, bytes};
}

// Ids are fixed at compile time from the array names, so the copy needs no lookup by name at run
// time.
constexpr std::int32_t kGfxWordsId = name_id("gfx_cmd_i32");
constexpr std::int32_t kGfxFloatsId = name_id("gfx_cmd_f32");
constexpr std::int32_t kGfxBytesId = name_id("gfx_cmd_u8");

// Zero or negative counts become 0, and larger ones are capped: a value of 5 with a limit of 3
// gives 3.
std::size_t clamp_count(std::int32_t value, std::size_t limit) {
    return value <= 0 ? 0 : std::min(static_cast<std::size_t>(value), limit);
}

// The same index range is copied, so the data keeps its offset in the destination; [at, at + n)
// must lie within both arrays.
template <class T>
void copy_range(const T* src, T* dst, std::size_t at, std::size_t n) {
    std::copy_n(src + at, n, dst + at);
}

// Copies one header word as it is.
void copy_word(const std::int32_t* src, std::int32_t* dst, int word) { dst[word] = src[word]; }

}  // namespace

// Returns 0 as the failure value when any span differs from the frame sizes or the head is
// unsupported; otherwise it returns the native trace.
std::uint32_t current_render_trace(std::span<const std::int32_t> words, std::span<const float> floats,
                                   std::span<const std::uint8_t> bytes) {
    if (words.size() != kWords || floats.size() != kFloats || bytes.size() != kBytes) return 0;
    if (!supported_head(words.data())) return 0;
    return velkor_render_trace_native(words.data(), floats.data(), bytes.data());
}

Result<std::optional<ProductionFrameCounts>> copy_jit_render_active(std::span<std::int32_t> dst_words,
                                                                    std::span<float> dst_floats,
                                                                    std::span<std::uint8_t> dst_bytes) {
    if (dst_words.size() < kWords || dst_floats.size() < kFloats || dst_bytes.size() < kBytes) {
        return Err("production render destination has the wrong capacity");
    }
    // Only the head is fetched first, so an unsupported version is reported by its number before
    // the full-size arrays are requested.
    const std::int32_t* head = velkor_jit_global_i32_array_ptr(kGfxWordsId, 0, GFX_WORD_VERSION + 1);
    if (head == nullptr) return Err(kNotRegistered);
    if (!supported_version(head[GFX_WORD_VERSION])) {
        return Err("JIT frame has unsupported gfx_cmd version " + std::to_string(head[GFX_WORD_VERSION]) +
                   "; expected " + std::to_string(GFX_CMD_VERSION));
    }
    const auto frame = full_guest_frame(kGfxWordsId, kGfxFloatsId, kGfxBytesId);
    if (!frame) return Err(kNotRegistered);
    const std::int32_t* w = frame->words;
    if (!supported_head(w)) return Err("JIT frame is not a supported production gfx_cmd frame");
    // Only current-version frames carry the complete flag; an incomplete one yields an empty
    // optional, not an error, and the destination is left untouched.
    if (w[GFX_WORD_VERSION] == GFX_CMD_VERSION && (w[GFX_WORD_FLAGS] & GFX_FRAME_COMPLETE) == 0) {
        return std::optional<ProductionFrameCounts>{};
    }
    // A trace of 0 marks the frame as invalid, so nothing is copied from a frame that fails
    // validation.
    if (velkor_render_trace_native(w, frame->floats, frame->bytes) == 0) {
        return Err("JIT frame failed canonical render validation");
    }

    const std::size_t q = clamp_count(w[GFX_WORD_QUADS], GFX_QUAD_RECT_SLOTS);
    // Rectangles share the quad slots, so they get only what quads leave: with 8 slots and 5
    // quads, a rectangle count of 6 becomes 3.
    const std::size_t r = clamp_count(w[GFX_WORD_RECTS], GFX_QUAD_RECT_SLOTS - q);
    const std::size_t n = clamp_count(w[GFX_WORD_SPRITE_INSTANCES], GFX_MAX_SPRITE_INSTANCES);
    const std::size_t b = clamp_count(w[GFX_WORD_SPRITE_BATCHES], GFX_MAX_SPRITE_BATCHES);
    const std::size_t t = clamp_count(w[GFX_WORD_TEXT_RUNS], GFX_MAX_TEXT_RUNS);
    // Text bytes are capped by the byte array size, which also bounds the final byte copy.
    const std::size_t k = clamp_count(w[GFX_WORD_TEXT_BYTES], kBytes);
    const std::size_t c = clamp_count(w[GFX_WORD_COMMANDS], GFX_MAX_COMMANDS);
    const std::size_t e = clamp_count(w[GFX_WORD_CLIPS], GFX_MAX_CLIPS);

    // Words 0..9 as they are; the counts clamped; the reserved words 10..21,
    // 26 and 31 of the destination keep what they held.
    std::int32_t* dw = dst_words.data();
    copy_range(w, dw, GFX_WORD_MAGIC, GFX_WORD_TEXT_BYTES + 1);
    dw[GFX_WORD_COMMANDS] = static_cast<std::int32_t>(c);
    // The destination never reports dropped commands, because the command count was already
    // clamped to what is copied.
    dw[GFX_WORD_DROPPED_COMMANDS] = 0;
    dw[GFX_WORD_RECTS] = static_cast<std::int32_t>(r);
    copy_word(w, dw, GFX_WORD_DROPPED_RECTS);
    dw[GFX_WORD_CLIPS] = static_cast<std::int32_t>(e);
    copy_word(w, dw, GFX_WORD_RESERVED_28);
    dw[GFX_WORD_SPRITE_BATCHES] = static_cast<std::int32_t>(b);
    copy_word(w, dw, GFX_WORD_DROPPED_SPRITE_BATCHES);
    // Each per-item block copies its stride times the clamped count, so entries beyond the count
    // keep the destination's old values.
    copy_range(w, dw, GFX_SPRITE_INSTANCE_WORDS_AT, GFX_SPRITE_INSTANCE_WORD_STRIDE * n);
    copy_range(w, dw, GFX_TEXT_RUN_WORDS_AT, GFX_TEXT_RUN_WORD_STRIDE * t);
    copy_range(w, dw, GFX_SPRITE_BATCH_WORDS_AT, GFX_SPRITE_BATCH_WORD_STRIDE * b);
    copy_range(w, dw, GFX_COMMAND_WORDS_AT, c);

    // Quads from the front of the shared slots, rectangles from the back.
    const float* f = frame->floats;
    float* df = dst_floats.data();
    copy_range(f, df, GFX_CLEAR_COLOR_FLOATS_AT, GFX_CLEAR_COLOR_FLOATS);
    copy_range(f, df, GFX_QUAD_RECT_FLOATS_AT, GFX_QUAD_RECT_FLOAT_STRIDE * q);
    // Rectangles occupy the last r slots. With 8 slots and r = 3, the copy starts at slot 5, so it
    // never overlaps the q quads at the front.
    copy_range(f, df, GFX_QUAD_RECT_FLOATS_AT + GFX_QUAD_RECT_FLOAT_STRIDE * (GFX_QUAD_RECT_SLOTS - r),
               GFX_QUAD_RECT_FLOAT_STRIDE * r);
    copy_range(f, df, GFX_SPRITE_INSTANCE_FLOATS_AT, GFX_SPRITE_INSTANCE_FLOAT_STRIDE * n);
    copy_range(f, df, GFX_TEXT_RUN_FLOATS_AT, GFX_TEXT_RUN_FLOAT_STRIDE * t);
    copy_range(f, df, GFX_CLIP_FLOATS_AT, GFX_CLIP_FLOAT_STRIDE * e);

    copy_range(frame->bytes, dst_bytes.data(), 0, k);
    // The counts are returned in the order quads, rects, sprite instances, batches, text runs,
    // text bytes, commands and clips.
    return std::optional<ProductionFrameCounts>{ProductionFrameCounts{q, r, n, b, t, k, c, e}};
}

}  // namespace velkor

extern "C" VELKOR_EXPORT std::uint32_t velkor_jit_render_trace(std::int32_t words_id, std::int32_t words_len,
                                                               std::int32_t floats_id, std::int32_t floats_len,
                                                               std::int32_t bytes_id, std::int32_t bytes_len) {
    using namespace velkor;
    // All three lengths must match the frame sizes exactly, and 0 is returned otherwise, as it is
    // for every failure below.
    if (words_len != static_cast<std::int32_t>(kWords) || floats_len != static_cast<std::int32_t>(kFloats) ||
        bytes_len != static_cast<std::int32_t>(kBytes)) {
        return 0;
    }
    // As in the copy, the head is checked before the full arrays are fetched.
    const std::int32_t* head = velkor_jit_global_i32_array_ptr(words_id, 0, GFX_WORD_VERSION + 1);
    if (head == nullptr || !supported_head(head)) return 0;
    const auto frame = full_guest_frame(words_id, floats_id, bytes_id);
    if (!frame) return 0;
    return velkor_render_trace_native(frame->words, frame->floats, frame->bytes);
}
