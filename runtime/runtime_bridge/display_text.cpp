#include "runtime/runtime_bridge/display_text.hpp"

#include <cstdint>

namespace velkor {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at p[0..n), or 0 with bad set to the
// length of the maximal ill-formed subpart to replace.
std::size_t sequence_length(const std::uint8_t* p, std::size_t n, std::size_t& bad) {
    const std::uint8_t b = p[0];
    if (b < 0x80) return 1;
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xbf;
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
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k < len && k < n; ++k) {
        const std::uint8_t c = p[k];
        const bool ok = k == 1 ? (c >= lo && c <= hi) : (c & 0xc0) == 0x80;
        if (!ok) break;
    }
    if (k == len) return len;
    bad = k;
    return 0;
}

// Decodes the code point of a well-formed sequence.
char32_t decode(const std::uint8_t* p, std::size_t len) {
    if (len == 1) return p[0];
    char32_t cp = p[0] & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3f);
    return cp;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t len = sequence_length(p + i, bytes.size() - i, bad);
        if (len != 0) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append(kReplacement);
            i += bad;
        }
    }
    return out;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t bad = 0;
        const std::size_t len = sequence_length(p + begin, text.size() - begin, bad);
        if (len == 0 || !is_white_space(decode(p + begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (p[start] & 0xc0) == 0x80) --start;
        std::size_t bad = 0;
        const std::size_t len = sequence_length(p + start, end - start, bad);
        if (len != end - start || !is_white_space(decode(p + start, len))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace velkor
