// Text forms used where the bridge shows, compares or hands on foreign bytes:
// paths and loader messages shown lossily, paths checked for the library,
// identity texts trimmed of Unicode white space.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD (one per
// maximal ill-formed subpart).
std::string lossy_utf8(std::string_view bytes);

inline bool contains_nul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

// A path handed to the graphics library: its bytes as text with invalid UTF-8
// replaced, refused when a NUL byte is inside.
std::optional<std::string> path_text(std::string_view path);

// Valid UTF-8 text without the Unicode white space at its two ends.
std::string_view trim_unicode_white_space(std::string_view valid_utf8);

}  // namespace velkor
