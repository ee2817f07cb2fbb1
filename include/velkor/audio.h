/* Sound for guest code. Each velkor_jit_audio_* function forwards its
 * arguments unchanged to the host's sound callbacks when the host installed
 * one for the operation, else to the graphics runtime library's symbol of the
 * same name; when neither offers it, the call does nothing and returns 0.
 * Text arguments are string handles; the push takes the name id of a guest f32
 * array of interleaved samples. */
#ifndef VELKOR_AUDIO_H
#define VELKOR_AUDIO_H

#include <stdint.h>

#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

/* Sound callbacks a host may install; any slot may be null. The order is that
 * of the library's 22 velkor_audio_* symbols. */
typedef struct VelkorAudioHostApi {
    int (*init)(int sample_rate, int channels, int frames);
    void (*shutdown)(void);
    int (*is_available)(void);
    int (*get_sample_rate)(void);
    int (*get_channels)(void);
    int (*get_queued_frames)(void);
    int (*get_underruns)(void);
    int (*push_f32_interleaved)(const float* samples, int frames);
    int (*load_wav)(const char* path);
    void (*release)(int handle);
    int (*play)(int handle, int option, float volume, float pan);
    void (*stop)(int voice);
    int (*voice_is_playing)(int voice);
    void (*voice_set_paused)(int voice, int paused);
    void (*voice_set_volume_pan)(int voice, float volume, float pan);
    int (*load_music)(const char* path);
    int (*load_effect)(const char* path);
    int (*play_music)(int handle, int option, float volume);
    void (*stop_music)(int music);
    void (*pause_music)(int music, int paused);
    void (*set_music_volume)(int music, float volume);
    int (*play_effect)(int handle, float volume);
} VelkorAudioHostApi;

VELKOR_EXPORT int32_t velkor_jit_audio_init(int32_t sample_rate, int32_t channels, int32_t frames);
VELKOR_EXPORT void velkor_jit_audio_shutdown(void);
VELKOR_EXPORT int32_t velkor_jit_audio_is_available(void);
VELKOR_EXPORT int32_t velkor_jit_audio_get_sample_rate(void);
VELKOR_EXPORT int32_t velkor_jit_audio_get_channels(void);
VELKOR_EXPORT int32_t velkor_jit_audio_get_queued_frames(void);
VELKOR_EXPORT int32_t velkor_jit_audio_get_underruns(void);
/* Pushes `frames` interleaved frames of the provider's channel count from
 * field 0 of the guest f32 array. With a host table installed, only the host's
 * push is used (0 when it lacks push or get_channels). */
VELKOR_EXPORT int32_t velkor_jit_audio_push_f32_interleaved(int32_t array, int32_t frames);
VELKOR_EXPORT int32_t velkor_jit_audio_load_wav(int32_t path);
VELKOR_EXPORT void velkor_jit_audio_release(int32_t handle);
VELKOR_EXPORT int32_t velkor_jit_audio_play(int32_t handle, int32_t option, float volume, float pan);
VELKOR_EXPORT void velkor_jit_audio_stop(int32_t voice);
VELKOR_EXPORT int32_t velkor_jit_audio_voice_is_playing(int32_t voice);
VELKOR_EXPORT void velkor_jit_audio_voice_set_paused(int32_t voice, int32_t paused);
VELKOR_EXPORT void velkor_jit_audio_voice_set_volume_pan(int32_t voice, float volume, float pan);
VELKOR_EXPORT int32_t velkor_jit_audio_load_music(int32_t path);
VELKOR_EXPORT int32_t velkor_jit_audio_load_effect(int32_t path);
VELKOR_EXPORT int32_t velkor_jit_audio_play_music(int32_t handle, int32_t option, float volume);
VELKOR_EXPORT void velkor_jit_audio_stop_music(int32_t music);
VELKOR_EXPORT void velkor_jit_audio_pause_music(int32_t music, int32_t paused);
VELKOR_EXPORT void velkor_jit_audio_set_music_volume(int32_t music, float volume);
VELKOR_EXPORT int32_t velkor_jit_audio_play_effect(int32_t handle, float volume);

VELKOR_EXTERN_C_END

#endif
