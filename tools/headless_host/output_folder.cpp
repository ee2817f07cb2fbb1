// The headless host's output folder, checked before anything plays: a folder
// that cannot take new files (read-only, another user's, beneath a file or a
// dangling link) would otherwise be found out only when the first picture is
// written.
#include "output_folder.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace headless {
namespace {

// The first of the path and its parents that is a symbolic link to nothing,
// which no folder can be made in; empty when there is none.
std::filesystem::path dangling_link(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::path at = path; !at.empty(); at = at.parent_path()) {
        if (fs::is_symlink(fs::symlink_status(at, ec)) && fs::status(at, ec).type() == fs::file_type::not_found) {
            return at;
        }
        if (at == at.parent_path()) break;
    }
    return {};
}

// Empty when a file can be created and removed in the folder, else why not.
std::string probe(const std::string& folder) {
    std::string path = (std::filesystem::path(folder) / ".kippamo-headless-probe-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return std::strerror(errno);
    close(fd);
    if (unlink(path.c_str()) != 0) return std::strerror(errno);
    return {};
}

}  // namespace

bool output_folder_ready(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string why;
    if (ec) {
        // A dangling link fails as "File exists", which says nothing of it.
        const std::filesystem::path link = dangling_link(folder);
        std::error_code read;
        why = link.empty() ? ec.message()
                           : link.string() + " is a symbolic link to " +
                                 std::filesystem::read_symlink(link, read).string() + ", which does not exist";
    } else if (!std::filesystem::is_directory(folder, ec)) {
        why = ec ? ec.message() : "not a folder";
    } else {
        why = probe(folder);
    }
    if (why.empty()) return true;
    std::fprintf(stderr, "kippamo_headless: cannot write in the output folder %s: %s\n", folder.c_str(), why.c_str());
    return false;
}

}  // namespace headless
