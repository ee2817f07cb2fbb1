// The headless host's output folder, checked before anything plays: a folder
// that cannot take new files (read-only, another user's, beneath a file or a
// dangling link) would otherwise be found out only when the first picture is
// written.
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

// Empty when a file can be created and removed in the folder, else why not.
std::string probe(const fs::path& folder) {
    std::string path = (folder / ".kippamo-headless-probe-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return std::strerror(errno);
    close(fd);
    if (unlink(path.c_str()) != 0) return std::strerror(errno);
    return {};
}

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
    return probe(at);
}

}  // namespace

std::string output_folder_problem(const std::string& folder) {
    const std::string why = why_not(folder);
    return why.empty() ? why : "cannot write in the output folder " + folder + ": " + why;
}

bool make_output_folder(const std::string& name, const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Checked again: what the launcher checked may have changed since.
    const std::string why = ec ? ec.message() : fs::is_directory(folder, ec) ? probe(folder) : std::strerror(ENOTDIR);
    if (why.empty()) return true;
    host::refuse(name, {"cannot write in the output folder " + folder + ": " + why});
    return false;
}

}  // namespace headless
