// The host graphics table's checked calls: window, frame, performance
// metrics, submission, fonts, native window placement and the atlas entries,
// each with the module's checks around the library call; and the two host
// helpers that go through the process's assets table.
#include "runtime/runtime_bridge/host_graphics_api.hpp"

#include <cmath>

#include "runtime/atlas/atlas_native_bridge.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "runtime/runtime_bridge/display_text.hpp"

namespace velkor {

namespace {

// Rejects NaN, infinities, zero and negatives; for example, 1.5 passes while 0.0 and NaN fail.
bool positive_scale(float scale) { return std::isfinite(scale) && scale > 0.0f; }

}  // namespace

std::string VelkorPerformanceMetricsV1::backend_name() const {
    std::size_t n = 0;
    while (n < backend.size() && backend[n] != '\0') ++n;
    return lossy_utf8(std::string_view(backend.data(), n));
}

// A NUL in the title would cut the C string short, so it is an error. The copy adds the terminator
// that a string_view need not have.
Result<bool> VelkorGraphicsApi::init_window(std::int32_t width, std::int32_t height, std::string_view title) const {
    if (contains_nul(title)) return Err("window title contains interior NUL byte");
    const std::string text(title);
    // A zero from the library is the value false, not an error.
    return velkor_init_window(width, height, text.c_str()) != 0;
}

Result<void> VelkorGraphicsApi::set_asset_root(std::string_view path) const {
    const auto text = path_text(path);
    if (!text) return Err("asset root contains an interior NUL byte");
    // A library result of 0 means the root was rejected; any other value means it was accepted.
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
    // False only when the library lacks the setter; the setter's own effect is not reported.
    if (velkor_host_set_performance_metrics_enabled == nullptr) return false;
    velkor_host_set_performance_metrics_enabled(enabled ? 1 : 0);
    return true;
}

Result<std::optional<VelkorPerformanceMetricsV1>> VelkorGraphicsApi::host_get_latest_performance_metrics_v1() const {
    if (velkor_host_get_latest_performance_metrics_v1 == nullptr) return std::optional<VelkorPerformanceMetricsV1>();
    VelkorPerformanceMetricsV1 record;
    // Metric bytes that the library leaves unwritten stay 0xFF rather than 0. Version and size
    // start at 0, so an unfilled header fails the checks below.
    record.metrics.fill(0xFF);
    if (velkor_host_get_latest_performance_metrics_v1(&record, sizeof record) == 0) {
        return Err("runtime rejected the v1 performance metrics snapshot request");
    }
    if (record.version != 1) {
        return Err("runtime returned performance metrics version " + std::to_string(record.version) + " (expected 1)");
    }
    // Sizes of 96 and above pass, so size 128 is accepted while 80 is an error.
    if (record.size < sizeof record) {
        return Err("runtime returned performance metrics size " + std::to_string(record.size) +
                   " (expected at least 96)");
    }
    return std::optional<VelkorPerformanceMetricsV1>(record);
}

void VelkorGraphicsApi::gfx_submit_u8(std::int32_t* commands, float* floats, std::uint8_t* bytes) const {
    // The optimisation's result is discarded, so its failure never stops the submission that
    // follows.
    if (const auto atlas = atlas_exports_v1()) (void)optimize_native_atlas_v1(*atlas);
    velkor_gfx_submit_u8(commands, floats, bytes);
}

std::optional<RenderSubmissionState> VelkorGraphicsApi::test_render_submission_state() const {
    if (velkor_test_get_render_submission_state == nullptr) return std::nullopt;
    RenderSubmissionState state;
    // Returns none when the entry is missing or the call returns 0; the count 5 matches the
    // array's length.
    if (velkor_test_get_render_submission_state(state.values.data(), 5) == 0) return std::nullopt;
    return state;
}

Result<void> VelkorGraphicsApi::notify_file_changed(std::string_view path) const {
    const auto text = path_text(path);
    if (!text) return Err("changed asset path contains interior NUL byte");
    // A NUL path is an error even without the entry, while a missing entry alone still succeeds
    // without a call.
    if (velkor_gfx_notify_file_changed != nullptr) velkor_gfx_notify_file_changed(text->c_str());
    return Ok();
}

Result<std::int32_t> VelkorGraphicsApi::load_font(std::string_view path, std::int32_t size) const {
    if (velkor_load_font == nullptr) return Err("graphics runtime lacks font loading support");
    const auto text = path_text(path);
    if (!text) return Err("font path contains an interior NUL byte");
    const int font = velkor_load_font(text->c_str(), size);
    // The library's 0 and negative results both count as rejection, so callers only ever see font
    // ids of 1 or more.
    if (font <= 0) return Err("graphics runtime rejected font " + *text);
    return font;
}

Result<WindowPlacement> VelkorGraphicsApi::window_placement() const {
    if (velkor_host_get_window_placement == nullptr) {
        return Err("graphics runtime lacks native window placement support");
    }
    // Slots 0–3 hold the window rect, 4–7 the monitor rect and 8–9 the two flags. Zeroed buffers
    // make unwritten extents 0, which the checks below reject.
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
    // The extent is checked before the entry, so a bad rect is reported even when the library
    // lacks placement support.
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
    // Only the extent is validated; x and y may be zero or negative, as on a monitor left of or
    // above the primary one.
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
    // Without the setter, only a size of 2048 succeeds: 2048 returns Ok while 4096 is an error.
    if (size == 2048) return Ok();
    return Err("graphics runtime does not support graphics.sprite_atlas_page_size");
}

Result<bool> focus_runtime_game_window() {
    auto api = graphics_assets_api();
    if (!api) return Err(api.error());
    // The table's load error is passed through unchanged; a missing entry is its own error.
    const auto focus = (*api)->velkor_host_focus_game_window;
    if (focus == nullptr) return Err("the loaded graphics runtime does not support game-window focus requests");
    // Any result other than 1 or 2, including 0, becomes an error.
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
    // Support is checked before the path, so a library without screenshots reports that even for a
    // path with a NUL byte.
    if (schedule == nullptr) return Err("the loaded graphics runtime does not support dynamic screenshots");
    const auto text = path_text(path);
    if (!text) return Err("screenshot path contains an interior NUL byte");
    if (schedule(text->c_str()) == 0) return Err("graphics runtime rejected the screenshot path");
    return Ok();
}

}  // namespace velkor
