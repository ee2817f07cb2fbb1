// The mixer's voices, tone queue and sum.
#include "sound_mixer.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

namespace library_sound {
namespace {

// libsoxr's OpenMP runtime (libgomp) keeps an allocation from the time it is
// loaded; unloaded with this library, LeakSanitizer reports it as a leak, once
// per load. libsoxr stays loaded for the life of the process instead.
[[maybe_unused]] const bool resampler_kept =
    dlopen("libsoxr.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;

}  // namespace

// Each slot's libsoxr resampler is deleted here; the sounds go with the voices' and the table's
// shared pointers.
Mixer::~Mixer() { drop_resamplers(); }

// Takes no lock: set_format calls it while holding mutex_, and the destructor runs when no other
// call can. An emptied slot gets a new resampler at its next rewind.
void Mixer::drop_resamplers() {
    for (Resampler& r : resamplers_) {
        if (r.soxr != nullptr) soxr_delete(r.soxr);
        r = Resampler{};
    }
}

void Mixer::set_format(int rate, int channels, int tone_frames) {
    // Declared before the lock, so the voices' sounds moved into it are released after the lock is
    // dropped.
    std::vector<std::shared_ptr<const SoundData>> freed;
    std::lock_guard<std::mutex> lock(mutex_);
    // A resampler is made for one output rate, so a new device rate makes every one useless. A
    // change of channels alone keeps them, since their channels are the sound's.
    if (rate != rate_) drop_resamplers();
    rate_ = rate;
    channels_ = channels;
    // Gain change per frame, so that silence to full takes kRampMilliseconds: at 48000 Hz, 1000 /
    // (48000 * 5) = 1/240, that is 240 frames. max(rate, 1) keeps a rate of 0 from dividing by
    // zero.
    step_ = 1000.0f / (static_cast<float>(std::max(rate, 1)) * kRampMilliseconds);
    for (Voice& v : voices_) {
        if (v.sound) freed.push_back(std::move(v.sound));
        v = Voice{};
    }
    // A negative tone_frames gives an empty ring, and an empty ring takes no tones.
    tones_.assign(static_cast<std::size_t>(std::max(tone_frames, 0)) * static_cast<std::size_t>(channels), 0.0f);
    tone_read_ = tone_count_ = 0;
}

int Mixer::rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

int Mixer::channels() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return channels_;
}

void Mixer::add_sound(int handle, std::shared_ptr<const SoundData> sound) {
    // A handle already in use is replaced. The old sound is released after unlocking, and voices
    // still playing it keep their own pointer.
    std::shared_ptr<const SoundData> replaced;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = sounds_[handle];
    replaced = std::move(slot);
    slot = std::move(sound);
}

bool Mixer::release_sound(int handle) {
    std::shared_ptr<const SoundData> released;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sounds_.find(handle);
    if (it == sounds_.end()) return false;
    released = std::move(it->second);
    sounds_.erase(it);
    for (Voice& v : voices_) {
        // The voices are only marked: the mix ramps them to silence and ends them, and collect
        // frees them later.
        if (v.id != 0 && v.handle == handle) v.stopping = true;
    }
    return true;
}

bool Mixer::has_sound(int handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sounds_.count(handle) != 0;
}

Mixer::Voice* Mixer::find(int id) {
    // An id of 0 marks a free slot, so no id at or below 0 can match.
    if (id <= 0) return nullptr;
    for (Voice& v : voices_) {
        if (v.id == id) return &v;
    }
    return nullptr;
}

// The caller holds the lock. Slots are freed here rather than in mix, so a sound's last reference
// is never dropped on the device's thread.
void Mixer::collect(std::vector<std::shared_ptr<const SoundData>>* freed) {
    for (Voice& v : voices_) {
        if (v.id != 0 && v.finished) {
            freed->push_back(std::move(v.sound));
            v = Voice{};
        }
    }
}

void Mixer::aim(Voice& v, float volume, float pan) {
    // A non-finite volume or pan becomes 0.
    volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    pan = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    // Centre: both sides at the volume; a side is turned down as the voice
    // moves away from it.
    v.target[0] = volume * std::min(1.0f, 1.0f - pan);
    // Volume 0.8 at pan 0.5 gives left 0.8 * min(1, 0.5) = 0.4 and right 0.8 * min(1, 1.5) = 0.8.
    v.target[1] = volume * std::min(1.0f, 1.0f + pan);
}

bool Mixer::play(int id, int handle, int option, float volume, float pan) {
    std::vector<std::shared_ptr<const SoundData>> freed;
    std::lock_guard<std::mutex> lock(mutex_);
    // Collecting first frees the slots of finished voices for this play. The first free slot is
    // taken.
    collect(&freed);
    auto it = sounds_.find(handle);
    if (id <= 0 || it == sounds_.end()) return false;
    for (std::size_t slot = 0; slot < voices_.size(); ++slot) {
        Voice& v = voices_[slot];
        if (v.id != 0) continue;
        v.sound = it->second;
        // rewind reads v.sound, so the sound is set first. On failure id stays 0 and the slot
        // stays free.
        if (!rewind(slot)) {
            v.sound.reset();
            return false;
        }
        v.id = id;
        v.handle = handle;
        v.loop = (option & 1) != 0;
        v.paused = v.stopping = v.finished = false;
        // Gain starts at silence, so the voice ramps in.
        v.gain[0] = v.gain[1] = 0.0f;
        aim(v, volume, pan);
        return true;
    }
    return false;
}

bool Mixer::rewind(std::size_t slot) {
    Voice& v = voices_[slot];
    const SoundData& s = *v.sound;
    v.position = 0;
    v.chunk_frames = v.chunk_read = 0;
    v.made = 0;
    // The sound's length at the device's rate, rounded to the nearest frame. 16000 frames at 16
    // kHz played at 48 kHz: (16000 * 48000 + 8000) / 16000 = 48000.
    v.expected = static_cast<std::size_t>((static_cast<unsigned long long>(s.frames()) * static_cast<unsigned>(rate_) +
                                           static_cast<unsigned>(s.rate) / 2) /
                                          static_cast<unsigned>(s.rate));
    if (s.rate == rate_) return true;
    Resampler& r = resamplers_[slot];
    // A resampler of the same input rate and channels is reused; soxr_clear drops what it still
    // held from the last voice.
    if (r.soxr != nullptr && r.rate == s.rate && r.channels == s.channels) {
        soxr_clear(r.soxr);
        return true;
    }
    if (r.soxr != nullptr) soxr_delete(r.soxr);
    r = Resampler{};
    // Interleaved floats on both sides, as convert_ and chunk hold them.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the resampler runs inside the mix, on the device's thread.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    r.soxr = soxr_create(s.rate, rate_, static_cast<unsigned>(s.channels), &error, &io, &quality, &runtime);
    if (error != nullptr || r.soxr == nullptr) {
        r = Resampler{};
        return false;
    }
    r.rate = s.rate;
    r.channels = s.channels;
    return true;
}

bool Mixer::refill(std::size_t slot) {
    Voice& v = voices_[slot];
    const SoundData& s = *v.sound;
    const auto sc = static_cast<std::size_t>(s.channels);
    const auto remaining = [&] { return s.frames() - std::min(v.position, s.frames()); };
    v.chunk_read = v.chunk_frames = 0;
    if (s.rate == rate_) {
        // Same rate: up to kChunk frames are scaled straight to -1..1. A 600-frame sound gives
        // chunks of 256, 256 and 88, and then false.
        const std::size_t n = std::min<std::size_t>(remaining(), kChunk);
        const std::int16_t* in = s.samples.data() + v.position * sc;
        for (std::size_t i = 0; i < n * sc; ++i) v.chunk[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
        v.position += n;
        v.chunk_frames = static_cast<int>(n);
        return n > 0;
    }
    // The resampler holds some input back: after the sound's last frame it
    // is fed silence until it has given the sound's length at the device's
    // rate, a whole number of frames however the rates divide.
    soxr_t r = resamplers_[slot].soxr;
    if (v.made >= v.expected) return false;
    // Input per call: half of what would fill a chunk, from 1 to kChunk. At 16 kHz into 48 kHz
    // that is 256 * 16000 / 48000 / 2 = 42 frames; at 44.1 kHz it is 117.
    const std::size_t most_in = std::clamp<std::size_t>(
        static_cast<std::size_t>(kChunk) * static_cast<std::size_t>(s.rate) / static_cast<std::size_t>(rate_) / 2, 1,
        kChunk);
    // The resampler may give nothing for its first inputs, so feeding goes on until it gives
    // frames.
    while (v.chunk_frames == 0) {
        const std::size_t n = std::min(remaining(), most_in);
        const std::int16_t* from = s.samples.data() + v.position * sc;
        for (std::size_t i = 0; i < n * sc; ++i) convert_[i] = static_cast<float>(from[i]) * (1.0f / 32768.0f);
        const std::size_t fed = n > 0 ? n : most_in;
        if (n == 0) std::fill(convert_.begin(), convert_.begin() + static_cast<long>(fed * sc), 0.0f);
        std::size_t used = 0, made = 0;
        if (soxr_process(r, convert_.data(), fed, &used, v.chunk.data(), kChunk, &made) != nullptr) return false;
        // Only the frames the resampler used are consumed; the rest are fed again next time.
        // Silence past the end does not move the position.
        if (n > 0) v.position += used;
        // The silent tail is trimmed, so the voice gives exactly expected frames.
        made = std::min(made, v.expected - v.made);
        v.made += made;
        v.chunk_frames = static_cast<int>(made);
        if (v.made >= v.expected) break;
    }
    return v.chunk_frames > 0;
}

void Mixer::stop(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // It only marks the voice stopping; the mix ramps it down and then finishes it.
    if (Voice* v = find(id)) v->stopping = true;
}

int Mixer::playing(int id) {
    std::vector<std::shared_ptr<const SoundData>> freed;
    std::lock_guard<std::mutex> lock(mutex_);
    collect(&freed);
    const Voice* v = find(id);
    // A stopping voice reads 0 at once, though it still sounds while its gain falls.
    return v != nullptr && !v->stopping ? 1 : 0;
}

void Mixer::set_paused(int id, bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Voice* v = find(id)) v->paused = paused;
}

void Mixer::set_volume_pan(int id, float volume, float pan) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Voice* v = find(id)) aim(*v, volume, pan);
}

bool Mixer::sounding() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Paused and stopping voices count until they are finished.
    return std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) { return v.id != 0 && !v.finished; });
}

int Mixer::queue_tones(const float* samples, int frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto ch = static_cast<std::size_t>(channels_);
    if (samples == nullptr || frames <= 0 || ch == 0) return 0;
    const std::size_t capacity = tones_.size() / ch;
    // Only free space is filled. With capacity 8, read at 6, 3 frames queued and 10 offered, 5 are
    // taken, the first written at (6 + 3) % 8 = 1. An empty ring takes nothing, so the modulo
    // below never divides by zero.
    const std::size_t taken = std::min(static_cast<std::size_t>(frames), capacity - tone_count_);
    for (std::size_t f = 0; f < taken; ++f) {
        const std::size_t at = (tone_read_ + tone_count_ + f) % capacity;
        for (std::size_t c = 0; c < ch; ++c) {
            const float v = samples[f * ch + c];
            tones_[at * ch + c] = std::isfinite(v) ? v : 0.0f;
        }
    }
    tone_count_ += taken;
    return static_cast<int>(taken);
}

int Mixer::queued_frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(tone_count_);
}

// One voice added into out, frame by frame: the gain slides towards its
// target by at most step_ per frame; a stopping voice ends once silent, a
// paused one holds its place once silent.
void Mixer::mix_voice(std::size_t slot, float* out, int frames) {
    // Called under the lock from mix, only for a voice that holds a sound.
    Voice& v = voices_[slot];
    const auto sc = static_cast<std::size_t>(v.sound->channels);
    const auto ch = static_cast<std::size_t>(channels_);
    // At the end of its sound, a voice loops or ends.
    const auto more = [&] {
        if (v.chunk_read < v.chunk_frames || refill(slot)) return true;
        // At the end, a looping voice rewinds and fills again; otherwise it has no more frames.
        if (!v.loop || !rewind(slot) || !refill(slot)) return false;
        return true;
    };
    for (int f = 0; f < frames; ++f) {
        const bool quiet = v.stopping || v.paused;
        for (int c = 0; c < 2; ++c) {
            // The target falls to 0 while the voice is stopping or paused, so it fades out rather
            // than cutting.
            const float aim = quiet ? 0.0f : v.target[c];
            v.gain[c] = v.gain[c] < aim ? std::min(aim, v.gain[c] + step_) : std::max(aim, v.gain[c] - step_);
        }
        const bool silent = v.gain[0] == 0.0f && v.gain[1] == 0.0f;
        if (v.stopping && silent) {
            v.finished = true;
            return;
        }
        // A paused voice returns before taking a frame, so it resumes from the same frame.
        if (v.paused && silent) return;
        if (!more()) {
            v.finished = true;
            return;
        }
        const float* at = v.chunk.data() + static_cast<std::size_t>(v.chunk_read) * sc;
        ++v.chunk_read;
        const float left = at[0];
        // A mono sound feeds both sides.
        const float right = sc > 1 ? at[1] : left;
        float* o = out + static_cast<std::size_t>(f) * ch;
        if (ch == 1) {
            // A mono device gets the average of the two panned sides.
            o[0] += 0.5f * (left * v.gain[0] + right * v.gain[1]);
        } else {
            o[0] += left * v.gain[0];
            o[1] += right * v.gain[1];
        }
    }
    // A voice whose last frame was just mixed ends here, not a mix later.
    if (!v.paused && !more()) v.finished = true;
}

void Mixer::mix(float* out, int frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto ch = static_cast<std::size_t>(channels_);
    if (out == nullptr || frames <= 0 || ch == 0) return;
    const std::size_t n = static_cast<std::size_t>(frames) * ch;
    // Zeroed first, since the tones are copied and the voices are added.
    std::fill(out, out + n, 0.0f);
    const std::size_t capacity = tones_.size() / ch;
    // Fewer queued tones than frames leaves the rest silent.
    const std::size_t tones = std::min(static_cast<std::size_t>(frames), tone_count_);
    for (std::size_t f = 0; f < tones; ++f) {
        const std::size_t at = (tone_read_ + f) % capacity;
        for (std::size_t c = 0; c < ch; ++c) out[f * ch + c] = tones_[at * ch + c];
    }
    // This guard also keeps an empty ring from a modulo by zero.
    if (tones > 0) {
        tone_read_ = (tone_read_ + tones) % capacity;
        tone_count_ -= tones;
    }
    for (std::size_t slot = 0; slot < voices_.size(); ++slot) {
        // Finished voices are skipped but not freed here; collect does that from another thread.
        if (voices_[slot].id != 0 && !voices_[slot].finished) mix_voice(slot, out, frames);
    }
    // The sum of many voices can pass full scale; it is clipped to -1..1.
    for (std::size_t i = 0; i < n; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void Mixer::clear() {
    std::map<int, std::shared_ptr<const SoundData>> sounds;
    std::vector<std::shared_ptr<const SoundData>> freed;
    std::lock_guard<std::mutex> lock(mutex_);
    // The table is swapped into a local, so every decoded sound is freed after unlocking. The
    // resamplers are kept.
    sounds.swap(sounds_);
    for (Voice& v : voices_) {
        if (v.sound) freed.push_back(std::move(v.sound));
        v = Voice{};
    }
    tone_read_ = tone_count_ = 0;
}

std::size_t Mixer::sound_bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t bytes = 0;
    // Counts only the sounds in the table; a released sound still held by a voice is not counted.
    for (const auto& [handle, sound] : sounds_) bytes += sound->bytes();
    return bytes;
}

}  // namespace library_sound
