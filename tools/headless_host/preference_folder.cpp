// The headless host's fresh preference folder, marked as the host's own and
// locked while its host runs, and the removal of the leftovers of hosts that
// are gone.
#include "preference_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "folder_removal.hpp"
#include "runtime/common/closed_to_others.hpp"
#include "runtime/runtime_bridge/checked_library_file.hpp"
#include "runtime/runtime_bridge/preferences.hpp"
#include "tools/host_common/command_line.hpp"
#include "tools/host_common/stop_signals.hpp"

// Tests supply this to act at the moment a leftover has passed its checks and
// is held, before it is emptied; a host has none.
extern "C" __attribute__((weak, visibility("default"))) void kippamo_headless_leftover_held(int temp, const char* name);

namespace headless {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "kippamo-headless-";
constexpr std::string_view kTemplate = "kippamo-headless-XXXXXX";
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK: a FIFO under the mark's name does not hold the host up.
constexpr int kMarkFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The folder that the handler of a second stop removes: written before
// `armed` is set, read by the one that clears it.
struct ArmedFolder {
    int temp = -1;
    int folder = -1;
    char name[kTemplate.size() + 1] = {};
};
ArmedFolder armed_folder;
std::atomic<bool> armed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler must be async-signal-safe");

// Whether the open file is of that type and this user's.
bool owned(int fd, mode_t type) {
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == geteuid();
}

// What take_mark found when it took no mark.
enum class NoMark { Absent, Held, NotAMark };

// Opens the mark `name` in the open folder and locks it, when it is this
// user's file, no host holds it, and it still has that name: a mark removed
// while this waited for its lock no longer marks the folder. The descriptor;
// else -1, with `found`, when given, telling what was there instead.
int take_mark(int folder, const char* name, NoMark* found = nullptr) {
    const int mark = openat(folder, name, kMarkFlags);
    NoMark seen = mark < 0 && errno == ENOENT ? NoMark::Absent : NoMark::NotAMark;
    if (mark < 0) {
        if (found != nullptr) *found = seen;
        return -1;
    }
    if (owned(mark, S_IFREG)) {
        if (flock(mark, LOCK_EX | LOCK_NB) == 0) {
            if (still_named(folder, name, mark)) return mark;
        } else if (errno == EWOULDBLOCK) {
            seen = NoMark::Held;
        }
    }
    close(mark);
    if (found != nullptr) *found = seen;
    return -1;
}

// What an unmarked folder holds, as far as a leftover goes: nothing, only a
// mark still being made (its host was killed before it renamed it), or
// something else.
enum class Unmarked { Empty, OnlyMarkBeingMade, Other };

Unmarked unmarked_contents(int folder) {
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0) close(listed);
        return Unmarked::Other;
    }
    Unmarked held = Unmarked::Empty;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        held = name == kHostMarkMaking && held == Unmarked::Empty ? Unmarked::OnlyMarkBeingMade : Unmarked::Other;
        if (held == Unmarked::Other) break;
    }
    closedir(listing);
    return held;
}

// Removes the folder `name` in TMPDIR if it is a leftover: this user's, no
// host holding it, and either marked by a host that is gone (the mark's lock
// is free) or left by a host killed before it marked it (empty, or holding
// only a mark being made whose lock is free). A folder that holds anything
// else without a mark is never taken. A host locks its folder from the moment
// it has it until it ends, so a folder being made is never taken for one left
// unmarked. The folder is removed through the descriptor it was checked with,
// its mark last, so that a removal cut short leaves it marked.
void remove_if_leftover(int temp, const char* name) {
    const int folder = openat(temp, name, kFolderFlags);
    if (folder < 0) return;
    NoMark found = NoMark::NotAMark;
    bool taken = false;
    const char* last = kHostMark;
    int mark = -1;
    if (owned(folder, S_IFDIR) && flock(folder, LOCK_EX | LOCK_NB) == 0) {
        mark = take_mark(folder, kHostMark, &found);
        taken = mark >= 0;
        if (!taken && found == NoMark::Absent) {
            switch (unmarked_contents(folder)) {
            case Unmarked::Empty:
                last = nullptr;
                taken = true;
                break;
            case Unmarked::OnlyMarkBeingMade:
                last = kHostMarkMaking;
                mark = take_mark(folder, last);
                taken = mark >= 0;
                break;
            case Unmarked::Other:
                break;
            }
        }
    }
    if (taken) {
        if (kippamo_headless_leftover_held != nullptr) kippamo_headless_leftover_held(temp, name);
        remove_folder(temp, name, folder, last);
    }
    if (mark >= 0) close(mark);
    close(folder);
}

// Removes the leftovers among the folders in TMPDIR named as a host names them.
void remove_leftovers(int temp) {
    std::vector<std::string> names;
    const int listed = fcntl(temp, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0) close(listed);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() == kTemplate.size() && name.starts_with(kPrefix)) names.emplace_back(name);
    }
    closedir(listing);
    for (const std::string& name : names) remove_if_leftover(temp, name.c_str());
}

// Why another user could swap what the host makes in the open TMPDIR, or
// empty when none could: it is another user's than this one's or root's, or
// others may write in it and it is not sticky. Writable by the group counts,
// unless the group is this user's private one and no ACL (whose mask shows in
// the group's bits) lets another user write.
std::string others_could_swap(int temp, const fs::path& path) {
    struct stat st {};
    if (fstat(temp, &st) != 0) return "cannot look at " + path.string() + ": " + std::strerror(errno);
    const std::string own = ": use a folder of your own, such as TMPDIR=$HOME/tmp";
    if (!velkor::trusted_owner(st.st_uid)) {
        return "TMPDIR " + path.string() + " is another user's (uid " + std::to_string(st.st_uid) +
               "), who could swap the folder made there" + own;
    }
    if ((st.st_mode & S_ISVTX) == 0 && velkor::writable_by_others(st, temp)) {
        return "TMPDIR " + path.string() + " is writable by other users and not sticky, so they could swap the " +
               "folder made there" + own;
    }
    return {};
}

// Why another user could swap TMPDIR itself, or a folder above it, for one
// of theirs, or empty when none could: the folders on its path are judged as
// the library search judges a library's, and its path must lead to the
// TMPDIR open as `temp`.
std::string lies_where_others_could_swap(int temp, const fs::path& path) {
    const std::string own = ": use a folder of your own, such as TMPDIR=$HOME/tmp";
    std::error_code ec;
    const velkor::CheckedOpening judged =
        velkor::open_checked_folder(fs::absolute(path, ec).string(), velkor::FolderEnd::on_the_way);
    if (!judged.file) {
        return "TMPDIR " + path.string() + " lies where other users could swap it: " +
               (judged.missing ? "it went meanwhile" : judged.reason) + own;
    }
    struct stat held {}, reached {};
    if (fstat(temp, &held) != 0 || fstat(judged.file->fd(), &reached) != 0 || held.st_dev != reached.st_dev ||
        held.st_ino != reached.st_ino) {
        return "TMPDIR " + path.string() + " changed while it was judged" + own;
    }
    return {};
}

// Whether the open folder is the one that mkdtemp just made (`made`, what its
// path led to then), as mkdtemp makes it: this user's, mode 0700 and empty.
bool just_made(int folder, const struct stat& made) {
    struct stat st {};
    return fstat(folder, &st) == 0 && st.st_dev == made.st_dev && st.st_ino == made.st_ino &&
           st.st_uid == geteuid() && (st.st_mode & 07777) == 0700 && unmarked_contents(folder) == Unmarked::Empty;
}

// Says, in one line, why the path named in VELKOR_STORAGE_DIR cannot be made
// the user's own folder, the kind that no later host removes.
void say_not_claimed(const std::string& called, const char* named, const std::string& why) {
    host::say(called,
              "VELKOR_STORAGE_DIR names " + std::string(named) + ", which cannot be made the user's own: " + why);
}

}  // namespace

namespace {

// TMPDIR, open, and why it is no place for a run's folder (empty when it is).
struct OpenedTemp {
    fs::path path;
    int fd = -1;
    std::string failure;
};

OpenedTemp open_temp() {
    OpenedTemp temp;
    std::error_code ec;
    temp.path = fs::temp_directory_path(ec);
    if (ec) {
        temp.failure = "no folder for temporary files: " + ec.message();
        return temp;
    }
    temp.fd = open(temp.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temp.fd < 0) {
        temp.failure = "cannot open " + temp.path.string() + ": " + std::strerror(errno);
        return temp;
    }
    temp.failure = others_could_swap(temp.fd, temp.path);
    if (temp.failure.empty()) temp.failure = lies_where_others_could_swap(temp.fd, temp.path);
    return temp;
}

}  // namespace

std::string fresh_folder_refusal() {
    const char* named = getenv("VELKOR_STORAGE_DIR");
    if (named != nullptr && *named != '\0') return {};
    const OpenedTemp temp = open_temp();
    if (temp.fd >= 0) close(temp.fd);
    return temp.failure;
}

PreferenceFolder::PreferenceFolder(const std::string& called) {
    const char* named = getenv("VELKOR_STORAGE_DIR");
    if (named != nullptr && *named != '\0') {
        use_named(called, named);
        return;
    }
    const OpenedTemp temp = open_temp();
    temp_ = temp.fd;
    failure_ = temp.failure;
    if (!failure_.empty()) return;
    remove_leftovers(temp_);
    if (!make(temp.path)) return;
    // The game reaches its folder through the descriptor checked here, never
    // by looking its path up again, wherever that path leads by then.
    const std::string through = "/proc/self/fd/" + std::to_string(folder_);
    struct stat held {}, reached {};
    if (fstat(folder_, &held) != 0 || stat(through.c_str(), &reached) != 0 || held.st_dev != reached.st_dev ||
        held.st_ino != reached.st_ino) {
        failure_ = "cannot hand the game its folder through " + through + " (is /proc mounted?), and its path " +
                   "could lead elsewhere";
        return;
    }
    setenv("VELKOR_STORAGE_DIR", through.c_str(), 1);
}

// A folder named in VELKOR_STORAGE_DIR is the user's, also one that a host
// once made, and also when named through a link: the marks of a host that is
// gone are dropped from the folder the name leads to, so that no later host
// takes it for a leftover. A mark that its host still holds stays; that host
// removes its folder when it ends. What keeps a folder that is there from
// being the user's is said.
void PreferenceFolder::claim(const std::string& called, const char* named, int folder) {
    for (const char* name : {kHostMark, kHostMarkMaking}) {
        NoMark found = NoMark::Absent;
        const int mark = take_mark(folder, name, &found);
        if (found == NoMark::Held) {
            say_not_claimed(called, named, "a host still running made it, and removes it when it ends");
        }
        if (mark < 0) continue;
        if (unlinkat(folder, name, 0) != 0) {
            say_not_claimed(called, named,
                            std::string("its mark ") + name + " cannot be removed: " + std::strerror(errno));
        }
        close(mark);
    }
}

// The folder named in VELKOR_STORAGE_DIR, and the game's folder in it, made
// where missing and judged; the module keeps its files under the folder
// judged, reached through its descriptor. Where it fails, the module is
// handed a root under which nothing can be kept.
void PreferenceFolder::use_named(const std::string& called, const char* named) {
    host::FolderCheck check = host::check_preference_folder(host::preference_root_named(), host::kGameNamespace, true);
    if (!check.folder) {
        host::say(called, "VELKOR_STORAGE_DIR names " + std::string(named) +
                              ", where no preferences are kept: " + check.why);
        velkor::set_preference_storage_root(std::filesystem::path(host::kNoPreferenceRoot));
        return;
    }
    named_ = std::move(check.folder);
    claim(called, named, named_->fd.get());
    velkor::set_preference_storage_root(std::filesystem::path(named_->through()));
}

bool PreferenceFolder::make(const fs::path& temp) {
    // Held back until the folder is marked and armed: a second stop in
    // between would end the host before it could remove the folder.
    const host::StopSignalsHeldBack held;
    // A few tries: another host's sweep may take a folder in the instant
    // between its making and its lock.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string folder = (temp / kTemplate).string();
        if (mkdtemp(folder.data()) == nullptr) {
            failure_ = "cannot make a folder in " + temp.string() + ": " + std::strerror(errno);
            return false;
        }
        struct stat made {};
        if (lstat(folder.c_str(), &made) == 0 && mark(folder.substr(folder.size() - kTemplate.size()), made)) {
            return true;
        }
    }
    failure_ = "cannot keep a folder in " + temp.string() + ": each one made went or changed before it was marked";
    return false;
}

// The folder is locked at once and for as long as the host runs, so that no
// sweep takes it for one a killed host left unmarked; the mark is made under
// another name and renamed once locked, so that it is never there unlocked
// while its host runs. False, leaving nothing of the folder, when it went or
// could not be marked; false, leaving it alone, when what the name leads to
// is not the folder just made (`made`).
bool PreferenceFolder::mark(const std::string& name, const struct stat& made) {
    folder_ = openat(temp_, name.c_str(), kFolderFlags);
    if (folder_ < 0) return false;
    if (!just_made(folder_, made)) {
        drop();
        return false;
    }
    const bool locked = flock(folder_, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK) {
        // A sweep took it, empty, in the instant before: the sweep removes it.
        drop();
        return false;
    }
    // Where the file system has no locks, the folder goes unmarked, and no
    // sweep, which could not lock it either, ever takes it.
    bool marked = !locked;
    if (locked) {
        mark_ = openat(folder_, kHostMarkMaking, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        marked = mark_ >= 0 && flock(mark_, LOCK_EX | LOCK_NB) == 0 &&
                 renameat(folder_, kHostMarkMaking, folder_, kHostMark) == 0;
    }
    if (marked && still_named(temp_, name.c_str(), folder_)) {
        armed_folder.temp = temp_;
        armed_folder.folder = folder_;
        armed_folder.name[name.copy(armed_folder.name, sizeof armed_folder.name - 1)] = '\0';
        armed.store(true);
        return true;
    }
    remove_folder(temp_, name.c_str(), folder_, nullptr);
    drop();
    return false;
}

void PreferenceFolder::drop() {
    if (mark_ >= 0) close(mark_);
    if (folder_ >= 0) close(folder_);
    mark_ = folder_ = -1;
}

PreferenceFolder::~PreferenceFolder() {
    // The module's root goes back to the environment's.
    velkor::set_preference_storage_root(std::nullopt);
    {
        // A stop signal that comes during the removal is handled once it is
        // done; disarmed first, so that the handler never acts on the name,
        // which another host may have again by then.
        const host::StopSignalsHeldBack held;
        if (armed.exchange(false)) remove_folder(temp_, armed_folder.name, folder_, kHostMark);
    }
    drop();
    if (temp_ >= 0) close(temp_);
}

void PreferenceFolder::remove_at_once() {
    if (armed.exchange(false)) {
        remove_folder(armed_folder.temp, armed_folder.name, armed_folder.folder, kHostMark);
    }
}

}  // namespace headless
