// The mixer's voices, tone queue and sum.
#include "sound_mixer.hpp"

#include <algorithm>
#include <cmath>

namespace library_sound {

void Mixer::set_format(int rate, int channels, int tone_frames) {
    std::vector<std::shared_ptr<const SoundData>> freed;
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = rate;
    channels_ = channels;
    step_ = 1000.0f / (static_cast<float>(std::max(rate, 1)) * kRampMilliseconds);
    for (Voice& v : voices_) {
        if (v.sound) freed.push_back(std::move(v.sound));
        v = Voice{};
    }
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
        if (v.id != 0 && v.handle == handle) v.stopping = true;
    }
    return true;
}

bool Mixer::has_sound(int handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sounds_.count(handle) != 0;
}

Mixer::Voice* Mixer::find(int id) {
    if (id <= 0) return nullptr;
    for (Voice& v : voices_) {
        if (v.id == id) return &v;
    }
    return nullptr;
}

void Mixer::collect(std::vector<std::shared_ptr<const SoundData>>* freed) {
    for (Voice& v : voices_) {
        if (v.id != 0 && v.finished) {
            freed->push_back(std::move(v.sound));
            v = Voice{};
        }
    }
}

void Mixer::aim(Voice& v, float volume, float pan) {
    volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    pan = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    // Centre: both sides at the volume; a side is turned down as the voice
    // moves away from it.
    v.target[0] = volume * std::min(1.0f, 1.0f - pan);
    v.target[1] = volume * std::min(1.0f, 1.0f + pan);
}

bool Mixer::play(int id, int handle, int option, float volume, float pan) {
    std::vector<std::shared_ptr<const SoundData>> freed;
    std::lock_guard<std::mutex> lock(mutex_);
    collect(&freed);
    auto it = sounds_.find(handle);
    if (id <= 0 || it == sounds_.end() || it->second->rate != rate_) return false;
    for (Voice& v : voices_) {
        if (v.id != 0) continue;
        v = Voice{};
        v.id = id;
        v.sound = it->second;
        v.handle = handle;
        v.loop = (option & 1) != 0;
        aim(v, volume, pan);
        return true;
    }
    return false;
}

void Mixer::stop(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Voice* v = find(id)) v->stopping = true;
}

int Mixer::playing(int id) {
    std::vector<std::shared_ptr<const SoundData>> freed;
    std::lock_guard<std::mutex> lock(mutex_);
    collect(&freed);
    const Voice* v = find(id);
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
    return std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) { return v.id != 0 && !v.finished; });
}

int Mixer::queue_tones(const float* samples, int frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto ch = static_cast<std::size_t>(channels_);
    if (samples == nullptr || frames <= 0 || ch == 0) return 0;
    const std::size_t capacity = tones_.size() / ch;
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
void Mixer::mix_voice(Voice& v, float* out, int frames) {
    const SoundData& s = *v.sound;
    const std::size_t end = s.frames();
    const auto sc = static_cast<std::size_t>(s.channels);
    const auto ch = static_cast<std::size_t>(channels_);
    constexpr float kScale = 1.0f / 32768.0f;
    for (int f = 0; f < frames; ++f) {
        const bool quiet = v.stopping || v.paused;
        for (int c = 0; c < 2; ++c) {
            const float aim = quiet ? 0.0f : v.target[c];
            v.gain[c] = v.gain[c] < aim ? std::min(aim, v.gain[c] + step_) : std::max(aim, v.gain[c] - step_);
        }
        const bool silent = v.gain[0] == 0.0f && v.gain[1] == 0.0f;
        if (v.stopping && silent) {
            v.finished = true;
            return;
        }
        if (v.paused && silent) return;
        if (v.position >= end) {
            if (!v.loop || end == 0) {
                v.finished = true;
                return;
            }
            v.position = 0;
        }
        const std::int16_t* at = s.samples.data() + v.position * sc;
        const float left = static_cast<float>(at[0]) * kScale;
        const float right = sc > 1 ? static_cast<float>(at[1]) * kScale : left;
        float* o = out + static_cast<std::size_t>(f) * ch;
        if (ch == 1) {
            o[0] += 0.5f * (left * v.gain[0] + right * v.gain[1]);
        } else {
            o[0] += left * v.gain[0];
            o[1] += right * v.gain[1];
        }
        ++v.position;
    }
    // The last frame of a sound that does not loop ends it here, not a call
    // later: its last sample has been mixed.
    if (!v.loop && v.position >= end) v.finished = true;
}

void Mixer::mix(float* out, int frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto ch = static_cast<std::size_t>(channels_);
    if (out == nullptr || frames <= 0 || ch == 0) return;
    const std::size_t n = static_cast<std::size_t>(frames) * ch;
    std::fill(out, out + n, 0.0f);
    const std::size_t capacity = tones_.size() / ch;
    const std::size_t tones = std::min(static_cast<std::size_t>(frames), tone_count_);
    for (std::size_t f = 0; f < tones; ++f) {
        const std::size_t at = (tone_read_ + f) % capacity;
        for (std::size_t c = 0; c < ch; ++c) out[f * ch + c] = tones_[at * ch + c];
    }
    if (tones > 0) {
        tone_read_ = (tone_read_ + tones) % capacity;
        tone_count_ -= tones;
    }
    for (Voice& v : voices_) {
        if (v.id != 0 && !v.finished) mix_voice(v, out, frames);
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void Mixer::clear() {
    std::map<int, std::shared_ptr<const SoundData>> sounds;
    std::vector<std::shared_ptr<const SoundData>> freed;
    std::lock_guard<std::mutex> lock(mutex_);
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
    for (const auto& [handle, sound] : sounds_) bytes += sound->bytes();
    return bytes;
}

}  // namespace library_sound
