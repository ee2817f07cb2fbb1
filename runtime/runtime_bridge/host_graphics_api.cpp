// Loading the host graphics table: the library opened from a path or the
// candidate list, its ABI, build fingerprint and release identity verified,
// and its entries resolved.
#include "runtime/runtime_bridge/host_graphics_api.hpp"

#include <stdlib.h>

#include "runtime/common/build_identity.hpp"
#include "runtime/runtime_bridge/display_text.hpp"
#include "runtime/runtime_bridge/library_identity.hpp"

namespace velkor {

namespace {

std::string canonical_or_given(std::string_view path) {
    if (contains_nul(path)) return std::string(path);  // the loader reports it
    const std::string given(path);
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (resolved == nullptr) return given;
    std::string canonical(resolved);
    std::free(resolved);
    return canonical;
}

}  // namespace

Result<VelkorGraphicsApi> VelkorGraphicsApi::load(std::string_view given) {
    const std::string path = canonical_or_given(given);
    // A /proc/self/fd path names a file that the host judged and holds open
    // (judged_library_path); its canonical form names whatever lies at the
    // file's path by now, so the file is opened by the descriptor's name.
    const bool held_open = given.substr(0, kHeldFilePrefix.size()) == kHeldFilePrefix;
    auto library = Library::load(held_open ? given : std::string_view(path));
    if (!library) return Err(library.error());
    return from_library(std::move(*library), path);
}

// From here on, returning an error drops the library and so closes it.
Result<VelkorGraphicsApi> VelkorGraphicsApi::from_library(Library library, const std::string& path) {
    if (auto abi = verify_graphics_runtime_abi(library, path); !abi) return Err(abi.error());
    const std::string fingerprint = compiled_build_fingerprint().value_or(std::string());
    if (auto checked = verify_graphics_runtime_build_fingerprint_on_library(library, path, fingerprint); !checked) {
        return Err(checked.error());
    }
    auto release = read_graphics_runtime_string(library, path, kReleaseIdSymbol, kReleaseIdLabel);
    if (!release) return Err(release.error());
    const std::string_view own = compiled_release_identity();
    if (*release != own) {
        return Err("toolchain release mismatch: velkor is '" + std::string(own) + "' but " + lossy_utf8(path) +
                   " is '" + *release + "'");
    }

    VelkorGraphicsApi table(std::move(library), path);
    TableResolver resolver(table.library_);
    VELKOR_HOST_GRAPHICS_ENTRIES(VELKOR_TABLE_RESOLVE)
    if (!resolver.error().empty()) return Err(resolver.error());
    return table;
}

Result<VelkorGraphicsApi> VelkorGraphicsApi::load_default() {
    return load_first_candidate<VelkorGraphicsApi>(load, from_library, kHostLibraryNotFound);
}

}  // namespace velkor
