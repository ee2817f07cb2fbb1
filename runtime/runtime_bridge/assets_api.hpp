// The assets function table: the graphics runtime library's guest-side entry
// points, resolved once per process on first use. The guest graphics, sound,
// clipboard and external-address calls and two host helpers go through it.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/common/result.hpp"
#include "runtime/runtime_bridge/dynamic_library.hpp"

namespace velkor {

// The table's entries, in resolution order: name, required or optional,
// signature. Required entries are never null in a loaded table; an absent
// optional one is null.
#define VELKOR_GRAPHICS_ASSETS_ENTRIES(X)                                                                     \
    X(velkor_gfx_load_sprite, kRequired, int(const char* path, int width, int height))                        \
    X(velkor_gfx_set_next_sprite_atlas_policy_v3, kOptional,                                                  \
      int(std::uint8_t eligible, std::uint64_t group_hash, std::uint32_t a, std::uint64_t b, std::uint32_t c, \
        std::uint32_t d))                                                                                     \
    X(velkor_asset_request_sprite_with_policy_v3, kOptional,                                                  \
      int(const char* path, int width, int height, std::uint8_t eligible, std::uint64_t group_hash,           \
        std::uint32_t a, std::uint64_t b, std::uint32_t c, std::uint32_t d))                                  \
    X(velkor_asset_request_sprite, kOptional, int(const char* path, int width, int height))                   \
    X(velkor_asset_request_audio, kOptional, int(const char* path))                                           \
    X(velkor_asset_task_poll, kOptional, int(int task))                                                       \
    X(velkor_asset_task_take_handle, kOptional, int(int task))                                                \
    X(velkor_asset_task_cancel, kOptional, int(int task))                                                     \
    X(velkor_gfx_release_sprite, kRequired, void(int handle))                                                 \
    X(velkor_gfx_release_font, kRequired, void(int font))                                                     \
    X(velkor_font_status, kOptional, int(int font))                                                           \
    X(velkor_gfx_dump_bmp, kRequired, int(const char* path))                                                  \
    X(velkor_gfx_dump_png, kOptional, int(const char* path))                                                  \
    X(velkor_host_schedule_screenshot, kOptional, int(const char* path))                                      \
    X(velkor_host_focus_game_window, kOptional, int())                                                        \
    X(velkor_gfx_poll_reload, kRequired, int(int handle))                                                     \
    X(velkor_load_font, kRequired, int(const char* path, int size))                                           \
    X(velkor_measure_text, kRequired, float(int font, const char* text))                                      \
    X(velkor_gfx_cache_text, kRequired, int(int font, const char* text))                                      \
    X(velkor_gfx_replace_text, kOptional, int(int old_handle, int font, const char* text))                    \
    X(velkor_gfx_measure_text_cached, kRequired, float(int text_handle))                                      \
    X(velkor_gfx_measure_text_cached_height, kRequired, float(int text_handle))                               \
    X(velkor_clipboard_load_ascii, kOptional, int(std::uint8_t* buffer, int cap))                             \
    X(velkor_clipboard_save_ascii, kOptional, int(const std::uint8_t* bytes, int len))                        \
    X(velkor_open_external_url, kOptional, int(const std::uint8_t* bytes, int len))                           \
    X(velkor_audio_init, kOptional, int(int sample_rate, int channels, int frames))                           \
    X(velkor_audio_shutdown, kOptional, void())                                                               \
    X(velkor_audio_is_available, kOptional, int())                                                            \
    X(velkor_audio_get_sample_rate, kOptional, int())                                                         \
    X(velkor_audio_get_channels, kOptional, int())                                                            \
    X(velkor_audio_get_queued_frames, kOptional, int())                                                       \
    X(velkor_audio_get_underruns, kOptional, int())                                                           \
    X(velkor_audio_push_f32_interleaved, kOptional, int(const float* samples, int frames))                    \
    X(velkor_audio_load_wav, kOptional, int(const char* path))                                                \
    X(velkor_audio_release, kOptional, void(int handle))                                                      \
    X(velkor_audio_play, kOptional, int(int handle, int option, float volume, float pan))                     \
    X(velkor_audio_stop, kOptional, void(int voice))                                                          \
    X(velkor_audio_voice_is_playing, kOptional, int(int voice))                                               \
    X(velkor_audio_voice_set_paused, kOptional, void(int voice, int paused))                                  \
    X(velkor_audio_voice_set_volume_pan, kOptional, void(int voice, float volume, float pan))                 \
    X(velkor_audio_load_music, kOptional, int(const char* path))                                              \
    X(velkor_audio_load_effect, kOptional, int(const char* path))                                             \
    X(velkor_audio_play_music, kOptional, int(int handle, int option, float volume))                          \
    X(velkor_audio_stop_music, kOptional, void(int music))                                                    \
    X(velkor_audio_pause_music, kOptional, void(int music, int paused))                                       \
    X(velkor_audio_set_music_volume, kOptional, void(int music, float volume))                                \
    X(velkor_audio_play_effect, kOptional, int(int handle, float volume))

// One member per entry, named after its symbol.
struct VelkorGraphicsAssetsApi {
    Library library;  // stays open for the life of the process

    VELKOR_GRAPHICS_ASSETS_ENTRIES(VELKOR_TABLE_MEMBER)

    // Tries the candidate list; checks the ABI version only.
    static Result<VelkorGraphicsAssetsApi> load_default();
    // Opens one path (as given) and resolves the table from it.
    static Result<VelkorGraphicsAssetsApi> load(const std::string& path);
    // The table of a library opened by the search; `path` names it.
    static Result<VelkorGraphicsAssetsApi> from_library(Library library, const std::string& path);
};

inline constexpr const char* kAssetsApiNotFound = "failed to load velkor_graphics runtime library for asset calls";

// The process's table, loading it on the first call. A failed load is final:
// every later call returns the same message.
Result<const VelkorGraphicsAssetsApi*> graphics_assets_api();

// True once a load has been started in this process (for tests).
bool graphics_assets_api_load_started();

}  // namespace velkor
