// Sound file decoding: WAV parsed here, MP3 through libmpg123, both stored as
// 16-bit samples at the file's rate.
#include "sound_decode.hpp"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace library_sound {
namespace {

// Samples as floats in [-1, 1], interleaved, at the file's rate.
struct Pcm {
    int channels = 0;
    long rate = 0;
    std::vector<float> samples;
};

std::uint32_t le(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool too_long(std::size_t frames, long rate) {
    return rate > 0 && frames > static_cast<std::size_t>(rate) * kLongestSeconds;
}

std::string longer_than_limit() { return "longer than " + std::to_string(kLongestSeconds) + " s"; }

bool is_wav(const unsigned char* bytes, std::size_t size) {
    return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0;
}

// Reads the fmt and data chunks. Every chunk must lie within the file: a
// header that promises more than the file holds is refused, not guessed at.
std::string read_wav(const unsigned char* bytes, std::size_t size, Pcm* pcm) {
    int format = 0, channels = 0, bits = 0;
    long rate = 0;
    const unsigned char* data = nullptr;
    std::size_t data_size = 0;
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint32_t chunk = le(bytes + at + 4, 4);
        const unsigned char* body = bytes + at + 8;
        if (chunk > size - at - 8) {
            return "the header says a chunk of " + std::to_string(chunk) + " bytes where the file holds " +
                   std::to_string(size - at - 8);
        }
        if (std::memcmp(bytes + at, "fmt ", 4) == 0 && chunk >= 16) {
            format = static_cast<int>(le(body, 2));
            channels = static_cast<int>(le(body + 2, 2));
            rate = static_cast<long>(le(body + 4, 4));
            bits = static_cast<int>(le(body + 14, 2));
            if (format == 0xFFFE && chunk >= 26) format = static_cast<int>(le(body + 24, 2));
        } else if (std::memcmp(bytes + at, "data", 4) == 0) {
            data = body;
            data_size = chunk;
            break;
        }
        at += 8 + chunk + (chunk & 1);
    }
    if (format == 0) return "no WAV format chunk";
    if (data == nullptr) return "no WAV data chunk";
    const bool pcm_int = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool pcm_float = format == 3 && (bits == 32 || bits == 64);
    if (!pcm_int && !pcm_float) {
        return "a WAV of format " + std::to_string(format) + " with " + std::to_string(bits) +
               "-bit samples (PCM of 8, 16, 24 or 32 bits, or float, play)";
    }
    if (channels < 1 || channels > 2) return "a WAV of " + std::to_string(channels) + " channels (1 or 2 play)";
    if (rate < 1000 || rate > 384000) return "a WAV at " + std::to_string(rate) + " Hz";
    const std::size_t width = static_cast<std::size_t>(bits / 8);
    const std::size_t frames = data_size / (width * static_cast<std::size_t>(channels));
    if (too_long(frames, rate)) return longer_than_limit();
    pcm->channels = channels;
    pcm->rate = rate;
    pcm->samples.resize(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < pcm->samples.size(); ++i) {
        const unsigned char* p = data + i * width;
        float v;
        if (format == 3 && bits == 32) {
            std::memcpy(&v, p, 4);
        } else if (format == 3) {
            double d;
            std::memcpy(&d, p, 8);
            v = static_cast<float>(d);
        } else if (bits == 8) {
            v = (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        } else {
            // Signed little-endian, sign taken from the top byte.
            const auto u = le(p, static_cast<int>(width));
            const int shift = 32 - bits;
            const auto s = static_cast<std::int32_t>(u << shift) >> shift;
            v = static_cast<float>(static_cast<double>(s) / static_cast<double>(1ll << (bits - 1)));
        }
        pcm->samples[i] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    }
    return {};
}

// libmpg123 wants one call to mpg123_init per process before any handle; it
// is thread-safe from 1.27 on, but older ones are still about.
void init_mpg123() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

struct Mpg123 {
    mpg123_handle* h = nullptr;
    ~Mpg123() {
        if (h != nullptr) mpg123_delete(h);
    }
};

// The file's bytes as libmpg123 reads a file: it then knows where the file
// ends, decodes the last frame and reads the encoder's gapless header.
struct MemoryFile {
    const unsigned char* bytes;
    std::size_t size, at = 0;

    static ssize_t read(void* self, void* out, std::size_t n) {
        auto* f = static_cast<MemoryFile*>(self);
        n = std::min(n, f->size - f->at);
        std::memcpy(out, f->bytes + f->at, n);
        f->at += n;
        return static_cast<ssize_t>(n);
    }
    static off_t seek(void* self, off_t offset, int whence) {
        auto* f = static_cast<MemoryFile*>(self);
        const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off_t>(f->at)
                                                                        : static_cast<off_t>(f->size);
        const off_t to = base + offset;
        if (to < 0 || to > static_cast<off_t>(f->size)) return -1;
        f->at = static_cast<std::size_t>(to);
        return to;
    }
};

// The MPEG frames an encoder's first frame ("Xing" or "Info", with its
// frame count) says the file holds; 0 when it says nothing.
std::size_t promised_mp3_frames(const unsigned char* bytes, std::size_t size) {
    std::size_t at = 0;
    // An ID3v2 tag first: "ID3", version, flags, then a 28-bit size.
    if (size >= 10 && std::memcmp(bytes, "ID3", 3) == 0) {
        at = 10 + ((bytes[6] & 0x7Fu) << 21 | (bytes[7] & 0x7Fu) << 14 | (bytes[8] & 0x7Fu) << 7 | (bytes[9] & 0x7Fu));
    }
    const auto be32 = [](const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
               static_cast<std::uint32_t>(p[2]) << 8 | p[3];
    };
    const std::size_t end = std::min(size, at + 512);
    for (std::size_t i = at; i + 12 <= end; ++i) {
        if (std::memcmp(bytes + i, "Xing", 4) != 0 && std::memcmp(bytes + i, "Info", 4) != 0) continue;
        return (be32(bytes + i + 4) & 1) != 0 ? be32(bytes + i + 8) : 0;
    }
    return 0;
}

// The whole file is read out as float frames. A stream
// that changes its format midway, or that yields no frame, is refused, and
// so is one that needs resynchronising: random bytes find a false frame
// header now and then, a file made by an encoder never does.
std::string read_mp3(const unsigned char* bytes, std::size_t size, Pcm* pcm) {
    init_mpg123();
    Mpg123 m;
    int err = MPG123_OK;
    m.h = mpg123_new(nullptr, &err);
    if (m.h == nullptr) return "the MP3 decoder could not start";
    mpg123_param(m.h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC, 0);
    mpg123_format_none(m.h);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i) mpg123_format(m.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    MemoryFile file{bytes, size};
    if (mpg123_replace_reader_handle(m.h, MemoryFile::read, MemoryFile::seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(m.h, &file) != MPG123_OK) {
        return "not an MP3 file";
    }
    std::vector<unsigned char> chunk(16384);
    for (;;) {
        std::size_t got = 0;
        const int r = mpg123_read(m.h, chunk.data(), chunk.size(), &got);
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(m.h, &rate, &channels, &encoding);
            if (pcm->channels != 0 && (pcm->channels != channels || pcm->rate != rate)) {
                return "an MP3 whose format changes midway";
            }
            pcm->channels = channels;
            pcm->rate = rate;
            continue;
        }
        if (got > 0 && pcm->channels > 0) {
            const float* f = reinterpret_cast<const float*>(chunk.data());
            pcm->samples.insert(pcm->samples.end(), f, f + got / sizeof(float));
            if (too_long(pcm->samples.size() / static_cast<std::size_t>(pcm->channels), pcm->rate)) {
                return longer_than_limit();
            }
        }
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        if (r != MPG123_OK) return "not an MP3 file (" + std::string(mpg123_strerror(m.h)) + ")";
    }
    if (pcm->channels == 0 || pcm->samples.empty()) return "not an MP3 file (no frame found)";
    // An encoder's header frame tells the length; a file cut short has less.
    const std::size_t promised = promised_mp3_frames(bytes, size);
    const off_t decoded = mpg123_tellframe(m.h);
    if (decoded >= 0 && static_cast<std::size_t>(decoded) < promised) {
        return "truncated: " + std::to_string(decoded) + " of the " + std::to_string(promised) +
               " MPEG frames it promises";
    }
    for (float& v : pcm->samples) v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    return {};
}

// The file's samples as 16-bit integers.
void store(const Pcm& pcm, SoundData* out) {
    out->channels = pcm.channels;
    out->rate = static_cast<int>(pcm.rate);
    out->samples.resize(pcm.samples.size());
    for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
        out->samples[i] = static_cast<std::int16_t>(std::lround(pcm.samples[i] * 32767.0f));
    }
}

}  // namespace

Decoded decode_sound(const unsigned char* bytes, std::size_t size) {
    Decoded d;
    if (bytes == nullptr || size == 0) {
        d.error = "the file is empty";
        return d;
    }
    Pcm pcm;
    d.error = is_wav(bytes, size) ? read_wav(bytes, size, &pcm) : read_mp3(bytes, size, &pcm);
    if (!d.error.empty()) return d;
    if (pcm.samples.empty()) {
        d.error = "the file holds no sound";
        return d;
    }
    if (pcm.rate < 1000 || pcm.rate > 384000) {
        d.error = "a sound at " + std::to_string(pcm.rate) + " Hz";
        return d;
    }
    auto sound = std::make_shared<SoundData>();
    store(pcm, sound.get());
    d.sound = std::move(sound);
    return d;
}

}  // namespace library_sound
