// Opens a library file that the search found (rather than one the user named)
// step by step from "/", judging every folder, link and the file on the way,
// so that what is loaded afterwards is the very file that was judged.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace velkor {

// The descriptor of a judged file, closed when dropped. Not copyable.
class CheckedLibraryFile {
public:
    CheckedLibraryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    CheckedLibraryFile(CheckedLibraryFile&& other) noexcept;
    CheckedLibraryFile& operator=(CheckedLibraryFile&&) = delete;
    CheckedLibraryFile(const CheckedLibraryFile&) = delete;
    ~CheckedLibraryFile();

    int fd() const { return fd_; }
    // Where the file really is: the path with every link resolved.
    const std::string& path() const { return path_; }

private:
    int fd_;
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
