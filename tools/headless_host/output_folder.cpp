// The headless host's output folder, checked before anything plays: a folder
// that cannot take new files (read-only, another user's) would otherwise be
// found out only when the first picture is written.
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
        why = ec.message();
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
