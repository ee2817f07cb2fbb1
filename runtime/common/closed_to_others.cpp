// Who owns an entry and who besides its owner may write it.
#include "runtime/common/closed_to_others.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace velkor {

namespace {

// The name service keeps one enumeration position per process.
std::mutex& enumeration_lock() {
    static std::mutex lock;
    return lock;
}

// Calls `each` with every entry that `next` yields (getgrent_r, getpwent_r),
// growing the buffer for an entry that does not fit; false when the
// enumeration failed before its end, so that some entry went unseen.
template <class Entry, class Next, class Each>
bool every_entry(Next next, Each each) {
    std::vector<char> buffer(16384);
    Entry entry{};
    Entry* read = nullptr;
    for (;;) {
        const int error = next(&entry, buffer.data(), buffer.size(), &read);
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == ENOENT) return true;  // the end of every source
        if (error != 0 || read == nullptr) return false;
        each(*read);
    }
}

// This user's primary group, when nobody else is in it. Every source of the
// name service counts, not only the first entry or /etc/passwd: each group
// entry with this gid (a second one in /etc/group, one of another source)
// lists no other member, and no other account, of any source, has it as
// its own primary group.
bool private_group_of_this_user(gid_t gid) {
    std::vector<char> buffer(16384);
    passwd user_entry{}, *user = nullptr;
    if (getpwuid_r(geteuid(), &user_entry, buffer.data(), buffer.size(), &user) != 0 || user == nullptr) return false;
    if (user->pw_gid != gid) return false;
    const std::string name = user->pw_name;
    const uid_t uid = user->pw_uid;

    const std::lock_guard<std::mutex> held(enumeration_lock());
    bool alone = true;
    setgrent();
    const bool groups_read = every_entry<group>(getgrent_r, [&](const group& entry) {
        if (entry.gr_gid != gid) return;
        for (char** member = entry.gr_mem; *member != nullptr; ++member) alone = alone && name == *member;
    });
    endgrent();
    setpwent();
    const bool accounts_read = every_entry<passwd>(getpwent_r, [&](const passwd& account) {
        alone = alone && !(account.pw_gid == gid && account.pw_uid != uid);
    });
    endpwent();
    return alone && groups_read && accounts_read;
}

// An access ACL may grant writing to named users and groups; its mask then
// shows in the group bits. When the answer cannot be had, assume one.
bool has_access_acl(int fd) {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t size = getxattr(proc, "system.posix_acl_access", nullptr, 0);
    return size > 0 || (size < 0 && errno != ENODATA && errno != ENOTSUP);
}

}  // namespace

bool writable_by_others(const struct stat& info, int fd) {
    if ((info.st_mode & S_IWOTH) != 0) return true;
    if ((info.st_mode & S_IWGRP) == 0) return false;
    return !private_group_of_this_user(info.st_gid) || has_access_acl(fd);
}

bool trusted_owner(uid_t owner) { return owner == 0 || owner == geteuid(); }

}  // namespace velkor
