// Renaming a file only when the destination does not exist yet, atomically.
#include "runtime/runtime_bridge/atomic_rename.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/runtime_bridge/display_text.hpp"

namespace velkor {

Result<void> atomic_rename_no_replace(std::string_view source, std::string_view destination) {
    // A NUL inside would end the C string early, so the rename would act on a shorter path; both
    // paths are refused first.
    if (contains_nul(source)) return Err("recording source path contains NUL");
    if (contains_nul(destination)) return Err("recording destination path contains NUL");
    const std::string from(source);
    const std::string to(destination);
    // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of overwriting, so the check and
    // the move happen in one step.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // Read at once, before building the message can change errno.
        const int error = errno;
        return Err("atomic no-replace rename " + lossy_utf8(source) + " -> " + lossy_utf8(destination) +
                   " failed: " + std::strerror(error));
    }
    return Ok();
}

}  // namespace velkor
