// The headless host's command line and usage text.
#include "options.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/host_common/command_line.hpp"

namespace headless {
namespace {

// The usage; each "{}" is filled in order: the command as the user typed it,
// the three default paths, then where the runtime library is searched.
constexpr const char* kUsage =
    "usage: {} [options]\n"
    "\n"
    "Plays Kippamo Fenzo without a window: loads the game module and the graphics\n"
    "runtime library, runs the game at 60 ticks per second of simulated time, and\n"
    "writes a PNG of every screen it reaches and one WAV of the session's sound,\n"
    "as long as the session, each sound starting at the frame that started it.\n"
    "\n"
    "  --module PATH     the game module\n"
    "                    (default: {})\n"
    "  --out DIR         folder for the PNGs and the WAV\n"
    "                    (default: {})\n"
    "  --assets DIR      asset root for the runtime library\n"
    "                    (default: {})\n"
    "  --random SEED     random taps from SEED, 0 to 18446744073709551615 (decimal,\n"
    "                    or hexadecimal after 0x), instead of the scripted session\n"
    "  --frames N        frames of a random session (default 3600); only with\n"
    "                    --random\n"
    "  --every N         also write a PNG of every Nth frame\n"
    "  --help, -h        this text\n"
    "\n"
    "A value may also follow its option after \"=\": --frames=600. A relative path\n"
    "is taken from the current folder.\n"
    "\n"
    "The scripted session goes through the first-run screen, the tutorial's three\n"
    "rounds, levels 1 to 4 with mistakes and reshuffles, the settings overlay and its\n"
    "slider, help, and the grown-ups gate held and opened.\n"
    "\n"
    "{}"
    "\n"
    "Preferences go to a fresh folder per run unless VELKOR_STORAGE_DIR names one.\n"
    "\n"
    "Each file is written whole or not at all, and a failed write is noted with\n"
    "the system's reason.\n"
    "\n"
    "Ctrl-C, SIGTERM, SIGHUP or a reader of its output that goes away (SIGPIPE)\n"
    "stops it: the file being written is left out, the files written before stay,\n"
    "its fresh preference folder is removed, and it ends as that signal ends a\n"
    "program (started with SIGPIPE ignored, it exits 1 when its reader goes away).\n"
    "A second signal ends it at once.\n"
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

// Reads a positive decimal count for the option; empty, or why not.
std::string read_count(std::string_view option, std::string_view text, long* out) {
    long value = 0;
    const Number read = parse_digits(text, 10, &value);
    const std::string given = std::string(option) + " " + host::quoted(text);
    if (read == Number::TooLarge) {
        return given + " is out of range: a count is from 1 to " + std::to_string(std::numeric_limits<long>::max());
    }
    if (read != Number::Read || value < 1) return given + " is not a positive count (decimal digits)";
    *out = value;
    return {};
}

// Reads a seed for --random; empty, or why not.
std::string read_seed(std::string_view text, std::uint64_t* out) {
    const Number read = parse_seed(text, out);
    const std::string given = "--random " + host::quoted(text);
    if (read == Number::TooLarge) {
        return given + " is out of range: a seed is from 0 to 18446744073709551615 (0xffffffffffffffff)";
    }
    if (read != Number::Read) return given + " is not a seed (decimal digits, or hexadecimal after 0x)";
    return {};
}

// The options that take a value, and what that value is.
constexpr host::ValueOption kOptions[] = {{"--module", "a path"},  {"--out", "a folder"},    {"--assets", "a folder"},
                                          {"--random", "a number"}, {"--frames", "a number"}, {"--every", "a number"}};

// Why the arguments are refused, one line for each bad argument; empty when
// they are not.
std::vector<std::string> read_arguments(int argc, char** argv, Options* options, bool* help) {
    // --frames is checked against --random only when it was read without an
    // error of its own and --random stands nowhere, so that no argument is
    // named twice. A word "--random" is never taken as another option's value.
    bool frames_read = false;
    const bool random_given = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        const std::string_view word = arg;
        return word == "--random" || word.starts_with("--random=");
    });
    const auto take = [&](std::string_view option, std::string_view value) -> std::string {
        if (option == "--module") {
            options->module = value;
        } else if (option == "--out") {
            options->out = value;
        } else if (option == "--assets") {
            options->assets = value;
        } else if (option == "--random") {
            std::string error = read_seed(value, &options->seed);
            options->random = error.empty();
            return error;
        } else if (option == "--frames") {
            std::string error = read_count(option, value, &options->frames);
            frames_read = error.empty();
            return error;
        } else {
            return read_count(option, value, &options->every);
        }
        return {};
    };
    std::vector<std::string> errors = host::read_arguments(argc, argv, kOptions, take, help);
    if (frames_read && !random_given) errors.push_back("--frames applies to --random sessions only");
    return errors;
}

}  // namespace

bool parse_options(int argc, char** argv, const std::string& exe_dir, Options* options,
                   std::vector<std::string>* refused) {
    namespace fs = std::filesystem;
    options->exe_dir = exe_dir;
    options->module = (fs::path(exe_dir) / "libkippamo_fenzo.so").string();
    options->out = (fs::path(exe_dir) / "session").string();
    options->assets = (fs::path(exe_dir) / "asset_root").string();
    // The command as the user typed it (tools/play.sh passes its own name),
    // so that every line the host prints names it as the user does.
    options->command = host::called_name(argc, argv, "kippamo_headless");
    const Options defaults = *options;
    bool help = false;
    *refused = read_arguments(argc, argv, options, &help);
    if (!help) return true;
    const std::string stand_in = (fs::path(exe_dir) / kStandInLibrary).string();
    const std::string search = host::library_search_usage("the build's stand-in", stand_in);
    std::fputs(
        host::filled(kUsage, {defaults.command, defaults.module, defaults.out, defaults.assets, search}).c_str(),
        stdout);
    return false;
}

}  // namespace headless
