// Opens a library file that the search found (rather than one the user named)
// step by step from "/", judging every folder, link and the file on the way,
// so that what is loaded afterwards is the very file that was judged. The
// hosts open their preference and output folders by the same walk.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace velkor {

// Owns one file descriptor, closing it when dropped. Not copyable.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return fd_; }

private:
    int fd_;
};

// A judged file: its descriptor, and where it really is (the path with
// every link resolved).
class CheckedLibraryFile {
public:
    CheckedLibraryFile(Descriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

private:
    Descriptor fd_;
    std::string path_;
};

// The outcome of opening one file: the judged file, or why there is none.
struct CheckedOpening {
    std::optional<CheckedLibraryFile> file;
    bool missing = false;  // some step does not exist
    std::string reason;    // else why it is passed over: "/a/b is writable by others"
};

// Opens an absolute path without following a link that another user owns.
// Every folder on the way and the file must belong to this user or root; a
// folder that others may write in is passed only when it has the sticky bit
// (the next step is then ours or root's, so no one else can replace it), and
// the file must not be writable by others at all. Writable by the group, or
// through an access ACL, counts as writable by others, unless the group is
// this user's private group (no other member) and there is no ACL.
CheckedOpening open_checked_library_file(const std::string& path);

// How a walk to a folder judges the folder it ends on: as every folder on the
// way (a folder others may write in passes when it is sticky), or closed
// (nobody but its owner may write in it, sticky or not), for a folder whose
// files are read back and which another user must not fill.
enum class FolderEnd { on_the_way, closed };

// Makes the missing folder `name` in the open folder `parent` (a judged
// step); false when it cannot, with errno telling why.
using MakeFolder = bool (*)(int parent, const char* name);

// Opens an absolute path to a folder by the walk above, and judges the folder
// it ends on as `end` says. Where a step is missing and `make` is given, it
// is made in the folder judged before it, then opened and judged like any
// other step (a link or folder that another user put there in between is
// passed over); where `make` fails, `reason` says "cannot make <step>: why".
// The result's file is the folder, opened O_PATH.
CheckedOpening open_checked_folder(const std::string& path, FolderEnd end, MakeFolder make = nullptr);

}  // namespace velkor
