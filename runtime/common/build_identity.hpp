// The identity compiled into the module: its release identity and the build
// fingerprint computed over its sources when it was built.
#pragma once

#include <string_view>

namespace velkor {

std::string_view compiled_release_identity();
std::string_view compiled_build_fingerprint_text();

}  // namespace velkor
