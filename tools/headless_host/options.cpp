// The headless host's command line and usage text.
#include "options.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace headless {
namespace {

constexpr const char* kUsage =
    "usage: kippamo_headless [options]\n"
    "\n"
    "Plays Kippamo Fenzo without a window: loads the game module and the graphics\n"
    "runtime library, runs the game at 60 ticks per second of simulated time, and\n"
    "writes a PNG of every screen it reaches and one WAV of the session's sound,\n"
    "as long as the session, each sound starting at the frame that started it.\n"
    "\n"
    "  --module PATH     the game module (default: libkippamo_fenzo.so next to this program)\n"
    "  --out DIR         folder for the PNGs and the WAV (default: session/ next to this program)\n"
    "  --assets DIR      asset root for the runtime library (default: asset_root/ next to this program)\n"
    "  --random SEED     random taps from SEED instead of the scripted session\n"
    "  --frames N        frames of a random session (default 3600)\n"
    "  --every N         also write a PNG of every Nth frame\n"
    "  --help            this text\n"
    "\n"
    "The scripted session goes through the first-run screen, the tutorial's three\n"
    "rounds, levels 1 to 4 with mistakes and reshuffles, the settings overlay and its\n"
    "slider, help, and the grown-ups gate held and opened.\n"
    "\n"
    "The runtime library is searched as the module searches it; when\n"
    "VELKOR_RUNTIME_LIBRARY_PATH is unset, the build's stand-in\n"
    "(stand_in_graphics/full/libvelkor_graphics.so next to this program) is used.\n"
    "Preferences go to a fresh folder per run unless VELKOR_STORAGE_DIR is set.\n"
    "\n"
    "Exit status: 0 the session finished (reached every screen it aimed for),\n"
    "1 it ran but did not finish or a screen it reached has no picture, 2 it could\n"
    "not run.\n";

bool parse_count(const char* text, long low, long* out) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low) return false;
    *out = value;
    return true;
}

bool parse_seed(const char* text, std::uint64_t* out) {
    if (text == nullptr || *text == '\0' || *text == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *out = value;
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "kippamo_headless: %s\n\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int parse_options(int argc, char** argv, const std::string& exe_dir, Options* options) {
    namespace fs = std::filesystem;
    options->exe_dir = exe_dir;
    options->module = (fs::path(exe_dir) / "libkippamo_fenzo.so").string();
    options->out = (fs::path(exe_dir) / "session").string();
    options->assets = (fs::path(exe_dir) / "asset_root").string();
    bool frames_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 1;
        }
        if (arg != "--module" && arg != "--out" && arg != "--assets" && arg != "--random" && arg != "--frames" &&
            arg != "--every") {
            return fail("unknown argument '" + std::string(arg) + "'");
        }
        if (value == nullptr) return fail(std::string(arg) + " needs a value");
        ++i;
        if (arg == "--module") {
            options->module = value;
        } else if (arg == "--out") {
            options->out = value;
        } else if (arg == "--assets") {
            options->assets = value;
        } else if (arg == "--random") {
            if (!parse_seed(value, &options->seed)) return fail("--random needs a seed (a non-negative integer)");
            options->random = true;
        } else if (arg == "--frames") {
            if (!parse_count(value, 1, &options->frames)) return fail("--frames needs a positive count");
            frames_given = true;
        } else if (!parse_count(value, 1, &options->every)) {
            return fail("--every needs a positive count");
        }
    }
    if (frames_given && !options->random) return fail("--frames applies to --random sessions only");
    if (options->out.empty()) return fail("--out needs a folder");
    return 0;
}

}  // namespace headless
