// The headless host's command line: what the launcher parses and hands to the
// host core, and the usage text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace headless {

struct Options {
    // The name it was called by, as a user types it again; its messages begin
    // with it.
    std::string command = "kippamo_headless";
    std::string exe_dir;     // the launcher's folder, where the build's pieces lie
    std::string module;      // the game module to load
    std::string out;         // folder for the PNGs and the WAV
    std::string assets;      // asset root handed to the runtime library
    bool random = false;     // random taps instead of the scripted session
    std::uint64_t seed = 0;  // seed of the random taps
    long frames = 3600;      // frames of a random session
    long every = 0;          // also a PNG of every Nth frame; 0 none
};

// The build's stand-in for the runtime library, relative to the launcher's
// folder: the host names it to the module's library search unless
// VELKOR_RUNTIME_LIBRARY_PATH names one.
inline constexpr const char* kStandInLibrary = "stand_in_graphics/full/libvelkor_graphics.so";

// Parses argv into options; defaults name files next to the launcher (its
// directory is exe_dir), and the command is argv[0] as a user types it again.
// False after printing the usage for --help or -h, wherever it stands; else
// `refused` holds a line for each bad argument, for the launcher to refuse
// with the rest (tools/host_common/launch.hpp).
bool parse_options(int argc, char** argv, const std::string& exe_dir, Options* options,
                   std::vector<std::string>* refused);

// The entry of the host core: runs the session with the module already
// loaded (its dlopen handle). Returns the process exit status.
using RunFunction = int (*)(const Options* options, void* module);
inline constexpr const char* kRunSymbol = "kippamo_headless_run";

// One step of a fixed session: idle for `frames` frames or, when frames is 0,
// tap (press and release, two frames) at x, y on the canvas.
struct Step {
    int frames = 0;
    float x = 0, y = 0;
};
// The host core's entry for tests: runs as kRunSymbol does, but plays the
// given steps instead of the scripted or random session.
using RunStepsFunction = int (*)(const Options* options, void* module, const Step* steps, std::size_t count);
inline constexpr const char* kRunStepsSymbol = "kippamo_headless_run_steps";

// Exit statuses.
inline constexpr int kExitFinished = 0;    // the session reached everything it aimed for
inline constexpr int kExitUnfinished = 1;  // it ran but did not finish, or a file it meant to write is missing
inline constexpr int kExitCannotRun = 2;   // bad arguments, output folder, module or runtime library

}  // namespace headless
