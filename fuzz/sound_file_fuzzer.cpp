// Sound file decoding on arbitrary bytes: whatever a file holds, decoding
// either gives a sound of 1 or 2 channels within the length limit or a
// reason, and never reads outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sound_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const library_sound::Decoded d = library_sound::decode_sound(data, size);
    if (d.sound) {
        const library_sound::SoundData& s = *d.sound;
        if (s.channels < 1 || s.channels > 2 || s.samples.size() % static_cast<std::size_t>(s.channels) != 0 ||
            s.frames() > static_cast<std::size_t>(s.rate) * library_sound::kLongestSeconds || !d.error.empty()) {
            std::abort();
        }
    } else if (d.error.empty()) {
        std::abort();
    }
    return 0;
}
