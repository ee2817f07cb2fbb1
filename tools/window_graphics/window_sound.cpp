// The window library's sound device: the default SDL audio device, opened at
// the format the game asks for (32-bit float samples, the rate, channels and
// buffer frames given). Its callback pulls the mix (tools/library_sound): the
// tones the game pushes, queued one after another, and the voices playing
// sound files. The callback takes only the mixer's lock, which the frame
// thread holds for a few table operations at a time, never across decoding.
// Without a device the library plays silent: init still succeeds, so the
// game goes on as it would with sound, pushed samples are dropped, voices end
// when they would have been heard, and one line on standard error says so,
// once per process. SDL's disk driver (SDL_AUDIODRIVER=disk,
// SDL_DISKAUDIOFILE=path) writes the played samples to a file, silence where
// nothing was queued.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "library_sound.hpp"
#include "library_state.hpp"
#include "window_state.hpp"

namespace {

// The device and the format asked for. A host that ends without shutting the
// sound down leaves the device open: SDL's audio thread would go on pulling
// the mix while the process's static objects are destroyed at exit, so the
// device is closed here, before the mixer goes (made first, it is destroyed
// after). A forked child has no audio thread of its own to stop and leaves
// the parent's device alone.
struct Sound {
    Sound() { library_sound::mixer(); }
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    SDL_AudioDeviceID device = 0;
    int sample_rate = 0;
    int channels = 0;
    bool said_silent = false;
    pid_t opened_by = 0;  // the process that opened the device
};

std::mutex& sound_mutex() {
    static std::mutex m;
    return m;
}

Sound& sound() {
    static Sound s;
    return s;
}

// Stops SDL's audio thread: once this returns, no callback runs.
void close_device(Sound& s) {
    if (s.device == 0) return;
    SDL_CloseAudioDevice(s.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.device = 0;
}

Sound::~Sound() {
    if (opened_by == getpid()) close_device(*this);
}

// SDL's audio thread asks for the next buffer.
void pull_mix(void*, Uint8* stream, int len) {
    const int channels = library_sound::mixer().channels();
    const int frames = len / (channels * static_cast<int>(sizeof(float)));
    library_sound::mix(reinterpret_cast<float*>(stream), frames);
}

// The device at exactly the format asked for (SDL converts for the hardware);
// 0 with SDL's error set when there is none.
SDL_AudioDeviceID open_device(int sample_rate, int channels, int frames) {
    if (!window_graphics::start_sdl(SDL_INIT_AUDIO)) return 0;
    SDL_AudioSpec want{};
    want.freq = sample_rate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(channels);
    // Pulled in buffers of at most 1024 frames, whatever the game asks: a
    // voice played between two pulls waits for the next, at most a buffer.
    want.samples = static_cast<Uint16>(std::min(frames, 1024));
    want.callback = pull_mix;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    SDL_PauseAudioDevice(device, 0);
    return device;
}

int bytes_per_frame(const Sound& s) { return s.channels * static_cast<int>(sizeof(float)); }

}  // namespace

// Opens the device (closing one opened before); 0 only for a format that
// cannot be asked for: a rate or buffer size of 0 or less, channels outside
// 1..8, a buffer above 65535 frames.
EXPORT int velkor_audio_init(int sample_rate, int channels, int frames) {
    if (sample_rate <= 0 || channels <= 0 || channels > 8 || frames <= 0 || frames > 65535) return 0;
    std::lock_guard<std::mutex> lock(sound_mutex());
    Sound& s = sound();
    close_device(s);
    s.sample_rate = sample_rate;
    s.channels = channels;
    library_sound::set_format(sample_rate, channels);
    s.device = open_device(sample_rate, channels, frames);
    s.opened_by = getpid();
    library_sound::set_driver(s.device != 0 ? library_sound::Driver::Device : library_sound::Driver::WallClock);
    if (s.device == 0 && !s.said_silent) {
        s.said_silent = true;
        window_graphics::say("no sound device, the game plays silent", SDL_GetError());
    }
    return 1;
}

EXPORT void velkor_audio_shutdown(void) {
    std::lock_guard<std::mutex> lock(sound_mutex());
    close_device(sound());
    sound().sample_rate = sound().channels = 0;
    library_sound::set_driver(library_sound::Driver::WallClock);
}

EXPORT int velkor_audio_is_available(void) {
    std::lock_guard<std::mutex> lock(sound_mutex());
    return sound().device != 0 ? 1 : 0;
}

// The format asked for at init (also while silent); 0 before it.
EXPORT int velkor_audio_get_sample_rate(void) {
    std::lock_guard<std::mutex> lock(sound_mutex());
    return sound().sample_rate;
}

EXPORT int velkor_audio_get_channels(void) {
    std::lock_guard<std::mutex> lock(sound_mutex());
    return sound().channels;
}

EXPORT int velkor_audio_get_queued_frames(void) {
    std::lock_guard<std::mutex> lock(sound_mutex());
    return sound().device != 0 ? library_sound::queued_frames() : 0;
}

// Not counted: SDL fills a queue that ran dry with silence without telling.
EXPORT int velkor_audio_get_underruns(void) { return 0; }

// Queues the frames after those queued before, up to a second in all;
// returns the frames taken (all of them while silent, 0 before init or for a
// bad count).
EXPORT int velkor_audio_push_f32_interleaved(const float* samples, int frames) {
    std::lock_guard<std::mutex> lock(sound_mutex());
    const Sound& s = sound();
    if (samples == nullptr || frames <= 0 || s.channels == 0 || frames > INT32_MAX / bytes_per_frame(s)) return 0;
    if (s.device == 0) return frames;
    return library_sound::queue_tones(samples, frames);
}
