// WAV files made in memory for the sound tests: a sine of a given frequency in
// any of the sample formats the library plays, and a header that may lie.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sound_test {

enum class Sample { U8, S16, S24, S32, F32, F64 };

inline int sample_bits(Sample s) {
    switch (s) {
        case Sample::U8: return 8;
        case Sample::S16: return 16;
        case Sample::S24: return 24;
        case Sample::S32: case Sample::F32: return 32;
        case Sample::F64: return 64;
    }
    return 0;
}

inline void put(std::vector<unsigned char>* out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline void put_text(std::vector<unsigned char>* out, const char* text) { out->insert(out->end(), text, text + 4); }

// A WAV holding `frames` frames of a sine at `hz` and `amplitude` (every
// channel the same); `data_size` other than -1 is written into the data
// chunk's header in place of the true size.
inline std::vector<unsigned char> sine_wav(Sample format, int channels, int rate, double hz, double amplitude,
                                           long frames, long long data_size = -1) {
    const int bits = sample_bits(format);
    const bool is_float = format == Sample::F32 || format == Sample::F64;
    std::vector<unsigned char> body;
    for (long f = 0; f < frames; ++f) {
        const double v = amplitude * std::sin(2 * M_PI * hz * static_cast<double>(f) / rate);
        for (int c = 0; c < channels; ++c) {
            if (format == Sample::U8) {
                put(&body, static_cast<std::uint64_t>(std::lround(128 + v * 127)), 1);
            } else if (format == Sample::F32) {
                const float x = static_cast<float>(v);
                std::uint32_t u;
                std::memcpy(&u, &x, 4);
                put(&body, u, 4);
            } else if (format == Sample::F64) {
                std::uint64_t u;
                std::memcpy(&u, &v, 8);
                put(&body, u, 8);
            } else {
                const double full = std::ldexp(1.0, bits - 1) - 1;
                put(&body, static_cast<std::uint64_t>(static_cast<std::int64_t>(std::lround(v * full))), bits / 8);
            }
        }
    }
    std::vector<unsigned char> out;
    put_text(&out, "RIFF");
    put(&out, 36 + body.size(), 4);
    put_text(&out, "WAVE");
    put_text(&out, "fmt ");
    put(&out, 16, 4);
    put(&out, is_float ? 3 : 1, 2);
    put(&out, static_cast<std::uint64_t>(channels), 2);
    put(&out, static_cast<std::uint64_t>(rate), 4);
    put(&out, static_cast<std::uint64_t>(rate * channels * bits / 8), 4);
    put(&out, static_cast<std::uint64_t>(channels * bits / 8), 2);
    put(&out, static_cast<std::uint64_t>(bits), 2);
    put_text(&out, "data");
    put(&out, data_size >= 0 ? static_cast<std::uint64_t>(data_size) : body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace sound_test
