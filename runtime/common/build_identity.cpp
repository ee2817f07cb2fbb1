// The module's compiled release identity and build fingerprint.
#include "runtime/common/build_identity.hpp"

#include "velkor_build_identity.h"

namespace velkor {

std::string_view compiled_release_identity() { return VELKOR_RELEASE_IDENTITY; }
std::string_view compiled_build_fingerprint_text() { return VELKOR_BUILD_FINGERPRINT; }

}  // namespace velkor
