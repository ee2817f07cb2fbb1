// Renaming a file only when the destination does not exist yet, atomically.
// Exported for host programs that record the game: such a host moves its
// finished take into place with it, so that an existing file is never
// replaced. Nothing inside the module calls it.
#pragma once

#include <string_view>

#include "runtime/common/result.hpp"
#include "velkor/export.h"

namespace velkor {

// Renames only if the destination does not exist yet, atomically.
VELKOR_EXPORT Result<void> atomic_rename_no_replace(std::string_view source, std::string_view destination);

}  // namespace velkor
