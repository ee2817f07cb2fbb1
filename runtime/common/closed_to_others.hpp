// Whether a file or folder is closed to other users: who owns it, and who
// besides its owner may write in it. Shared by the library search and the
// hosts' folder checks.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace velkor {

// This user and root are the only owners whose files are trusted unasked.
bool trusted_owner(uid_t owner);

// Whether others may write the open entry (`fd`, O_PATH will do): its bit for
// others, or its group's bit unless the group is this user's private group
// (no group entry of any name-service source lists another member, and no
// other account of any source has it as its own group) and no access ACL (whose
// mask shows in the group's bits) may grant writing to someone else.
bool writable_by_others(const struct stat& info, int fd);

}  // namespace velkor
