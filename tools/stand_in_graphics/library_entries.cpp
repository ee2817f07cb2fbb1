// The runtime library's entries that its two builds share: identity, sprites,
// fonts, text, asset tasks, sound files, the sprite atlas, recording and the
// other host entries that need no window. It draws nothing itself: it
// hands out handles that count up and remembers what it needs to answer later
// calls (text and font of a text handle, the size of a font, the state of a
// task), and tells the renderer what it will draw; sound files and voices go
// to tools/library_sound. The stand-in records every call (library_state.hpp).
#include "library_sound.hpp"
#include "library_state.hpp"
#include "stand_in_atlas.hpp"
#include "stand_in_render.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#ifndef STAND_IN_ABI_VERSION
// A build can define its own value on the compiler command line; otherwise
// velkor_graphics_runtime_abi_version reports 4.
#define STAND_IN_ABI_VERSION 4
#endif

using namespace library_state;

namespace library_state {

// A function-local static is built on first use, and C++ makes that first use thread-safe. This
// one lock guards all of State, so every entry below takes it before reading or writing any field.
std::mutex& state_mutex() {
    static std::mutex m;
    return m;
}

// Callers must hold state_mutex while they touch the returned State, because nothing inside it is
// locked on its own.
State& state() {
    static State s;
    return s;
}

// The pointer to member picks which counter advances, so each kind of handle counts on its own.
// The call returns the value and then increments it: with next_sprite at 1 it returns 1 and leaves
// 2. Because every counter starts at 1, handles handed out this way begin at 1.
int next_handle(int State::*counter) {
    std::lock_guard<std::mutex> lock(state_mutex());
    return (state().*counter)++;
}

// Layout: bytes 0–3 hold the version, 4–7 the size, 8–79 the 72 metric bytes (metrics must point
// at that many) and 80–95 the name, both integers in host byte order. The name area is zeroed
// before the copy, so "gl" leaves 14 NUL bytes. A name of 16 bytes or longer fills the area and
// has no NUL. backend must be a NUL-terminated string because strlen reads it.
int write_metrics_record(void* record, std::uint32_t size, const std::uint8_t* metrics, const char* backend) {
    if (record == nullptr || size < 96) return 0;
    auto* bytes = static_cast<std::uint8_t*>(record);
    const std::uint32_t version = 1;
    const std::uint32_t record_size = 96;
    std::memcpy(bytes, &version, 4);
    std::memcpy(bytes + 4, &record_size, 4);
    std::memcpy(bytes + 8, metrics, 72);
    std::memset(bytes + 80, 0, 16);
    std::memcpy(bytes + 80, backend, std::min<std::size_t>(std::strlen(backend), 16));
    return 1;
}

}  // namespace library_state

namespace {

// Half the font size per byte, unless the renderer is on: then the width the
// text is drawn with, so that the game centres what it draws.
float text_width(int font, const char* text) {
    // The renderer is asked before state_mutex is taken. Only when it gives no width does the byte
    // count apply: "abc" with a size-20 font gives 3 * 20 * 0.5 = 30. A two-byte UTF-8 character
    // counts twice. An unknown font or a null text gives 0.
    if (float drawn = 0.0f; stand_in_render::measure_text(font, text, &drawn)) return drawn;
    std::lock_guard<std::mutex> lock(state_mutex());
    auto it = state().font_sizes.find(font);
    if (it == state().font_sizes.end() || text == nullptr) return 0.0f;
    return static_cast<float>(std::strlen(text)) * static_cast<float>(it->second) * 0.5f;
}

// Stores the sprite handle with zero polls, so velkor_asset_task_poll can count the loading polls
// from scratch.
int add_task(int handle) {
    std::lock_guard<std::mutex> lock(state_mutex());
    // next_task is also consumed by velkor_asset_request_audio, so sprite and sound tasks share
    // one numbering and their ids never coincide.
    const int task = state().next_task++;
    state().tasks[task] = Task{handle, 0};
    return task;
}

}  // namespace

// Copies the string out under the lock. For an unknown handle it returns false and leaves *text
// unchanged.
bool stand_in_cached_text(int handle, std::string* text) {
    std::lock_guard<std::mutex> lock(state_mutex());
    auto it = state().texts.find(handle);
    if (it == state().texts.end()) return false;
    *text = it->second.text;
    return true;
}

// ---- Identity ----

EXPORT int velkor_graphics_runtime_abi_version(void) { return STAND_IN_ABI_VERSION; }

// The texts stay valid until the next override or reset.
EXPORT const char* velkor_graphics_release_id(void) {
    std::lock_guard<std::mutex> lock(state_mutex());
    // An empty optional yields nullptr; otherwise the pointer points into State's own string.
    return state().release_id ? state().release_id->c_str() : nullptr;
}

EXPORT const char* velkor_graphics_build_fingerprint(void) {
    std::lock_guard<std::mutex> lock(state_mutex());
    return state().fingerprint ? state().fingerprint->c_str() : nullptr;
}

// ---- Sprites, fonts and text ----

EXPORT int velkor_gfx_load_sprite(const char* path, int width, int height) {
    // The Call temporary lives until the end of this statement, so its line is recorded before the
    // handle is taken. The counter advances even when a test overrides the result, and the
    // renderer is then told the overridden value.
    Call("velkor_gfx_load_sprite").t(path).i(width).i(height);
    const int sprite = int_result("velkor_gfx_load_sprite", next_handle(&State::next_sprite));
    stand_in_render::note_sprite(sprite, path, width, height);
    return sprite;
}

// The policy values are only recorded. The 1 is returned directly rather than through int_result,
// so no test override applies here.
EXPORT int velkor_gfx_set_next_sprite_atlas_policy_v3(std::uint8_t eligible, std::uint64_t group_hash,
                                                      std::uint32_t a, std::uint64_t b, std::uint32_t c,
                                                      std::uint32_t d) {
    Call("velkor_gfx_set_next_sprite_atlas_policy_v3").u(eligible).u(group_hash).u(a).u(b).u(c).u(d);
    return 1;
}

EXPORT void velkor_gfx_release_sprite(int handle) {
    Call("velkor_gfx_release_sprite").i(handle);
    stand_in_render::note_sprite_released(handle);
}

// The renderer is told of the font even when the handle is not positive. Its size is kept only for
// a positive handle, so an overridden 0 leaves the font unknown to velkor_font_status and to the
// fallback width.
EXPORT int velkor_load_font(const char* path, int size) {
    Call("velkor_load_font").t(path).i(size);
    const int font = int_result("velkor_load_font", next_handle(&State::next_font));
    stand_in_render::note_font(font, path, size);
    std::lock_guard<std::mutex> lock(state_mutex());
    if (font > 0) state().font_sizes[font] = size;
    return font;
}

// Once the size is erased, the fallback width and velkor_gfx_measure_text_cached_height give 0 for
// this font. The status also becomes 0. Texts cached with the font keep their entries.
EXPORT void velkor_gfx_release_font(int font) {
    Call("velkor_gfx_release_font").i(font);
    stand_in_render::note_font_released(font);
    std::lock_guard<std::mutex> lock(state_mutex());
    state().font_sizes.erase(font);
}

// 2 for a loaded font, 0 for one the library does not know.
EXPORT int velkor_font_status(int font) {
    // The inner scope releases state_mutex before int_result runs, so result_or is never called
    // with the lock held.
    Call("velkor_font_status").i(font);
    bool known;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        known = state().font_sizes.count(font) != 0;
    }
    return int_result("velkor_font_status", known ? 2 : 0);
}

// Width: half the font size per byte.
EXPORT float velkor_measure_text(int font, const char* text) {
    // text_width prefers the renderer's width when it has one, so the byte rule holds only without
    // it.
    Call("velkor_measure_text").i(font).t(text);
    return float_result("velkor_measure_text", text_width(font, text));
}

EXPORT int velkor_gfx_cache_text(int font, const char* text) {
    // A null text is stored as an empty string. The text is copied, so the caller's buffer can go
    // away after the call.
    Call("velkor_gfx_cache_text").i(font).t(text);
    const int handle = int_result("velkor_gfx_cache_text", next_handle(&State::next_text));
    std::lock_guard<std::mutex> lock(state_mutex());
    if (handle > 0) state().texts[handle] = TextEntry{font, text == nullptr ? "" : text};
    return handle;
}

EXPORT int velkor_gfx_replace_text(int old_handle, int font, const char* text) {
    Call("velkor_gfx_replace_text").i(old_handle).i(font).t(text);
    // A new handle is always taken. The old entry goes only when the new handle is positive:
    // replacing 3 while next_text is 7 gives 7, and 3 becomes unknown. An overridden 0 leaves 3 in
    // place.
    const int handle = int_result("velkor_gfx_replace_text", next_handle(&State::next_text));
    std::lock_guard<std::mutex> lock(state_mutex());
    if (handle > 0) {
        state().texts.erase(old_handle);
        state().texts[handle] = TextEntry{font, text == nullptr ? "" : text};
    }
    return handle;
}

EXPORT float velkor_gfx_measure_text_cached(int handle) {
    // The entry is copied out and the lock dropped before text_width runs. text_width locks
    // state_mutex itself when the renderer gives no width, and std::mutex is not recursive.
    Call("velkor_gfx_measure_text_cached").i(handle);
    std::optional<TextEntry> entry;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        auto it = state().texts.find(handle);
        if (it != state().texts.end()) entry = it->second;
    }
    const float width = entry ? text_width(entry->font, entry->text.c_str()) : 0.0f;
    return float_result("velkor_gfx_measure_text_cached", width);
}

// Height: the font size; the renderer centres capitals and digits in it.
EXPORT float velkor_gfx_measure_text_cached_height(int handle) {
    // The height is looked up through the text's font: a text cached with a size-24 font gives 24.
    // An unknown handle, or a font released since, gives 0.
    Call("velkor_gfx_measure_text_cached_height").i(handle);
    float height = 0.0f;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        auto it = state().texts.find(handle);
        if (it != state().texts.end()) {
            auto size = state().font_sizes.find(it->second.font);
            if (size != state().font_sizes.end()) height = static_cast<float>(size->second);
        }
    }
    return float_result("velkor_gfx_measure_text_cached_height", height);
}

// Nothing is watched, so by default no reload is ever reported.
EXPORT int velkor_gfx_poll_reload(int handle) {
    Call("velkor_gfx_poll_reload").i(handle);
    return int_result("velkor_gfx_poll_reload", 0);
}

EXPORT int velkor_gfx_dump_bmp(const char* path) {
    // No file is written, yet the usual answer is 1.
    Call("velkor_gfx_dump_bmp").t(path);
    return int_result("velkor_gfx_dump_bmp", 1);
}

EXPORT int velkor_gfx_dump_png(const char* path) {
    Call("velkor_gfx_dump_png").t(path);
    return int_result("velkor_gfx_dump_png", 1);
}

// Nothing is scheduled; the usual answer is 1.
EXPORT int velkor_host_schedule_screenshot(const char* path) {
    Call("velkor_host_schedule_screenshot").t(path);
    return int_result("velkor_host_schedule_screenshot", 1);
}


// ---- Asset tasks: a task is loading (1) for its first polls, one unless a
// test asked for more; after them a sprite task is ready (3) and a sound task
// reports its decoding (tools/library_sound); a handle is taken once the task
// was reported ready ----

EXPORT int velkor_asset_request_sprite_with_policy_v3(const char* path, int width, int height, std::uint8_t eligible,
                                                      std::uint64_t group_hash, std::uint32_t a, std::uint64_t b,
                                                      std::uint32_t c, std::uint32_t d) {
    // The policy values are only recorded, and the rest matches velkor_asset_request_sprite. The
    // sprite handle is taken and passed to the renderer now, before the task is ready. An override
    // changes the task id, not the sprite handle.
    Call("velkor_asset_request_sprite_with_policy_v3")
        .t(path).i(width).i(height).u(eligible).u(group_hash).u(a).u(b).u(c).u(d);
    const int sprite = next_handle(&State::next_sprite);
    stand_in_render::note_sprite(sprite, path, width, height);
    return int_result("velkor_asset_request_sprite_with_policy_v3", add_task(sprite));
}

EXPORT int velkor_asset_request_sprite(const char* path, int width, int height) {
    Call("velkor_asset_request_sprite").t(path).i(width).i(height);
    const int sprite = next_handle(&State::next_sprite);
    stand_in_render::note_sprite(sprite, path, width, height);
    return int_result("velkor_asset_request_sprite", add_task(sprite));
}

EXPORT int velkor_asset_request_audio(const char* path) {
    Call("velkor_asset_request_audio").t(path);
    // The sound task id comes from the same next_task counter as sprite tasks.
    const int task = library_sound::request(next_handle(&State::next_task), path);
    return int_result("velkor_asset_request_audio", task);
}

// A sound task reports its decoding: loading (1), ready (3) or failed (4).
EXPORT int velkor_asset_task_poll(int task) {
    // Both branches use post-increment against loading_polls. With loading_polls 1, the first poll
    // sees 0 < 1 and reports loading; the second sees 1 and reports ready (3) or the sound's own
    // status. operator[] creates a sound task's count at 0 on its first poll. An unknown task
    // gives 0.
    Call("velkor_asset_task_poll").i(task);
    int status = 0;
    if (library_sound::owns_task(task)) {
        bool loading;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            loading = state().sound_task_polls[task]++ < state().loading_polls;
        }
        status = loading ? library_sound::kTaskLoading : library_sound::poll(task);
    } else {
        std::lock_guard<std::mutex> lock(state_mutex());
        auto it = state().tasks.find(task);
        if (it != state().tasks.end()) status = it->second.polls++ < state().loading_polls ? 1 : 3;
    }
    return int_result("velkor_asset_task_poll", status);
}

// A handle needs polls beyond the loading ones. With loading_polls 1 that is two polls, so at
// least one poll has returned a ready answer. For a sound task never polled, operator[] yields 0
// and nothing is handed out. The sound handle is drawn from next_sound only at this point. A
// sprite task is erased once taken, so a second take gives 0.
EXPORT int velkor_asset_task_take_handle(int task) {
    Call("velkor_asset_task_take_handle").i(task);
    int handle = 0;
    if (library_sound::owns_task(task)) {
        bool reported;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            reported = state().sound_task_polls[task] > state().loading_polls;
        }
        if (reported && library_sound::poll(task) == library_sound::kTaskReady) {
            handle = library_sound::take_handle(task, next_handle(&State::next_sound));
            std::lock_guard<std::mutex> lock(state_mutex());
            state().sound_task_polls.erase(task);
        }
    } else {
        std::lock_guard<std::mutex> lock(state_mutex());
        auto it = state().tasks.find(task);
        if (it != state().tasks.end() && it->second.polls > state().loading_polls) {
            handle = it->second.handle;
            state().tasks.erase(it);
        }
    }
    return int_result("velkor_asset_task_take_handle", handle);
}

EXPORT int velkor_asset_task_cancel(int task) {
    Call("velkor_asset_task_cancel").i(task);
    // library_sound::cancel runs outside the lock. Because of the short-circuit, the sprite task
    // map is searched only when it did not claim the task. The poll count is dropped either way.
    const bool sound = library_sound::cancel(task);
    std::lock_guard<std::mutex> lock(state_mutex());
    state().sound_task_polls.erase(task);
    return sound || state().tasks.erase(task) != 0 ? 1 : 0;
}

// ---- Sound files, voices and music (tools/library_sound): files decode into
// handles, a voice plays one handle; music and effects are voices too ----

EXPORT int velkor_audio_load_wav(const char* path) {
    Call("velkor_audio_load_wav").t(path);
    // The sound handle number is drawn before loading, so the counter advances even when
    // load_now's result is not that number.
    return int_result("velkor_audio_load_wav", library_sound::load_now(next_handle(&State::next_sound), path));
}
EXPORT void velkor_audio_release(int handle) {
    Call("velkor_audio_release").i(handle);
    library_sound::release(handle);
}
// Option bit 0: loop.
EXPORT int velkor_audio_play(int handle, int option, float volume, float pan) {
    Call("velkor_audio_play").i(handle).i(option).f(volume).f(pan);
    // The voice id is drawn here and handed to library_sound::play, whose result is the caller's
    // voice.
    const int voice = library_sound::play(next_handle(&State::next_voice), handle, option, volume, pan);
    return int_result("velkor_audio_play", voice);
}
EXPORT void velkor_audio_stop(int voice) {
    Call("velkor_audio_stop").i(voice);
    library_sound::stop(voice);
}
EXPORT int velkor_audio_voice_is_playing(int voice) {
    Call("velkor_audio_voice_is_playing").i(voice);
    return int_result("velkor_audio_voice_is_playing", library_sound::playing(voice));
}
EXPORT void velkor_audio_voice_set_paused(int voice, int paused) {
    Call("velkor_audio_voice_set_paused").i(voice).i(paused);
    library_sound::set_paused(voice, paused);
}
EXPORT void velkor_audio_voice_set_volume_pan(int voice, float volume, float pan) {
    Call("velkor_audio_voice_set_volume_pan").i(voice).f(volume).f(pan);
    library_sound::set_volume_pan(voice, volume, pan);
}
EXPORT int velkor_audio_load_music(const char* path) {
    Call("velkor_audio_load_music").t(path);
    // Music loads exactly as a WAV file does. Only the recorded name differs.
    return int_result("velkor_audio_load_music", library_sound::load_now(next_handle(&State::next_sound), path));
}
EXPORT int velkor_audio_load_effect(const char* path) {
    Call("velkor_audio_load_effect").t(path);
    return int_result("velkor_audio_load_effect", library_sound::load_now(next_handle(&State::next_sound), path));
}
// The music id is the voice's.
EXPORT int velkor_audio_play_music(int handle, int option, float volume) {
    Call("velkor_audio_play_music").i(handle).i(option).f(volume);
    // The pan is fixed at 0, and the voice id serves as the music id. So stop, pause and volume
    // for music map straight onto the voice calls below.
    const int voice = library_sound::play(next_handle(&State::next_voice), handle, option, volume, 0.0f);
    return int_result("velkor_audio_play_music", voice);
}
EXPORT void velkor_audio_stop_music(int music) {
    Call("velkor_audio_stop_music").i(music);
    library_sound::stop(music);
}
EXPORT void velkor_audio_pause_music(int music, int paused) {
    Call("velkor_audio_pause_music").i(music).i(paused);
    library_sound::set_paused(music, paused);
}
EXPORT void velkor_audio_set_music_volume(int music, float volume) {
    Call("velkor_audio_set_music_volume").i(music).f(volume);
    library_sound::set_volume_pan(music, volume, 0.0f);
}
EXPORT int velkor_audio_play_effect(int handle, float volume) {
    Call("velkor_audio_play_effect").i(handle).f(volume);
    // Option 0 leaves the loop bit clear, and the pan is fixed at 0.
    const int voice = library_sound::play(next_handle(&State::next_voice), handle, 0, volume, 0.0f);
    return int_result("velkor_audio_play_effect", voice);
}

// ---- Host entries that need no window ----

EXPORT int velkor_set_asset_root(const char* path) {
    Call("velkor_set_asset_root").t(path);
    // The same root goes to the renderer and to the sound module.
    stand_in_render::note_asset_root(path);
    library_sound::note_asset_root(path);
    return int_result("velkor_set_asset_root", 1);
}
// The words are only recorded and never read.
EXPORT void velkor_host_bulk_init(std::uintptr_t word) { Call("velkor_host_bulk_init").u(word); }
EXPORT void velkor_host_bulk_apply_requests(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d) {
    Call("velkor_host_bulk_apply_requests").u(a).u(b).u(c).u(d);
}
EXPORT int velkor_set_recording_config(int a, int b, int c) {
    Call("velkor_set_recording_config").i(a).i(b).i(c);
    return int_result("velkor_set_recording_config", 1);
}
EXPORT int velkor_set_recording_audio_config(std::uint8_t enabled) {
    Call("velkor_set_recording_audio_config").u(enabled);
    return int_result("velkor_set_recording_audio_config", 1);
}
// Silence, every frame asked for.
EXPORT int velkor_recording_audio_pull_f32_interleaved(float* samples, int frames) {
    Call("velkor_recording_audio_pull_f32_interleaved").p(samples).i(frames);
    // Frames are interleaved as two floats each: 480 frames clear 960 floats, 3840 bytes, which
    // the caller's buffer must hold. The frame count is returned even when nothing is written.
    if (samples != nullptr && frames > 0) std::memset(samples, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    return int_result("velkor_recording_audio_pull_f32_interleaved", frames);
}
EXPORT int velkor_recording_audio_configure_device_v1(const void* record) {
    Call("velkor_recording_audio_configure_device_v1").p(record);
    return int_result("velkor_recording_audio_configure_device_v1", 1);
}
EXPORT int velkor_recording_audio_set_device_state_v1(std::uint8_t a, std::uint8_t b) {
    Call("velkor_recording_audio_set_device_state_v1").u(a).u(b);
    return int_result("velkor_recording_audio_set_device_state_v1", 1);
}
EXPORT int velkor_recording_audio_advance_v1(const float* samples, int frames) {
    // The samples are not read; only the count comes back.
    Call("velkor_recording_audio_advance_v1").p(samples).i(frames);
    return int_result("velkor_recording_audio_advance_v1", frames);
}
// Keeps the caller's size, sets version 1, leaves the values zero.
EXPORT int velkor_recording_audio_get_health_v1(void* record) {
    Call("velkor_recording_audio_get_health_v1").p(record);
    // A null record returns 0 directly, bypassing int_result. Otherwise only bytes 4–7 are
    // written, so the record must hold at least 8 bytes.
    if (record == nullptr) return 0;
    const std::uint32_t version = 1;
    std::memcpy(static_cast<std::uint8_t*>(record) + 4, &version, 4);
    return int_result("velkor_recording_audio_get_health_v1", 1);
}
EXPORT int velkor_test_get_render_submission_state(std::uint32_t* out, std::uint32_t count) {
    Call("velkor_test_get_render_submission_state").p(out).u(count);
    if (out == nullptr) return 0;
    // Each slot gets its position plus one: a count of 3 fills 1, 2, 3. A count of 0 writes
    // nothing but still returns 1.
    for (std::uint32_t i = 0; i < count; ++i) out[i] = i + 1;
    return int_result("velkor_test_get_render_submission_state", 1);
}
EXPORT void velkor_gfx_notify_file_changed(const char* path) { Call("velkor_gfx_notify_file_changed").t(path); }

// ---- Host entries: sprite atlas ----

EXPORT int velkor_gfx_set_sprite_atlas_page_size(std::uint32_t size) {
    // The size is only recorded and is not passed to the atlas.
    Call("velkor_gfx_set_sprite_atlas_page_size").u(size);
    return int_result("velkor_gfx_set_sprite_atlas_page_size", 1);
}

// The atlas entries record their call and answer from the stand-in's atlas
// (stand_in_atlas.cpp).
EXPORT std::int32_t velkor_gfx_sprite_atlas_query_v1(
    std::uint64_t* snapshot_token, std::uint32_t* renderer_generation, std::uint64_t* asset_generation,
    std::uint32_t* flags, std::uint64_t* stage_peak_cap_bytes, void* residents, std::uint32_t resident_capacity,
    std::uint32_t* resident_count, void* pages, std::uint32_t page_capacity, std::uint32_t* page_count, void* pairs,
    std::uint32_t pair_capacity, std::uint32_t* pair_count) {
    // Only the caller's buffers and their capacities are recorded, with pointers written as ptr or
    // NULL. The line is recorded when the statement ends, before the atlas answers.
    Call("velkor_gfx_sprite_atlas_query_v1").p(residents).u(resident_capacity).p(pages).u(page_capacity).p(pairs)
        .u(pair_capacity);
    return int_result("velkor_gfx_sprite_atlas_query_v1",
                      stand_in_atlas::query(snapshot_token, renderer_generation, asset_generation, flags,
                                            stage_peak_cap_bytes, residents, resident_capacity, resident_count,
                                            pages, page_capacity, page_count, pairs, pair_capacity, pair_count));
}
EXPORT std::int32_t velkor_gfx_sprite_atlas_stage_plan_v1(std::uint64_t snapshot_token, const void* pages,
                                                          std::uint32_t page_count, const void* placements,
                                                          std::uint32_t placement_count) {
    Call("velkor_gfx_sprite_atlas_stage_plan_v1").u(snapshot_token).p(pages).u(page_count).p(placements)
        .u(placement_count);
    // The plan is passed through unchanged, together with its snapshot token.
    return int_result("velkor_gfx_sprite_atlas_stage_plan_v1",
                      stand_in_atlas::stage_plan(snapshot_token, pages, page_count, placements, placement_count));
}
EXPORT std::int32_t velkor_gfx_sprite_atlas_commit_plan_v1(std::uint64_t snapshot_token) {
    // Only the snapshot token reaches the atlas; committing has no other input.
    Call("velkor_gfx_sprite_atlas_commit_plan_v1").u(snapshot_token);
    return int_result("velkor_gfx_sprite_atlas_commit_plan_v1", stand_in_atlas::commit_plan(snapshot_token));
}
