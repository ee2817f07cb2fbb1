// The hosts' checks before the game starts: the module's names, the runtime
// library and the asset root.
#include "host_setup.hpp"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "runtime/runtime_bridge/dynamic_library.hpp"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryVariable = "VELKOR_RUNTIME_LIBRARY_PATH";

}  // namespace

void print_library_failure(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: cannot load the graphics runtime library: %s\n", program, message.c_str());
    std::fprintf(stderr, "  paths tried, in order:\n");
    for (const velkor::RuntimeLibraryCandidateNote& candidate : velkor::runtime_library_candidate_notes()) {
        std::fprintf(stderr, "    %s%s%s%s\n", candidate.path.c_str(), candidate.note.empty() ? "" : "  (",
                     candidate.note.c_str(), candidate.note.empty() ? "" : ")");
    }
    const char* value = getenv(kLibraryVariable);
    std::fprintf(stderr, "  %s is %s%s%s; set it to the library's path.\n", kLibraryVariable,
                 value == nullptr ? "unset" : "'", value == nullptr ? "" : value, value == nullptr ? "" : "'");
}

std::optional<Prepared> prepare(const Setup& setup) {
    Game game;
    if (const std::string missing = game.resolve(setup.module); !missing.empty()) {
        std::fprintf(stderr, "%s: %s lacks %s\n", setup.program, setup.module_path.c_str(), missing.c_str());
        return std::nullopt;
    }
    // The build's library, unless the environment names one. It is judged
    // as the module judges a library it finds, and named by the descriptor
    // it was judged on, so that the module's two loaders (this host table and
    // the assets table, which reads the same variable) load that very file.
    std::error_code ec;
    if (getenv(kLibraryVariable) == nullptr && fs::exists(setup.build_library, ec)) {
        auto judged = velkor::judged_library_path(setup.build_library);
        if (!judged) {
            std::fprintf(stderr, "%s: passed over the build's graphics runtime library %s (set %s to a library you trust)\n",
                         setup.program, judged.error().c_str(), kLibraryVariable);
            return std::nullopt;
        }
        setenv(kLibraryVariable, judged->c_str(), 1);
    }
    auto api = velkor::VelkorGraphicsApi::load_default();
    if (!api) {
        print_library_failure(setup.program, api.error());
        return std::nullopt;
    }
    std::printf("game module: %s\nruntime library: %s\n", setup.module_path.c_str(), api->path().c_str());
    if (!fs::is_directory(setup.assets, ec)) {
        std::fprintf(stderr, "%s: no asset folder at %s (build the target stand_in_assets, or pass --assets)\n",
                     setup.program, setup.assets.c_str());
        return std::nullopt;
    }
    if (auto root = api->set_asset_root(fs::absolute(setup.assets).string()); !root) {
        std::fprintf(stderr, "%s: %s\n", setup.program, root.error().c_str());
        return std::nullopt;
    }
    return Prepared{game, std::move(*api)};
}

}  // namespace host
