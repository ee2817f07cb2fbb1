// Text forms for foreign bytes: lossy UTF-8, library paths, trimmed identity texts.
#include "runtime/runtime_bridge/display_text.hpp"

#include <cstdint>

namespace velkor {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Well-formed sequences by their first byte (Unicode's table of well-formed
// UTF-8 byte sequences): the length and the allowed range of the second byte.
struct LeadRule {
    std::uint8_t first, last, length, second_lo, second_hi;
};
constexpr LeadRule kLeadRules[] = {
    {0xc2, 0xdf, 2, 0x80, 0xbf}, {0xe0, 0xe0, 3, 0xa0, 0xbf}, {0xe1, 0xec, 3, 0x80, 0xbf},
    {0xed, 0xed, 3, 0x80, 0x9f}, {0xee, 0xef, 3, 0x80, 0xbf}, {0xf0, 0xf0, 4, 0x90, 0xbf},
    {0xf1, 0xf3, 4, 0x80, 0xbf}, {0xf4, 0xf4, 4, 0x80, 0x8f},
};

// Length of the well-formed sequence at p[0..n), or 0 with bad set to the
// length of the maximal ill-formed subpart to replace.
std::size_t sequence_length(const std::uint8_t* p, std::size_t n, std::size_t& bad) {
    if (p[0] < 0x80) return 1;
    const LeadRule* rule = nullptr;
    for (const auto& r : kLeadRules) {
        if (p[0] >= r.first && p[0] <= r.last) rule = &r;
    }
    bad = 1;
    if (rule == nullptr) return 0;
    for (std::size_t k = 1; k < rule->length; ++k) {
        if (k >= n) return 0;
        const bool fits = k == 1 ? p[k] >= rule->second_lo && p[k] <= rule->second_hi : (p[k] & 0xc0) == 0x80;
        if (!fits) return 0;
        bad = k + 1;
    }
    return rule->length;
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

std::optional<std::string> path_text(std::string_view path) {
    std::string text = lossy_utf8(path);
    if (contains_nul(text)) return std::nullopt;
    return text;
}

}  // namespace velkor
