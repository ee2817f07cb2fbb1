// This program's own group and account enumeration: the C library's, then
// the entries of the source that the tests add.
#include "name_service.hpp"

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace name_service {

// The added source's entries in the order they are enumerated; next_entry indexes them through
// next_group and next_account, so changing these vectors during an enumeration shifts which
// entries the later calls return.
std::vector<Group> added_groups;
std::vector<Account> added_accounts;

// Empties both added sources but leaves the positions alone; those go back to zero only when
// setgrent or setpwent next runs.
void clear() {
    added_groups.clear();
    added_accounts.clear();
}

}  // namespace name_service

namespace {

template <typename Function>
Function next(const char* name) {
    // RTLD_NEXT looks past this program's own definitions, so the lookup of "getgrent_r" finds the
    // C library's function and not the interposed one. Without it, the interposed function would
    // call itself.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The position in the added source, after the machine's sources ran out.
std::size_t next_group = 0;
// Zero means the machine's source has not yet reported ENOENT, and also that added entry 0 is
// next. While it is zero, every call asks the C library first. After each added entry is returned,
// it holds the index of the next one.
std::size_t next_account = 0;

// Lays texts out in a caller's buffer, as the C library does.
class Buffer {
public:
    // Bytes are only ever handed out: at_ moves forward and left_ shrinks by the same amount, and
    // nothing is given back.
    Buffer(char* at, std::size_t size) : at_(at), left_(size) {}
    char* text(const std::string& text) {
        // The +1 is for the terminating NUL. For example, "x" needs 2 bytes, so with left_ at 1
        // the call returns null and the buffer is left unchanged.
        if (text.size() + 1 > left_) return nullptr;
        char* copy = at_;
        std::memcpy(copy, text.c_str(), text.size() + 1);
        at_ += text.size() + 1;
        left_ -= text.size() + 1;
        return copy;
    }
    char** pointers(std::size_t count) {
        // The padding rounds at_ up to char* alignment. With alignment 8 and an address ending in
        // 5, the padding is (8-5)%8 = 3; an address that is already aligned gives (8-0)%8 = 0.
        const std::size_t pad = (alignof(char*) - reinterpret_cast<std::uintptr_t>(at_) % alignof(char*)) % alignof(char*);
        const std::size_t bytes = pad + count * sizeof(char*);
        if (bytes > left_) return nullptr;
        char** list = reinterpret_cast<char**>(at_ + pad);
        at_ += bytes;
        left_ -= bytes;
        return list;
    }

private:
    char* at_;
    std::size_t left_;
};

// Starts an enumeration anew: the machine's through `name`, then the added.
void restart(std::size_t* position, const char* name) {
    *position = 0;
    // The C library's own function is called as well, so its enumeration also starts again from
    // the beginning.
    next<void (*)()>(name)();
}

// The next entry: the machine's through `real` until they run out, then the
// added ones, laid out in the caller's buffer by `fill` (false when it does
// not fit).
template <class Entry, class Added, class Fill>
int next_entry(int (*real)(Entry*, char*, size_t, Entry**), const std::vector<Added>& added, std::size_t* position,
               Entry* entry, char* buffer, size_t size, Entry** result, Fill fill) {
    if (*position == 0) {
        const int error = real(entry, buffer, size, result);
        // Any result other than ENOENT goes back to the caller unchanged. That covers an entry (0)
        // and also ERANGE for a short buffer, so the caller can retry with a larger buffer and get
        // the same machine entry.
        if (error != ENOENT) return error;
    }
    *result = nullptr;
    if (*position >= added.size()) return ENOENT;
    Buffer out(buffer, size);
    // The position is not advanced on ERANGE, so a retry with a larger buffer gets this same added
    // entry again.
    if (!fill(added[*position], out)) return ERANGE;
    ++*position;
    *result = entry;
    return 0;
}

}  // namespace

// C linkage and default visibility give these definitions the C library's exported names, so
// callers in this program reach them instead of the library's versions.
#define INTERPOSED extern "C" __attribute__((visibility("default")))

INTERPOSED void setgrent() { restart(&next_group, "setgrent"); }

INTERPOSED int getgrent_r(struct group* entry, char* buffer, size_t size, struct group** result) {
    // Static, so the lookup is done only on the first call.
    static const auto real = next<int (*)(struct group*, char*, size_t, struct group**)>("getgrent_r");
    return next_entry(real, name_service::added_groups, &next_group, entry, buffer, size, result,
                      [&](const name_service::Group& added, Buffer& out) {
                          // One extra slot holds the null that ends gr_mem; for example, two
                          // members need three pointers. The array is allocated before the texts
                          // so its alignment padding is taken first.
                          char** members = out.pointers(added.members.size() + 1);
                          entry->gr_name = out.text(added.name);
                          entry->gr_passwd = out.text("x");
                          entry->gr_gid = added.gid;
                          // All three allocations are tried before any of them is checked; a null
                          // from any one of them makes next_entry return ERANGE.
                          if (members == nullptr || entry->gr_name == nullptr || entry->gr_passwd == nullptr) {
                              return false;
                          }
                          for (std::size_t i = 0; i < added.members.size(); ++i) {
                              if ((members[i] = out.text(added.members[i])) == nullptr) return false;
                          }
                          members[added.members.size()] = nullptr;
                          entry->gr_mem = members;
                          return true;
                      });
}

INTERPOSED void setpwent() { restart(&next_account, "setpwent"); }

INTERPOSED int getpwent_r(struct passwd* entry, char* buffer, size_t size, struct passwd** result) {
    static const auto real = next<int (*)(struct passwd*, char*, size_t, struct passwd**)>("getpwent_r");
    return next_entry(real, name_service::added_accounts, &next_account, entry, buffer, size, result,
                      [&](const name_service::Account& added, Buffer& out) {
                          entry->pw_name = out.text(added.name);
                          entry->pw_passwd = out.text("x");
                          // Even the empty text takes one byte, for its NUL.
                          entry->pw_gecos = out.text("");
                          entry->pw_dir = out.text("/nonexistent");
                          entry->pw_shell = out.text("/usr/sbin/nologin");
                          entry->pw_uid = added.uid;
                          entry->pw_gid = added.gid;
                          // A null from any of the five texts means the buffer was too small, and
                          // next_entry then reports ERANGE.
                          return entry->pw_name != nullptr && entry->pw_passwd != nullptr &&
                                 entry->pw_gecos != nullptr && entry->pw_dir != nullptr && entry->pw_shell != nullptr;
                      });
}
