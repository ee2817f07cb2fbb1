// UTF-8 validation (the strict form: no overlong forms, no surrogates, nothing
// above U+10FFFF).
#pragma once

#include <cstddef>
#include <string_view>

namespace velkor {

bool is_valid_utf8(std::string_view bytes);

// Number of characters in text already known to be valid UTF-8.
std::size_t utf8_char_count(std::string_view valid_bytes);

}  // namespace velkor
