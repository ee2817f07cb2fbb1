// The hosts' preference and output folders, judged step by step from "/" and
// reached through the descriptor judged.
#include "checked_folders.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace host {
namespace {

namespace fs = std::filesystem;

// An environment variable counts only when it is set and not empty.
const char* env_value(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The path taken from the current folder when relative; as given when the
// current folder cannot be had (the walk then refuses it as not absolute).
std::string absolute(const std::string& path) {
    std::error_code ec;
    const fs::path made = fs::absolute(path, ec);
    return ec ? path : made.string();
}

// A missing folder on the way, made as the module makes its folders.
bool make_folder(int parent, const char* name) { return mkdirat(parent, name, 0777) == 0; }

FolderCheck judged(velkor::CheckedOpening opening, const std::string& path) {
    FolderCheck check;
    if (!opening.file) {
        check.why = opening.missing ? path + " is not there" : opening.reason;
        return check;
    }
    check.folder.emplace(CheckedFolder{velkor::Descriptor(dup(opening.file->fd())), path});
    if (check.folder->fd.get() < 0) {
        check.why = std::string("cannot keep ") + path + " open: " + std::strerror(errno);
        check.folder.reset();
    }
    return check;
}

// Judges the folder, made where missing, and probes it.
FolderCheck made_and_probed(const std::string& path, velkor::FolderEnd end) {
    FolderCheck check = judged(velkor::open_checked_folder(path, end, make_folder), path);
    if (!check.folder) return check;
    if (std::string why = probe_folder(check.folder->through()); !why.empty()) {
        check.why = "cannot make files in " + path + ": " + why;
        check.folder.reset();
    }
    return check;
}

// Judges the folder without making anything. What is not there yet is judged
// where it would be made: the nearest folder above it that is there, as a
// folder on its way; nothing is given back then.
FolderCheck judged_as_far_as_there(const std::string& path, velkor::FolderEnd end) {
    velkor::CheckedOpening opening = velkor::open_checked_folder(path, end);
    fs::path at = path;
    while (opening.missing && at.has_relative_path()) {
        at = at.parent_path();
        opening = velkor::open_checked_folder(at.string(), velkor::FolderEnd::on_the_way);
    }
    if (at != fs::path(path)) {
        FolderCheck above;
        if (!opening.file) above.why = opening.reason;
        return above;
    }
    return judged(std::move(opening), path);
}

}  // namespace

std::string preference_root_named() {
    if (const char* dir = env_value("VELKOR_STORAGE_DIR")) return absolute(dir);
    if (const char* data = env_value("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return (fs::path(data) / "VelkorLang").string();
    }
    if (const char* home = env_value("HOME")) return absolute((fs::path(home) / ".local/share/VelkorLang").string());
    return {};
}

FolderCheck check_preference_folder(const std::string& root, const std::string& name_space, bool make) {
    // The game's folder first: it is judged closed to others wherever the
    // root lies; the root may then be a shared sticky folder such as /tmp.
    const std::string game = (fs::path(root) / name_space).string();
    FolderCheck check = make ? made_and_probed(game, velkor::FolderEnd::closed)
                             : judged_as_far_as_there(game, velkor::FolderEnd::closed);
    if (!check.folder) return check;
    return judged(velkor::open_checked_folder(root, velkor::FolderEnd::on_the_way), root);
}

FolderCheck check_output_folder(const std::string& folder, bool make) {
    const std::string path = absolute(folder);
    return make ? made_and_probed(path, velkor::FolderEnd::closed)
                : judged_as_far_as_there(path, velkor::FolderEnd::closed);
}

std::string probe_folder(const std::string& through) {
    std::string path = through + "/.kippamo-probe-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return std::strerror(errno);
    close(fd);
    if (unlink(path.c_str()) != 0) return std::strerror(errno);
    return {};
}

}  // namespace host
