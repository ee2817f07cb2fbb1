// Builds command frames in plain vectors for the render trace and frame copy
// tests: a header, then records appended through small helpers that keep the
// counts in step.
#pragma once

#include <cstdint>
#include <vector>

namespace velkor::test {

inline constexpr std::int32_t kMagic = 0x47584631;
inline constexpr std::size_t kWords = 67888, kFloats = 146564, kBytes = 65536;

struct Frame {
    std::vector<std::int32_t> words = std::vector<std::int32_t>(kWords, 0);
    std::vector<float> floats = std::vector<float>(kFloats, 0.0f);
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kBytes, 0);

    explicit Frame(std::int32_t flags = 2, std::int32_t version = 8) {
        words[0] = kMagic;
        words[1] = version;
        words[2] = flags;
    }

    std::int32_t& w(std::size_t i) { return words.at(i); }
    float& f(std::size_t i) { return floats.at(i); }

    void command(std::int32_t kind, std::int32_t index) { words.at(51232 + words[22]++) = kind * 16384 + index; }

    void clear_colour(float r, float g, float b, float a) {
        words[2] |= 1;
        floats[0] = r;
        floats[1] = g;
        floats[2] = b;
        floats[3] = a;
    }

    std::int32_t quad(float base, bool listed = true) {
        const std::int32_t q = words[3]++;
        for (int i = 0; i < 8; ++i) floats.at(4 + 8 * q + i) = base + i;
        if (listed) command(1, q);
        return q;
    }

    std::int32_t rect(float base, bool listed = true) {
        const std::int32_t r = words[24]++;
        for (int i = 0; i < 8; ++i) floats.at(4 + 8 * (9999 - r) + i) = base + i;
        if (listed) command(4, r);
        return r;
    }

    // A canonical instance: reference, tint, 13 floats with positive sizes and
    // unit scale.
    std::int32_t instance(std::int32_t reference, float x = 10.0f) {
        const std::int32_t n = words[4]++;
        words.at(32 + 3 * n) = reference;
        words.at(33 + 3 * n) = static_cast<std::int32_t>(0xFFFFFF00u + 255u);
        words.at(34 + 3 * n) = 0;
        const float v[13] = {x, 20.0f, 64.0f, 32.0f, 0, 0, 0, 0, 0.5f, 0.5f, 1.0f, 1.0f, 0};
        for (int i = 0; i < 13; ++i) floats.at(80004 + 13 * n + i) = v[i];
        return n;
    }

    std::int32_t batch(std::int32_t first, std::int32_t count, std::int32_t clip = -1, bool listed = true) {
        const std::int32_t b = words[29]++;
        const std::int32_t rec[8] = {first, count, clip, 0, 0, 0, 0, 0};
        for (int i = 0; i < 8; ++i) words.at(18464 + 8 * b + i) = rec[i];
        if (listed) command(2, b);
        return b;
    }

    std::int32_t single_sprite(std::int32_t reference, float x = 10.0f) {
        const std::int32_t n = instance(reference, x);
        return batch(n, 1);
    }

    std::int32_t run(std::int32_t font, std::int32_t text, std::int32_t third, float x = 1.0f, bool listed = true) {
        const std::int32_t t = words[7]++;
        words.at(12320 + 3 * t) = font;
        words.at(12321 + 3 * t) = text;
        words.at(12322 + 3 * t) = third;
        const float v[6] = {x, 2.0f, 0.1f, 0.2f, 0.3f, 1.0f};
        for (int i = 0; i < 6; ++i) floats.at(133252 + 6 * t + i) = v[i];
        if (listed) command(3, t);
        return t;
    }

    // Appends text bytes and returns their offset.
    std::int32_t text(const char* s, std::int32_t n) {
        const std::int32_t at = words[9];
        for (std::int32_t i = 0; i < n; ++i) bytes.at(static_cast<std::size_t>(at + i)) = static_cast<std::uint8_t>(s[i]);
        words[9] += n;
        return at;
    }

    std::int32_t clip_entry(float base) {
        const std::int32_t c = words[27]++;
        for (int i = 0; i < 4; ++i) floats.at(145540 + 4 * c + i) = base + i;
        return c;
    }
};

}  // namespace velkor::test
