// What this process writes to one of its streams (standard output unless
// told otherwise) while the object lives, kept in an unnamed in-memory file:
// nothing is made on disk, so a process killed while it captures leaves
// nothing behind, and a writer never waits for a reader however much it
// prints.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace test_support {

class CapturedOutput {
public:
    explicit CapturedOutput(int stream = STDOUT_FILENO) : stream_(stream) {
        // What stdio holds from before belongs to the stream as it was.
        std::fflush(nullptr);
        file_ = memfd_create("captured output", MFD_CLOEXEC);
        saved_ = fcntl(stream_, F_DUPFD_CLOEXEC, 0);
        if (file_ < 0 || saved_ < 0 || dup2(file_, stream_) < 0) {
            ADD_FAILURE() << "cannot capture descriptor " << stream_ << ": " << std::strerror(errno);
            restore();
        }
    }
    ~CapturedOutput() { (void)finish(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Puts the stream back and returns what was written to it; empty once
    // called before.
    std::string finish() {
        std::fflush(nullptr);
        restore();
        std::string text;
        if (file_ < 0) return text;
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t n = pread(file_, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        close(file_);
        file_ = -1;
        return text;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            dup2(saved_, stream_);
            close(saved_);
            saved_ = -1;
        }
    }

    int stream_;
    int file_ = -1;
    int saved_ = -1;
};

}  // namespace test_support
