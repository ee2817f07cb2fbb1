// What both hosts check and prepare before the game starts, in an order that
// leaves nothing behind when one is missing: the game's names in the module,
// the graphics runtime library (through the host graphics function table,
// which checks its identity) and the asset folder handed to it.
#pragma once

#include <optional>
#include <string>

#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "tools/host_common/game_binding.hpp"

namespace host {

struct Setup {
    const char* program;        // names the host in its messages
    void* module;               // the loaded game module
    std::string module_path;    // its path, for the messages
    std::string build_library;  // the build's runtime library, used unless the environment names one
    std::string assets;         // the asset root
};

struct Prepared {
    Game game;
    velkor::VelkorGraphicsApi api;
};

// Resolves the game, loads the runtime library, prints which module and
// library run ("game module: ...", "runtime library: ...") and hands the
// library the asset root. Nothing when one of them fails, after printing why
// on standard error.
std::optional<Prepared> prepare(const Setup& setup);

// Says on standard error that no runtime library loaded, and where it was
// looked for.
void print_library_failure(const char* program, const std::string& message);

}  // namespace host
