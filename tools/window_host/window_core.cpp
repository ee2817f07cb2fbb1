// The window host's core, linked against the game module: finds the build's
// window library, prepares the runtime library through the hosts' shared
// setup, binds, calls main, opens the window and runs the game at 60 frames a
// second until the player closes the window or a stop signal comes, printing
// a line each time the screen changes.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "options.hpp"
#include "progress_folder.hpp"
#include "tools/host_common/command_line.hpp"
#include "tools/host_common/host_setup.hpp"
#include "tools/host_common/stop_signals.hpp"
#include "window_loop.hpp"

namespace window_host {
namespace {

namespace fs = std::filesystem;

// Asks the runtime library to open its window full screen; false when it
// has no such entry.
bool ask_for_fullscreen(const velkor::VelkorGraphicsApi& api) {
    // The library the table loaded, by the path it was loaded by.
    void* library = dlopen(api.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return false;
    const auto set = reinterpret_cast<int (*)(int)>(dlsym(library, kFullscreenSymbol));
    const bool asked = set != nullptr && set(1) == 1;
    dlclose(library);
    return asked;
}

int run(const Options& options, void* module) {
    // Without SDL2 the build has no window library; the stand-in or another
    // library named in the environment runs all the same.
    const std::string library = (fs::path(options.exe_dir) / kWindowLibrary).string();
    std::error_code ec;
    if (getenv("VELKOR_RUNTIME_LIBRARY_PATH") == nullptr && !fs::exists(library, ec)) {
        host::say(options.command, "no window library at " + library +
                                       ": the build found no SDL2 (install libsdl2-dev and build again; "
                                       "tools/play.sh --window does both)");
        return kExitCannotRun;
    }
    std::optional<host::Prepared> prepared =
        host::prepare({options.command, module, options.module, library, options.assets});
    if (!prepared) return kExitCannotRun;
    const host::Game& game = prepared->game;
    const velkor::VelkorGraphicsApi& api = prepared->api;

    // In place before main opens the library's sound and window: a library
    // that would catch these signals itself (SDL does, unless told not to)
    // finds handlers there and leaves them.
    // The library's stop of asset loading runs in the handler, so that a stop
    // while main loads the assets does not wait for all of them.
    const auto stop_loading = reinterpret_cast<void (*)()>(host::library_symbol(api, "window_graphics_stop_loading"));
    const host::StopSignals stop(options.command, stop_loading, nullptr);
    // Judged before main reads the player's progress.
    ProgressFolder progress(options.command);
    game.bind();
    game.main();
    if (host::StopSignals::caught() != 0) {
        stop.end(" at frame 0", false);
        return kExitReaderGone;
    }
    WindowLoop loop(api, game);
    if (options.fullscreen && !ask_for_fullscreen(api)) {
        host::say(options.command, "the runtime library " + api.path() + " cannot go full screen; it plays in a window");
    }
    if (!loop.open_window()) {
        host::say(options.command, "the runtime library " + api.path() + " could not open a window of " +
                                       std::to_string(game.window_width()) + "x" +
                                       std::to_string(game.window_height()));
        return kExitCannotRun;
    }
    progress.keep();

    FramePacer pacer(api, kFramesPerSecond);
    std::string shown;
    long frames = 0;
    while (host::StopSignals::caught() == 0 && loop.frame()) {
        if (const std::string key = host::screen_key(game); key != shown) {
            std::printf("screen: %s\n", key.c_str());
            host::flush_output();
            shown = key;
        }
        ++frames;
        pacer.wait();
    }
    if (host::StopSignals::caught() != 0) {
        stop.end(" at frame " + std::to_string(frames), false);
        return kExitReaderGone;
    }
    return kExitClosed;
}

}  // namespace
}  // namespace window_host

extern "C" __attribute__((visibility("default"))) int kippamo_window_run(const window_host::Options* options,
                                                                         void* module) {
    return window_host::run(*options, module);
}
