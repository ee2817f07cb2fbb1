// Strict UTF-8 validation and character counting.
#include "runtime/common/utf8.hpp"

#include <cstdint>

namespace velkor {

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // Lead bytes E0 and F0 raise the second byte's floor to reject overlong forms, ED caps it
        // at 9F to reject surrogates, and F4 caps it at 8F so nothing exceeds U+10FFFF.
        std::uint8_t lo = 0x80, hi = 0xbf;  // allowed range of the second byte
        if (b >= 0xc2 && b <= 0xdf) {
            len = 2;
        } else if (b >= 0xe0 && b <= 0xef) {
            len = 3;
            if (b == 0xe0) lo = 0xa0;
            if (b == 0xed) hi = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            len = 4;
            if (b == 0xf0) lo = 0x90;
            if (b == 0xf4) hi = 0x8f;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text; i < n here, so the subtraction cannot wrap.
        if (n - i < len) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

std::size_t utf8_char_count(std::string_view valid_bytes) {
    std::size_t count = 0;
    for (char c : valid_bytes) {
        // Counts every byte that is not a continuation (10xxxxxx), which is one per character; C3
        // A9 counts 1.
        if ((static_cast<std::uint8_t>(c) & 0xc0) != 0x80) ++count;
    }
    return count;
}

}  // namespace velkor
