// What both hosts check and prepare before the game starts, in an order that
// leaves nothing behind when one is missing: the game's names in the module,
// the graphics runtime library (through the host graphics function table,
// which checks its identity) and the asset root handed to it. The launcher
// checked the module and the asset folder before (launch.hpp).
#pragma once

#include <optional>
#include <string>

#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "tools/host_common/game_binding.hpp"

namespace host {

struct Setup {
    std::string name;           // the name the host was called by, which begins its messages
    void* module;               // the loaded game module
    std::string module_path;    // its path, for the messages
    std::string build_library;  // the build's runtime library, used unless the environment names one
    std::string assets;         // the asset root
};

struct Prepared {
    Game game;
    velkor::VelkorGraphicsApi api;
};

// Resolves the game, loads the runtime library, hands it the asset root and
// then prints which module and library run ("game module: ...", "runtime
// library: ..."). Nothing when one of them fails, after printing why on
// standard error.
std::optional<Prepared> prepare(const Setup& setup);

// The address of a symbol of the runtime library the table loaded (looked up
// on that very library, not by its path); nullptr when it has none.
void* library_symbol(const velkor::VelkorGraphicsApi& api, const char* name);

// Says on standard error that no runtime library loaded, and where it was
// looked for; `build_library`, when not empty, is the build's library that
// the host named in VELKOR_RUNTIME_LIBRARY_PATH itself.
void print_library_failure(const std::string& name, const std::string& message, const std::string& build_library);

}  // namespace host
