// The window host's command line: what the launcher parses and hands to the
// host core, the usage text, and the exit statuses.
#pragma once

#include <string>

namespace window_host {

struct Options {
    std::string exe_dir;  // the launcher's folder, where the build's pieces lie
    std::string module;   // the game module to load
    std::string assets;   // asset root handed to the runtime library
};

// The build's window library, relative to the launcher's folder: the host
// uses it unless VELKOR_RUNTIME_LIBRARY_PATH names one.
inline constexpr const char* kWindowLibrary = "window_graphics/libvelkor_graphics.so";

// Parses argv into options; defaults name files next to the launcher. Returns
// 0 to run, 1 after printing the usage for --help, 2 for bad arguments after
// naming each on a line of its own and then "<argv[0]> --help".
int parse_options(int argc, char** argv, const std::string& exe_dir, Options* options);

// The entry of the host core: plays the game in a window with the module
// already loaded (its dlopen handle). Returns the process exit status.
using RunFunction = int (*)(const Options* options, void* module);
inline constexpr const char* kRunSymbol = "kippamo_window_run";

// Exit statuses; a stop signal ends the host as that signal does.
inline constexpr int kExitClosed = 0;     // the player closed the window
inline constexpr int kExitCannotRun = 2;  // bad arguments, no display, module, runtime library, assets or window
inline constexpr int kExitReaderGone = 1;  // stopped as its reader went away while SIGPIPE was ignored

}  // namespace window_host
