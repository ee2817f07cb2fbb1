// Who owns an entry and who besides its owner may write it.
#include "runtime/common/closed_to_others.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace velkor {

namespace {

// This user's primary group, when nobody else is in it: no other member, and
// no other account of /etc/passwd has it as its own primary group.
bool private_group_of_this_user(gid_t gid) {
    std::vector<char> buffer(16384);
    passwd user_entry{}, *user = nullptr;
    if (getpwuid_r(geteuid(), &user_entry, buffer.data(), buffer.size(), &user) != 0 || user == nullptr) return false;
    if (user->pw_gid != gid) return false;
    const std::string name = user->pw_name;
    const uid_t uid = user->pw_uid;

    std::vector<char> group_buffer(65536);
    group group_entry{}, *found_group = nullptr;
    if (getgrgid_r(gid, &group_entry, group_buffer.data(), group_buffer.size(), &found_group) != 0 ||
        found_group == nullptr) {
        return false;
    }
    for (char** member = found_group->gr_mem; *member != nullptr; ++member) {
        if (name != *member) return false;
    }

    FILE* accounts = std::fopen("/etc/passwd", "re");
    if (accounts == nullptr) return false;
    bool alone = true;
    passwd account{}, *read = nullptr;
    while (alone && fgetpwent_r(accounts, &account, buffer.data(), buffer.size(), &read) == 0) {
        alone = !(read->pw_gid == gid && read->pw_uid != uid);
    }
    std::fclose(accounts);
    return alone;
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
