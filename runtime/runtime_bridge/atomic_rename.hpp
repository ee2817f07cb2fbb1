// Renaming a file only when the destination does not exist yet, atomically
// (the recording's finished take never replaces an existing file).
#pragma once

#include <string_view>

#include "runtime/common/result.hpp"
#include "velkor/export.h"

namespace velkor {

// Renames only if the destination does not exist yet, atomically.
VELKOR_EXPORT Result<void> atomic_rename_no_replace(std::string_view source, std::string_view destination);

}  // namespace velkor
