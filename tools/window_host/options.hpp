// The window host's command line: what the launcher parses and hands to the
// host core, the usage text, and the exit statuses.
#pragma once

#include <string>
#include <vector>

namespace window_host {

struct Options {
    // The name it was called by, as a user types it again; its messages begin
    // with it.
    std::string command = "kippamo_window";
    std::string exe_dir;  // the launcher's folder, where the build's pieces lie
    std::string module;   // the game module to load
    std::string assets;   // asset root handed to the runtime library
    bool fullscreen = false;  // open the window full screen
};

// The build's window library, relative to the launcher's folder: the host
// names it to the module's library search unless VELKOR_RUNTIME_LIBRARY_PATH
// names one.
inline constexpr const char* kWindowLibrary = "window_graphics/libvelkor_graphics.so";

// The window library's own entry (window_graphics.h) that puts its window
// in full screen; a runtime library without it plays in a window.
inline constexpr const char* kFullscreenSymbol = "window_graphics_set_fullscreen";

// Parses argv into options; defaults name files next to the launcher, and the
// command is argv[0] as a user types it again. False after printing the usage
// for --help or -h; else `refused` holds a line for each bad argument, for the
// launcher to refuse with the rest (tools/host_common/launch.hpp).
bool parse_options(int argc, char** argv, const std::string& exe_dir, Options* options,
                   std::vector<std::string>* refused);

// The entry of the host core: plays the game in a window with the module
// already loaded (its dlopen handle). Returns the process exit status.
using RunFunction = int (*)(const Options* options, void* module);
inline constexpr const char* kRunSymbol = "kippamo_window_run";

// Exit statuses; a stop signal ends the host as that signal does.
inline constexpr int kExitClosed = 0;     // the player closed the window
inline constexpr int kExitCannotRun = 2;  // bad arguments, no display, module, runtime library, assets or window
inline constexpr int kExitReaderGone = 1;  // stopped as its reader went away while SIGPIPE was ignored

}  // namespace window_host
