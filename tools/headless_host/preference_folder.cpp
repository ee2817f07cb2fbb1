// The headless host's fresh preference folder, locked while its host runs,
// and the removal of those whose hosts are gone.
#include "preference_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace headless {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "kippamo-headless-";
constexpr std::string_view kTemplate = "kippamo-headless-XXXXXX";

int open_folder(const fs::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the open folder is still the one at the path: a host removing
// leftovers may have taken a folder made but not yet locked.
bool still_there(int fd, const fs::path& folder) {
    struct stat held {}, named {};
    return fstat(fd, &held) == 0 && held.st_nlink > 0 && lstat(folder.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Removes this user's host folders in `temp` whose lock can be taken: their
// hosts are gone. A folder whose lock is held, or that cannot be locked at all
// (a file system without locks), is left alone.
void remove_leftovers(const fs::path& temp) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == kTemplate.size() && name.compare(0, kPrefix.size(), kPrefix) == 0) {
            candidates.push_back(it->path());
        }
    }
    for (const fs::path& folder : candidates) {
        const int fd = open_folder(folder);
        if (fd < 0) continue;
        struct stat st {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid() &&
            still_there(fd, folder)) {
            fs::remove_all(folder, ec);
        }
        close(fd);
    }
}

}  // namespace

PreferenceFolder::PreferenceFolder() {
    const char* named = getenv("VELKOR_STORAGE_DIR");
    if (named != nullptr && *named != '\0') return;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) {
        failure_ = "no folder for temporary files: " + ec.message();
        return;
    }
    remove_leftovers(temp);
    if (make(temp)) setenv("VELKOR_STORAGE_DIR", path_.c_str(), 1);
}

bool PreferenceFolder::make(const fs::path& temp) {
    // A few tries: a host removing leftovers may take a folder in the instant
    // between its making and its locking.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string folder = (temp / kTemplate).string();
        if (mkdtemp(folder.data()) == nullptr) {
            failure_ = "cannot make a folder in " + temp.string() + ": " + std::strerror(errno);
            return false;
        }
        const int fd = open_folder(folder);
        if (fd < 0) {
            failure_ = "cannot open " + folder + ": " + std::strerror(errno);
            rmdir(folder.c_str());
            return false;
        }
        // Held (EWOULDBLOCK): a host removing leftovers took it. Where the
        // file system has no locks, the folder goes unlocked and so is never
        // taken for a leftover.
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool no_locks = !locked && errno != EWOULDBLOCK;
        if (no_locks || (locked && still_there(fd, folder))) {
            lock_ = fd;
            path_ = folder;
            return true;
        }
        close(fd);
    }
    failure_ = "cannot keep a folder in " + temp.string() + ": other hosts remove each as a leftover";
    return false;
}

PreferenceFolder::~PreferenceFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
    if (lock_ >= 0) close(lock_);
}

}  // namespace headless
