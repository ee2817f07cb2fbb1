// The hosts' checks before the game starts: the module's names, the runtime
// library and the asset root.
#include "host_setup.hpp"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "runtime/runtime_bridge/dynamic_library.hpp"
#include "tools/host_common/command_line.hpp"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryVariable = "VELKOR_RUNTIME_LIBRARY_PATH";

}  // namespace

void print_library_failure(const std::string& name, const std::string& message) {
    say(name, "cannot load the graphics runtime library: " + message);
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
        say(setup.name, setup.module_path + " lacks " + missing);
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
            say(setup.name, "passed over the build's graphics runtime library " + judged.error() + " (set " +
                                kLibraryVariable + " to a library you trust)");
            return std::nullopt;
        }
        setenv(kLibraryVariable, judged->c_str(), 1);
    }
    auto api = velkor::VelkorGraphicsApi::load_default();
    if (!api) {
        print_library_failure(setup.name, api.error());
        return std::nullopt;
    }
    if (auto root = api->set_asset_root(fs::absolute(setup.assets).string()); !root) {
        say(setup.name, root.error());
        return std::nullopt;
    }
    std::printf("game module: %s\nruntime library: %s\n", setup.module_path.c_str(), api->path().c_str());
    return Prepared{game, std::move(*api)};
}

}  // namespace host
