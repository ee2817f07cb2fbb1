// The headless host's output folder, checked before anything plays: a folder
// that cannot take new files (read-only, beneath a file or a dangling link)
// would otherwise be found out only when the first picture is written, and
// one that another user could reach into would take the session's files
// where that user chose.
#include "output_folder.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/host_common/command_line.hpp"

namespace headless {
namespace {

namespace fs = std::filesystem;

// Why the folder, or the nearest of its parents that is there (where the
// missing ones would be made), takes no new files; empty when it does.
std::string why_not(const std::string& folder) {
    std::error_code ec;
    fs::path at = fs::absolute(folder, ec);
    if (ec) return ec.message();
    fs::file_status status = fs::status(at, ec);
    while (!fs::exists(status)) {
        if (status.type() != fs::file_type::not_found) return ec.message();
        // A dangling link fails as "File exists" when made, which says
        // nothing of it.
        if (fs::is_symlink(fs::symlink_status(at, ec))) {
            std::error_code read;
            return at.string() + " is a symbolic link to " + fs::read_symlink(at, read).string() +
                   ", which does not exist";
        }
        at = at.parent_path();  // "/" is there
        status = fs::status(at, ec);
    }
    if (!fs::is_directory(status)) return std::strerror(ENOTDIR);
    return host::probe_folder(at.string());
}

}  // namespace

std::string output_folder_problem(const std::string& folder) {
    // What cannot take files at all is said as the system says it; what
    // could is then judged.
    std::string why = why_not(folder);
    if (why.empty()) why = host::check_output_folder(folder, false).why;
    return why.empty() ? why : "cannot write in the output folder " + folder + ": " + why;
}

std::optional<host::CheckedFolder> make_output_folder(const std::string& name, const std::string& folder) {
    // Judged again: what the launcher judged may have changed since.
    host::FolderCheck check = host::check_output_folder(folder, true);
    if (check.folder) return std::move(check.folder);
    host::refuse(name, {"cannot write in the output folder " + folder + ": " + check.why});
    return std::nullopt;
}

}  // namespace headless
