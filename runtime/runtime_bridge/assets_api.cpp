#include "runtime/runtime_bridge/assets_api.hpp"

#include <atomic>
#include <utility>

#include "runtime/runtime_bridge/library_identity.hpp"

namespace velkor {

namespace {

// Resolves one entry. A missing optional entry is left null; a missing
// required one fails with the lookup's message.
class Resolver {
public:
    explicit Resolver(const Library& library) : library_(library) {}

    template <class F>
    Resolver& entry(F& slot, const char* name, bool required = false) {
        slot = nullptr;
        if (!error_.empty()) return *this;
        auto address = Library::symbol_address(library_, name);
        if (address) {
            slot = reinterpret_cast<F>(*address);
        } else if (required) {
            error_ = address.error();
        }
        return *this;
    }
    const std::string& error() const { return error_; }

private:
    const Library& library_;
    std::string error_;
};

constexpr bool R = true;

std::atomic<bool> load_started{false};

}  // namespace

Result<VelkorGraphicsAssetsApi> VelkorGraphicsAssetsApi::load(const std::string& path) {
    auto library = Library::load(path);
    if (!library) return Err(library.error());
    if (auto abi = verify_graphics_runtime_abi(*library, path); !abi) return Err(abi.error());
    VelkorGraphicsAssetsApi api{std::move(*library)};
    Resolver r(api.library);
    r.entry(api.velkor_gfx_load_sprite, "velkor_gfx_load_sprite", R)
        .entry(api.velkor_gfx_set_next_sprite_atlas_policy_v3, "velkor_gfx_set_next_sprite_atlas_policy_v3")
        .entry(api.velkor_asset_request_sprite_with_policy_v3, "velkor_asset_request_sprite_with_policy_v3")
        .entry(api.velkor_asset_request_sprite, "velkor_asset_request_sprite")
        .entry(api.velkor_asset_request_audio, "velkor_asset_request_audio")
        .entry(api.velkor_asset_task_poll, "velkor_asset_task_poll")
        .entry(api.velkor_asset_task_take_handle, "velkor_asset_task_take_handle")
        .entry(api.velkor_asset_task_cancel, "velkor_asset_task_cancel")
        .entry(api.velkor_gfx_release_sprite, "velkor_gfx_release_sprite", R)
        .entry(api.velkor_gfx_release_font, "velkor_gfx_release_font", R)
        .entry(api.velkor_font_status, "velkor_font_status")
        .entry(api.velkor_gfx_dump_bmp, "velkor_gfx_dump_bmp", R)
        .entry(api.velkor_gfx_dump_png, "velkor_gfx_dump_png")
        .entry(api.velkor_host_schedule_screenshot, "velkor_host_schedule_screenshot")
        .entry(api.velkor_host_focus_game_window, "velkor_host_focus_game_window")
        .entry(api.velkor_gfx_poll_reload, "velkor_gfx_poll_reload", R)
        .entry(api.velkor_load_font, "velkor_load_font", R)
        .entry(api.velkor_measure_text, "velkor_measure_text", R)
        .entry(api.velkor_gfx_cache_text, "velkor_gfx_cache_text", R)
        .entry(api.velkor_gfx_replace_text, "velkor_gfx_replace_text")
        .entry(api.velkor_gfx_measure_text_cached, "velkor_gfx_measure_text_cached", R)
        .entry(api.velkor_gfx_measure_text_cached_height, "velkor_gfx_measure_text_cached_height", R)
        .entry(api.velkor_clipboard_load_ascii, "velkor_clipboard_load_ascii")
        .entry(api.velkor_clipboard_save_ascii, "velkor_clipboard_save_ascii")
        .entry(api.velkor_open_external_url, "velkor_open_external_url")
        .entry(api.velkor_audio_init, "velkor_audio_init")
        .entry(api.velkor_audio_shutdown, "velkor_audio_shutdown")
        .entry(api.velkor_audio_is_available, "velkor_audio_is_available")
        .entry(api.velkor_audio_get_sample_rate, "velkor_audio_get_sample_rate")
        .entry(api.velkor_audio_get_channels, "velkor_audio_get_channels")
        .entry(api.velkor_audio_get_queued_frames, "velkor_audio_get_queued_frames")
        .entry(api.velkor_audio_get_underruns, "velkor_audio_get_underruns")
        .entry(api.velkor_audio_push_f32_interleaved, "velkor_audio_push_f32_interleaved")
        .entry(api.velkor_audio_load_wav, "velkor_audio_load_wav")
        .entry(api.velkor_audio_release, "velkor_audio_release")
        .entry(api.velkor_audio_play, "velkor_audio_play")
        .entry(api.velkor_audio_stop, "velkor_audio_stop")
        .entry(api.velkor_audio_voice_is_playing, "velkor_audio_voice_is_playing")
        .entry(api.velkor_audio_voice_set_paused, "velkor_audio_voice_set_paused")
        .entry(api.velkor_audio_voice_set_volume_pan, "velkor_audio_voice_set_volume_pan")
        .entry(api.velkor_audio_load_music, "velkor_audio_load_music")
        .entry(api.velkor_audio_load_effect, "velkor_audio_load_effect")
        .entry(api.velkor_audio_play_music, "velkor_audio_play_music")
        .entry(api.velkor_audio_stop_music, "velkor_audio_stop_music")
        .entry(api.velkor_audio_pause_music, "velkor_audio_pause_music")
        .entry(api.velkor_audio_set_music_volume, "velkor_audio_set_music_volume")
        .entry(api.velkor_audio_play_effect, "velkor_audio_play_effect");
    if (!r.error().empty()) return Err(r.error());  // api, and with it the library, is closed here
    return api;
}

Result<VelkorGraphicsAssetsApi> VelkorGraphicsAssetsApi::load_default() {
    std::string last_error = kAssetsApiNotFound;
    for (const auto& path : runtime_library_candidate_paths()) {
        if (!runtime_library_candidate_exists(path)) continue;
        auto api = load(path);
        if (api) return api;
        last_error = api.error();
    }
    return Err(last_error);
}

Result<const VelkorGraphicsAssetsApi*> graphics_assets_api() {
    // Loaded once; never replaced and never freed, so its library stays open.
    static const auto* API = [] {
        load_started.store(true);
        return new Result<VelkorGraphicsAssetsApi>(VelkorGraphicsAssetsApi::load_default());
    }();
    if (!API->ok()) return Err(API->error());
    return &API->value();
}

bool graphics_assets_api_load_started() { return load_started.load(); }

}  // namespace velkor
