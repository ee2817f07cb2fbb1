// Guest sound calls: each goes to the host's callback for the operation when
// one is installed, else to the library's symbol of the same name, else does
// nothing and returns 0.
#include "runtime/runtime_bridge/audio.hpp"

#include <cstdint>
#include <utility>

#include "runtime/common/locked_table.hpp"
#include "runtime/guest_storage/text_handles.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

using AudioHostCell = std::optional<VelkorAudioHostApi>;

// Allocated once and never deleted, so the table outlives static destruction and a sound call made
// while the program exits still finds it.
LockedTable<AudioHostCell>& audio_host_api() {
    static auto* AUDIO_HOST_API = new LockedTable<AudioHostCell>();
    return *AUDIO_HOST_API;
}

// The callbacks are called on this copy, after the lock is released.
AudioHostCell audio_host_copy() { return *audio_host_api().lock(kAudioHostApiPoison); }

// Host slot, else library symbol, else nothing (0).
template <auto HostSlot, auto LibrarySymbol, class... Args>
auto dispatch_sound(Args... args) {
    using R = decltype((std::declval<VelkorAudioHostApi&>().*HostSlot)(args...));
    // The host table is copied first, so the callback runs with no lock held; a host table whose
    // slot is null falls through to the library rather than answering 0.
    if (const auto host = audio_host_copy(); host && (*host).*HostSlot != nullptr) {
        return ((*host).*HostSlot)(args...);
    }
    const auto api = graphics_assets_api();
    // R() is 0 for the int32 calls and a plain return for the void ones, so every entry point
    // below shares this one fallback.
    if (!api || (*api)->*LibrarySymbol == nullptr) return R();
    return ((*api)->*LibrarySymbol)(args...);
}

// A text argument becomes a C text for the call; one that cannot is 0 and
// reaches no provider (nor loads the library).
template <auto HostSlot, auto LibrarySymbol>
std::int32_t dispatch_sound_text(std::int32_t handle) {
    // A handle that does not convert gives an empty optional, and the call returns 0 before any
    // host slot or library symbol is looked at.
    const auto text = jit_text_arg_to_cstring(handle);
    if (!text) return 0;
    // text lives until this function returns, so the pointer from c_str stays valid for the whole
    // provider call.
    return dispatch_sound<HostSlot, LibrarySymbol>(text->c_str());
}

}  // namespace

// Assigned under the lock, so a guest call copies either the old table or the new one whole, never
// a mix of the two.
void install_audio_host_api(std::optional<VelkorAudioHostApi> api) {
    *audio_host_api().lock(kAudioHostApiPoison) = api;
}

std::optional<VelkorAudioHostApi> current_audio_host_api() { return audio_host_copy(); }

}  // namespace velkor

using velkor::dispatch_sound;
using velkor::dispatch_sound_text;
using Host = VelkorAudioHostApi;
using Lib = velkor::VelkorGraphicsAssetsApi;

extern "C" {

// Sample rate, channels and frames pass unchanged to whichever provider answers; with none, the
// result is 0.
std::int32_t velkor_jit_audio_init(std::int32_t sample_rate, std::int32_t channels, std::int32_t frames) {
    return dispatch_sound<&Host::init, &Lib::velkor_audio_init>(sample_rate, channels, frames);
}
void velkor_jit_audio_shutdown(void) { dispatch_sound<&Host::shutdown, &Lib::velkor_audio_shutdown>(); }
std::int32_t velkor_jit_audio_is_available(void) {
    return dispatch_sound<&Host::is_available, &Lib::velkor_audio_is_available>();
}
std::int32_t velkor_jit_audio_get_sample_rate(void) {
    return dispatch_sound<&Host::get_sample_rate, &Lib::velkor_audio_get_sample_rate>();
}
std::int32_t velkor_jit_audio_get_channels(void) {
    return dispatch_sound<&Host::get_channels, &Lib::velkor_audio_get_channels>();
}
std::int32_t velkor_jit_audio_get_queued_frames(void) {
    return dispatch_sound<&Host::get_queued_frames, &Lib::velkor_audio_get_queued_frames>();
}
std::int32_t velkor_jit_audio_get_underruns(void) {
    return dispatch_sound<&Host::get_underruns, &Lib::velkor_audio_get_underruns>();
}

// With a host table installed only the host's push is used: a host that takes
// over sound must not have samples leak to the library's device.
std::int32_t velkor_jit_audio_push_f32_interleaved(std::int32_t array, std::int32_t frames) {
    // push and channels are taken from the same provider, so the sample count below matches the
    // device the samples go to.
    int (*push)(const float*, int) = nullptr;
    int channels = 0;
    if (const auto host = velkor::audio_host_copy()) {
        // A host table lacking either slot gives 0 here instead of falling back to the library,
        // unlike dispatch_sound.
        if (host->get_channels == nullptr || host->push_f32_interleaved == nullptr) return 0;
        push = host->push_f32_interleaved;
        channels = host->get_channels();
    } else {
        const auto api = velkor::graphics_assets_api();
        if (!api || (*api)->velkor_audio_push_f32_interleaved == nullptr) return 0;
        push = (*api)->velkor_audio_push_f32_interleaved;
        // With no host table this goes through dispatch_sound, which then reaches the library's
        // own channel count.
        channels = velkor_jit_audio_get_channels();
    }
    if (frames <= 0 || channels <= 0) return 0;
    std::int32_t count = 0;
    // count is samples, not frames: 2 channels by 512 frames asks for 1024 floats; 2 by
    // 1,500,000,000 overflows int32 and gives 0.
    if (__builtin_mul_overflow(channels, frames, &count)) return 0;
    // A null pointer ends the call with 0 before the provider sees any samples.
    const float* samples = velkor_jit_global_f32_array_ptr(array, 0, count);
    if (samples == nullptr) return 0;
    // The provider gets frames, not count; the interleaved buffer holds count = channels × frames
    // floats.
    return push(samples, frames);
}

// Load calls take a guest text handle for the path and go through dispatch_sound_text, so a handle
// that does not convert gives 0.
std::int32_t velkor_jit_audio_load_wav(std::int32_t path) {
    return dispatch_sound_text<&Host::load_wav, &Lib::velkor_audio_load_wav>(path);
}
void velkor_jit_audio_release(std::int32_t handle) { dispatch_sound<&Host::release, &Lib::velkor_audio_release>(handle); }
std::int32_t velkor_jit_audio_play(std::int32_t handle, std::int32_t option, float volume, float pan) {
    return dispatch_sound<&Host::play, &Lib::velkor_audio_play>(handle, option, volume, pan);
}
void velkor_jit_audio_stop(std::int32_t voice) { dispatch_sound<&Host::stop, &Lib::velkor_audio_stop>(voice); }
std::int32_t velkor_jit_audio_voice_is_playing(std::int32_t voice) {
    return dispatch_sound<&Host::voice_is_playing, &Lib::velkor_audio_voice_is_playing>(voice);
}
void velkor_jit_audio_voice_set_paused(std::int32_t voice, std::int32_t paused) {
    dispatch_sound<&Host::voice_set_paused, &Lib::velkor_audio_voice_set_paused>(voice, paused);
}
void velkor_jit_audio_voice_set_volume_pan(std::int32_t voice, float volume, float pan) {
    dispatch_sound<&Host::voice_set_volume_pan, &Lib::velkor_audio_voice_set_volume_pan>(voice, volume, pan);
}
std::int32_t velkor_jit_audio_load_music(std::int32_t path) {
    return dispatch_sound_text<&Host::load_music, &Lib::velkor_audio_load_music>(path);
}
std::int32_t velkor_jit_audio_load_effect(std::int32_t path) {
    return dispatch_sound_text<&Host::load_effect, &Lib::velkor_audio_load_effect>(path);
}
std::int32_t velkor_jit_audio_play_music(std::int32_t handle, std::int32_t option, float volume) {
    return dispatch_sound<&Host::play_music, &Lib::velkor_audio_play_music>(handle, option, volume);
}
void velkor_jit_audio_stop_music(std::int32_t music) {
    dispatch_sound<&Host::stop_music, &Lib::velkor_audio_stop_music>(music);
}
void velkor_jit_audio_pause_music(std::int32_t music, std::int32_t paused) {
    dispatch_sound<&Host::pause_music, &Lib::velkor_audio_pause_music>(music, paused);
}
void velkor_jit_audio_set_music_volume(std::int32_t music, float volume) {
    dispatch_sound<&Host::set_music_volume, &Lib::velkor_audio_set_music_volume>(music, volume);
}
// As with the other dispatch_sound calls, the result is whatever the provider returns, and 0 only
// when none answers.
std::int32_t velkor_jit_audio_play_effect(std::int32_t handle, float volume) {
    return dispatch_sound<&Host::play_effect, &Lib::velkor_audio_play_effect>(handle, volume);
}

}  // extern "C"
