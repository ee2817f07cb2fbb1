// This test program's own versions of the calls that the host core makes to
// have folders and files, and of its hook into the removal of leftovers.
#ifndef VELKOR_SANITIZE_BUILD

#include "headless/core_calls.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace core_calls {

std::function<void(const char*, const char*)> making;
std::function<void(const char*)> made_temporary_folder;
std::function<void(int, const char*)> leftover_held;

// Gives the path as the test named it: a relative path under an open folder becomes
// /proc/self/fd/N/path, and that prefix is then swapped for the link's target. For example, folder
// 5 open on /tmp/x with "a" gives "/tmp/x/a". A path outside /proc/self/fd, or a link that cannot
// be read, comes back as it stands.
std::string named_path(int folder, const char* path) {
    std::string through = path;
    if (folder != AT_FDCWD && path[0] != '/') through = "/proc/self/fd/" + std::to_string(folder) + "/" + path;
    constexpr std::string_view kThrough = "/proc/self/fd/";
    if (through.rfind(kThrough, 0) != 0) return through;
    // npos when the path is only /proc/self/fd/N; then the whole path is the link and nothing
    // follows its target.
    const std::size_t slash = through.find('/', kThrough.size());
    const std::string link = through.substr(0, slash);
    char target[4096];
    // readlink adds no terminator, so only its first n bytes are used.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return through;
    return std::string(target, static_cast<std::size_t>(n)) + (slash == std::string::npos ? "" : through.substr(slash));
}

// Resets every hook, so that calls after a test ends no longer reach its lambdas.
void clear() {
    making = nullptr;
    made_temporary_folder = nullptr;
    leftover_held = nullptr;
}

}  // namespace core_calls

namespace {

template <typename Function>
Function next(const char* name) {
    // RTLD_NEXT skips this program's definitions and finds the next one, normally the C library's.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void note_making(const char* what, int folder, const char* path) {
    if (core_calls::making) core_calls::making(what, core_calls::named_path(folder, path).c_str());
}

}  // namespace

// Exported, so that the host core's calls reach them.
#define INTERPOSED extern "C" __attribute__((visibility("default")))

INTERPOSED int mkdir(const char* path, mode_t mode) {
    note_making("folder ", AT_FDCWD, path);
    return static_cast<int>(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

INTERPOSED int mkdirat(int folder, const char* path, mode_t mode) {
    note_making("folder ", folder, path);
    return static_cast<int>(syscall(SYS_mkdirat, folder, path, mode));
}

INTERPOSED int mkstemp(char* name) {
    note_making("file ", AT_FDCWD, name);
    // Looked up once, on the first call.
    static const auto real = next<int (*)(char*)>("mkstemp");
    return real(name);
}

INTERPOSED char* mkdtemp(char* name) {
    note_making("folder ", AT_FDCWD, name);
    static const auto real = next<char* (*)(char*)>("mkdtemp");
    char* made = real(name);
    // Reported only when mkdtemp succeeded.
    if (made != nullptr && core_calls::made_temporary_folder) core_calls::made_temporary_folder(made);
    return made;
}

// Does nothing unless a test has set leftover_held.
INTERPOSED void kippamo_headless_leftover_held(int temp, const char* name) {
    if (core_calls::leftover_held) core_calls::leftover_held(temp, name);
}

#endif
