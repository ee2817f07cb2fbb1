// The window host's launcher: parses the command line, checks what it names
// (the game module, the asset folder) and loads the module, refuses a session
// without a display, then loads the host core (linked against the module, it
// binds to this copy by its SONAME) and runs it.
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "options.hpp"
#include "tools/host_common/command_line.hpp"
#include "tools/host_common/launch.hpp"

namespace {

constexpr const char* kCoreFile = "libkippamo_window_core.so";

bool set(const char* variable) {
    const char* value = getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = host::exe_dir();
    window_host::Options options;
    std::vector<std::string> refused;
    if (!window_host::parse_options(argc, argv, dir, &options, &refused)) return 0;
    void* module = host::load_module(options.command, options.module, options.assets, std::move(refused));
    if (module == nullptr) return window_host::kExitCannotRun;
    // Without a display there is nothing to open the window on, and the
    // headless host plays without one.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        host::say(options.command, "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                                   "tools/play.sh without --window plays the game without one");
        return window_host::kExitCannotRun;
    }
    auto run = reinterpret_cast<window_host::RunFunction>(
        host::core_entry(options.command, dir, kCoreFile, window_host::kRunSymbol));
    if (run == nullptr) return window_host::kExitCannotRun;
    return run(&options, module);
}
