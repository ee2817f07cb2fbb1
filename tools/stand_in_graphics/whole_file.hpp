// Writes a file so that it is either complete or not there. The bytes go to an
// unnamed temporary file in the file's folder (O_TMPFILE), which is flushed to
// disk, only then named "<path>.<16 hex digits>.part" through /proc/self/fd
// and at once renamed over the path: a process killed while it writes leaves
// nothing behind, unless it is killed in the instant between those two steps,
// which leaves the complete file under that name. Whether a folder's unnamed
// files can be named is tried once, with an empty one (a process killed in
// that instant leaves an empty ".whole-file-probe.<inode number>"). Where they
// cannot (no unnamed files on the file system, or no links through /proc, as
// in some containers), the temporary file bears that name from the start, so
// a process killed then may leave it. On any failure the writer removes the
// temporary file it made, never another, and an earlier file at the path
// stays as it was. Writes go to the file unbuffered.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace stand_in_render {

class WholeFile {
public:
    // Opens the temporary file (mode 0666 before the umask); ok() tells
    // whether that worked.
    explicit WholeFile(std::string path);
    // Removes the temporary file unless commit() renamed it; errno stays.
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    bool ok() const { return error_ == 0; }
    // Appends the bytes; after a failure, nothing more is written.
    bool write(const void* data, std::size_t size);
    // Flushes the file to disk and renames it over the path.
    bool commit();
    // The errno value of the first failure; 0 while there is none.
    int error() const { return error_; }
    // Whether it failed in giving the complete file its temporary name.
    bool failed_naming() const { return failed_naming_; }

    // Test seam (whole_file.cpp): whether this file's write is to stall, at
    // the point where its writer calls stall().
    bool stalls() const { return disk_stalled_; }
    // For a write chosen to stall, the first call holds it as a disk that
    // stops answering does, until the write is cancelled (30 s at most), after
    // saying on standard error "stand-in: writing <path> stalled with <n>
    // bytes written, <where>". Any call: false once the write failed.
    bool stall(const std::string& where);

private:
    bool fail(int error);
    bool cancelled();
    long write_some(const void* data, std::size_t size);
    // Gives the temporary file a fresh name beside the path through `create`,
    // which makes that name or fails with errno (EEXIST: taken, try another).
    bool claim_name(const std::function<bool(const char* name)>& create);

    std::string path_;
    std::string temporary_;  // the name this writer gave its file, until renamed; empty while none
    int fd_ = -1;
    int error_ = 0;
    bool failed_naming_ = false;
    bool disk_full_ = false;  // the test seams (whole_file.cpp) chose this file
    bool disk_stalled_ = false;
    unsigned cancels_ = 0;    // cancel_writes() calls made before this write began
    std::size_t written_ = 0;
};

// Makes every write in progress, in any thread, fail with ECANCELED and
// remove its temporary file; writes begun afterwards are not affected.
// Async-signal-safe, so a host may call it from a signal handler.
void cancel_writes();

}  // namespace stand_in_render
