// The hosts' checks before the game starts: the module's names, the runtime
// library and the asset root.
#include "host_setup.hpp"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "runtime/runtime_bridge/dynamic_library.hpp"
#include "tools/host_common/command_line.hpp"
#include "tools/host_common/launch.hpp"
#include "velkor/graphics.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryVariable = "VELKOR_RUNTIME_LIBRARY_PATH";

// The text with every `from` in it replaced by `to`, where no digit follows
// (a descriptor path /proc/self/fd/5 is not the start of /proc/self/fd/50).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;) {
        const std::size_t end = at + from.size();
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
            at = text.find(from, end);
            continue;
        }
        text.replace(at, from.size(), to);
        at = text.find(from, at + to.size());
    }
    return text;
}

}  // namespace

void* library_symbol(const velkor::VelkorGraphicsApi& api, const char* name) {
    // A required entry lies in the library; the loader's record of the
    // object that holds it is that library's handle.
    Dl_info info{};
    struct link_map* library = nullptr;
    if (dladdr1(reinterpret_cast<void*>(api.velkor_sleep_ms), &info, reinterpret_cast<void**>(&library),
                RTLD_DL_LINKMAP) == 0 ||
        library == nullptr) {
        return nullptr;
    }
    return dlsym(library, name);
}

void print_library_failure(const std::string& name, const std::string& message, const std::string& build_library) {
    // The path the host named in the variable itself (a descriptor of its
    // own) means nothing to the user: the build's library stands for it.
    const char* value = getenv(kLibraryVariable);
    const std::string held = !build_library.empty() && value != nullptr ? value : "";
    say(name, "cannot load the graphics runtime library: " +
                  (held.empty() ? message : replaced(message, held, build_library)));
    std::fprintf(stderr, "  paths tried, in order:\n");
    for (const velkor::RuntimeLibraryCandidateNote& candidate : velkor::runtime_library_candidate_notes()) {
        const std::string path = !held.empty() && candidate.path == held ? build_library : candidate.path;
        const std::string note = held.empty() ? candidate.note : replaced(candidate.note, held, build_library);
        std::fprintf(stderr, "    %s%s%s%s\n", path.empty() ? "''" : path.c_str(), note.empty() ? "" : "  (",
                     note.c_str(), note.empty() ? "" : ")");
    }
    if (!held.empty()) {
        std::fprintf(stderr, "  the build's library %s did not load; build it again, or set %s to a library's path.\n",
                     build_library.c_str(), kLibraryVariable);
        return;
    }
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
    std::string named_by_host;
    if (getenv(kLibraryVariable) == nullptr && fs::exists(setup.build_library, ec)) {
        // A library cut short (a build writing it now) would crash the
        // loader, which maps what its headers promise.
        if (const std::string problem = check_elf(setup.build_library); !problem.empty()) {
            say(setup.name, "cannot load the build's graphics runtime library: " + problem + "; build it again");
            return std::nullopt;
        }
        auto judged = velkor::judged_library_path(setup.build_library);
        if (!judged) {
            say(setup.name, "passed over the build's graphics runtime library " + judged.error() + " (set " +
                                kLibraryVariable + " to a library you trust)");
            return std::nullopt;
        }
        setenv(kLibraryVariable, judged->c_str(), 1);
        named_by_host = setup.build_library;
    }
    auto api = velkor::VelkorGraphicsApi::load_default();
    if (!api) {
        print_library_failure(setup.name, api.error(), named_by_host);
        return std::nullopt;
    }
    if (!named_by_host.empty()) {
        // The name means a descriptor of this process, and nothing (or
        // another file) in any other: no program this one starts, such as the
        // browser that the game's website link opens, may inherit it. The
        // assets table reads it once, when first used, so a question that
        // changes nothing has it loaded before the name goes.
        velkor_jit_gfx_poll_reload(0);
        unsetenv(kLibraryVariable);
    }
    if (auto root = api->set_asset_root(fs::absolute(setup.assets).string()); !root) {
        say(setup.name, root.error());
        return std::nullopt;
    }
    std::printf("game module: %s\nruntime library: %s\n", setup.module_path.c_str(), api->path().c_str());
    return Prepared{game, std::move(*api)};
}

}  // namespace host
