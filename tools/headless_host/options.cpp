// The headless host's command line and usage text.
#include "options.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace headless {
namespace {

// The usage; each "{}" is filled in order: the command as the user typed it,
// the three default paths, then the build's stand-in library.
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
    "  --frames N        frames of a random session (default 3600)\n"
    "  --every N         also write a PNG of every Nth frame\n"
    "  --help            this text\n"
    "\n"
    "A relative path is taken from the current folder.\n"
    "\n"
    "The scripted session goes through the first-run screen, the tutorial's three\n"
    "rounds, levels 1 to 4 with mistakes and reshuffles, the settings overlay and its\n"
    "slider, help, and the grown-ups gate held and opened.\n"
    "\n"
    "The runtime library is searched as the module searches it; when\n"
    "VELKOR_RUNTIME_LIBRARY_PATH is unset, the build's stand-in is used:\n"
    "{}\n"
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

// The text in single quotes, as the shell reads it back: 'it'\''s'.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The text as one word the shell reads back unchanged: as it is when it holds
// only characters that the shell leaves alone, else quoted.
std::string shell_word(std::string_view text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
    });
    return plain ? std::string(text) : quoted(text);
}

// The usage with its blanks filled in order.
std::string usage(std::initializer_list<std::string_view> fills) {
    std::string text = kUsage;
    std::size_t at = 0;
    for (const std::string_view fill : fills) {
        at = text.find("{}", at);
        text.replace(at, 2, fill);
        at += fill.size();
    }
    return text;
}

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
std::string read_count(std::string_view option, const char* text, long* out) {
    long value = 0;
    const Number read = parse_digits(text, 10, &value);
    const std::string given = std::string(option) + " " + quoted(text);
    if (read == Number::TooLarge) {
        return given + " is out of range: a count is from 1 to " + std::to_string(std::numeric_limits<long>::max());
    }
    if (read != Number::Read || value < 1) return given + " is not a positive count (decimal digits)";
    *out = value;
    return {};
}

// Why the arguments are refused, one line for each bad argument; empty when
// they are not.
std::vector<std::string> read_arguments(int argc, char** argv, Options* options, bool* help) {
    std::vector<std::string> errors;
    const auto note = [&errors](std::string error) {
        if (!error.empty()) errors.push_back(std::move(error));
    };
    // --frames is checked against --random only when both were read without
    // an error of their own, so that no argument is named twice.
    bool frames_read = false, random_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            *help = true;
            continue;
        }
        if (arg != "--module" && arg != "--out" && arg != "--assets" && arg != "--random" && arg != "--frames" &&
            arg != "--every") {
            note("unknown argument " + quoted(arg));
            continue;
        }
        random_given = random_given || arg == "--random";
        if (i + 1 == argc) {
            note(std::string(arg) + " needs a value");
            break;
        }
        const char* value = argv[++i];
        if (arg == "--module") {
            options->module = value;
        } else if (arg == "--out") {
            options->out = value;
            if (options->out.empty()) note("--out needs a folder");
        } else if (arg == "--assets") {
            options->assets = value;
        } else if (arg == "--random") {
            const Number read = parse_seed(value, &options->seed);
            const std::string given = "--random " + quoted(value);
            if (read == Number::TooLarge) {
                note(given + " is out of range: a seed is from 0 to 18446744073709551615 (0xffffffffffffffff)");
            } else if (read != Number::Read) {
                note(given + " is not a seed (decimal digits, or hexadecimal after 0x)");
            }
            options->random = read == Number::Read;
        } else if (arg == "--frames") {
            const std::string error = read_count(arg, value, &options->frames);
            frames_read = error.empty();
            note(error);
        } else {
            note(read_count(arg, value, &options->every));
        }
    }
    if (frames_read && !random_given) note("--frames applies to --random sessions only");
    return errors;
}

}  // namespace

int parse_options(int argc, char** argv, const std::string& exe_dir, Options* options) {
    namespace fs = std::filesystem;
    options->exe_dir = exe_dir;
    options->module = (fs::path(exe_dir) / "libkippamo_fenzo.so").string();
    options->out = (fs::path(exe_dir) / "session").string();
    options->assets = (fs::path(exe_dir) / "asset_root").string();
    // The command as the user typed it (tools/play.sh passes its own name),
    // so that the line naming --help can be run as it stands.
    const char* command = argc > 0 && argv[0] != nullptr ? argv[0] : "kippamo_headless";
    const Options defaults = *options;
    bool help = false;
    const std::vector<std::string> errors = read_arguments(argc, argv, options, &help);
    if (help) {
        const std::string stand_in = (fs::path(exe_dir) / kStandInLibrary).string();
        std::fputs(usage({command, defaults.module, defaults.out, defaults.assets, stand_in}).c_str(), stdout);
        return 1;
    }
    if (errors.empty()) return 0;
    // The usage itself would push the errors off a small screen.
    for (const std::string& error : errors) std::fprintf(stderr, "kippamo_headless: %s\n", error.c_str());
    std::fprintf(stderr, "%s --help lists the options.\n", shell_word(command).c_str());
    return 2;
}

}  // namespace headless
