// Writes a file so that it is either complete or not there: the bytes go to a
// temporary file beside it, which is flushed to disk and then renamed over the
// file's name. On any failure the temporary file is removed and an earlier
// file of that name stays as it was. Writes go to the file unbuffered.
#pragma once

#include <cstddef>
#include <string>

namespace stand_in_render {

class WholeFile {
public:
    // Creates the temporary file "<path>.<16 hex digits>.part" (mode 0666
    // before the umask); ok() tells whether that worked.
    explicit WholeFile(std::string path);
    // Removes the temporary file unless commit() renamed it.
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

private:
    bool fail(int error);
    long write_some(const void* data, std::size_t size);

    std::string path_, temporary_;
    int fd_ = -1;
    int error_ = 0;
    bool disk_full_ = false;  // the test seam (whole_file.cpp) chose this file
    std::size_t written_ = 0;
};

}  // namespace stand_in_render
