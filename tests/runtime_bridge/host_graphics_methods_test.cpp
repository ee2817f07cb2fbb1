// The host graphics table's methods: what reaches the library, the records
// they check, and every message. Record edge cases use entries replaced in a
// loaded table.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "stand_in.hpp"

namespace {

using namespace velkor;
using Calls = std::vector<std::string>;

// A table on the stand-in variant. Without one the test cannot go on: the
// throw ends it as a failure that carries the load's message.
VelkorGraphicsApi load(const std::string& variant) {
    // The variant picks the library file through stand_in_path; the tests load "full",
    // "no_optional" and "no_load_font", and the last two are used where a method's library entry
    // must be missing.
    auto api = VelkorGraphicsApi::load(stand_in_path(variant));
    if (!api) throw std::runtime_error("loading the stand-in failed: " + api.error());
    return std::move(api).value();
}

// Turns a Result into one string: "<ok>" on success, the error text otherwise. Success and every
// failure message can then be checked with one EXPECT_EQ against a single expected column. The
// success value itself is never read here.
template <class T>
std::string error_of(const Result<T>& r) {
    return r.ok() ? "<ok>" : r.error();
}

// One call and the message (or "<ok>") it gives.
struct MessageCase {
    // Passed to SCOPED_TRACE, so a failing row names itself.
    const char* name;
    // Library variant, used both to construct the row's StandIn and to load its table.
    const char* variant;
    // Runs on the StandIn before the table is loaded, mostly to fix what one symbol returns.
    std::function<void(const StandIn&)> prepare;
    // Makes exactly one table call and reduces its Result through error_of.
    std::function<std::string(const VelkorGraphicsApi&)> call;
    // Either the exact error text or "<ok>".
    std::string expected;
};

TEST(HostGraphicsMethods, Messages) {
    const std::vector<float> seven(7), none;
    auto nothing = [](const StandIn&) {};
    // Builds a prepare step that makes the named library symbol return 0. Each method turns that 0
    // into its own "rejected" or "could not" message, as the rows below show.
    auto zero = [](const char* symbol) { return [=](const StandIn& s) { s.set_result(symbol, 0); }; };
    const std::vector<MessageCase> cases{
        {"title_nul", "full", nothing,
         [](auto& a) { return error_of(a.init_window(1, 1, std::string("a\0b", 3))); },
         "window title contains interior NUL byte"},
        {"asset_root_nul", "full", nothing, [](auto& a) { return error_of(a.set_asset_root(std::string("a\0", 2))); },
         "asset root contains an interior NUL byte"},
        {"asset_root_rejected", "full", zero("velkor_set_asset_root"),
         [](auto& a) { return error_of(a.set_asset_root("assets\xff")); },
         "graphics runtime rejected asset root assets\xef\xbf\xbd"},
        {"metrics_rejected", "full", zero("velkor_host_get_latest_performance_metrics_v1"),
         [](auto& a) { return error_of(a.host_get_latest_performance_metrics_v1()); },
         "runtime rejected the v1 performance metrics snapshot request"},
        {"recording_config_absent", "no_optional", nothing,
         [](auto& a) { return error_of(a.set_recording_config(1, 2, 3)); },
         "graphics runtime lacks typed headless recording configuration support"},
        {"recording_config_rejected", "full", zero("velkor_set_recording_config"),
         [](auto& a) { return error_of(a.set_recording_config(1, 2, 3)); },
         "graphics runtime rejected typed recording configuration"},
        {"audio_config_absent", "no_optional", nothing,
         [](auto& a) { return error_of(a.set_recording_audio_config(true)); },
         "graphics runtime lacks offline recording audio configuration support"},
        {"audio_config_rejected", "full", zero("velkor_set_recording_audio_config"),
         [](auto& a) { return error_of(a.set_recording_audio_config(true)); },
         "graphics runtime rejected offline recording audio configuration"},
        {"pull_odd_before_absent", "no_optional", nothing,
         [&](auto& a) {
             // Seven samples cannot pair into stereo frames. This row loads "no_optional", yet the
             // stereo message wins, so pull checks the buffer's shape before it looks for its
             // library entry.
             std::vector<float> v(7);
             return error_of(a.pull_recording_audio_f32_interleaved(v));
         },
         "recording audio output must contain stereo samples"},
        {"pull_absent", "no_optional", nothing,
         [](auto& a) { return error_of(a.pull_recording_audio_f32_interleaved({})); },
         "graphics runtime lacks offline recording audio pull support"},
        {"pull_short", "full", [](auto& s) { s.set_result("velkor_recording_audio_pull_f32_interleaved", 1); },
         [](auto& a) {
             // Four samples ask for 2 frames while the library is set to report 1. Any count other
             // than the 2 requested becomes the "returned 1 ... expected 2" message.
             std::vector<float> v(4);
             return error_of(a.pull_recording_audio_f32_interleaved(v));
         },
         "graphics runtime returned 1 recording audio frames, expected 2"},
        {"pull_negative", "full", [](auto& s) { s.set_result("velkor_recording_audio_pull_f32_interleaved", -1); },
         [](auto& a) { return error_of(a.pull_recording_audio_f32_interleaved({})); },
         "graphics runtime returned -1 recording audio frames, expected 0"},
        {"device_config_absent", "no_optional", nothing,
         [](auto& a) { return error_of(a.configure_recording_audio_device_v1(1, 2)); },
         "graphics runtime lacks recording audio device simulation v1 support"},
        {"device_config_rejected", "full", zero("velkor_recording_audio_configure_device_v1"),
         [](auto& a) { return error_of(a.configure_recording_audio_device_v1(1, 2)); },
         "graphics runtime rejected recording audio device simulation v1 config"},
        {"device_state_absent", "no_optional", nothing,
         [](auto& a) { return error_of(a.set_recording_audio_device_state_v1(true, false)); },
         "graphics runtime lacks recording audio device state v1 support"},
        {"device_state_rejected", "full", zero("velkor_recording_audio_set_device_state_v1"),
         [](auto& a) { return error_of(a.set_recording_audio_device_state_v1(true, false)); },
         "graphics runtime rejected recording audio device state v1"},
        {"advance_empty", "full", nothing,
         [](auto& a) { return error_of(a.advance_recording_audio_device_f32_interleaved({})); },
         "recording audio device output must contain stereo frames"},
        {"advance_odd", "full", nothing,
         [](auto& a) {
             // Advance, unlike pull, refuses an empty buffer (the row above) as well as an odd one
             // like these 3 samples. Pull accepts an empty buffer and returns 0 frames.
             std::vector<float> v(3);
             return error_of(a.advance_recording_audio_device_f32_interleaved(v));
         },
         "recording audio device output must contain stereo frames"},
        {"advance_absent", "no_optional", nothing,
         [](auto& a) {
             // Two samples pass the stereo check, so on "no_optional" the missing advance entry is
             // what gets reported.
             std::vector<float> v(2);
             return error_of(a.advance_recording_audio_device_f32_interleaved(v));
         },
         "graphics runtime lacks recording audio device advance v1 support"},
        {"advance_short", "full", [](auto& s) { s.set_result("velkor_recording_audio_advance_v1", 3); },
         [](auto& a) {
             // Two samples make 1 frame, but the library claims 3. A count above the request fails
             // just as a short one does.
             std::vector<float> v(2);
             return error_of(a.advance_recording_audio_device_f32_interleaved(v));
         },
         "graphics runtime advanced 3 virtual recording audio frames, expected 1"},
        {"health_absent", "no_optional", nothing, [](auto& a) { return error_of(a.recording_audio_health_v1()); },
         "graphics runtime lacks recording audio health v1 support"},
        {"health_rejected", "full", zero("velkor_recording_audio_get_health_v1"),
         [](auto& a) { return error_of(a.recording_audio_health_v1()); },
         "graphics runtime could not return recording audio health v1"},
        {"changed_path_nul", "full", nothing,
         [](auto& a) { return error_of(a.notify_file_changed(std::string("a\0", 2))); },
         "changed asset path contains interior NUL byte"},
        {"changed_path_absent", "no_optional", nothing, [](auto& a) { return error_of(a.notify_file_changed("a")); },
         "<ok>"},
        {"font_absent", "no_load_font", nothing, [](auto& a) { return error_of(a.load_font("f.ttf", 12)); },
         "graphics runtime lacks font loading support"},
        {"font_nul", "full", nothing, [](auto& a) { return error_of(a.load_font(std::string("f\0", 2), 12)); },
         "font path contains an interior NUL byte"},
        {"font_rejected", "full", zero("velkor_load_font"), [](auto& a) { return error_of(a.load_font("f.ttf", 12)); },
         "graphics runtime rejected font f.ttf"},
        {"placement_absent", "no_optional", nothing, [](auto& a) { return error_of(a.window_placement()); },
         "graphics runtime lacks native window placement support"},
        {"placement_unread", "full", zero("velkor_host_get_window_placement"),
         [](auto& a) { return error_of(a.window_placement()); },
         "graphics runtime could not read native window placement"},
        {"apply_extent_first", "no_optional", nothing,
         [](auto& a) { return error_of(a.apply_window_placement({0, 0, 0, 5}, false)); },
         "native window placement requires a positive extent"},
        {"apply_negative_height", "full", nothing,
         [](auto& a) { return error_of(a.apply_window_placement({0, 0, 5, -1}, false)); },
         "native window placement requires a positive extent"},
        {"apply_absent", "no_optional", nothing,
         [](auto& a) { return error_of(a.apply_window_placement({0, 0, 5, 5}, false)); },
         "graphics runtime lacks native window placement support"},
        {"apply_rejected", "full", zero("velkor_host_apply_window_placement"),
         [](auto& a) { return error_of(a.apply_window_placement({0, 0, 5, 5}, true)); },
         "graphics runtime rejected native window placement"},
        {"focus_absent", "no_optional", nothing, [](auto& a) { return error_of(a.focus_window()); },
         "graphics runtime lacks native window focus support"},
        {"focus_rejected", "full", zero("velkor_host_focus_window"), [](auto& a) { return error_of(a.focus_window()); },
         "graphics runtime rejected native window focus request"},
        {"monitor_absent", "no_optional", nothing, [](auto& a) { return error_of(a.monitor_usable_bounds_at(1, 2)); },
         "graphics runtime lacks native monitor bounds support"},
        {"monitor_unresolved", "full", zero("velkor_host_get_monitor_usable_bounds"),
         [](auto& a) { return error_of(a.monitor_usable_bounds_at(1, 2)); },
         "graphics runtime could not resolve native monitor bounds"},
    };
    // Each row constructs its own StandIn and loads a new table, with prepare run between the two
    // steps.
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn stand_in(c.variant);
        c.prepare(stand_in);
        const VelkorGraphicsApi api = load(c.variant);
        EXPECT_EQ(c.call(api), c.expected);
    }
}

// Calls each forwarding method on the "full" library, then compares the StandIn's call log in
// order. This pins both the arguments each method passes on and the order in which the calls
// reached the library.
TEST(HostGraphicsMethods, WhatReachesTheLibrary) {
    StandIn stand_in;
    const VelkorGraphicsApi api = load("full");
    // Width 900, height 2000 and the title reach the library unchanged, as the first log entry
    // shows.
    EXPECT_EQ(api.init_window(900, 2000, "Kippamo").value(), true);
    EXPECT_TRUE(api.set_asset_root("assets"));
    int a = 0, b = 0;
    // Output pointers appear in the log only as "ptr", so this checks that the call is made, not
    // what it writes back.
    api.host_get_frame(&a, &b);
    api.host_bulk_init(7);
    api.host_bulk_apply_requests(1, 2, 3, 4);
    api.host_set_performance_metrics(5, 6);
    // Reads false before the setter below runs; the setter then reports true.
    EXPECT_FALSE(api.host_performance_metrics_enabled());
    EXPECT_TRUE(api.host_set_performance_metrics_enabled(true));
    std::vector<float> empty;
    // The log shows NULL and 0 for the empty buffer, and the method returns 0 frames without
    // error.
    EXPECT_EQ(api.pull_recording_audio_f32_interleaved(empty).value(), 0u);
    std::vector<float> four(4, 1.0f);
    // Four samples go out as a frame count of 2, not a sample count of 4, and the 2 frames the
    // library reports are returned.
    EXPECT_EQ(api.pull_recording_audio_f32_interleaved(four).value(), 2u);
    // Advance likewise halves 4 samples to 2 frames.
    EXPECT_EQ(api.advance_recording_audio_device_f32_interleaved(four).value(), 2u);
    // The 0xFF byte is not valid UTF-8. The log expects it replaced by the bytes EF BF BD, so the
    // path is converted before it is passed on.
    EXPECT_TRUE(api.notify_file_changed("assets/a\xff.svg"));
    EXPECT_EQ(api.load_font("f.ttf", 24).value(), 1);
    // The bool argument reaches the library as 1, after the four placement ints.
    EXPECT_TRUE(api.apply_window_placement({1, 2, 3, 4}, true));
    api.sleep_ms(16);
    EXPECT_EQ(stand_in.calls(), (Calls{
                                    "velkor_init_window(900, 2000, \"Kippamo\")",
                                    "velkor_set_asset_root(\"assets\")",
                                    "velkor_host_get_frame(ptr, ptr)",
                                    "velkor_host_bulk_init(7)",
                                    "velkor_host_bulk_apply_requests(1, 2, 3, 4)",
                                    "velkor_host_set_performance_metrics(5, 6)",
                                    "velkor_host_performance_metrics_enabled()",
                                    "velkor_host_set_performance_metrics_enabled(1)",
                                    "velkor_recording_audio_pull_f32_interleaved(NULL, 0)",
                                    "velkor_recording_audio_pull_f32_interleaved(ptr, 2)",
                                    "velkor_recording_audio_advance_v1(ptr, 2)",
                                    "velkor_gfx_notify_file_changed(\"assets/a\xef\xbf\xbd.svg\")",
                                    "velkor_load_font(\"f.ttf\", 24)",
                                    "velkor_host_apply_window_placement(1, 2, 3, 4, 1)",
                                    "velkor_sleep_ms(16)",
                                }));

    // When the optional entries are missing, these three methods do not fail. The setter returns
    // false, the metrics getter returns success holding an empty optional, and the render state
    // has no value. On "full", a 0 from the library instead makes the metrics getter return an
    // error.
    const VelkorGraphicsApi without = load("no_optional");
    EXPECT_FALSE(without.host_set_performance_metrics_enabled(true));
    EXPECT_FALSE(without.host_get_latest_performance_metrics_v1().value().has_value());
    EXPECT_FALSE(without.test_render_submission_state().has_value());
}

// Checks that the values the StandIn supplies by default come through the parsed records field by
// field.
TEST(HostGraphicsMethods, ResultsFromTheLibrary) {
    StandIn stand_in;
    const VelkorGraphicsApi api = load("full");
    const auto metrics = api.host_get_latest_performance_metrics_v1();
    // Both layers must hold: the call succeeded and a record was present.
    ASSERT_TRUE(metrics && metrics->has_value());
    EXPECT_EQ((*metrics)->backend_name(), "stand-in");

    const auto placement = api.window_placement();
    ASSERT_TRUE(placement) << placement.error();
    EXPECT_EQ(placement->window.x, 10);
    EXPECT_EQ(placement->window.height, 2000);
    EXPECT_EQ(placement->monitor.width, 1920);
    EXPECT_EQ(placement->scales[1], 2.0f);
    EXPECT_TRUE(placement->flags[0]);
    EXPECT_FALSE(placement->flags[1]);

    const auto bounds = api.monitor_usable_bounds_at(3, 4);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->bounds.height, 1040);
    const Calls calls = stand_in.calls();
    ASSERT_FALSE(calls.empty());
    // Besides the point 3, 4, the method passes an int buffer with capacity 4 and a float buffer
    // with capacity 2.
    EXPECT_EQ(calls.back(), "velkor_host_get_monitor_usable_bounds(3, 4, ptr, 4, ptr, 2)");

    const auto state = api.test_render_submission_state();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->values, (std::array<std::uint32_t, 5>{1, 2, 3, 4, 5}));
    // When the library returns 0, the state comes back as no value rather than as an error.
    stand_in.set_result("velkor_test_get_render_submission_state", 0);
    EXPECT_FALSE(api.test_render_submission_state().has_value());
}

// ---- records, through replaced entries ------------------------------------------

struct Seen {
    std::vector<std::uint8_t> bytes;
};
// Function-local static. The replaced entries are plain functions without captures, so they leave
// what they received here for the test body to read. Each test clears it before relying on its
// size.
Seen& seen() {
    static Seen s;
    return s;
}

// Read by fake_metrics when it fills the record. Each case sets them before its call, and they
// keep their values across tests.
std::uint32_t metrics_version = 1, metrics_size = 96;
// Copies the incoming record first, using the size the method passed. It then writes the chosen
// version at offset 0, the size at offset 4 and 16 name bytes at offset 80, and reports success
// with 1.
int fake_metrics(void* record, std::uint32_t size) {
    auto* bytes = static_cast<std::uint8_t*>(record);
    seen().bytes.assign(bytes, bytes + size);
    std::memcpy(bytes, &metrics_version, 4);
    std::memcpy(bytes + 4, &metrics_size, 4);
    std::memcpy(bytes + 80, "0123456789abcdef", 16);
    return 1;
}

TEST(HostGraphicsMethods, MetricsRecord) {
    VelkorGraphicsApi api = load("full");
    // A loaded table's entry pointers can be reassigned, so the method now calls fake_metrics
    // instead of the library.
    api.velkor_host_get_latest_performance_metrics_v1 = fake_metrics;
    struct Case {
        std::uint32_t version, size;
        std::string expected;
    };
    // Size 200 is accepted because only the lower bound of 96 applies. With version 2 and size 95
    // both wrong, the version message appears, so the version is checked first.
    const std::vector<Case> cases{
        {1, 96, "<ok>"},
        {1, 200, "<ok>"},
        {2, 95, "runtime returned performance metrics version 2 (expected 1)"},
        {1, 95, "runtime returned performance metrics size 95 (expected at least 96)"},
    };
    for (const Case& c : cases) {
        metrics_version = c.version;
        metrics_size = c.size;
        // Cleared so the size assertion below reflects this call's record and not an earlier one.
        seen().bytes.clear();
        const auto r = api.host_get_latest_performance_metrics_v1();
        EXPECT_EQ(error_of(r), c.expected);
        // What the library was handed: version and size 0, metrics 0xFF, name zero.
        ASSERT_EQ(seen().bytes.size(), 96u);
        // Only the first byte of each 4-byte header field is checked.
        EXPECT_EQ(seen().bytes[0] | seen().bytes[4], 0);
        EXPECT_EQ(seen().bytes[8], 0xFF);
        EXPECT_EQ(seen().bytes[79], 0xFF);
        EXPECT_EQ(seen().bytes[80] | seen().bytes[95], 0);
        if (r.ok()) {
            EXPECT_EQ((*r)->backend_name(), "0123456789abcdef");  // no NUL: all 16 bytes
        }
    }
}

TEST(HostGraphicsMethods, BackendName) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases{
        {std::string("gl\0junk", 7), "gl"},
        {"", ""},
        {"vk\xff", "vk\xef\xbf\xbd"},
    };
    // "gl\0junk" stops at the NUL and gives "gl". "vk\xff" keeps its bytes, with 0xFF replaced as
    // on the changed-file path above.
    for (const Case& c : cases) {
        VelkorPerformanceMetricsV1 record;
        std::memcpy(record.backend.data(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(record.backend_name(), c.expected);
    }
}

// The health record puts the size at offset 0 and the version at offset 4, the reverse of the
// metrics record.
std::uint32_t health_version = 1, health_size = 60;
// Copies all 60 incoming bytes, then writes the size and the version. It also writes eleven uint32
// counters holding 0 to 10 at offsets 8 to 51, and the double 2.5 at offset 52.
int fake_health(void* record) {
    auto* bytes = static_cast<std::uint8_t*>(record);
    seen().bytes.assign(bytes, bytes + 60);
    std::memcpy(bytes, &health_size, 4);
    std::memcpy(bytes + 4, &health_version, 4);
    for (std::uint32_t i = 0; i < 11; ++i) std::memcpy(bytes + 8 + 4 * i, &i, 4);
    const double value = 2.5;
    std::memcpy(bytes + 52, &value, 8);
    return 1;
}

TEST(HostGraphicsMethods, HealthRecord) {
    // Reset here because the loop at the end of this test leaves the globals at 1 and 59.
    health_version = 1;
    health_size = 60;
    seen().bytes.clear();
    VelkorGraphicsApi api = load("full");
    api.velkor_recording_audio_get_health_v1 = fake_health;
    const auto health = api.recording_audio_health_v1();
    ASSERT_TRUE(health) << health.error();
    // values[10] is the counter written with i = 10, at offset 8 + 4 × 10 = 48.
    EXPECT_EQ(health->values[10], 10u);
    EXPECT_EQ(health->value, 2.5);
    ASSERT_EQ(seen().bytes.size(), 60u);
    const std::uint32_t handed_size = 60;
    // The method hands the library a record whose first four bytes hold 60 and whose remaining 56
    // bytes are zero.
    EXPECT_EQ(std::memcmp(seen().bytes.data(), &handed_size, 4), 0);
    for (std::size_t i = 4; i < 60; ++i) EXPECT_EQ(seen().bytes[i], 0) << i;

    // A wrong version (2) and a size one byte short (59) give the same generic message. The
    // metrics record, by contrast, names the field that is wrong.
    for (auto [version, size] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 60}, {1, 59}}) {
        health_version = version;
        health_size = size;
        EXPECT_EQ(error_of(api.recording_audio_health_v1()),
                  "graphics runtime could not return recording audio health v1");
    }
}

// Copies the 16 bytes it is handed and accepts them with 1.
int fake_configure(const void* record) {
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    seen().bytes.assign(bytes, bytes + 16);
    return 1;
}

TEST(HostGraphicsMethods, DeviceConfigRecord) {
    VelkorGraphicsApi api = load("full");
    api.velkor_recording_audio_configure_device_v1 = fake_configure;
    seen().bytes.clear();
    // The negative second argument is passed on as given; no range check here rejects it.
    ASSERT_TRUE(api.configure_recording_audio_device_v1(48000, -2));
    ASSERT_EQ(seen().bytes.size(), 16u);
    // The record holds 16, its own byte count, and then 1, ahead of the two arguments in call
    // order, each as a 32-bit int.
    const std::int32_t expected[4] = {16, 1, 48000, -2};
    EXPECT_EQ(std::memcmp(seen().bytes.data(), expected, 16), 0);
}

// Filled per case in PlacementChecks and copied out by both fakes at call time.
std::int32_t placement_ints[10];
float placement_floats[2];
// Ignores both capacity arguments and always fills 10 ints and 2 floats.
int fake_placement(std::int32_t* ints, std::uint32_t, float* floats, std::uint32_t) {
    std::memcpy(ints, placement_ints, sizeof placement_ints);
    std::memcpy(floats, placement_floats, sizeof placement_floats);
    return 1;
}
// Copies only ints 4 to 7, the part the rows below treat as the monitor rectangle. Faults in the
// window rectangle therefore never reach the bounds call.
int fake_bounds(int, int, std::int32_t* ints, std::uint32_t, float* floats, std::uint32_t) {
    std::memcpy(ints, placement_ints + 4, 4 * sizeof(std::int32_t));
    std::memcpy(floats, placement_floats, sizeof placement_floats);
    return 1;
}

TEST(HostGraphicsMethods, PlacementChecks) {
    VelkorGraphicsApi api = load("full");
    api.velkor_host_get_window_placement = fake_placement;
    api.velkor_host_get_monitor_usable_bounds = fake_bounds;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::array<std::int32_t, 10> ints;
        std::array<float, 2> floats;
        std::string placement, bounds;
    };
    const std::string bad_window = "graphics runtime returned invalid native window bounds";
    const std::string bad_monitor = "graphics runtime returned invalid native monitor bounds";
    const std::string bad_scale = "graphics runtime returned invalid native window scale";
    // Ints 0 to 3 form the window rectangle and 4 to 7 the monitor one, with width and height last
    // in each. "window_before_monitor" breaks the window height, the monitor width and the first
    // scale at once. It gets the window message from placement and the monitor message from
    // bounds, so the checks run window, then monitor, then scale. Each scale must be finite and
    // above zero.
    const std::vector<Case> cases{
        {"valid", {0, 0, 1, 1, 0, 0, 1, 1, 0, 0}, {1, 1}, "<ok>", "<ok>"},
        {"window_width_0", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0}, {1, 1}, bad_window, "<ok>"},
        {"window_before_monitor", {0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, {0, 1}, bad_window, bad_monitor},
        {"monitor_height_negative", {0, 0, 1, 1, 0, 0, 1, -1, 0, 0}, {1, 1}, bad_monitor, bad_monitor},
        {"scale_zero", {0, 0, 1, 1, 0, 0, 1, 1, 0, 0}, {0, 1}, bad_scale, bad_scale},
        {"scale_negative", {0, 0, 1, 1, 0, 0, 1, 1, 0, 0}, {1, -1}, bad_scale, bad_scale},
        {"scale_nan", {0, 0, 1, 1, 0, 0, 1, 1, 0, 0}, {nan, 1}, bad_scale, bad_scale},
        {"scale_infinite", {0, 0, 1, 1, 0, 0, 1, 1, 0, 0}, {1, inf}, bad_scale, bad_scale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fakes read these globals when called, so writing them here sets what both calls
        // below see.
        std::memcpy(placement_ints, c.ints.data(), sizeof placement_ints);
        std::memcpy(placement_floats, c.floats.data(), sizeof placement_floats);
        EXPECT_EQ(error_of(api.window_placement()), c.placement);
        EXPECT_EQ(error_of(api.monitor_usable_bounds_at(0, 0)), c.bounds);
    }
}

// Both return the frame count they were asked for and never touch the buffer, so the bounds can be
// checked on addresses that are never backed.
int frames_back(const float*, int frames) { return frames; }
int pulled_back(float*, int frames) { return frames; }

// The frame-count bounds and where they sit among the other checks, on spans
// over reserved address space that is never touched.
TEST(HostGraphicsMethods, AudioFrameCountBounds) {
    // Room for 4294967296 floats, 16 GiB of address space, the largest count any row uses.
    const std::size_t reserved = std::size_t{4294967296} * sizeof(float);
    // PROT_NONE with MAP_NORESERVE only reserves addresses. Any read or write through them would
    // fault, and the rows depend on that never happening.
    void* base = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(base, MAP_FAILED);
    auto* samples = static_cast<float*>(base);
    struct Case {
        const char* name;
        bool with_entries;
        bool advance;
        std::size_t count;
        std::string expected;  // "<ok>": the frames came back
    };
    // Pull accepts 2147483646 samples (1073741823 frames) and rejects 2147483648. Advance accepts
    // 4294967294 samples, which is 2147483647 frames, the largest 32-bit int, and rejects
    // 4294967296. As the rows with missing entries show, pull looks for its entry before the
    // bound, while advance checks the bound first.
    const std::vector<Case> cases{
        {"pull_at_bound", true, false, 2147483646, "<ok>"},
        {"pull_over_bound", true, false, 2147483648, "recording audio pull exceeds runtime frame-count bound"},
        {"pull_absent_before_bound", false, false, 2147483648,
         "graphics runtime lacks offline recording audio pull support"},
        {"advance_at_bound", true, true, 4294967294, "<ok>"},
        {"advance_over_bound", true, true, 4294967296,
         "recording audio device advance exceeds runtime frame-count bound"},
        {"advance_bound_before_absent", false, true, 4294967296,
         "recording audio device advance exceeds runtime frame-count bound"},
        {"advance_absent_at_bound", false, true, 4294967294,
         "graphics runtime lacks recording audio device advance v1 support"},
    };
    VelkorGraphicsApi api = load("full");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null entry pointer makes the entry count as missing in a table loaded from "full".
        api.velkor_recording_audio_pull_f32_interleaved = c.with_entries ? pulled_back : nullptr;
        api.velkor_recording_audio_advance_v1 = c.with_entries ? frames_back : nullptr;
        // Both methods take a span, so a span over reserved but unbacked memory is enough.
        const std::span<float> span(samples, c.count);
        const Result<std::size_t> r = c.advance ? api.advance_recording_audio_device_f32_interleaved(span)
                                                : api.pull_recording_audio_f32_interleaved(span);
        EXPECT_EQ(error_of(r), c.expected);
        if (r.ok()) {
            // Two samples per frame: for example, 4294967294 samples give 2147483647 frames.
            EXPECT_EQ(*r, c.count / 2);
        }
    }
    // Releases the whole reservation; the same size is passed as when it was mapped.
    munmap(base, reserved);
}

// ---- host helpers ------------------------------------------------------------------

using HostGraphicsHelpers = BridgeState;

// The helper finds its library through VELKOR_RUNTIME_LIBRARY_PATH, which is set before the
// StandIn is built and before the helper's first call.
TEST_F(HostGraphicsHelpers, GameWindowFocus) {
    test_support::in_own_process([&] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("full").c_str(), 1);
        StandIn stand_in;
        struct Case {
            double result;
            std::string expected;
        };
        const std::string rejected = "graphics runtime rejected the game-window focus request";
        // A library result of 2 maps to true and 1 to false; both 0 and 3 are rejected.
        for (const Case& c : std::vector<Case>{{2, "true"}, {1, "false"}, {0, rejected}, {3, rejected}}) {
            stand_in.set_result("velkor_host_focus_game_window", c.result);
            const auto r = focus_runtime_game_window();
            // Flattens success and failure into one string, so each row compares a single value.
            EXPECT_EQ(r.ok() ? (*r ? "true" : "false") : r.error(), c.expected);
        }
    });
}

// Without their entries, both helpers report the missing feature by name instead of calling the
// library.
TEST_F(HostGraphicsHelpers, HelpersWithoutTheirEntries) {
    test_support::in_own_process([&] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("no_optional").c_str(), 1);
        EXPECT_EQ(error_of(focus_runtime_game_window()),
                  "the loaded graphics runtime does not support game-window focus requests");
        EXPECT_EQ(error_of(schedule_runtime_screenshot("a.png")),
                  "the loaded graphics runtime does not support dynamic screenshots");
    });
}

// The library path names a file that does not exist, and the other path variable is removed. The
// helper must fail with some non-empty error; its exact text is not pinned.
TEST_F(HostGraphicsHelpers, HelpersReportTheAssetsTableLoadError) {
    test_support::in_own_process([&] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", "/nonexistent/libvelkor_graphics.so", 1);
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
        const auto r = focus_runtime_game_window();
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().empty());
    });
}

TEST_F(HostGraphicsHelpers, Screenshot) {
    test_support::in_own_process([&] {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("full").c_str(), 1);
        StandIn stand_in;
        EXPECT_EQ(error_of(schedule_runtime_screenshot("shot.png")), "<ok>");
        // Exactly one call was logged, carrying the path unchanged.
        EXPECT_EQ(stand_in.calls(), Calls{"velkor_host_schedule_screenshot(\"shot.png\")"});
        EXPECT_EQ(error_of(schedule_runtime_screenshot(std::string("a\0", 2))),
                  "screenshot path contains an interior NUL byte");
        // A 0 from the library turns a good path into the rejection message.
        stand_in.set_result("velkor_host_schedule_screenshot", 0);
        EXPECT_EQ(error_of(schedule_runtime_screenshot("shot.png")), "graphics runtime rejected the screenshot path");
    });
}

}  // namespace
