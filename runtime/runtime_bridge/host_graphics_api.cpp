#include "runtime/runtime_bridge/host_graphics_api.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "runtime/atlas/atlas_native_bridge.hpp"
#include "runtime/common/build_identity.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "runtime/runtime_bridge/display_text.hpp"
#include "runtime/runtime_bridge/library_identity.hpp"

namespace velkor {

namespace {

#pragma pack(push, 1)
// 60 bytes: the measure sits at offset 52, not padded to 56.
struct RecordingAudioHealthV1 {
    std::uint32_t size;
    std::uint32_t version;
    std::uint32_t values[11];
    double value;
};
#pragma pack(pop)
static_assert(sizeof(RecordingAudioHealthV1) == 60 && offsetof(RecordingAudioHealthV1, value) == 52);

struct RecordingAudioDeviceConfigV1 {
    std::uint32_t size;
    std::uint32_t version;
    std::int32_t first;
    std::int32_t second;
};
static_assert(sizeof(RecordingAudioDeviceConfigV1) == 16);

bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A path handed to the library: its bytes as text with invalid UTF-8
// replaced, refused when a NUL byte is inside.
std::optional<std::string> path_text(std::string_view path) {
    std::string text = lossy_utf8(path);
    if (contains_nul(text)) return std::nullopt;
    return text;
}

bool positive_scale(float scale) { return std::isfinite(scale) && scale > 0.0f; }

std::string canonical_or_given(std::string_view path) {
    if (contains_nul(path)) return std::string(path);  // the loader reports it
    const std::string given(path);
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (resolved == nullptr) return given;
    std::string canonical(resolved);
    std::free(resolved);
    return canonical;
}

}  // namespace

std::string VelkorPerformanceMetricsV1::backend_name() const {
    std::size_t n = 0;
    while (n < backend.size() && backend[n] != '\0') ++n;
    return lossy_utf8(std::string_view(backend.data(), n));
}

Result<VelkorGraphicsApi> VelkorGraphicsApi::load(std::string_view given) {
    const std::string path = canonical_or_given(given);
    auto library = Library::load(path);
    if (!library) return Err(library.error());
    // From here on, returning an error drops the library and so closes it.
    if (auto abi = verify_graphics_runtime_abi(*library, path); !abi) return Err(abi.error());
    const std::string fingerprint = compiled_build_fingerprint().value_or(std::string());
    if (auto checked = verify_graphics_runtime_build_fingerprint_on_library(*library, path, fingerprint); !checked) {
        return Err(checked.error());
    }
    auto release = read_graphics_runtime_string(*library, path, kReleaseIdSymbol, kReleaseIdLabel);
    if (!release) return Err(release.error());
    const std::string_view own = compiled_release_identity();
    if (*release != own) {
        return Err("toolchain release mismatch: velkor is '" + std::string(own) + "' but " + lossy_utf8(path) +
                   " is '" + *release + "'");
    }

    VelkorGraphicsApi table(std::move(*library), path);
    TableResolver resolver(table.library_);
    VELKOR_HOST_GRAPHICS_ENTRIES(VELKOR_TABLE_RESOLVE)
    if (!resolver.error().empty()) return Err(resolver.error());
    return table;
}

Result<VelkorGraphicsApi> VelkorGraphicsApi::load_default() {
    return load_first_candidate<VelkorGraphicsApi>(load, kHostLibraryNotFound);
}

Result<bool> VelkorGraphicsApi::init_window(std::int32_t width, std::int32_t height, std::string_view title) const {
    if (contains_nul(title)) return Err("window title contains interior NUL byte");
    const std::string text(title);
    return velkor_init_window(width, height, text.c_str()) != 0;
}

Result<void> VelkorGraphicsApi::set_asset_root(std::string_view path) const {
    const auto text = path_text(path);
    if (!text) return Err("asset root contains an interior NUL byte");
    if (velkor_set_asset_root(text->c_str()) == 0) return Err("graphics runtime rejected asset root " + *text);
    return Ok();
}

void VelkorGraphicsApi::host_get_frame(void* first, void* second) const { velkor_host_get_frame(first, second); }

void VelkorGraphicsApi::host_bulk_init(std::uintptr_t word) const { velkor_host_bulk_init(word); }

void VelkorGraphicsApi::host_bulk_apply_requests(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c,
                                                 std::uintptr_t d) const {
    velkor_host_bulk_apply_requests(a, b, c, d);
}

void VelkorGraphicsApi::host_set_performance_metrics(std::uintptr_t a, std::uintptr_t b) const {
    velkor_host_set_performance_metrics(a, b);
}

bool VelkorGraphicsApi::host_performance_metrics_enabled() const {
    return velkor_host_performance_metrics_enabled() != 0;
}

bool VelkorGraphicsApi::host_set_performance_metrics_enabled(bool enabled) const {
    if (velkor_host_set_performance_metrics_enabled == nullptr) return false;
    velkor_host_set_performance_metrics_enabled(enabled ? 1 : 0);
    return true;
}

Result<std::optional<VelkorPerformanceMetricsV1>> VelkorGraphicsApi::host_get_latest_performance_metrics_v1() const {
    if (velkor_host_get_latest_performance_metrics_v1 == nullptr) return std::optional<VelkorPerformanceMetricsV1>();
    VelkorPerformanceMetricsV1 record;
    record.metrics.fill(0xFF);
    if (velkor_host_get_latest_performance_metrics_v1(&record, sizeof record) == 0) {
        return Err("runtime rejected the v1 performance metrics snapshot request");
    }
    if (record.version != 1) {
        return Err("runtime returned performance metrics version " + std::to_string(record.version) + " (expected 1)");
    }
    if (record.size < sizeof record) {
        return Err("runtime returned performance metrics size " + std::to_string(record.size) +
                   " (expected at least 96)");
    }
    return std::optional<VelkorPerformanceMetricsV1>(record);
}

void VelkorGraphicsApi::gfx_submit_u8(std::int32_t* commands, float* floats, std::uint8_t* bytes) const {
    if (const auto atlas = atlas_exports_v1()) (void)optimize_native_atlas_v1(*atlas);
    velkor_gfx_submit_u8(commands, floats, bytes);
}

Result<void> VelkorGraphicsApi::set_recording_config(std::int32_t a, std::int32_t b, std::int32_t c) const {
    if (velkor_set_recording_config == nullptr) {
        return Err("graphics runtime lacks typed headless recording configuration support");
    }
    if (velkor_set_recording_config(a, b, c) == 0) {
        return Err("graphics runtime rejected typed recording configuration");
    }
    return Ok();
}

Result<void> VelkorGraphicsApi::set_recording_audio_config(bool enabled) const {
    if (velkor_set_recording_audio_config == nullptr) {
        return Err("graphics runtime lacks offline recording audio configuration support");
    }
    if (velkor_set_recording_audio_config(enabled ? 1 : 0) == 0) {
        return Err("graphics runtime rejected offline recording audio configuration");
    }
    return Ok();
}

Result<std::size_t> VelkorGraphicsApi::pull_recording_audio_f32_interleaved(std::span<float> samples) const {
    if (samples.size() % 2 != 0) return Err("recording audio output must contain stereo samples");
    if (velkor_recording_audio_pull_f32_interleaved == nullptr) {
        return Err("graphics runtime lacks offline recording audio pull support");
    }
    if (samples.size() > 2147483646u) return Err("recording audio pull exceeds runtime frame-count bound");
    const int frames = static_cast<int>(samples.size() / 2);
    const int got = velkor_recording_audio_pull_f32_interleaved(samples.data(), frames);
    if (got != frames) {
        return Err("graphics runtime returned " + std::to_string(got) + " recording audio frames, expected " +
                   std::to_string(frames));
    }
    return static_cast<std::size_t>(frames);
}

Result<void> VelkorGraphicsApi::configure_recording_audio_device_v1(std::int32_t a, std::int32_t b) const {
    if (velkor_recording_audio_configure_device_v1 == nullptr) {
        return Err("graphics runtime lacks recording audio device simulation v1 support");
    }
    const RecordingAudioDeviceConfigV1 config{16, 1, a, b};
    if (velkor_recording_audio_configure_device_v1(&config) == 0) {
        return Err("graphics runtime rejected recording audio device simulation v1 config");
    }
    return Ok();
}

Result<void> VelkorGraphicsApi::set_recording_audio_device_state_v1(bool a, bool b) const {
    if (velkor_recording_audio_set_device_state_v1 == nullptr) {
        return Err("graphics runtime lacks recording audio device state v1 support");
    }
    if (velkor_recording_audio_set_device_state_v1(a ? 1 : 0, b ? 1 : 0) == 0) {
        return Err("graphics runtime rejected recording audio device state v1");
    }
    return Ok();
}

Result<std::size_t> VelkorGraphicsApi::advance_recording_audio_device_f32_interleaved(
    std::span<const float> samples) const {
    if (samples.empty() || samples.size() % 2 != 0) {
        return Err("recording audio device output must contain stereo frames");
    }
    if (samples.size() > 4294967294u) return Err("recording audio device advance exceeds runtime frame-count bound");
    if (velkor_recording_audio_advance_v1 == nullptr) {
        return Err("graphics runtime lacks recording audio device advance v1 support");
    }
    const int frames = static_cast<int>(samples.size() / 2);
    const int got = velkor_recording_audio_advance_v1(samples.data(), frames);
    if (got != frames) {
        return Err("graphics runtime advanced " + std::to_string(got) + " virtual recording audio frames, expected " +
                   std::to_string(frames));
    }
    return static_cast<std::size_t>(frames);
}

Result<RecordingAudioHealth> VelkorGraphicsApi::recording_audio_health_v1() const {
    if (velkor_recording_audio_get_health_v1 == nullptr) {
        return Err("graphics runtime lacks recording audio health v1 support");
    }
    RecordingAudioHealthV1 record{};
    record.size = sizeof record;
    if (velkor_recording_audio_get_health_v1(&record) == 0 || record.version != 1 || record.size < sizeof record) {
        return Err("graphics runtime could not return recording audio health v1");
    }
    RecordingAudioHealth health;
    std::memcpy(health.values.data(), record.values, sizeof record.values);
    health.value = record.value;
    return health;
}

std::optional<RenderSubmissionState> VelkorGraphicsApi::test_render_submission_state() const {
    if (velkor_test_get_render_submission_state == nullptr) return std::nullopt;
    RenderSubmissionState state;
    if (velkor_test_get_render_submission_state(state.values.data(), 5) == 0) return std::nullopt;
    return state;
}

Result<void> VelkorGraphicsApi::notify_file_changed(std::string_view path) const {
    const auto text = path_text(path);
    if (!text) return Err("changed asset path contains interior NUL byte");
    if (velkor_gfx_notify_file_changed != nullptr) velkor_gfx_notify_file_changed(text->c_str());
    return Ok();
}

Result<std::int32_t> VelkorGraphicsApi::load_font(std::string_view path, std::int32_t size) const {
    if (velkor_load_font == nullptr) return Err("graphics runtime lacks font loading support");
    const auto text = path_text(path);
    if (!text) return Err("font path contains an interior NUL byte");
    const int font = velkor_load_font(text->c_str(), size);
    if (font <= 0) return Err("graphics runtime rejected font " + *text);
    return font;
}

Result<WindowPlacement> VelkorGraphicsApi::window_placement() const {
    if (velkor_host_get_window_placement == nullptr) {
        return Err("graphics runtime lacks native window placement support");
    }
    std::int32_t ints[10] = {};
    float floats[2] = {};
    if (velkor_host_get_window_placement(ints, 10, floats, 2) == 0) {
        return Err("graphics runtime could not read native window placement");
    }
    WindowPlacement placement{{ints[0], ints[1], ints[2], ints[3]},
                              {ints[4], ints[5], ints[6], ints[7]},
                              {floats[0], floats[1]},
                              {ints[8] != 0, ints[9] != 0}};
    if (placement.window.width <= 0 || placement.window.height <= 0) {
        return Err("graphics runtime returned invalid native window bounds");
    }
    if (placement.monitor.width <= 0 || placement.monitor.height <= 0) {
        return Err("graphics runtime returned invalid native monitor bounds");
    }
    if (!positive_scale(floats[0]) || !positive_scale(floats[1])) {
        return Err("graphics runtime returned invalid native window scale");
    }
    return placement;
}

Result<void> VelkorGraphicsApi::apply_window_placement(NativeRect rect, bool flag) const {
    if (rect.width <= 0 || rect.height <= 0) return Err("native window placement requires a positive extent");
    if (velkor_host_apply_window_placement == nullptr) {
        return Err("graphics runtime lacks native window placement support");
    }
    if (velkor_host_apply_window_placement(rect.x, rect.y, rect.width, rect.height, flag ? 1 : 0) == 0) {
        return Err("graphics runtime rejected native window placement");
    }
    return Ok();
}

Result<void> VelkorGraphicsApi::focus_window() const {
    if (velkor_host_focus_window == nullptr) return Err("graphics runtime lacks native window focus support");
    if (velkor_host_focus_window() == 0) return Err("graphics runtime rejected native window focus request");
    return Ok();
}

Result<MonitorUsableBounds> VelkorGraphicsApi::monitor_usable_bounds_at(std::int32_t x, std::int32_t y) const {
    if (velkor_host_get_monitor_usable_bounds == nullptr) {
        return Err("graphics runtime lacks native monitor bounds support");
    }
    std::int32_t ints[4] = {};
    float floats[2] = {};
    if (velkor_host_get_monitor_usable_bounds(x, y, ints, 4, floats, 2) == 0) {
        return Err("graphics runtime could not resolve native monitor bounds");
    }
    if (ints[2] <= 0 || ints[3] <= 0) return Err("graphics runtime returned invalid native monitor bounds");
    if (!positive_scale(floats[0]) || !positive_scale(floats[1])) {
        return Err("graphics runtime returned invalid native window scale");
    }
    return MonitorUsableBounds{{ints[0], ints[1], ints[2], ints[3]}, {floats[0], floats[1]}};
}

void VelkorGraphicsApi::sleep_ms(std::uint32_t milliseconds) const { velkor_sleep_ms(milliseconds); }

std::optional<NativeAtlasEntryPoints> VelkorGraphicsApi::atlas_exports_v1() const {
    return native_atlas_exports_v1(velkor_gfx_sprite_atlas_query_v1, velkor_gfx_sprite_atlas_stage_plan_v1,
                                   velkor_gfx_sprite_atlas_commit_plan_v1);
}

Result<void> VelkorGraphicsApi::set_sprite_atlas_page_size(std::uint32_t size) const {
    if (velkor_gfx_set_sprite_atlas_page_size != nullptr) {
        if (velkor_gfx_set_sprite_atlas_page_size(size) != 0) return Ok();
        return Err("graphics runtime rejected graphics.sprite_atlas_page_size");
    }
    if (size == 2048) return Ok();
    return Err("graphics runtime does not support graphics.sprite_atlas_page_size");
}

Result<bool> focus_runtime_game_window() {
    auto api = graphics_assets_api();
    if (!api) return Err(api.error());
    const auto focus = (*api)->velkor_host_focus_game_window;
    if (focus == nullptr) return Err("the loaded graphics runtime does not support game-window focus requests");
    switch (focus()) {
        case 1:
            return false;
        case 2:
            return true;
        default:
            return Err("graphics runtime rejected the game-window focus request");
    }
}

Result<void> schedule_runtime_screenshot(std::string_view path) {
    auto api = graphics_assets_api();
    if (!api) return Err(api.error());
    const auto schedule = (*api)->velkor_host_schedule_screenshot;
    if (schedule == nullptr) return Err("the loaded graphics runtime does not support dynamic screenshots");
    const auto text = path_text(path);
    if (!text) return Err("screenshot path contains an interior NUL byte");
    if (schedule(text->c_str()) == 0) return Err("graphics runtime rejected the screenshot path");
    return Ok();
}

Result<void> atomic_rename_no_replace(std::string_view source, std::string_view destination) {
    if (contains_nul(source)) return Err("recording source path contains NUL");
    if (contains_nul(destination)) return Err("recording destination path contains NUL");
    const std::string from(source);
    const std::string to(destination);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        return Err("atomic no-replace rename " + lossy_utf8(source) + " -> " + lossy_utf8(destination) +
                   " failed: " + std::strerror(error));
    }
    return Ok();
}

}  // namespace velkor
