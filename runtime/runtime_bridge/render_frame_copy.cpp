#include "runtime/runtime_bridge/render_frame_copy.hpp"

#include <algorithm>
#include <string>

#include "runtime/common/fnv1a.hpp"
#include "runtime/guest_storage/array_growth.hpp"
#include "velkor/guest_storage.h"
#include "velkor/render_trace.h"

namespace velkor {
namespace {

constexpr std::int32_t kMagic = 0x47584631;
constexpr std::int32_t kVersion = 8;
constexpr std::int32_t kFlagComplete = 2;
constexpr std::size_t kWords = VELKOR_RENDER_FRAME_WORDS;
constexpr std::size_t kFloats = VELKOR_RENDER_FRAME_FLOATS;
constexpr std::size_t kBytes = VELKOR_RENDER_FRAME_BYTES;

constexpr const char* kNotRegistered = "production render buffers were not registered by the JIT";

bool supported_version(std::int32_t version) { return version == 7 || version == 8; }

bool supported_head(const std::int32_t* words) { return words[0] == kMagic && supported_version(words[1]); }

// The three arrays of a guest frame at their full sizes, or none when any of
// them cannot be provided.
struct GuestFrame {
    const std::int32_t* words;
    const float* floats;
    const std::uint8_t* bytes;
};

std::optional<GuestFrame> full_guest_frame(std::int32_t words_id, std::int32_t floats_id, std::int32_t bytes_id) {
    const std::int32_t* words = velkor_jit_global_i32_array_ptr(words_id, 0, static_cast<std::int32_t>(kWords));
    const float* floats = velkor_jit_global_f32_array_ptr(floats_id, 0, static_cast<std::int32_t>(kFloats));
    const std::uint8_t* bytes = global_u8_array_ptr(bytes_id);
    if (words == nullptr || floats == nullptr || bytes == nullptr) return std::nullopt;
    return GuestFrame{words, floats, bytes};
}

constexpr std::int32_t kGfxWordsId = name_id("gfx_cmd_i32");
constexpr std::int32_t kGfxFloatsId = name_id("gfx_cmd_f32");
constexpr std::int32_t kGfxBytesId = name_id("gfx_cmd_u8");

// Region starts of the frame layout.
constexpr std::size_t kInstanceWords = 32, kRunWords = 12320, kBatchWords = 18464, kCommandWords = 51232;
constexpr std::size_t kQuadRectFloats = 4, kQuadRectSlots = 10000, kInstanceFloats = 80004, kRunFloats = 133252,
                      kClipFloats = 145540;

std::size_t clamp_count(std::int32_t value, std::size_t limit) {
    return value <= 0 ? 0 : std::min(static_cast<std::size_t>(value), limit);
}

template <class T>
void copy_range(const T* src, T* dst, std::size_t at, std::size_t n) {
    std::copy_n(src + at, n, dst + at);
}

}  // namespace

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
    const std::int32_t* head = velkor_jit_global_i32_array_ptr(kGfxWordsId, 0, 2);
    if (head == nullptr) return Err(kNotRegistered);
    if (!supported_version(head[1])) {
        return Err("JIT frame has unsupported gfx_cmd version " + std::to_string(head[1]) + "; expected " +
                   std::to_string(kVersion));
    }
    const auto frame = full_guest_frame(kGfxWordsId, kGfxFloatsId, kGfxBytesId);
    if (!frame) return Err(kNotRegistered);
    const std::int32_t* w = frame->words;
    if (!supported_head(w)) return Err("JIT frame is not a supported production gfx_cmd frame");
    if (w[1] == kVersion && (w[2] & kFlagComplete) == 0) return std::optional<ProductionFrameCounts>{};
    if (velkor_render_trace_native(w, frame->floats, frame->bytes) == 0) {
        return Err("JIT frame failed canonical render validation");
    }

    const std::size_t q = clamp_count(w[3], kQuadRectSlots);
    const std::size_t r = clamp_count(w[24], kQuadRectSlots - q);
    const std::size_t n = clamp_count(w[4], 4096);
    const std::size_t b = clamp_count(w[29], 4096);
    const std::size_t t = clamp_count(w[7], 2048);
    const std::size_t k = clamp_count(w[9], kBytes);
    const std::size_t c = clamp_count(w[22], 16656);
    const std::size_t e = clamp_count(w[27], 256);

    std::int32_t* dw = dst_words.data();
    copy_range(w, dw, 0, 10);
    dw[22] = static_cast<std::int32_t>(c);
    dw[23] = 0;
    dw[24] = static_cast<std::int32_t>(r);
    dw[25] = w[25];
    dw[27] = static_cast<std::int32_t>(e);
    dw[28] = w[28];
    dw[29] = static_cast<std::int32_t>(b);
    dw[30] = w[30];
    copy_range(w, dw, kInstanceWords, 3 * n);
    copy_range(w, dw, kRunWords, 3 * t);
    copy_range(w, dw, kBatchWords, 8 * b);
    copy_range(w, dw, kCommandWords, c);

    const float* f = frame->floats;
    float* df = dst_floats.data();
    copy_range(f, df, 0, 4);
    copy_range(f, df, kQuadRectFloats, 8 * q);
    copy_range(f, df, kQuadRectFloats + 8 * (kQuadRectSlots - r), 8 * r);
    copy_range(f, df, kInstanceFloats, 13 * n);
    copy_range(f, df, kRunFloats, 6 * t);
    copy_range(f, df, kClipFloats, 4 * e);

    copy_range(frame->bytes, dst_bytes.data(), 0, k);
    return std::optional<ProductionFrameCounts>{ProductionFrameCounts{q, r, n, b, t, k, c, e}};
}

}  // namespace velkor

extern "C" VELKOR_EXPORT std::uint32_t velkor_jit_render_trace(std::int32_t words_id, std::int32_t words_len,
                                                               std::int32_t floats_id, std::int32_t floats_len,
                                                               std::int32_t bytes_id, std::int32_t bytes_len) {
    using namespace velkor;
    if (words_len != static_cast<std::int32_t>(kWords) || floats_len != static_cast<std::int32_t>(kFloats) ||
        bytes_len != static_cast<std::int32_t>(kBytes)) {
        return 0;
    }
    const std::int32_t* head = velkor_jit_global_i32_array_ptr(words_id, 0, 2);
    if (head == nullptr || !supported_head(head)) return 0;
    const auto frame = full_guest_frame(words_id, floats_id, bytes_id);
    if (!frame) return 0;
    return velkor_render_trace_native(frame->words, frame->floats, frame->bytes);
}
