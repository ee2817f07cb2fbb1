// Name-service sources of the test's own: this program answers the group and
// account enumeration (setgrent, getgrent_r, setpwent, getpwent_r) itself,
// with every entry of the machine's sources followed by the entries a test
// adds, as a second source in nsswitch.conf ("files systemd") adds its own.
// The machine's files are not touched.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace name_service {

struct Group {
    std::string name;
    gid_t gid;
    std::vector<std::string> members;
};

struct Account {
    std::string name;
    uid_t uid;
    gid_t gid;
};

// What the added source holds; tests set them and clear() them when done.
extern std::vector<Group> added_groups;
extern std::vector<Account> added_accounts;

void clear();

}  // namespace name_service
