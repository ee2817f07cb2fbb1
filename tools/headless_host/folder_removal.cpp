// Removing a folder through its descriptor: getdents64 over the open folder,
// unlinkat for its entries, and the same for each folder below, entered with
// openat(O_NOFOLLOW) from the one above it.
#include "folder_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace headless {
namespace {

bool remove_folder_at(int parent, const char* name, int folder, const char* last, int depth);

// Removes the entry `name` of the open folder: a file or a link at once, a
// folder once emptied. One that is gone already counts as removed.
bool remove_entry(int folder, const char* name, unsigned char type, int depth) {
    if (type != DT_DIR) {
        if (unlinkat(folder, name, 0) == 0 || errno == ENOENT) return true;
        if (errno != EISDIR) return false;
    }
    if (depth == 0) return false;
    const int below = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below < 0) return errno == ENOENT;
    const bool removed = remove_folder_at(folder, name, below, nullptr, depth - 1);
    close(below);
    return removed;
}

// Passes over the folder's entries until one finds none but `kept`: a pass may
// miss entries while those before them go, so the next looks again. False
// when a pass removes nothing (something cannot go), or after a few passes.
bool empty_folder(int folder, const char* kept, int depth) {
    alignas(8) char buffer[2048];
    for (int pass = 0; pass < 8; ++pass) {
        if (lseek(folder, 0, SEEK_SET) != 0) return false;
        int seen = 0, removed = 0;
        for (long size; (size = syscall(SYS_getdents64, folder, buffer, sizeof buffer)) != 0;) {
            if (size < 0) return false;
            for (long at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
                if (kept != nullptr && strcmp(name, kept) == 0) continue;
                ++seen;
                removed += remove_entry(folder, name, entry->d_type, depth) ? 1 : 0;
            }
        }
        if (seen == 0) return true;
        if (removed == 0) return false;
    }
    return false;
}

bool remove_folder_at(int parent, const char* name, int folder, const char* last, int depth) {
    if (!empty_folder(folder, last, depth)) return false;
    if (last != nullptr && unlinkat(folder, last, 0) != 0 && errno != ENOENT) return false;
    // rmdir takes only an empty folder: one swapped in under the name after
    // the check, with anything in it, stays.
    return still_named(parent, name, folder) && unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool still_named(int parent, const char* name, int folder) {
    struct stat held {}, named {};
    return fstat(folder, &held) == 0 && fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool remove_folder(int parent, const char* name, int folder, const char* last) {
    return remove_folder_at(parent, name, folder, last, kRemovalDepth);
}

}  // namespace headless
