// Text forms used where the bridge shows or compares foreign bytes: paths and
// loader messages shown lossily, identity texts trimmed of Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace velkor {

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD (one per
// maximal ill-formed subpart).
std::string lossy_utf8(std::string_view bytes);

// Valid UTF-8 text without the Unicode white space at its two ends.
std::string_view trim_unicode_white_space(std::string_view valid_utf8);

}  // namespace velkor
