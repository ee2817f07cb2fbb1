// The assets function table: the graphics runtime library's guest-side entry
// points, resolved once per process on first use. The guest graphics, sound,
// clipboard and external-address calls and two host helpers go through it.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/common/result.hpp"
#include "runtime/runtime_bridge/dynamic_library.hpp"

namespace velkor {

// One member per library symbol, named after it, in resolution order. Required
// entries are never null in a loaded table; an absent optional one is null.
struct VelkorGraphicsAssetsApi {
    Library library;  // stays open for the life of the process

    int (*velkor_gfx_load_sprite)(const char* path, int width, int height) = nullptr;  // required
    int (*velkor_gfx_set_next_sprite_atlas_policy_v3)(std::uint8_t eligible, std::uint64_t group_hash,
                                                      std::uint32_t a, std::uint64_t b, std::uint32_t c,
                                                      std::uint32_t d) = nullptr;
    int (*velkor_asset_request_sprite_with_policy_v3)(const char* path, int width, int height, std::uint8_t eligible,
                                                      std::uint64_t group_hash, std::uint32_t a, std::uint64_t b,
                                                      std::uint32_t c, std::uint32_t d) = nullptr;
    int (*velkor_asset_request_sprite)(const char* path, int width, int height) = nullptr;
    int (*velkor_asset_request_audio)(const char* path) = nullptr;
    int (*velkor_asset_task_poll)(int task) = nullptr;
    int (*velkor_asset_task_take_handle)(int task) = nullptr;
    int (*velkor_asset_task_cancel)(int task) = nullptr;                // result ignored
    void (*velkor_gfx_release_sprite)(int handle) = nullptr;            // required
    void (*velkor_gfx_release_font)(int font) = nullptr;                // required
    int (*velkor_font_status)(int font) = nullptr;
    int (*velkor_gfx_dump_bmp)(const char* path) = nullptr;             // required
    int (*velkor_gfx_dump_png)(const char* path) = nullptr;
    int (*velkor_host_schedule_screenshot)(const char* path) = nullptr;
    int (*velkor_host_focus_game_window)() = nullptr;
    int (*velkor_gfx_poll_reload)(int handle) = nullptr;                // required
    int (*velkor_load_font)(const char* path, int size) = nullptr;      // required
    float (*velkor_measure_text)(int font, const char* text) = nullptr;  // required
    int (*velkor_gfx_cache_text)(int font, const char* text) = nullptr;  // required
    int (*velkor_gfx_replace_text)(int old_handle, int font, const char* text) = nullptr;
    float (*velkor_gfx_measure_text_cached)(int text_handle) = nullptr;         // required
    float (*velkor_gfx_measure_text_cached_height)(int text_handle) = nullptr;  // required
    int (*velkor_clipboard_load_ascii)(std::uint8_t* buffer, int cap) = nullptr;
    int (*velkor_clipboard_save_ascii)(const std::uint8_t* bytes, int len) = nullptr;
    int (*velkor_open_external_url)(const std::uint8_t* bytes, int len) = nullptr;
    int (*velkor_audio_init)(int sample_rate, int channels, int frames) = nullptr;
    void (*velkor_audio_shutdown)() = nullptr;
    int (*velkor_audio_is_available)() = nullptr;
    int (*velkor_audio_get_sample_rate)() = nullptr;
    int (*velkor_audio_get_channels)() = nullptr;
    int (*velkor_audio_get_queued_frames)() = nullptr;
    int (*velkor_audio_get_underruns)() = nullptr;
    int (*velkor_audio_push_f32_interleaved)(const float* samples, int frames) = nullptr;
    int (*velkor_audio_load_wav)(const char* path) = nullptr;
    void (*velkor_audio_release)(int handle) = nullptr;
    int (*velkor_audio_play)(int handle, int option, float volume, float pan) = nullptr;
    void (*velkor_audio_stop)(int voice) = nullptr;
    int (*velkor_audio_voice_is_playing)(int voice) = nullptr;
    void (*velkor_audio_voice_set_paused)(int voice, int paused) = nullptr;
    void (*velkor_audio_voice_set_volume_pan)(int voice, float volume, float pan) = nullptr;
    int (*velkor_audio_load_music)(const char* path) = nullptr;
    int (*velkor_audio_load_effect)(const char* path) = nullptr;
    int (*velkor_audio_play_music)(int handle, int option, float volume) = nullptr;
    void (*velkor_audio_stop_music)(int music) = nullptr;
    void (*velkor_audio_pause_music)(int music, int paused) = nullptr;
    void (*velkor_audio_set_music_volume)(int music, float volume) = nullptr;
    int (*velkor_audio_play_effect)(int handle, float volume) = nullptr;

    // Tries the candidate list; checks the ABI version only.
    static Result<VelkorGraphicsAssetsApi> load_default();
    // Opens one path (as given) and resolves the table from it.
    static Result<VelkorGraphicsAssetsApi> load(const std::string& path);
};

inline constexpr const char* kAssetsApiNotFound = "failed to load velkor_graphics runtime library for asset calls";

// The process's table, loading it on the first call. A failed load is final:
// every later call returns the same message.
Result<const VelkorGraphicsAssetsApi*> graphics_assets_api();

// True once a load has been started in this process (for tests).
bool graphics_assets_api_load_started();

}  // namespace velkor
