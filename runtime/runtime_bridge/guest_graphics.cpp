// Guest graphics calls. Each call goes to the first provider that answers it:
// evidence mode, then the calling thread's embedded host, then the graphics
// runtime library's assets table; with none, it returns its fixed fallback.
#include "runtime/runtime_bridge/guest_graphics.hpp"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/common/fatal.hpp"
#include "runtime/common/fnv1a.hpp"
#include "runtime/common/utf8.hpp"
#include "runtime/guest_storage/guest_access.hpp"
#include "runtime/guest_storage/text_handles.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "runtime/runtime_bridge/display_text.hpp"
#include "runtime/runtime_bridge/evidence_mode.hpp"
#include "runtime/runtime_bridge/hot_render_metadata.hpp"
#include "velkor/guest_storage.h"

namespace velkor {

namespace {

// One host table per thread, value-initialised so every entry starts null; a host set on one
// thread is never seen by calls made on another.
thread_local EmbeddedGraphicsHost EMBEDDED_GRAPHICS_HOST{};
// Buffer texts handed to the host's measure_text, reused between calls.
thread_local std::string JIT_TEXT_SCRATCH;
// Set while the host's measure_text runs on this thread.
thread_local bool IN_HOST_MEASURE = false;

// Passed as the length limit to with_jit_text_arg so that texts of any length reach the host's
// measure_text.
constexpr std::size_t kNoLengthLimit = std::numeric_limits<std::size_t>::max();

// Only load_sprite is tested, so once this returns non-null the other host entries are called
// without their own null check.
const EmbeddedGraphicsHost* embedded_host() {
    return EMBEDDED_GRAPHICS_HOST.load_sprite != nullptr ? &EMBEDDED_GRAPHICS_HOST : nullptr;
}

// The assets table, or null when it failed to load.
const VelkorGraphicsAssetsApi* assets() {
    // The load error is dropped here and becomes null; only velkor_jit_gfx_load_sprite reports
    // that error text.
    auto api = graphics_assets_api();
    return api ? *api : nullptr;
}

// The pointer is valid only while `bytes` lives, so each host call passes it together with
// bytes.size() in the same expression.
const std::uint8_t* data_of(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

// The library's text for a handle; none when it cannot be converted.
std::optional<std::string> c_text(std::int32_t handle) {
    auto text = jit_text_arg_to_cstring(handle);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The sprite's atlas policy: all zero unless the path resolved and neither
// size is negative.
HotRenderAtlasPolicy sprite_policy(const std::optional<std::string>& path, std::int32_t width, std::int32_t height) {
    // Negative sizes are rejected before the casts, so -1 can never become 4294967295; zero sizes
    // still reach the policy.
    if (!path || width < 0 || height < 0) return {};
    // The policy is computed from the path and both sizes.
    return hot_render_atlas_policy(lossy_utf8(*path), static_cast<std::uint32_t>(width),
                                   static_cast<std::uint32_t>(height));
}

// Calls a library entry with the handle's C text; fallback when the text
// cannot be converted (before the table is consulted), the table failed or
// the entry is absent.
template <class R, class Entry, class... Args>
R with_library_text(std::int32_t handle, R fallback, Entry VelkorGraphicsAssetsApi::*entry, Args... args) {
    // The text is converted before the table is looked up, so a bad handle returns the fallback
    // without touching the table.
    const auto text = c_text(handle);
    if (!text) return fallback;
    const auto* api = assets();
    if (api == nullptr || api->*entry == nullptr) return fallback;
    return (api->*entry)(text->c_str(), args...);
}

// Calls a library entry with plain arguments, or returns the fallback.
template <class R, class Entry, class... Args>
R with_library(R fallback, Entry VelkorGraphicsAssetsApi::*entry, Args... args) {
    // Each entry's result type must convert to R; the fallback is returned unchanged when either
    // the table or the entry is missing.
    const auto* api = assets();
    if (api == nullptr || api->*entry == nullptr) return fallback;
    return (api->*entry)(args...);
}

// The same for entries whose result is nothing or ignored.
template <class Entry, class... Args>
void call_library(Entry VelkorGraphicsAssetsApi::*entry, Args... args) {
    const auto* api = assets();
    if (api != nullptr && api->*entry != nullptr) (api->*entry)(args...);
}

// Neither branch checks the handle, so callers skip 0 themselves; evidence mode has no branch
// here, so a release goes to the host or the library even in that mode.
void release_sprite_handle(std::int32_t handle) {
    if (const auto* host = embedded_host()) {
        host->release_sprite(handle);
        return;
    }
    call_library(&VelkorGraphicsAssetsApi::velkor_gfx_release_sprite, handle);
}

// The record writers' fields: a row of a struct-of-arrays table (index >= 0)
// or a record of dotted scalars named after the table id (index < 0).
class RecordTarget {
public:
    RecordTarget(std::int32_t table, std::int32_t index) : table_(table), index_(index) {}

    // With index 3 this loads row 3 of the column whose id is name_id(field); with index -1 it
    // loads the scalar whose id is dotted(field).
    std::int32_t load_i32(std::string_view field) const {
        return index_ >= 0 ? velkor_jit_global_i32_array_load(table_, name_id(field), index_)
                           : velkor_jit_global_i32_load(dotted(field));
    }
    void store_i32(std::string_view field, std::int32_t value) const {
        if (index_ >= 0) {
            velkor_jit_global_i32_array_store(table_, name_id(field), index_, value);
        } else {
            velkor_jit_global_i32_store(dotted(field), value);
        }
    }
    void store_f32(std::string_view field, float value) const {
        if (index_ >= 0) {
            velkor_jit_global_f32_array_store(table_, name_id(field), index_, value);
        } else {
            velkor_jit_global_f32_store(dotted(field), value);
        }
    }

private:
    // Extends the table id with "." and then with the field, giving one id per table and field
    // pair.
    std::int32_t dotted(std::string_view field) const {
        return name_id_continue(name_id_continue(table_, "."), field);
    }
    std::int32_t table_;
    std::int32_t index_;
};

// A negative index selects the scalar record, so it is never out of range; with count 3, index 2
// is in range while 3 is not.
bool row_out_of_range(std::int32_t index, std::int32_t count) { return index >= 0 && index >= count; }

// The host's measure_text without allocating: buffer texts through the
// scratch, literals straight from the literal table under its lock. None when
// the text is neither, so that the library path takes over.
std::optional<float> host_measure_text(const EmbeddedGraphicsHost& host, std::int32_t font, std::int32_t text) {
    // Sets the flag for exactly the span of the host call; the destructor clears it on every exit
    // from the lambda.
    struct InMeasure {
        InMeasure() { IN_HOST_MEASURE = true; }
        ~InMeasure() { IN_HOST_MEASURE = false; }
    };
    // `bytes` points into the scratch or the literal table and is only valid inside the lambda.
    // The lambda's float becomes the optional's value, and an unreadable text yields none.
    return with_jit_text_arg(text, kNoLengthLimit, UnreadableBuffer::kNothing, JIT_TEXT_SCRATCH,
                             [&](const std::string& bytes) {
                                 InMeasure guard;
                                 return host.measure_text(font, data_of(bytes), bytes.size());
                             });
}

}  // namespace

void set_embedded_graphics_host(const EmbeddedGraphicsHost& host) { EMBEDDED_GRAPHICS_HOST = host; }

bool embedded_graphics_host_is_set() { return embedded_host() != nullptr; }

}  // namespace velkor

using namespace velkor;

extern "C" {

// The bytes are read once and shared by all three providers. Evidence mode receives them even when
// the handle did not resolve, and the host receives them with their length, so it may accept NUL
// bytes.
std::int32_t velkor_jit_gfx_load_sprite(std::int32_t path, std::int32_t width, std::int32_t height) {
    const auto bytes = jit_text_arg_bytes(path);
    if (asset_evidence_mode_enabled()) return evidence_load_sprite(bytes, width, height);
    if (const auto* host = embedded_host()) {
        if (!bytes) return 0;
        return host->load_sprite(data_of(*bytes), bytes->size(), width, height);
    }
    // The policy is computed before the handle is checked; it is only used once the checks below
    // have passed.
    const auto policy = sprite_policy(bytes, width, height);
    // The library takes a C string, so bytes with an interior NUL would be cut short there and are
    // rejected instead.
    if (!bytes || contains_nul(*bytes)) {
        warn("gfx_load_sprite failed: unknown string handle " + std::to_string(path));
        return 0;
    }
    const auto api = graphics_assets_api();
    if (!api) {
        warn("gfx_load_sprite failed: " + api.error());
        return 0;
    }
    // The policy is set right before the load so that it applies to that load; a library without
    // the v3 entry loads the sprite with no policy.
    if ((*api)->velkor_gfx_set_next_sprite_atlas_policy_v3 != nullptr) {
        (*api)->velkor_gfx_set_next_sprite_atlas_policy_v3(policy.eligible, policy.group_hash, policy.number_a,
                                                           policy.number_b, policy.number_c, policy.number_d);
    }
    const std::int32_t handle = (*api)->velkor_gfx_load_sprite(bytes->c_str(), width, height);
    if (handle == 0) warn("gfx_load_sprite failed for " + lossy_utf8(*bytes));
    return handle;
}

void velkor_jit_gfx_release_sprite(std::int32_t handle) { release_sprite_handle(handle); }

// The host gets bytes and their length and returns 0 when the handle does not resolve. The library
// path needs a C text and an entry, or it also yields 0.
std::int32_t velkor_jit_load_font(std::int32_t path, std::int32_t size) {
    if (asset_evidence_mode_enabled()) return evidence_load_font(jit_text_arg_bytes(path), size);
    if (const auto* host = embedded_host()) {
        const auto bytes = jit_text_arg_bytes(path);
        return bytes ? host->load_font(data_of(*bytes), bytes->size(), size) : 0;
    }
    return with_library_text(path, 0, &VelkorGraphicsAssetsApi::velkor_load_font, size);
}

std::int32_t velkor_jit_font_status(std::int32_t font) {
    if (asset_evidence_mode_enabled()) return evidence_font_status(font);
    if (const auto* host = embedded_host()) return host->font_status(font);
    // With no table or entry, a positive font id gives 4 and any other id gives 0; for example,
    // font 3 gives 4 and font 0 gives 0.
    return with_library(font > 0 ? 4 : 0, &VelkorGraphicsAssetsApi::velkor_font_status, font);
}

// As with sprites, evidence mode has no branch, so the release goes to the host or the library.
void velkor_jit_gfx_release_font(std::int32_t font) {
    if (const auto* host = embedded_host()) {
        host->release_font(font);
        return;
    }
    call_library(&VelkorGraphicsAssetsApi::velkor_gfx_release_font, font);
}

float velkor_jit_measure_text(std::int32_t font, std::int32_t text) {
    if (asset_evidence_mode_enabled()) return evidence_measure_text(font, jit_text_arg_bytes(text));
    if (const auto* host = embedded_host()) {
        // Called again from inside the host's measure_text: the scratch (or the
        // literal table's lock) belongs to the outer call.
        if (IN_HOST_MEASURE) return 0.0f;
        // A text that is neither a buffer nor a literal yields none here and falls through to the
        // library path, even with a host set.
        if (auto width = host_measure_text(*host, font, text)) return *width;
    }
    const auto c = c_text(text);
    if (!c) return 0.0f;
    const auto* api = assets();
    // Only the table is checked for null here; the measure entry is called directly.
    return api == nullptr ? 0.0f : api->velkor_measure_text(font, c->c_str());
}

std::int32_t velkor_jit_gfx_cache_text(std::int32_t font, std::int32_t text) {
    const auto bytes = jit_text_arg_bytes(text);
    // Invalid UTF-8 is rejected before any provider is chosen, so evidence mode and the host never
    // see it.
    if (!bytes || !is_valid_utf8(*bytes)) return 0;
    if (asset_evidence_mode_enabled()) return evidence_cache_text(font, bytes);
    if (const auto* host = embedded_host()) return host->cache_text(font, data_of(*bytes), bytes->size());
    // Only the library path takes a C string, so only it rejects NUL bytes; the host receives the
    // length.
    if (contains_nul(*bytes)) return 0;
    const auto* api = assets();
    return api == nullptr ? 0 : api->velkor_gfx_cache_text(font, bytes->c_str());
}

float velkor_jit_gfx_measure_text_cached(std::int32_t text_handle) {
    if (asset_evidence_mode_enabled()) return evidence_measure_text_cached(text_handle);
    if (const auto* host = embedded_host()) return host->measure_text_cached(text_handle);
    return with_library(0.0f, &VelkorGraphicsAssetsApi::velkor_gfx_measure_text_cached, text_handle);
}

float velkor_jit_gfx_measure_text_cached_height(std::int32_t text_handle) {
    if (asset_evidence_mode_enabled()) return evidence_measure_text_cached_height(text_handle);
    if (const auto* host = embedded_host()) return host->measure_text_cached_height(text_handle);
    return with_library(0.0f, &VelkorGraphicsAssetsApi::velkor_gfx_measure_text_cached_height, text_handle);
}

std::int32_t velkor_jit_gfx_poll_reload(std::int32_t handle) {
    if (asset_evidence_mode_enabled()) return evidence_poll_reload(handle);
    if (const auto* host = embedded_host()) return host->poll_reload(handle);
    return with_library(0, &VelkorGraphicsAssetsApi::velkor_gfx_poll_reload, handle);
}

// There is no host branch, so with a host set a dump still goes to the library table.
std::int32_t velkor_jit_gfx_dump_bmp(std::int32_t path) {
    if (asset_evidence_mode_enabled()) return evidence_dump_bmp(jit_text_arg_bytes(path));
    return with_library_text(path, 0, &VelkorGraphicsAssetsApi::velkor_gfx_dump_bmp);
}

std::int32_t velkor_jit_gfx_dump_png(std::int32_t path) {
    if (asset_evidence_mode_enabled()) return evidence_dump_png(jit_text_arg_bytes(path));
    return with_library_text(path, 0, &VelkorGraphicsAssetsApi::velkor_gfx_dump_png);
}

// Second exported names of five calls.
VELKOR_EXPORT void velkor_gfx_release_font(std::int32_t) __attribute__((alias("velkor_jit_gfx_release_font")));
// Each alias is the same function under a second exported symbol; GCC and Clang require the
// aliased function to be defined in this translation unit, as it is above.
VELKOR_EXPORT std::int32_t velkor_gfx_cache_text(std::int32_t, std::int32_t)
    __attribute__((alias("velkor_jit_gfx_cache_text")));
VELKOR_EXPORT float velkor_gfx_measure_text_cached(std::int32_t)
    __attribute__((alias("velkor_jit_gfx_measure_text_cached")));
VELKOR_EXPORT float velkor_gfx_measure_text_cached_height(std::int32_t)
    __attribute__((alias("velkor_jit_gfx_measure_text_cached_height")));
VELKOR_EXPORT std::int32_t velkor_gfx_poll_reload(std::int32_t) __attribute__((alias("velkor_jit_gfx_poll_reload")));

// This call has no evidence or host branch. The v3 entry with the sprite's policy is preferred,
// then the plain request, and 0 is returned when neither entry exists.
std::int32_t velkor_jit_asset_request_sprite(std::int32_t path, std::int32_t width, std::int32_t height) {
    const auto bytes = jit_text_arg_bytes(path);
    const auto policy = sprite_policy(bytes, width, height);
    if (!bytes || contains_nul(*bytes)) return 0;
    const auto* api = assets();
    if (api == nullptr) return 0;
    if (api->velkor_asset_request_sprite_with_policy_v3 != nullptr) {
        return api->velkor_asset_request_sprite_with_policy_v3(bytes->c_str(), width, height, policy.eligible,
                                                               policy.group_hash, policy.number_a, policy.number_b,
                                                               policy.number_c, policy.number_d);
    }
    if (api->velkor_asset_request_sprite != nullptr) {
        return api->velkor_asset_request_sprite(bytes->c_str(), width, height);
    }
    return 0;
}

std::int32_t velkor_jit_asset_request_audio(std::int32_t path) {
    return with_library_text(path, 0, &VelkorGraphicsAssetsApi::velkor_asset_request_audio);
}

std::int32_t velkor_jit_asset_task_poll(std::int32_t task) {
    return with_library(0, &VelkorGraphicsAssetsApi::velkor_asset_task_poll, task);
}

std::int32_t velkor_jit_asset_task_take_handle(std::int32_t task) {
    return with_library(0, &VelkorGraphicsAssetsApi::velkor_asset_task_take_handle, task);
}

void velkor_jit_asset_task_cancel(std::int32_t task) {
    call_library(&VelkorGraphicsAssetsApi::velkor_asset_task_cancel, task);
}

// Sizes must be positive here, which is stricter than velkor_jit_gfx_load_sprite. A failed check
// or load returns 0 with the record untouched.
std::int32_t velkor_jit_sprite_load_from(std::int32_t table, std::int32_t index, std::int32_t count,
                                         std::int32_t path, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || row_out_of_range(index, count)) return 0;
    const std::int32_t handle = velkor_jit_gfx_load_sprite(path, width, height);
    if (handle == 0) return 0;
    const RecordTarget record(table, index);
    // The old handle is read only after the new sprite loaded, so a failed load keeps the record's
    // sprite.
    const std::int32_t previous = record.load_i32("sprite_ref");
    record.store_i32("sprite_ref", handle);
    record.store_i32("width", width);
    record.store_i32("height", height);
    // The old handle is released only after the record points at the new one. For example,
    // sprite_ref 7 and a new handle 9 store 9 with its sizes and then release 7.
    if (previous != 0) release_sprite_handle(previous);
    return 1;
}

std::int32_t velkor_jit_text_run_load_from(std::int32_t table, std::int32_t index, std::int32_t count,
                                           std::int32_t font, std::int32_t text) {
    // A font id of 0 or below, or a row past count, returns 0 before any text is cached.
    if (font <= 0 || row_out_of_range(index, count)) return 0;
    const std::int32_t handle = velkor_jit_gfx_cache_text(font, text);
    if (handle <= 0) return 0;
    const RecordTarget record(table, index);
    record.store_i32("font", font);
    record.store_i32("handle", handle);
    // Width and height come from the cached text just created, so they describe the stored handle.
    record.store_f32("width", velkor_jit_gfx_measure_text_cached(handle));
    record.store_f32("height", velkor_jit_gfx_measure_text_cached_height(handle));
    return 1;
}

std::int32_t velkor_jit_text_run_replace_from(std::int32_t table, std::int32_t index, std::int32_t count,
                                              std::int32_t font, std::int32_t text) {
    if (font <= 0 || row_out_of_range(index, count)) return 0;
    const RecordTarget record(table, index);
    // The record's current handle goes to replace_text, so the provider can replace that cached
    // text rather than add one.
    const std::int32_t previous = record.load_i32("handle");
    const auto bytes = jit_text_arg_bytes(text);
    if (!bytes) return 0;
    std::int32_t handle = 0;
    // The same provider order as the other calls. The library path also needs no NUL bytes and a
    // replace entry; otherwise the handle stays 0.
    if (asset_evidence_mode_enabled()) {
        handle = evidence_replace_text(previous, font, bytes);
    } else if (const auto* host = embedded_host()) {
        handle = host->replace_text(previous, font, data_of(*bytes), bytes->size());
    } else if (!contains_nul(*bytes)) {
        const auto* api = assets();
        if (api != nullptr && api->velkor_gfx_replace_text != nullptr) {
            handle = api->velkor_gfx_replace_text(previous, font, bytes->c_str());
        }
    }
    // The record is untouched on failure; width and height are measured before any store, so the
    // four fields are written together only after success.
    if (handle <= 0) return 0;
    const float width = velkor_jit_gfx_measure_text_cached(handle);
    const float height = velkor_jit_gfx_measure_text_cached_height(handle);
    record.store_i32("font", font);
    record.store_i32("handle", handle);
    record.store_f32("width", width);
    record.store_f32("height", height);
    return 1;
}

}  // extern "C"
