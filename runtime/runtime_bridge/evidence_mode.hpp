// Evidence mode of the guest asset calls: while VELKOR_ASSET_EXTERN_SEAM_EVIDENCE
// is set, eleven guest graphics calls append one line to the file it names
// and return fixed values, with no host and no runtime library involved.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velkor/export.h"

namespace velkor {

inline constexpr const char* kAssetEvidenceVariable = "VELKOR_ASSET_EXTERN_SEAM_EVIDENCE";

// Read on every call; a set but empty variable counts as set.
bool asset_evidence_mode_enabled();

// Appends "velkor.asset_extern.v1", then TAB call, then TAB and each field, and
// a line feed; opens and closes the file for this one line. False when the
// variable is no longer set or the file cannot be opened or written.
VELKOR_EXPORT bool record_asset_extern_seam_call(std::string_view call, std::span<const std::string> fields);
// Lower-case hexadecimal, two digits per byte.
VELKOR_EXPORT std::string asset_extern_seam_text_hex(std::string_view bytes);

// The answered calls. A text argument is the bytes its handle resolved to, or
// none when it could not be resolved (then nothing is written). Each returns
// its fixed value when the line was written, else 0 (or 0.0).
std::int32_t evidence_load_sprite(const std::optional<std::string>& path, std::int32_t width, std::int32_t height);
std::int32_t evidence_load_font(const std::optional<std::string>& path, std::int32_t size);
std::int32_t evidence_cache_text(std::int32_t font, const std::optional<std::string>& text);
std::int32_t evidence_replace_text(std::int32_t previous, std::int32_t font, const std::optional<std::string>& text);
float evidence_measure_text(std::int32_t font, const std::optional<std::string>& text);
float evidence_measure_text_cached(std::int32_t handle);
float evidence_measure_text_cached_height(std::int32_t handle);
std::int32_t evidence_font_status(std::int32_t font);
std::int32_t evidence_poll_reload(std::int32_t handle);
std::int32_t evidence_dump_bmp(const std::optional<std::string>& path);
std::int32_t evidence_dump_png(const std::optional<std::string>& path);

}  // namespace velkor
