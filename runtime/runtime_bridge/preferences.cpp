// Preference storage: one small file per value under a per-user storage root.
#include "runtime/runtime_bridge/preferences.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "runtime/common/locked_table.hpp"
#include "runtime/common/utf8.hpp"
#include "runtime/guest_storage/text_handles.hpp"
#include "runtime/runtime_bridge/ascii_bytes.hpp"
#include "runtime/runtime_bridge/display_text.hpp"
#include "velkor/preferences.h"

namespace velkor {
namespace {

using RootCell = std::optional<std::filesystem::path>;

LockedTable<RootCell>& configured_root() {
    static auto* ROOT = new LockedTable<RootCell>();
    return *ROOT;
}

// An environment variable counts only when it is set and not empty.
const char* env_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool is_name_byte(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || b == '-';
}

bool write_all(int fd, std::string_view content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool sync_file(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool truncate_file(int fd) {
    while (::ftruncate(fd, 0) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The lock call of saves; only tests replace it.
std::atomic<PreferenceLockCall> g_lock_call{&::flock};

// What a lock request came to. `unsupported` is a file system that cannot
// lock at all (a network home without a lock service, some FUSE mounts): the
// save goes on without the lock. Any other failure fails the save.
enum class LockAnswer { held, unsupported, failed };

bool is_lock_unsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL;
}

LockAnswer lock_exclusive(int fd) {
    const PreferenceLockCall call = g_lock_call.load(std::memory_order_relaxed);
    while (call(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return is_lock_unsupported(errno) ? LockAnswer::unsupported : LockAnswer::failed;
    }
    return LockAnswer::held;
}

// Removes what is not a regular file at the temporary path (a symbolic link,
// a FIFO, an empty directory...); remove() does not follow a link. False when
// the path holds a regular file, holds nothing, or cannot be cleared.
bool remove_non_regular(const std::filesystem::path& temporary) {
    struct stat named {};
    if (::lstat(temporary.c_str(), &named) != 0 || S_ISREG(named.st_mode)) return false;
    return ::remove(temporary.c_str()) == 0 || errno == ENOENT;
}

// How often a save starts over at the temporary path. Each new start follows
// a save that completed meanwhile or a planted file that was removed, so the
// bound is met only under a flood of those.
constexpr int kTemporaryAttempts = 1000;

// Opens `<path>.tmp` for this save and holds an exclusive lock on it, so
// saves of one key from any number of threads and processes write that file
// one at a time, and a crash leaves at most that one file, which the next
// save takes over. The file is created but not truncated (it may be another
// saver's until the lock is ours), never through a symbolic link, and a FIFO
// is not waited on. Once locked, the name must still be the locked file: a
// saver that held the lock before may have renamed it over the preference
// file meanwhile, and then this save starts over. A lock dies with its
// process, so a killed saver blocks no one. -1 when no file can be had;
// `unsupported` then tells that the file system refused the lock itself. The
// file is left as it is in that case: a saver whose lock works (another host
// on the same network home) may hold it.
int open_locked_temporary(const std::filesystem::path& temporary, bool& unsupported) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EINTR || remove_non_regular(temporary)) continue;
            return -1;
        }
        const LockAnswer answer = lock_exclusive(fd);
        if (answer != LockAnswer::held) {
            unsupported = answer == LockAnswer::unsupported;
            ::close(fd);
            return -1;
        }
        // The file's facts are read under the lock: until then another saver
        // may still link, rename or replace it.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) != 0) {
            ::close(fd);
            return -1;
        }
        const bool still_named = ::lstat(temporary.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
                                 named.st_ino == opened.st_ino;
        if (still_named && S_ISREG(opened.st_mode) && opened.st_nlink == 1) return fd;
        // A device, or a file linked elsewhere too, is never written to; the
        // lock makes the name ours to remove.
        if (still_named && ::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
            ::close(fd);
            return -1;
        }
        ::close(fd);
    }
    return -1;
}

// Replaces the content of the temporary file open as fd, flushes it and
// renames it over `path` while still open, so that the content flushed is the
// content that becomes visible; then closes it. On failure the temporary file
// is removed and `path` is left as it was.
bool write_and_rename(int fd, const std::filesystem::path& temporary, const std::filesystem::path& path,
                      std::string_view content) {
    const bool ok = truncate_file(fd) && write_all(fd, content) && sync_file(fd) &&
                    ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    ::close(fd);
    return ok;
}

// How often a save without a lock draws another name for its own file; a
// name is taken again only by chance.
constexpr int kOwnNameAttempts = 100;

// `<file>.save-<16 hex digits>`: a name of one save's own. It never matches
// the names that the clean-up of earlier builds' files removes, so no save
// removes another's file while it is written.
std::filesystem::path own_temporary_name(const std::filesystem::path& path) {
    static std::atomic<std::uint64_t> serial{0};
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // The name need only differ from others' (the exclusive create
        // checks even that): time, process and a serial suffice.
        bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<std::uint64_t>(::getpid()) << 40) ^ serial.fetch_add(1, std::memory_order_relaxed);
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".save-%016llx", static_cast<unsigned long long>(bits));
    std::filesystem::path name = path;
    name += suffix;
    return name;
}

// A save where the file system refuses locks: written through a file of its
// own, created exclusively so that no other saver, on this host or another,
// shares it; flushed and renamed over `path` like a locked save. On failure
// the file is removed. A crash leaves it behind for good: nothing can tell a
// file of a dead saver from one that a live saver elsewhere is still writing.
bool replace_through_own_temporary(const std::filesystem::path& path, std::string_view content) {
    for (int attempt = 0; attempt < kOwnNameAttempts; ++attempt) {
        const std::filesystem::path temporary = own_temporary_name(path);
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return false;
        }
        return write_and_rename(fd, temporary, path, content);
    }
    return false;
}

// Earlier builds saved through `<file>.tmp.<pid>.<serial>`, one file per
// save, and a killed save left its file behind for good. Those of this
// preference file are removed; no other name matches.
void remove_unique_temporaries(const std::filesystem::path& path) {
    const std::string prefix = path.filename().string() + ".tmp.";
    const auto is_digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::error_code ec;
    std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos || !is_digits(rest.substr(0, dot)) || !is_digits(rest.substr(dot + 1))) {
            continue;
        }
        ::unlink(it->path().c_str());
    }
}

}  // namespace

void set_preference_lock_call(PreferenceLockCall call) {
    g_lock_call.store(call != nullptr ? call : &::flock, std::memory_order_relaxed);
}

void set_preference_storage_root(std::optional<std::filesystem::path> root) {
    RootCell old;
    {
        auto cell = configured_root().lock(kPreferenceRootPoison);
        old = std::exchange(*cell, std::move(root));
    }
    // The old root is freed outside the lock.
}

std::optional<std::filesystem::path> preference_storage_root() {
    {
        auto cell = configured_root().lock(kPreferenceRootPoison);
        if (cell->has_value()) return *cell;
    }
    if (const char* dir = env_value("VELKOR_STORAGE_DIR")) return std::filesystem::path(dir);
    if (const char* data = env_value("XDG_DATA_HOME")) return std::filesystem::path(data) / "VelkorLang";
    if (const char* home = env_value("HOME")) return std::filesystem::path(home) / ".local/share/VelkorLang";
    return std::nullopt;
}

bool is_preference_name(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    for (char c : name) {
        if (!is_name_byte(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::optional<std::filesystem::path> preference_path(std::string_view name_space, std::string_view key,
                                                     std::string_view ext) {
    if (!is_preference_name(name_space) || !is_preference_name(key)) return std::nullopt;
    auto root = preference_storage_root();
    if (!root) return std::nullopt;
    std::string file_name(key);
    file_name += '.';
    file_name += ext;
    return *root / std::string(name_space) / file_name;
}

std::optional<std::int32_t> parse_preference_i32(std::string_view bytes) {
    if (bytes.size() > 63 || !is_valid_utf8(bytes)) return std::nullopt;
    std::string_view text = trim_unicode_white_space(bytes);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Magnitude up to 2^31 fits; stop as soon as it cannot be in range.
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 2147483648LL) return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string format_preference_i32(std::int32_t value) {
    std::string text = std::to_string(value);
    text += '\n';
    return text;
}

std::optional<std::string> read_preference_file(const std::filesystem::path& path, std::size_t limit) {
    // Never through a link at the file, and never waiting on a FIFO or a
    // device put there: only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    bool ok = true;
    while (content.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - content.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return content;
}

bool replace_preference_file(const std::filesystem::path& path, std::string_view content) {
    std::error_code ec;
    const auto directory = path.parent_path();
    if (!directory.empty()) {
        std::filesystem::create_directories(directory, ec);
        if (ec || !std::filesystem::is_directory(directory, ec)) return false;
    }
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    bool unsupported = false;
    const int fd = open_locked_temporary(temporary, unsupported);
    if (fd < 0) return unsupported && replace_through_own_temporary(path, content);
    // The lock keeps the name ours until the rename or the unlink.
    const bool ok = write_and_rename(fd, temporary, path, content);
    if (ok) remove_unique_temporaries(path);
    return ok;
}

std::int32_t load_preference_i32(std::string_view name_space, std::string_view key, std::int32_t default_value) {
    const auto path = preference_path(name_space, key, "i32");
    if (!path) return default_value;
    // One byte past the accepted 63 tells a longer file apart.
    const auto bytes = read_preference_file(*path, 64);
    if (!bytes) return default_value;
    return parse_preference_i32(*bytes).value_or(default_value);
}

bool save_preference_i32(std::string_view name_space, std::string_view key, std::int32_t value) {
    const auto path = preference_path(name_space, key, "i32");
    return path && replace_preference_file(*path, format_preference_i32(value));
}

std::optional<std::string> load_preference_ascii(std::string_view name_space, std::string_view key,
                                                 std::size_t max_len) {
    const auto path = preference_path(name_space, key, "ascii");
    if (!path) return std::nullopt;
    auto bytes = read_preference_file(*path, max_len + 1);
    if (!bytes || bytes->size() > max_len || !is_printable_ascii(*bytes)) return std::nullopt;
    return bytes;
}

bool save_preference_ascii(std::string_view name_space, std::string_view key, std::string_view text) {
    if (!is_printable_ascii(text)) return false;
    const auto path = preference_path(name_space, key, "ascii");
    return path && replace_preference_file(*path, text);
}

}  // namespace velkor

// Guest functions: namespace, key and text are string handles resolved to
// bytes; a handle that resolves to nothing is a failure like any other.
extern "C" {

std::int32_t velkor_jit_storage_load_i32(std::int32_t name_space, std::int32_t key, std::int32_t default_value) {
    const auto ns = velkor::jit_text_arg_bytes(name_space);
    if (!ns) return default_value;
    const auto k = velkor::jit_text_arg_bytes(key);
    if (!k) return default_value;
    return velkor::load_preference_i32(*ns, *k, default_value);
}

std::int32_t velkor_jit_storage_save_i32(std::int32_t name_space, std::int32_t key, std::int32_t value) {
    const auto ns = velkor::jit_text_arg_bytes(name_space);
    if (!ns) return 0;
    const auto k = velkor::jit_text_arg_bytes(key);
    if (!k) return 0;
    return velkor::save_preference_i32(*ns, *k, value) ? 1 : 0;
}

std::int32_t velkor_jit_storage_load_ascii(std::int32_t name_space, std::int32_t key, std::int32_t destination,
                                           std::int32_t max_len) {
    if (max_len <= 0) return -1;
    const auto ns = velkor::jit_text_arg_bytes(name_space);
    if (!ns) return -1;
    const auto k = velkor::jit_text_arg_bytes(key);
    if (!k) return -1;
    const auto text = velkor::load_preference_ascii(*ns, *k, static_cast<std::size_t>(max_len));
    if (!text) return -1;
    velkor::store_guest_bytes(destination, *text);
    return static_cast<std::int32_t>(text->size());
}

std::int32_t velkor_jit_storage_save_ascii(std::int32_t name_space, std::int32_t key, std::int32_t text,
                                           std::int32_t len) {
    const auto ns = velkor::jit_text_arg_bytes(name_space);
    if (!ns) return 0;
    const auto k = velkor::jit_text_arg_bytes(key);
    if (!k) return 0;
    const auto bytes = velkor::jit_text_arg_bytes(text);
    if (!bytes || len < 0 || static_cast<std::size_t>(len) > bytes->size()) return 0;
    return velkor::save_preference_ascii(*ns, *k, std::string_view(*bytes).substr(0, static_cast<std::size_t>(len)))
               ? 1
               : 0;
}

}  // extern "C"
