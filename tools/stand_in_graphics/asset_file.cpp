// Reads an asset whole through one descriptor: regular files only, capped (asset_file.hpp).
#include "asset_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#ifndef STAND_IN_LIBRARY_NAME
#define STAND_IN_LIBRARY_NAME "stand-in"
#endif

namespace stand_in_render {
namespace {

AssetBytes refused(const std::string& path, const std::string& why) {
    AssetBytes out;
    out.error = path + ": " + why;
    return out;
}

std::string larger_than(std::size_t max_bytes) { return "larger than " + std::to_string(max_bytes) + " bytes"; }

// Closes the descriptor when the read ends, however it ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// The refusals said so far, each said once.
struct LeftOut {
    std::mutex lock;
    std::set<std::string> said;
};

LeftOut& left_out() {
    static LeftOut l;
    return l;
}

std::atomic<bool> loads_stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free, "stop_asset_loads() must be async-signal-safe");

// Test seam: STAND_IN_STALLED_DISK="<file name>" (whole_file.hpp) makes a read
// of an asset of that name stall too, as a disk that stops answering, until
// the loads are stopped (30 s at most), after saying on standard error
// "<library>: reading <path> stalled".
void stall_if_chosen(const std::string& path) {
    const char* name = std::getenv("STAND_IN_STALLED_DISK");
    if (name == nullptr) return;
    const std::size_t slash = path.rfind('/');
    if (path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) != 0) return;
    std::fprintf(stderr, "%s: reading %s stalled\n", STAND_IN_LIBRARY_NAME, path.c_str());
    for (int ms = 0; ms < 30000 && !loads_stopped.load(); ++ms) usleep(1000);
}

}  // namespace

AssetBytes read_asset_file(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO with no writer, or a device that waits for
    // one, returns at once; the file is judged by what was opened.
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return refused(path, std::strerror(errno));
    const Descriptor file{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) return refused(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refused(path, "not a regular file");
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > max_bytes) {
        return refused(path, larger_than(max_bytes));
    }
    AssetBytes out;
    // One byte more than the cap is asked for, so that a file that grew
    // since fstat is seen to be too large.
    out.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == out.bytes.size()) {
            if (have > max_bytes) return refused(path, larger_than(max_bytes));
            out.bytes.resize(have + std::min<std::size_t>(have + 1, max_bytes + 1 - have));
        }
        const ssize_t got = read(fd, out.bytes.data() + have, out.bytes.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return refused(path, std::strerror(errno));
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    if (have > max_bytes) return refused(path, larger_than(max_bytes));
    out.bytes.resize(have);
    out.bytes.shrink_to_fit();
    return out;
}

AssetBytes load_asset(const std::string& path, std::size_t max_bytes) {
    if (!loads_stopped.load()) stall_if_chosen(path);
    AssetBytes read = loads_stopped.load() ? refused(path, "loading stopped") : read_asset_file(path, max_bytes);
    if (!read.error.empty()) say_left_out(read.error);
    return read;
}

void say_left_out(const std::string& error) {
    LeftOut& l = left_out();
    const std::lock_guard<std::mutex> guard(l.lock);
    if (l.said.insert(error).second) std::fprintf(stderr, "%s: left out %s\n", STAND_IN_LIBRARY_NAME, error.c_str());
}

void prepare_asset_loads() { left_out(); }

void stop_asset_loads() { loads_stopped.store(true); }
void resume_asset_loads() { loads_stopped.store(false); }

}  // namespace stand_in_render
