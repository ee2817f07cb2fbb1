// Opening a searched library file step by step from "/", judging each step.
//
// The walk resolves the path itself, one name at a time, with openat and
// O_PATH | O_NOFOLLOW: a link is read and followed only after its owner was
// judged, and ".." goes back to the folder the walk came from. The file's
// descriptor is what gets loaded afterwards, so no one can swap the file, or
// a folder on its way, between the judging and the loading.
#include "runtime/runtime_bridge/checked_library_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "runtime/common/closed_to_others.hpp"

namespace velkor {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) close(fd_);
}

namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

// A folder the walk stands in, by its path with every link resolved.
struct Folder {
    Descriptor fd;
    std::string path;
};

std::deque<std::string> split(const std::string& path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) names.emplace_back(path, start, end - start);
        start = end + 1;
    }
    return names;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string uid_text(uid_t uid) { return "uid " + std::to_string(uid); }

CheckedOpening passed_over(std::string reason) {
    CheckedOpening out;
    out.reason = std::move(reason);
    return out;
}

CheckedOpening missing() {
    CheckedOpening out;
    out.missing = true;
    return out;
}

// Empty when the folder may be walked through, else why not.
std::string judge_folder(const struct stat& info, int fd, const std::string& path) {
    if (!trusted_owner(info.st_uid)) return path + " is another user's: " + uid_text(info.st_uid);
    // Others may add entries to a sticky folder but not replace ours or
    // root's, and every next step must be ours or root's.
    if (writable_by_others(info, fd) && (info.st_mode & S_ISVTX) == 0) return path + " is writable by others";
    return {};
}

// The walk stops at the first step it does not trust, before it knows
// whether the path leads to a file at all. A path that leads nowhere is
// missing, so that only a file that is there is said to be passed over; this
// look, by the path and untrusted, decides nothing but that.
CheckedOpening missing_unless_there(CheckedOpening opening, const std::string& path) {
    struct stat info;
    if (!opening.file && !opening.missing && path.starts_with('/') && stat(path.c_str(), &info) != 0 &&
        (errno == ENOENT || errno == ENOTDIR)) {
        return missing();
    }
    return opening;
}

// What a walk ends on, and how that last step is judged.
enum class End { library_file, folder_on_the_way, closed_folder };

// Judges the step the walk ends on; a regular file for a library, a folder
// for the others. Empty when it passes, else why not.
std::string judge_end(const struct stat& info, int fd, const std::string& path, End end) {
    if (end != End::library_file) {
        if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
        if (end == End::folder_on_the_way) return judge_folder(info, fd, path);
    } else if (!S_ISREG(info.st_mode)) {
        return path + " is not a regular file";
    }
    if (!trusted_owner(info.st_uid)) return path + " is another user's: " + uid_text(info.st_uid);
    if (writable_by_others(info, fd)) return path + " is writable by others";
    return {};
}

// The walk from "/" to `path`, making missing folders with `make` when given.
CheckedOpening open_checked(const std::string& path, End end, MakeFolder make) {
    if (path.empty() || path.front() != '/') return passed_over(path + " is not an absolute path");

    std::vector<Folder> folders;
    {
        Descriptor root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat info;
        if (root.get() < 0 || fstat(root.get(), &info) != 0) {
            return passed_over(std::string("/ cannot be opened: ") + std::strerror(errno));
        }
        if (std::string why = judge_folder(info, root.get(), "/"); !why.empty()) return passed_over(std::move(why));
        if (split(path).empty()) {
            if (end == End::library_file) return missing();  // the path named only folders above "/"
            if (std::string why = judge_end(info, root.get(), "/", end); !why.empty()) {
                return passed_over(std::move(why));
            }
            CheckedOpening out;
            out.file.emplace(std::move(root), "/");
            return out;
        }
        folders.push_back({std::move(root), "/"});
    }

    std::deque<std::string> rest = split(path);
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (folders.size() > 1) folders.pop_back();
            continue;
        }
        const Folder& parent = folders.back();
        const std::string entry_path = joined(parent.path, name);
        Descriptor entry(openat(parent.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.get() < 0 && errno == ENOENT && make != nullptr) {
            // Made where the judged parent is; what is there afterwards,
            // ours or another's, is opened and judged as any step.
            if (!make(parent.fd.get(), name.c_str()) && errno != EEXIST) {
                return passed_over("cannot make " + entry_path + ": " + std::strerror(errno));
            }
            entry = Descriptor(openat(parent.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        }
        if (entry.get() < 0) {
            if (errno == ENOENT || errno == ENOTDIR) return missing();
            return passed_over(entry_path + " cannot be opened: " + std::strerror(errno));
        }
        struct stat info;
        if (fstat(entry.get(), &info) != 0) {
            return passed_over(entry_path + " cannot be read: " + std::strerror(errno));
        }

        if (S_ISLNK(info.st_mode)) {
            // The link's owner chooses where it leads; its own mode bits mean nothing.
            if (!trusted_owner(info.st_uid)) {
                return passed_over(entry_path + " is a link of another user's: " + uid_text(info.st_uid));
            }
            if (++links > kMostLinks) return passed_over(path + " has too many links");
            std::string target(4096, '\0');
            const ssize_t n = readlinkat(entry.get(), "", target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
                return passed_over(entry_path + " cannot be read as a link");
            }
            target.resize(static_cast<std::size_t>(n));
            if (target.front() == '/') folders.resize(1);
            std::deque<std::string> names = split(target);
            rest.insert(rest.begin(), names.begin(), names.end());
            continue;
        }

        if (!rest.empty()) {
            if (!S_ISDIR(info.st_mode)) {
                return end == End::library_file ? missing() : passed_over(entry_path + " is not a folder");
            }
            if (std::string why = judge_folder(info, entry.get(), entry_path); !why.empty()) {
                return passed_over(std::move(why));
            }
            folders.push_back({std::move(entry), entry_path});
            continue;
        }

        if (std::string why = judge_end(info, entry.get(), entry_path, end); !why.empty()) {
            return passed_over(std::move(why));
        }
        CheckedOpening out;
        out.file.emplace(std::move(entry), entry_path);
        return out;
    }
    // The path ended on ".." or "." steps: the folder the walk stands in.
    if (end == End::library_file) return missing();
    Folder& last = folders.back();
    struct stat info;
    if (fstat(last.fd.get(), &info) != 0) return passed_over(last.path + " cannot be read: " + std::strerror(errno));
    if (std::string why = judge_end(info, last.fd.get(), last.path, end); !why.empty()) {
        return passed_over(std::move(why));
    }
    CheckedOpening out;
    out.file.emplace(std::move(last.fd), last.path);
    return out;
}

}  // namespace

CheckedOpening open_checked_library_file(const std::string& path) {
    return missing_unless_there(open_checked(path, End::library_file, nullptr), path);
}

CheckedOpening open_checked_folder(const std::string& path, FolderEnd end, MakeFolder make) {
    return open_checked(path, end == FolderEnd::closed ? End::closed_folder : End::folder_on_the_way, make);
}

}  // namespace velkor
