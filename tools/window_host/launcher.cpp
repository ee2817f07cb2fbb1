// The window host's launcher: parses the command line, refuses a session
// without a display, checks and loads the game module, then loads the host
// core (linked against the module, it binds to this copy by its SONAME) and
// runs it.
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "options.hpp"
#include "tools/host_common/launch.hpp"

namespace {

constexpr const char* kProgram = "kippamo_window";
constexpr const char* kCoreFile = "libkippamo_window_core.so";

bool set(const char* variable) {
    const char* value = getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = host::exe_dir();
    window_host::Options options;
    if (const int parsed = window_host::parse_options(argc, argv, dir, &options); parsed != 0) {
        return parsed == 1 ? 0 : window_host::kExitCannotRun;
    }
    // Checked before anything loads: without a display there is nothing to
    // open the window on, and the headless host plays without one.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "%s: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                     "tools/play.sh without --window plays the game without one\n",
                     kProgram);
        return window_host::kExitCannotRun;
    }
    void* module = host::load_module(kProgram, options.module);
    if (module == nullptr) return window_host::kExitCannotRun;
    auto run = reinterpret_cast<window_host::RunFunction>(
        host::core_entry(kProgram, dir, kCoreFile, window_host::kRunSymbol));
    if (run == nullptr) return window_host::kExitCannotRun;
    return run(&options, module);
}
