// The process's sound files, asset tasks, decoding thread and mixer.
#include "library_sound.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "asset_file.hpp"
#include "stand_in_render.hpp"

namespace library_sound {
namespace {

using Clock = std::chrono::steady_clock;

// A task id names another task once the library's counters are reset (and
// could be asked for again), so each request also has a serial of its own:
// the decoding thread stores what it decoded only into the request it took.
struct Task {
    std::string path;
    std::uint64_t serial = 0;
    int state = kTaskLoading;
    std::shared_ptr<const SoundData> sound;
};

struct Queued {
    int task;
    std::uint64_t serial;
};

struct Shared {
    Driver driver = Driver::Device;
    bool tasks_wait = false;
    std::string root;
    // The device's rate, 48 kHz until the game asks for another.
    int rate = 48000;
    std::map<int, Task> tasks;
    std::deque<Queued> queue;  // tasks to decode, oldest first
    std::uint64_t serial = 0;  // the last request's; never reset
    long started = 0;
    // Session clock: mixed up to here; unset until the clock is first set.
    bool clock_set = false;
    std::uint64_t mixed_to = 0;
    // Wall clock: mixed up to this time.
    Clock::time_point wall = Clock::now();
};

std::mutex& shared_mutex() {
    static std::mutex m;
    return m;
}

Shared& shared() {
    static Shared s;
    return s;
}

std::condition_variable& task_changed() {
    static std::condition_variable c;
    return c;
}

std::string resolve(const std::string& root, const char* path) {
    if (root.empty() || path[0] == '/') return path;
    return root + "/" + path;
}

// The file's sound, or null after one line on standard error that names the
// file and why it is left out.
std::shared_ptr<const SoundData> read_and_decode(const std::string& file) {
    stand_in_render::AssetBytes read = stand_in_render::load_asset(file, kLargestFileBytes);
    if (!read.error.empty()) return nullptr;
    Decoded d = decode_sound(read.bytes.data(), read.bytes.size());
    if (!d.sound) stand_in_render::say_left_out(file + ": " + d.error);
    return std::move(d.sound);
}

// The decoding thread: takes tasks in order, decodes without any lock held,
// and stores the result unless the task was cancelled meanwhile. It is
// started by the first request and joined when the library is unloaded; a
// forked child that requests again starts its own.
class Decoder {
public:
    // What the destructor and the thread use is made first, so it is
    // destroyed after the thread has stopped: the asset reader's list of
    // refusals too, which the thread is the first to use when a file is
    // missing (the thread went on refusing files while that list was freed).
    Decoder() {
        shared_mutex();
        shared();
        task_changed();
        stand_in_render::prepare_asset_loads();
    }
    ~Decoder() {
        {
            std::lock_guard<std::mutex> lock(shared_mutex());
            stopping_ = true;
        }
        task_changed().notify_all();
        if (thread_ != nullptr && owner_ == getpid()) {
            thread_->join();
            delete thread_;
        }
    }

    // Called with the shared lock held.
    void wake() {
        if (thread_ == nullptr || owner_ != getpid()) {
            // A thread of the parent that forked this process is not here;
            // its std::thread is left alone. The thread takes no signal: the
            // host's stop handling expects them on its own threads.
            sigset_t all, before;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &before);
            thread_ = new std::thread([this] { run(); });
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            owner_ = getpid();
        }
        task_changed().notify_all();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(shared_mutex());
        for (;;) {
            task_changed().wait(lock, [&] { return stopping_ || !shared().queue.empty(); });
            if (stopping_) return;
            const Queued next = shared().queue.front();
            shared().queue.pop_front();
            // The task, unless it was cancelled, reset or asked for anew
            // since it was queued.
            const auto find = [&] {
                auto it = shared().tasks.find(next.task);
                return it != shared().tasks.end() && it->second.serial == next.serial ? it : shared().tasks.end();
            };
            auto it = find();
            if (it == shared().tasks.end()) continue;
            const std::string file = resolve(shared().root, it->second.path.c_str());
            lock.unlock();
            std::shared_ptr<const SoundData> sound = read_and_decode(file);
            lock.lock();
            it = find();
            if (it != shared().tasks.end()) {
                it->second.state = sound ? kTaskReady : kTaskFailed;
                it->second.sound = std::move(sound);
            }
            task_changed().notify_all();
            // A cancelled task's sound is freed here, with the lock held
            // only as long as the other threads wait anyway.
        }
    }

    std::thread* thread_ = nullptr;
    pid_t owner_ = 0;
    bool stopping_ = false;
};

Decoder& decoder() {
    static Decoder d;
    return d;
}

// Without a device the voices move on in real time, so that the game's wait
// for a prompt ends when it would have been heard. Called before the voices
// are looked at.
void follow_wall_clock() {
    std::uint64_t frames = 0;
    {
        std::lock_guard<std::mutex> lock(shared_mutex());
        Shared& s = shared();
        if (s.driver != Driver::WallClock) return;
        const Clock::time_point now = Clock::now();
        frames = static_cast<std::uint64_t>(std::chrono::duration<double>(now - s.wall).count() * s.rate);
        s.wall += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
            static_cast<double>(frames) / std::max(s.rate, 1)));
    }
    thread_local std::vector<float> scratch;
    const int channels = mixer().channels();
    constexpr std::uint64_t kStretch = 4096;
    scratch.resize(kStretch * static_cast<std::size_t>(std::max(channels, 1)));
    while (frames > 0 && mixer().sounding()) {
        const auto n = static_cast<int>(std::min(frames, kStretch));
        mixer().mix(scratch.data(), n);
        frames -= static_cast<std::uint64_t>(n);
    }
}

bool session_without_clock() {
    std::lock_guard<std::mutex> lock(shared_mutex());
    return shared().driver == Driver::Session && !shared().clock_set;
}

}  // namespace

Mixer& mixer() {
    static Mixer m;
    return m;
}

void set_driver(Driver driver) {
    std::lock_guard<std::mutex> lock(shared_mutex());
    shared().driver = driver;
    shared().wall = Clock::now();
}

void set_tasks_wait(bool wait) {
    std::lock_guard<std::mutex> lock(shared_mutex());
    shared().tasks_wait = wait;
}

void note_asset_root(const char* path) {
    std::lock_guard<std::mutex> lock(shared_mutex());
    shared().root = path == nullptr ? "" : path;
}

void set_format(int rate, int channels) {
    {
        std::lock_guard<std::mutex> lock(shared_mutex());
        shared().rate = rate;
    }
    mixer().set_format(rate, channels, rate);
}

int load_now(int handle, const char* path) {
    if (path == nullptr || handle <= 0) return 0;
    std::string file;
    {
        std::lock_guard<std::mutex> lock(shared_mutex());
        file = resolve(shared().root, path);
    }
    std::shared_ptr<const SoundData> sound = read_and_decode(file);
    if (!sound) return 0;
    mixer().add_sound(handle, std::move(sound));
    return handle;
}

int request(int task, const char* path) {
    if (path == nullptr || task <= 0) return 0;
    std::lock_guard<std::mutex> lock(shared_mutex());
    const std::uint64_t serial = ++shared().serial;
    shared().tasks[task] = Task{path, serial, kTaskLoading, nullptr};
    shared().queue.push_back(Queued{task, serial});
    decoder().wake();
    return task;
}

bool owns_task(int task) {
    std::lock_guard<std::mutex> lock(shared_mutex());
    return shared().tasks.count(task) != 0;
}

int poll(int task) {
    std::unique_lock<std::mutex> lock(shared_mutex());
    Shared& s = shared();
    auto it = s.tasks.find(task);
    if (it == s.tasks.end()) return kTaskUnknown;
    if (s.tasks_wait && s.driver == Driver::Session) {
        task_changed().wait(lock, [&] {
            auto t = s.tasks.find(task);
            return t == s.tasks.end() || t->second.state != kTaskLoading;
        });
        it = s.tasks.find(task);
        if (it == s.tasks.end()) return kTaskUnknown;
    }
    return it->second.state;
}

int take_handle(int task, int handle) {
    std::shared_ptr<const SoundData> sound;
    {
        std::lock_guard<std::mutex> lock(shared_mutex());
        auto it = shared().tasks.find(task);
        if (it == shared().tasks.end() || it->second.state != kTaskReady) return 0;
        sound = std::move(it->second.sound);
        shared().tasks.erase(it);
    }
    if (handle <= 0) return 0;
    mixer().add_sound(handle, std::move(sound));
    return handle;
}

bool cancel(int task) {
    std::shared_ptr<const SoundData> freed;
    std::lock_guard<std::mutex> lock(shared_mutex());
    auto it = shared().tasks.find(task);
    if (it == shared().tasks.end()) return false;
    freed = std::move(it->second.sound);
    shared().tasks.erase(it);
    return true;
}

void release(int handle) { mixer().release_sound(handle); }

int play(int voice, int handle, int option, float volume, float pan) {
    follow_wall_clock();
    if (!mixer().has_sound(handle)) return 0;
    {
        std::lock_guard<std::mutex> lock(shared_mutex());
        ++shared().started;
    }
    // A stand-in whose host keeps no session clock plays nothing: the voice
    // has been heard at once.
    if (session_without_clock()) return voice;
    return mixer().play(voice, handle, option, volume, pan) ? voice : 0;
}

void stop(int voice) { mixer().stop(voice); }

int playing(int voice) {
    follow_wall_clock();
    return mixer().playing(voice);
}

void set_paused(int voice, int paused) { mixer().set_paused(voice, paused != 0); }
void set_volume_pan(int voice, float volume, float pan) { mixer().set_volume_pan(voice, volume, pan); }

int queue_tones(const float* samples, int frames) { return mixer().queue_tones(samples, frames); }
int queued_frames() { return mixer().queued_frames(); }
void mix(float* out, int frames) { mixer().mix(out, frames); }

void follow_clock(std::uint64_t frame) {
    std::uint64_t from;
    {
        std::lock_guard<std::mutex> lock(shared_mutex());
        Shared& s = shared();
        if (s.driver != Driver::Session) return;
        from = s.clock_set && frame >= s.mixed_to ? s.mixed_to : frame;
        s.clock_set = true;
        s.mixed_to = frame;
    }
    // What the voices sound from the last clock to this one goes to the
    // capture where it began; silence is not kept.
    thread_local std::vector<float> stretch;
    const int channels = std::max(mixer().channels(), 1);
    constexpr std::uint64_t kStretch = 4096;
    for (std::uint64_t at = from; at < frame && mixer().sounding();) {
        const auto n = static_cast<int>(std::min(kStretch, frame - at));
        stretch.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels));
        mixer().mix(stretch.data(), n);
        stand_in_render::capture_at(at, stretch.data(), n);
        at += static_cast<std::uint64_t>(n);
    }
}

std::size_t sound_bytes() { return mixer().sound_bytes(); }

long voices_started() {
    std::lock_guard<std::mutex> lock(shared_mutex());
    return shared().started;
}

void reset() {
    std::map<int, Task> tasks;
    {
        std::lock_guard<std::mutex> lock(shared_mutex());
        Shared& s = shared();
        tasks.swap(s.tasks);
        s.queue.clear();
        s.started = 0;
        s.clock_set = false;
        s.mixed_to = 0;
    }
    mixer().clear();
}

}  // namespace library_sound
