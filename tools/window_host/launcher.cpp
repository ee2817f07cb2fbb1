// The window host's launcher: parses the command line, checks what it names
// (the game module, the asset folder) and loads the module, refuses a session
// without a display or with an X display that does not answer, then loads the
// host core (linked against the module, it binds to this copy by its SONAME)
// and runs it.
#include <dlfcn.h>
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

// Whether the X display in DISPLAY lets this user in, tried as the window
// library's SDL will try it, with Xlib, before anything opens a window or a
// sound device. True where the window would not go through X (Wayland named
// too, another video driver asked for) or where there is no Xlib to ask.
bool x_display_answers() {
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (set("WAYLAND_DISPLAY") || (driver != nullptr && *driver != '\0' && std::string(driver) != "x11")) return true;
    // Kept loaded: SDL loads it again for the window.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xlib == nullptr) return true;
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    const auto open = reinterpret_cast<Open>(dlsym(xlib, "XOpenDisplay"));
    const auto close = reinterpret_cast<Close>(dlsym(xlib, "XCloseDisplay"));
    if (open == nullptr || close == nullptr) return true;
    void* display = open(getenv("DISPLAY"));
    if (display == nullptr) return false;
    close(display);
    return true;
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
    if (set("DISPLAY") && !x_display_answers()) {
        host::say(options.command, std::string("the display ") + getenv("DISPLAY") +
                                       " does not answer (no X server there lets this user in); start one, "
                                       "or set DISPLAY to one that runs");
        return window_host::kExitCannotRun;
    }
    auto run = reinterpret_cast<window_host::RunFunction>(
        host::core_entry(options.command, dir, kCoreFile, window_host::kRunSymbol));
    if (run == nullptr) return window_host::kExitCannotRun;
    return run(&options, module);
}
