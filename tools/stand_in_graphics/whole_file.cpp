// Complete-or-absent file writes for the stand-in's PNGs and WAVs.
#include "whole_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace stand_in_render {
namespace {

// Whether the path names a file called `name` (the part after its last slash).
bool file_named(const std::string& path, std::string_view name) {
    const std::size_t slash = path.rfind('/');
    return path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) == 0;
}

// The folder a file goes in.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file's path with its folder's links resolved: a host writes through
// /proc/self/fd/N, which names the folder only while N is open.
std::string real_path(const std::string& path) {
    char* real = realpath(folder_of(path).c_str(), nullptr);
    if (real == nullptr) return path;
    const std::size_t slash = path.rfind('/');
    const std::string file = std::string(real) + (slash == std::string::npos ? "/" + path : path.substr(slash));
    std::free(real);
    return file;
}

// Test seam: STAND_IN_FULL_DISK="<file name>:<n>" makes the nth write (from 1)
// of a file of that name meet a full disk: half of its first block goes down,
// then it fails with ENOSPC, as a disk that fills up mid-file does. Writes are
// counted per file, by its folder's real path (a host writes through
// /proc/self/fd/N, and N comes again), so each output folder, and so each
// host run, counts anew.
bool meets_full_disk(const std::string& path) {
    const char* setting = std::getenv("STAND_IN_FULL_DISK");
    if (setting == nullptr) return false;
    const std::string_view text = setting;
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    if (!file_named(path, text.substr(0, colon))) return false;
    static std::mutex lock;
    static std::map<std::string, long> writes;
    const std::string file = real_path(path);
    std::lock_guard<std::mutex> guard(lock);
    return ++writes[file] == std::strtol(setting + colon + 1, nullptr, 10);
}

// Test seam: STAND_IN_STALLED_DISK="<file name>" makes a write of a file of
// that name stall where its writer calls WholeFile::stall(): halfway through
// a picture's encoding, after a sound's header.
bool meets_stalled_disk(const std::string& path) {
    const char* name = std::getenv("STAND_IN_STALLED_DISK");
    return name != nullptr && file_named(path, name);
}

// Counts cancel_writes() calls; a write that sees the count change stops.
std::atomic<unsigned> cancels{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "cancel_writes() must be async-signal-safe");

// Names an empty unnamed file in the folder through its /proc/self/fd link
// and removes the name at once: whether the files written there can be named
// that way. File systems without unnamed files say no at the open (EOPNOTSUPP,
// EISDIR or EINVAL, by kernel and file system); containers that refuse links
// through /proc say no at linkat. The name holds the file's inode number,
// which no other file there has while this one exists, so that no name left
// by an earlier probe (of a process killed before it removed it) is taken.
bool name_unnamed_file(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    bool named = ::fstat(fd, &st) == 0;
    if (named) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const std::string path = folder + "/.whole-file-probe." + std::to_string(st.st_ino);
        named = ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (named) ::unlink(path.c_str());
    }
    ::close(fd);
    return named;
}

// Whether files in the folder can be written unnamed and named once complete;
// tried once per folder (its path, device and inode), the first time a file
// is written there.
bool unnamed_files_can_be_named(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;  // the named open reports why
    static std::mutex lock;
    static std::map<std::tuple<std::string, dev_t, ino_t>, bool> known;
    std::lock_guard<std::mutex> guard(lock);
    const auto [it, fresh] = known.try_emplace({folder, st.st_dev, st.st_ino}, false);
    if (fresh) it->second = name_unnamed_file(folder);
    return it->second;
}

}  // namespace

void cancel_writes() { cancels.fetch_add(1); }

WholeFile::WholeFile(std::string path) : path_(std::move(path)), cancels_(cancels.load()) {
    disk_full_ = meets_full_disk(path_);
    disk_stalled_ = meets_stalled_disk(path_);
    const std::string folder = folder_of(path_);
    if (unnamed_files_can_be_named(folder)) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) return;
    }
    // Unnamed files cannot be had or named here (or there is no folder,
    // which the named open reports).
    claim_name([this](const char* name) {
        fd_ = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd_ >= 0;
    });
}

WholeFile::~WholeFile() {
    const int error = errno;  // a caller may have set it for its own failure
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    errno = error;
}

bool WholeFile::fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    return false;
}

bool WholeFile::cancelled() {
    if (cancels.load() == cancels_) return false;
    fail(ECANCELED);
    return true;
}

bool WholeFile::claim_name(const std::function<bool(const char* name)>& create) {
    // A fresh name each try, so that two writers of one file never share it.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t random = 0;
        if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return fail(errno);
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016" PRIx64 ".part", random);
        std::string name = path_ + suffix;
        if (create(name.c_str())) {
            temporary_ = std::move(name);
            return true;
        }
        if (errno != EEXIST) break;
    }
    return fail(errno);
}

long WholeFile::write_some(const void* data, std::size_t size) {
    if (disk_full_) {
        if (written_ > 0 || size < 2) {
            errno = ENOSPC;
            return -1;
        }
        size /= 2;
    }
    return ::write(fd_, data, size);
}

bool WholeFile::stall(const std::string& where) {
    if (disk_stalled_) {
        disk_stalled_ = false;
        std::fprintf(stderr, "stand-in: writing %s stalled with %zu bytes written, %s\n", real_path(path_).c_str(),
                     written_, where.c_str());
        for (int ms = 0; ms < 30000 && cancels.load() == cancels_; ++ms) ::usleep(1000);
    }
    return ok() && !cancelled();
}

bool WholeFile::write(const void* data, std::size_t size) {
    if (!ok() || cancelled()) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const long n = write_some(bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
        bytes += n;
        size -= static_cast<std::size_t>(n);
        written_ += static_cast<std::size_t>(n);
    }
    return true;
}

bool WholeFile::commit() {
    if (!ok() || cancelled()) return false;
    // fsync reports what a file system defers (space on some, I/O errors on all).
    if (::fsync(fd_) != 0) return fail(errno);
    if (temporary_.empty()) {
        // An unnamed file gets its name only now that it is complete; linkat
        // cannot replace a file, so the name is a fresh one, renamed below.
        const std::string link = "/proc/self/fd/" + std::to_string(fd_);
        const bool named = claim_name([&link](const char* name) {
            return ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
        });
        if (!named) {
            failed_naming_ = true;
            return false;
        }
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return fail(errno);
    // A cancel that came while the file was flushed or named leaves it out
    // all the same.
    if (cancelled()) return false;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return fail(errno);
    temporary_.clear();
    return true;
}

}  // namespace stand_in_render
