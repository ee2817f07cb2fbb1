// The stand-in for the graphics, sound and asset runtime library: the entries
// that a window library would give a window, a sound device and a clipboard,
// answered without them, and the stand-in's own interface for tests. Every
// call that reaches the library is recorded so tests can see what reached it.
#include "stand_in_graphics.h"
#include "library_sound.hpp"
#include "library_state.hpp"
#include "stand_in_atlas.hpp"
#include "stand_in_render.hpp"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace library_state;

namespace {

// The stand-in plays its voices on the host's session clock, and a session
// on simulated time waits for a sound's decoding rather than depend on how
// fast the machine decodes.
[[maybe_unused]] const bool session_sound = [] {
    // The static initialiser runs once when the library is loaded, before any exported entry can
    // be called, so the driver and waiting mode hold for every session.
    library_sound::set_driver(library_sound::Driver::Session);
    library_sound::set_tasks_wait(true);
    return true;
}();

// What tests see and steer: the recorded calls, the results they asked for,
// and the clipboard.
struct Seams {
    // Each line passed to record_call, kept in call order until stand_in_reset.
    std::vector<std::string> calls;
    // Results by symbol name, set by stand_in_set_result; a symbol that is not here gets its
    // entry's usual result.
    std::map<std::string, double> results;
    std::string clipboard;
};

std::mutex& seams_mutex() {
    static std::mutex m;
    return m;
}

Seams& seams() {
    static Seams s;
    return s;
}

}  // namespace

namespace library_state {

void record_call(std::string line) {
    std::lock_guard<std::mutex> lock(seams_mutex());
    seams().calls.push_back(std::move(line));
}

// Looks the symbol up under seams_mutex, so a result set from another thread is seen by the next
// call.
double result_or(const char* symbol, double usual) {
    std::lock_guard<std::mutex> lock(seams_mutex());
    auto it = seams().results.find(symbol);
    return it == seams().results.end() ? usual : it->second;
}

}  // namespace library_state

// ---- The stand-in's own interface ----

EXPORT size_t stand_in_call_count(void) {
    std::lock_guard<std::mutex> lock(seams_mutex());
    return seams().calls.size();
}

EXPORT const char* stand_in_call(size_t index) {
    std::lock_guard<std::mutex> lock(seams_mutex());
    // The pointer is into the stored line, and it stays valid only until the next recorded call or
    // reset changes the list. An index past the end gives nullptr.
    return index < seams().calls.size() ? seams().calls[index].c_str() : nullptr;
}

// Each mutex is taken alone and released before the next, so the reset never holds two locks at
// once. The recorded calls, library state, atlas, renderer and sound all return to their starting
// values.
EXPORT void stand_in_reset(void) {
    {
        std::lock_guard<std::mutex> lock(seams_mutex());
        seams() = Seams();
    }
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        state() = State();
    }
    stand_in_atlas::reset();
    stand_in_render::reset();
    library_sound::reset();
}

EXPORT void stand_in_set_result(const char* symbol, double value) {
    std::lock_guard<std::mutex> lock(seams_mutex());
    seams().results[symbol] = value;
}

EXPORT void stand_in_set_task_loading_polls(int polls) {
    std::lock_guard<std::mutex> lock(state_mutex());
    state().loading_polls = polls;
}

EXPORT void stand_in_set_release_id(const char* text) {
    std::lock_guard<std::mutex> lock(state_mutex());
    // A null text clears the value, which is different from setting an empty text.
    state().release_id = text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

EXPORT void stand_in_set_build_fingerprint(const char* text) {
    std::lock_guard<std::mutex> lock(state_mutex());
    state().fingerprint = text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

// ---- Clipboard and external addresses ----

EXPORT int velkor_clipboard_load_ascii(std::uint8_t* buffer, int cap) {
    Call("velkor_clipboard_load_ascii").p(buffer).i(cap);
    int n;
    {
        std::lock_guard<std::mutex> lock(seams_mutex());
        const std::string& text = seams().clipboard;
        // The count copied is min(cap, clipboard length), and no terminator is written. For
        // example, "hello" with a cap of 3 copies "hel" and reports 3. A cap of zero or less
        // copies nothing.
        n = cap < static_cast<int>(text.size()) ? cap : static_cast<int>(text.size());
        if (buffer != nullptr && n > 0) std::memcpy(buffer, text.data(), static_cast<size_t>(n));
    }
    return int_result("velkor_clipboard_load_ascii", n);
}

EXPORT int velkor_clipboard_save_ascii(const std::uint8_t* bytes, int len) {
    Call("velkor_clipboard_save_ascii").bytes(bytes, len).i(len);
    {
        std::lock_guard<std::mutex> lock(seams_mutex());
        // A null buffer or a negative length leaves the clipboard as it was, but the call is still
        // recorded and reports success by default.
        if (bytes != nullptr && len >= 0) seams().clipboard.assign(reinterpret_cast<const char*>(bytes), len);
    }
    return int_result("velkor_clipboard_save_ascii", 1);
}

EXPORT int velkor_open_external_url(const std::uint8_t* bytes, int len) {
    Call("velkor_open_external_url").bytes(bytes, len).i(len);
    return int_result("velkor_open_external_url", 1);
}

// ---- Sound device ----

EXPORT int velkor_audio_init(int sample_rate, int channels, int frames) {
    Call("velkor_audio_init").i(sample_rate).i(channels).i(frames);
    stand_in_render::note_audio_format(sample_rate, channels);
    // The renderer is told every format given, while the sound library gets only a positive rate
    // and 1 to 8 channels. Any other format keeps whatever format the sound library had.
    if (sample_rate > 0 && channels > 0 && channels <= 8) library_sound::set_format(sample_rate, channels);
    return int_result("velkor_audio_init", 1);
}
EXPORT void velkor_audio_shutdown(void) { Call("velkor_audio_shutdown"); }
EXPORT int velkor_audio_is_available(void) {
    Call("velkor_audio_is_available");
    return int_result("velkor_audio_is_available", 1);
}
EXPORT int velkor_audio_get_sample_rate(void) {
    Call("velkor_audio_get_sample_rate");
    // The usual 48000 and 2 are constants here and do not follow the format given to
    // velkor_audio_init.
    return int_result("velkor_audio_get_sample_rate", 48000);
}
EXPORT int velkor_audio_get_channels(void) {
    Call("velkor_audio_get_channels");
    return int_result("velkor_audio_get_channels", 2);
}
EXPORT int velkor_audio_get_queued_frames(void) {
    Call("velkor_audio_get_queued_frames");
    return int_result("velkor_audio_get_queued_frames", 0);
}
EXPORT int velkor_audio_get_underruns(void) {
    Call("velkor_audio_get_underruns");
    return int_result("velkor_audio_get_underruns", 0);
}
EXPORT size_t stand_in_voices_started(void) { return static_cast<size_t>(library_sound::voices_started()); }
EXPORT size_t stand_in_sound_bytes(void) { return library_sound::sound_bytes(); }

EXPORT int velkor_audio_push_f32_interleaved(const float* samples, int frames) {
    Call("velkor_audio_push_f32_interleaved").p(samples).i(frames);
    stand_in_render::push_audio(samples, frames);
    // By default the push reports every frame as taken.
    return int_result("velkor_audio_push_f32_interleaved", frames);
}
// ---- Host entries: window, frames, metrics ----

EXPORT int velkor_init_window(int width, int height, const char* title) {
    Call("velkor_init_window").i(width).i(height).t(title);
    return int_result("velkor_init_window", 1);
}
EXPORT void velkor_host_get_frame(void* first, void* second) { Call("velkor_host_get_frame").p(first).p(second); }
EXPORT void velkor_host_set_performance_metrics(std::uintptr_t a, std::uintptr_t b) {
    Call("velkor_host_set_performance_metrics").u(a).u(b);
}
EXPORT int velkor_host_performance_metrics_enabled(void) {
    Call("velkor_host_performance_metrics_enabled");
    return int_result("velkor_host_performance_metrics_enabled", 0);
}
EXPORT void velkor_host_set_performance_metrics_enabled(std::uint8_t enabled) {
    Call("velkor_host_set_performance_metrics_enabled").u(enabled);
}

// Fills version 1, size 96, zero metrics and the backend name "stand-in".
EXPORT int velkor_host_get_latest_performance_metrics_v1(void* record, std::uint32_t size) {
    Call("velkor_host_get_latest_performance_metrics_v1").p(record).u(size);
    // The metrics passed to write_metrics_record are 72 zero bytes.
    const std::uint8_t metrics[72] = {};
    return int_result("velkor_host_get_latest_performance_metrics_v1",
                      write_metrics_record(record, size, metrics, "stand-in"));
}

EXPORT void velkor_gfx_submit_u8(std::int32_t* commands, float* floats, std::uint8_t* bytes) {
    Call("velkor_gfx_submit_u8").p(commands).p(floats).p(bytes);
    // The command, float and byte buffers are recorded as pointers only; it is the renderer that
    // reads their contents.
    stand_in_render::submit(commands, floats, bytes);
}

// ---- Host entries: native window ----

// A 900 by 2000 window at (10, 20) on a 1920 by 1080 monitor, scales 1 and 2.
EXPORT int velkor_host_get_window_placement(std::int32_t* ints, std::uint32_t int_count, float* floats,
                                            std::uint32_t float_count) {
    Call("velkor_host_get_window_placement").p(ints).u(int_count).p(floats).u(float_count);
    // A short buffer fails before int_result, so a result set for this symbol cannot turn it into
    // success. Only the first 10 ints and 2 floats are written.
    if (ints == nullptr || floats == nullptr || int_count < 10 || float_count < 2) return 0;
    const std::int32_t values[10] = {10, 20, 900, 2000, 0, 0, 1920, 1080, 1, 0};
    std::memcpy(ints, values, sizeof values);
    floats[0] = 1.0f;
    floats[1] = 2.0f;
    return int_result("velkor_host_get_window_placement", 1);
}
EXPORT int velkor_host_apply_window_placement(int x, int y, int width, int height, std::uint8_t flag) {
    Call("velkor_host_apply_window_placement").i(x).i(y).i(width).i(height).u(flag);
    return int_result("velkor_host_apply_window_placement", 1);
}
EXPORT int velkor_host_focus_window(void) {
    Call("velkor_host_focus_window");
    return int_result("velkor_host_focus_window", 1);
}
EXPORT int velkor_host_focus_game_window(void) {
    Call("velkor_host_focus_game_window");
    // The usual result here is 2, not the 1 that velkor_host_focus_window gives.
    return int_result("velkor_host_focus_game_window", 2);
}
EXPORT int velkor_host_get_monitor_usable_bounds(int x, int y, std::int32_t* ints, std::uint32_t int_count,
                                                 float* floats, std::uint32_t float_count) {
    Call("velkor_host_get_monitor_usable_bounds").i(x).i(y).p(ints).u(int_count).p(floats).u(float_count);
    // The x and y given do not choose a monitor: the same bounds come back for any point. These
    // are 1920 by 1040, 40 pixels shorter than the monitor height that
    // velkor_host_get_window_placement reports.
    if (ints == nullptr || floats == nullptr || int_count < 4 || float_count < 2) return 0;
    const std::int32_t values[4] = {0, 0, 1920, 1040};
    std::memcpy(ints, values, sizeof values);
    floats[0] = 1.0f;
    floats[1] = 1.0f;
    return int_result("velkor_host_get_monitor_usable_bounds", 1);
}
// Records the call and returns at once; no time passes.
EXPORT void velkor_sleep_ms(std::uint32_t milliseconds) { Call("velkor_sleep_ms").u(milliseconds); }
