// The window host's command line and usage text.
#include "options.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

namespace window_host {
namespace {

// The usage, a printf format: the command as the user typed it, the two
// default paths, then the build's window library.
constexpr const char* kUsage =
    "usage: %s [options]\n"
    "\n"
    "Plays Kippamo Fenzo in a window: loads the game module and the window's\n"
    "runtime library, opens a window titled Kippamo Fenzo at the size the game\n"
    "asks for (scaled to fit the screen; it can be resized) and runs the game at\n"
    "60 frames per second. Play with the mouse or a touch screen; the game's tones\n"
    "play through the default sound device (silent, with a line saying so, where\n"
    "there is none).\n"
    "\n"
    "  --module PATH     the game module\n"
    "                    (default: %s)\n"
    "  --assets DIR      asset root for the runtime library\n"
    "                    (default: %s)\n"
    "  --help            this text\n"
    "\n"
    "A relative path is taken from the current folder.\n"
    "\n"
    "The runtime library is searched as the module searches it; when\n"
    "VELKOR_RUNTIME_LIBRARY_PATH is unset, the build's window library is used:\n"
    "%s\n"
    "\n"
    "The player's progress (the tutorial done, the voice volume) is kept where the\n"
    "module keeps preferences: in the folder VELKOR_STORAGE_DIR names, else in\n"
    "$XDG_DATA_HOME/VelkorLang, else in ~/.local/share/VelkorLang. The host names\n"
    "the game's folder there when it starts; remove that folder to start over.\n"
    "\n"
    "Each time the screen changes, a line names it as the headless host's\n"
    "pictures do: first_run, tutorial, title, level_1 to level_4, settings, help,\n"
    "gate, celebration.\n"
    "\n"
    "Closing the window ends it with status 0. Ctrl-C, SIGTERM, SIGHUP or a reader\n"
    "of its output that goes away (SIGPIPE) end it at its next frame, the\n"
    "preferences whole, as that signal ends a program (started with SIGPIPE\n"
    "ignored, it exits 1 when its reader goes away).\n"
    "\n"
    "Exit status 2: it cannot run: bad arguments, no display (DISPLAY and\n"
    "WAYLAND_DISPLAY unset), the module, the runtime library, the asset folder,\n"
    "or a window that cannot be opened; nothing is written then.\n";

}  // namespace

int parse_options(int argc, char** argv, const std::string& exe_dir, Options* options) {
    namespace fs = std::filesystem;
    options->exe_dir = exe_dir;
    options->module = (fs::path(exe_dir) / "libkippamo_fenzo.so").string();
    options->assets = (fs::path(exe_dir) / "asset_root").string();
    // The command as the user typed it (tools/play.sh --window passes its
    // own), so that the lines naming it can be typed again.
    const std::string command = argc > 0 && argv[0] != nullptr ? argv[0] : "kippamo_window";
    const Options defaults = *options;
    std::vector<std::string> errors;
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg != "--module" && arg != "--assets") {
            errors.push_back("unknown argument '" + std::string(arg) + "'");
        } else if (i + 1 == argc) {
            errors.push_back(std::string(arg) + " needs a value");
        } else {
            (arg == "--module" ? options->module : options->assets) = argv[++i];
        }
    }
    if (help) {
        const std::string library = (fs::path(exe_dir) / kWindowLibrary).string();
        std::printf(kUsage, command.c_str(), defaults.module.c_str(), defaults.assets.c_str(), library.c_str());
        return 1;
    }
    if (errors.empty()) return 0;
    for (const std::string& error : errors) std::fprintf(stderr, "kippamo_window: %s\n", error.c_str());
    std::fprintf(stderr, "%s --help lists the options.\n", command.c_str());
    return 2;
}

}  // namespace window_host
