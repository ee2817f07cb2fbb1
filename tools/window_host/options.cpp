// The window host's command line and usage text.
#include "options.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "tools/host_common/command_line.hpp"

namespace window_host {
namespace {

// The usage; each "{}" is filled in order: the command as the user typed it,
// the two default paths, then where the runtime library is searched.
constexpr const char* kUsage =
    "usage: {} [options]\n"
    "\n"
    "Plays Kippamo Fenzo in a window: loads the game module and the window's\n"
    "runtime library, opens a window titled Kippamo Fenzo at the size the game\n"
    "asks for (scaled to fit the screen; it can be resized) and runs the game at\n"
    "60 frames per second. Play with the mouse or a touch screen; F11 puts the\n"
    "window in and out of full screen, and no other key does anything. The game's\n"
    "voice and tones play through the default sound device (silent, with a line\n"
    "saying so, where there is none).\n"
    "\n"
    "  --fullscreen      open the window full screen\n"
    "  --module PATH     the game module\n"
    "                    (default: {})\n"
    "  --assets DIR      asset root for the runtime library\n"
    "                    (default: {})\n"
    "  --help, -h        this text\n"
    "\n"
    "A value may also follow its option after \"=\": --assets=DIR. A relative path\n"
    "is taken from the current folder.\n"
    "\n"
    "{}"
    "\n"
    "The player's progress (the tutorial done, the voice volume) is kept where the\n"
    "module keeps preferences: in the folder VELKOR_STORAGE_DIR names, else in\n"
    "$XDG_DATA_HOME/VelkorLang (XDG_DATA_HOME an absolute path), else in\n"
    "~/.local/share/VelkorLang. The host names the game's folder there when it\n"
    "starts; remove that folder to start over. Where another user could choose or\n"
    "change that folder (one of theirs, a link of theirs, a folder on its way that\n"
    "others may write in without the sticky bit) or it cannot be written, a line\n"
    "says so and why, and the game plays without keeping progress.\n"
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
    "WAYLAND_DISPLAY unset) or one that does not answer, the module, the runtime\n"
    "library, the asset folder, or a window that cannot be opened; nothing is\n"
    "written then.\n";

// The options that take a value, and what that value is; the last four are
// the headless host's, which this host refuses by name.
constexpr host::ValueOption kOptions[] = {{"--module", "a path"}, {"--assets", "a folder"},
                                          {"--random", "a number"}, {"--frames", "a number"},
                                          {"--every", "a number"},  {"--out", "a folder"}};

// tools/play.sh --window calls the host by its own name followed by this.
constexpr const char* kCalledByPlay = " --window";

}  // namespace

bool parse_options(int argc, char** argv, const std::string& exe_dir, Options* options,
                   std::vector<std::string>* refused) {
    namespace fs = std::filesystem;
    options->exe_dir = exe_dir;
    options->module = (fs::path(exe_dir) / "libkippamo_fenzo.so").string();
    options->assets = (fs::path(exe_dir) / "asset_root").string();
    // The command as the user typed it (tools/play.sh --window passes its
    // own), so that every line the host prints names it as the user does.
    options->command = host::called_name(argc, argv, "kippamo_window", kCalledByPlay);
    const Options defaults = *options;
    bool help = false;
    const auto take = [options](std::string_view option, std::string_view value) {
        if (option != "--module" && option != "--assets") {
            return std::string(option) + " belongs to the play without a window (tools/play.sh without --window)";
        }
        (option == "--module" ? options->module : options->assets) = value;
        return std::string();
    };
    // --fullscreen takes no value; the rest are read as both hosts read them.
    std::vector<char*> rest{argv, argv + argc};
    std::erase_if(rest, [&](char* arg) { return arg != argv[0] && std::string_view(arg) == "--fullscreen"; });
    options->fullscreen = static_cast<int>(rest.size()) != argc;
    *refused = host::read_arguments(static_cast<int>(rest.size()), rest.data(), kOptions, take, &help);
    if (!help) return true;
    const std::string library = (fs::path(exe_dir) / kWindowLibrary).string();
    const std::string search = host::library_search_usage("the build's window library", library);
    std::fputs(host::filled(kUsage, {defaults.command, defaults.module, defaults.assets, search}).c_str(), stdout);
    return false;
}

}  // namespace window_host
