// Another user for the tests that run as root: uid 65534 acts in a child
// process; and whether this user's group is its own, which decides whether
// the group may write in this user's folders.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>

namespace test_support {

inline constexpr uid_t kAnotherUser = 65534;

// Runs `act` as the other user in a child, with the folder's descriptor (the
// folders above it may be closed to that user); true when it succeeded.
inline bool as_another_user(const std::filesystem::path& folder, const std::function<bool(int folder)>& act) {
    const int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        const bool done =
            setgroups(0, nullptr) == 0 && setgid(kAnotherUser) == 0 && setuid(kAnotherUser) == 0 && act(at);
        _exit(done ? 0 : 1);
    }
    close(at);
    int status = -1;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether no account but this one has its group: none lists it as a member,
// and none but this one has it as its own.
inline bool group_of_this_user_alone() {
    const group* own = getgrgid(getegid());
    if (own == nullptr || own->gr_mem[0] != nullptr) return false;
    std::size_t accounts = 0;
    setpwent();
    while (const passwd* account = getpwent()) accounts += account->pw_gid == getegid() ? 1 : 0;
    endpwent();
    const passwd* me = getpwuid(geteuid());
    return accounts == 1 && me != nullptr && me->pw_gid == getegid();
}

}  // namespace test_support
