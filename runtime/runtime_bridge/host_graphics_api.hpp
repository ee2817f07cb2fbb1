// The host's graphics function table: the graphics runtime library's window,
// frame, submission, recording and native window entries, resolved from one
// library that the table owns, with the module's checks around each call.
// Loading it checks the library's ABI version, build fingerprint and release
// identity. Dropping the table closes its library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/common/result.hpp"
#include "runtime/runtime_bridge/dynamic_library.hpp"
#include "velkor/atlas.h"
#include "velkor/export.h"

namespace velkor {

struct NativeAtlasEntryPoints;

// 96 bytes: version, size, 72 metric bytes passed through, a NUL-padded name.
struct VelkorPerformanceMetricsV1 {
    std::uint32_t version = 0;
    std::uint32_t size = 0;
    std::array<std::uint8_t, 72> metrics{};
    std::array<char, 16> backend{};

    // The name up to its first NUL (all 16 bytes without one), shown lossily.
    VELKOR_EXPORT std::string backend_name() const;
};
static_assert(sizeof(VelkorPerformanceMetricsV1) == 96);

// The eleven counters and the one measure of a recording audio health record.
struct RecordingAudioHealth {
    std::array<std::uint32_t, 11> values{};
    double value = 0.0;
};

struct NativeRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct WindowPlacement {
    NativeRect window;
    NativeRect monitor;
    std::array<float, 2> scales{};
    std::array<bool, 2> flags{};
};

struct MonitorUsableBounds {
    NativeRect bounds;
    std::array<float, 2> scales{};
};

struct RenderSubmissionState {
    std::array<std::uint32_t, 5> values{};
};

inline constexpr const char* kHostLibraryNotFound =
    "failed to load velkor_graphics runtime library (set VELKOR_RUNTIME_LIBRARY_PATH or build runtime)";

// The table's entries, in resolution order: name, required or optional,
// signature. Required entries are never null in a loaded table.
#define VELKOR_HOST_GRAPHICS_ENTRIES(X)                                                                           \
    X(velkor_init_window, kRequired, int(int width, int height, const char* title))                               \
    X(velkor_set_asset_root, kRequired, int(const char* path))                                                    \
    X(velkor_host_get_frame, kRequired, void(void* first, void* second))                                          \
    X(velkor_host_bulk_init, kRequired, void(std::uintptr_t word))                                                \
    X(velkor_host_bulk_apply_requests, kRequired,                                                                 \
      void(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t))                                       \
    X(velkor_host_set_performance_metrics, kRequired, void(std::uintptr_t, std::uintptr_t))                       \
    X(velkor_host_performance_metrics_enabled, kRequired, int())                                                  \
    X(velkor_host_set_performance_metrics_enabled, kOptional, void(std::uint8_t enabled))                         \
    X(velkor_host_get_latest_performance_metrics_v1, kOptional, int(void* record, std::uint32_t size))            \
    X(velkor_gfx_submit_u8, kRequired, void(std::int32_t* commands, float* floats, std::uint8_t* bytes))          \
    X(velkor_gfx_set_sprite_atlas_page_size, kOptional, int(std::uint32_t size))                                  \
    X(velkor_gfx_sprite_atlas_query_v1, kOptional, std::remove_pointer_t<VelkorAtlasQueryV1>)                     \
    X(velkor_gfx_sprite_atlas_stage_plan_v1, kOptional, std::remove_pointer_t<VelkorAtlasStagePlanV1>)            \
    X(velkor_gfx_sprite_atlas_commit_plan_v1, kOptional, std::remove_pointer_t<VelkorAtlasCommitPlanV1>)          \
    X(velkor_set_recording_config, kOptional, int(int, int, int))                                                 \
    X(velkor_set_recording_audio_config, kOptional, int(std::uint8_t enabled))                                    \
    X(velkor_recording_audio_pull_f32_interleaved, kOptional, int(float* samples, int frames))                    \
    X(velkor_recording_audio_configure_device_v1, kOptional, int(const void* record))                             \
    X(velkor_recording_audio_set_device_state_v1, kOptional, int(std::uint8_t, std::uint8_t))                     \
    X(velkor_recording_audio_advance_v1, kOptional, int(const float* samples, int frames))                        \
    X(velkor_recording_audio_get_health_v1, kOptional, int(void* record))                                         \
    X(velkor_test_get_render_submission_state, kOptional, int(std::uint32_t* out, std::uint32_t count))           \
    X(velkor_gfx_notify_file_changed, kOptional, void(const char* path))                                          \
    X(velkor_load_font, kOptional, int(const char* path, int size))                                               \
    X(velkor_host_get_window_placement, kOptional,                                                                \
      int(std::int32_t* ints, std::uint32_t int_count, float* floats, std::uint32_t float_count))                 \
    X(velkor_host_apply_window_placement, kOptional, int(int x, int y, int width, int height, std::uint8_t flag)) \
    X(velkor_host_focus_window, kOptional, int())                                                                 \
    X(velkor_host_get_monitor_usable_bounds, kOptional,                                                           \
      int(int x, int y, std::int32_t* ints, std::uint32_t int_count, float* floats, std::uint32_t float_count))   \
    X(velkor_sleep_ms, kRequired, void(std::uint32_t milliseconds))

// One member per entry, named after its symbol.
class VELKOR_EXPORT VelkorGraphicsApi {
public:
    static Result<VelkorGraphicsApi> load(std::string_view path);
    // The first candidate of the search list that exists, is trusted and loads.
    static Result<VelkorGraphicsApi> load_default();
    // The table of a library opened by the search; `path` names it.
    static Result<VelkorGraphicsApi> from_library(Library library, const std::string& path);

    VelkorGraphicsApi(VelkorGraphicsApi&&) noexcept = default;
    VelkorGraphicsApi& operator=(VelkorGraphicsApi&&) noexcept = default;

    const std::string& path() const { return path_; }

    Result<bool> init_window(std::int32_t width, std::int32_t height, std::string_view title) const;
    Result<void> set_asset_root(std::string_view path) const;
    void host_get_frame(void* first, void* second) const;
    void host_bulk_init(std::uintptr_t word) const;
    void host_bulk_apply_requests(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d) const;
    void host_set_performance_metrics(std::uintptr_t a, std::uintptr_t b) const;
    bool host_performance_metrics_enabled() const;
    // True when the library has the setter and it was called.
    bool host_set_performance_metrics_enabled(bool enabled) const;
    // Nothing when the library lacks the entry.
    Result<std::optional<VelkorPerformanceMetricsV1>> host_get_latest_performance_metrics_v1() const;
    // One atlas optimisation attempt first when the three atlas entries are
    // present; the submission happens in every case.
    void gfx_submit_u8(std::int32_t* commands, float* floats, std::uint8_t* bytes) const;

    Result<void> set_recording_config(std::int32_t a, std::int32_t b, std::int32_t c) const;
    Result<void> set_recording_audio_config(bool enabled) const;
    // Interleaved stereo; returns the frames delivered.
    Result<std::size_t> pull_recording_audio_f32_interleaved(std::span<float> samples) const;
    Result<void> configure_recording_audio_device_v1(std::int32_t a, std::int32_t b) const;
    Result<void> set_recording_audio_device_state_v1(bool a, bool b) const;
    // Interleaved stereo; returns the frames consumed.
    Result<std::size_t> advance_recording_audio_device_f32_interleaved(std::span<const float> samples) const;
    Result<RecordingAudioHealth> recording_audio_health_v1() const;
    std::optional<RenderSubmissionState> test_render_submission_state() const;
    Result<void> notify_file_changed(std::string_view path) const;
    Result<std::int32_t> load_font(std::string_view path, std::int32_t size) const;
    Result<WindowPlacement> window_placement() const;
    Result<void> apply_window_placement(NativeRect rect, bool flag) const;
    Result<void> focus_window() const;
    Result<MonitorUsableBounds> monitor_usable_bounds_at(std::int32_t x, std::int32_t y) const;
    void sleep_ms(std::uint32_t milliseconds) const;

    // The native atlas entries when all three are present.
    std::optional<NativeAtlasEntryPoints> atlas_exports_v1() const;
    Result<void> set_sprite_atlas_page_size(std::uint32_t size) const;

    VELKOR_HOST_GRAPHICS_ENTRIES(VELKOR_TABLE_MEMBER)

private:
    VelkorGraphicsApi(Library library, std::string path) : library_(std::move(library)), path_(std::move(path)) {}

    Library library_;
    std::string path_;  // canonical where it could be resolved
};

// Through the process's assets table: false for result 1, true for 2.
VELKOR_EXPORT Result<bool> focus_runtime_game_window();
VELKOR_EXPORT Result<void> schedule_runtime_screenshot(std::string_view path);

}  // namespace velkor
