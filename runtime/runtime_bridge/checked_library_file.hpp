// Opens a library file that the search found (rather than one the user named)
// step by step from "/", judging every folder, link and the file on the way,
// so that what is loaded afterwards is the very file that was judged.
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

}  // namespace velkor
