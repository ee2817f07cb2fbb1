// Fuzzes the integer preference parser against a plain reference for ASCII
// input and checks that every accepted value survives a save/load round trip.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/runtime_bridge/preferences.hpp"

namespace {

bool ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The file format for ASCII text: trimmed, an optional sign, decimal digits,
// the value within the signed 32-bit range.
std::optional<std::int32_t> reference_parse(std::string_view text) {
    while (!text.empty() && ascii_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii_white_space(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Leading zeros do not change the value; keep at most 11 significant digits.
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    if (text.size() > 11) return std::nullopt;
    std::int64_t magnitude = 0;
    std::from_chars(text.data(), text.data() + text.size(), magnitude);
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto parsed = velkor::parse_preference_i32(bytes);

    if (parsed) {
        if (size > 63) __builtin_trap();
        const auto again = velkor::parse_preference_i32(velkor::format_preference_i32(*parsed));
        if (again != parsed) __builtin_trap();
    }

    bool ascii = size <= 63;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii && reference_parse(bytes) != parsed) __builtin_trap();
    return 0;
}
