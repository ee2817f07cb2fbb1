// Sound files in the runtime library, shared by the stand-in and the window
// library: loading at once or as asset tasks decoded on a thread of their own,
// the one mixer of the process, and what drives it: the sound device's
// callback (window), the session clock (stand-in), or, without a device, the
// wall clock. The library's entries hand out the handle, task and voice ids
// (counted in library_state); this keeps what they name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sound_mixer.hpp"

namespace library_sound {

// Task states as velkor_asset_task_poll reports them.
constexpr int kTaskUnknown = 0;
constexpr int kTaskLoading = 1;
constexpr int kTaskReady = 3;
constexpr int kTaskFailed = 4;

// What moves the voices on.
enum class Driver {
    Device,     // the device's callback calls mix()
    WallClock,  // nothing plays; voices move on as if heard in real time
    Session,    // the host's session clock (follow_clock), in whole frames
};
void set_driver(Driver driver);
// With the session driver, whether a poll of a loading task waits for its
// decoding: a session on simulated time must not depend on how fast the
// machine decodes. Off unless set.
void set_tasks_wait(bool wait);

// Relative sound paths are taken from the asset root.
void note_asset_root(const char* path);
// The device format (velkor_audio_init); the tone queue holds a second.
void set_format(int rate, int channels);

// Reads and decodes the file now; stores it as `handle` and returns it, or
// says why on one line naming the file and returns 0.
int load_now(int handle, const char* path);
// Starts decoding the file as task `task` on the decoding thread.
int request(int task, const char* path);
bool owns_task(int task);
int poll(int task);
// The sound's handle once the task is ready (it is stored as `handle`), else 0.
int take_handle(int task, int handle);
// Forgets the task; what it decoded, or decodes still, is freed.
bool cancel(int task);

void release(int handle);
int play(int voice, int handle, int option, float volume, float pan);
void stop(int voice);
int playing(int voice);
void set_paused(int voice, int paused);
void set_volume_pan(int voice, float volume, float pan);

int queue_tones(const float* samples, int frames);
int queued_frames();
// The device callback's pull.
void mix(float* out, int frames);
// The session clock stands at `frame` sound frames: voices are mixed up to
// there and what they sounded goes to the capture.
void follow_clock(std::uint64_t frame);

std::size_t sound_bytes();
// Voices started since the last reset.
long voices_started();
// Forgets sounds, tasks, voices and the clock (the driver and format stay).
void reset();

Mixer& mixer();

}  // namespace library_sound
