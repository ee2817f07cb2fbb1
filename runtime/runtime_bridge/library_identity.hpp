// Identity checks of the graphics runtime library: its ABI version, its
// release identity and its build fingerprint, read from three symbols.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/common/result.hpp"
#include "runtime/runtime_bridge/dynamic_library.hpp"
#include "velkor/export.h"

namespace velkor {

inline constexpr int kGraphicsRuntimeAbiVersion = 4;
inline constexpr const char* kAbiVersionSymbol = "velkor_graphics_runtime_abi_version";
inline constexpr const char* kReleaseIdSymbol = "velkor_graphics_release_id";
inline constexpr const char* kBuildFingerprintSymbol = "velkor_graphics_build_fingerprint";
inline constexpr const char* kReleaseIdLabel = "release identity";
inline constexpr const char* kBuildFingerprintLabel = "build fingerprint";

VELKOR_EXPORT Result<void> verify_graphics_runtime_abi(const Library& library, std::string_view path);

// The symbol's text, trimmed of white space at both ends.
VELKOR_EXPORT Result<std::string> read_graphics_runtime_string(const Library& library, std::string_view path,
                                                               std::string_view symbol, std::string_view label);

// The module's own fingerprint, trimmed; none when it lacks the verified form.
VELKOR_EXPORT std::optional<std::string> compiled_build_fingerprint();
// 64 hexadecimal digits (either case), once white space at the ends is removed.
VELKOR_EXPORT bool is_verified_build_fingerprint(std::string_view text);

VELKOR_EXPORT Result<void> verify_graphics_runtime_build_fingerprint_on_library(const Library& library,
                                                                                std::string_view path,
                                                                                std::string_view expected);

// Each of these opens the path, reads or checks, and closes it again.
VELKOR_EXPORT Result<void> verify_graphics_runtime_build_fingerprint(std::string_view path,
                                                                     std::string_view expected);
VELKOR_EXPORT Result<std::string> graphics_runtime_release_id(std::string_view path);
VELKOR_EXPORT Result<std::string> graphics_runtime_build_fingerprint(std::string_view path);
// (release identity, build fingerprint)
VELKOR_EXPORT Result<std::pair<std::string, std::string>> graphics_runtime_identity(std::string_view path);

}  // namespace velkor
