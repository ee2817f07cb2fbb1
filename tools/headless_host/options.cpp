// The headless host's command line and usage text.
#include "options.hpp"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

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
    "  --random SEED     random taps from SEED, 0 to 18446744073709551615 (decimal,\n"
    "                    or hexadecimal after 0x), instead of the scripted session\n"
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
    "Preferences go to a fresh folder per run unless VELKOR_STORAGE_DIR names one.\n"
    "\n"
    "Each file is written whole or not at all, and a failed write is noted with\n"
    "the system's reason.\n"
    "\n"
    "Ctrl-C, SIGTERM, SIGHUP or a reader of its output that goes away (SIGPIPE)\n"
    "stops it: the file being written is left out, the files written before stay,\n"
    "its fresh preference folder is removed, and it ends as that signal ends a\n"
    "program. A second signal ends it at once.\n"
    "\n"
    "Exit status: 0 the session reached every screen it aimed for and wrote every\n"
    "file; 1 it did not, or a screen's picture, a frame's picture or the WAV is\n"
    "missing (a picture that could not be written again keeps its earlier one and\n"
    "does not count); 2 it cannot run: bad arguments, the module, the runtime\n"
    "library, the asset folder or an output folder it cannot write in, all\n"
    "checked before anything plays (the output folder is made last).\n";

enum class Number { Read, NotDigits, TooLarge };

// Numbers are plain digits: no white space, no sign, nothing after them.
template <typename T>
Number parse_digits(std::string_view text, int base, T* out) {
    if (text.empty()) return Number::NotDigits;
    const bool digit = base == 16 ? std::isxdigit(static_cast<unsigned char>(text[0])) != 0
                                  : std::isdigit(static_cast<unsigned char>(text[0])) != 0;
    if (!digit) return Number::NotDigits;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    if (end != text.data() + text.size()) return Number::NotDigits;
    return error == std::errc::result_out_of_range ? Number::TooLarge : Number::Read;
}

// A seed in decimal or, after 0x, in hexadecimal.
Number parse_seed(std::string_view text, std::uint64_t* out) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parse_digits(text.substr(2), 16, out);
    }
    return parse_digits(text, 10, out);
}

// The error and where to read more; the usage itself would push the error
// off a small screen.
int fail(const std::string& message) {
    std::fprintf(stderr, "kippamo_headless: %s\nkippamo_headless --help lists the options.\n", message.c_str());
    return 2;
}

// Reads a positive decimal count for the option; 0, or 2 after printing why.
int read_count(std::string_view option, const char* text, long* out) {
    long value = 0;
    const Number read = parse_digits(text, 10, &value);
    if (read == Number::TooLarge) {
        return fail(std::string(option) + " needs a count from 1 to " +
                    std::to_string(std::numeric_limits<long>::max()));
    }
    if (read != Number::Read || value < 1) {
        return fail(std::string(option) + " needs a positive count (decimal digits)");
    }
    *out = value;
    return 0;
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
            const Number read = parse_seed(value, &options->seed);
            if (read == Number::TooLarge) {
                return fail("--random needs a seed from 0 to 18446744073709551615 (0xffffffffffffffff)");
            }
            if (read != Number::Read) return fail("--random needs a seed (decimal digits, or hexadecimal after 0x)");
            options->random = true;
        } else if (arg == "--frames") {
            if (const int failed = read_count(arg, value, &options->frames); failed != 0) return failed;
            frames_given = true;
        } else if (const int failed = read_count(arg, value, &options->every); failed != 0) {
            return failed;
        }
    }
    if (frames_given && !options->random) return fail("--frames applies to --random sessions only");
    if (options->out.empty()) return fail("--out needs a folder");
    return 0;
}

}  // namespace headless
