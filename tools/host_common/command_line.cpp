// The hosts' command lines: names, quoting, refusals, options and usage.
#include "command_line.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace host {
namespace {

// Filled with what the build's library is, then its path.
constexpr const char* kLibrarySearch =
    "The runtime library is the first of these that is there and loads:\n"
    "libvelkor_graphics.so or velkor_graphics.so next to this program; the file\n"
    "VELKOR_RUNTIME_LIBRARY_PATH names, else {}:\n"
    "  {}\n"
    "then the one VELKOR_RUNTIME_DLL_PATH names; runtime/build/bin (or its\n"
    "Release, Debug) in this program's folder and up to five folders above; the\n"
    "two names through the loader's own search (LD_LIBRARY_PATH, its cache, the\n"
    "system's folders); the build tree's own output. One that was found, not\n"
    "named, loads only when it and every folder above it are yours or root's and\n"
    "no one else may write them (a sticky folder such as /tmp passes); those\n"
    "passed over are listed when none loads. README.md tells more.\n";

// Whether an argument reads as an option rather than as a value: "-h",
// "--random", "--", but not "-4" or "-".
bool looks_like_option(std::string_view arg) {
    // Only the second character decides: a letter or a second dash makes an option. So "-4" (a
    // negative number) and a lone "-" are taken as values, and "--" counts as an option.
    return arg.size() >= 2 && arg[0] == '-' && (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])));
}

}  // namespace

// Inside single quotes the shell takes every character literally, so only the quote itself needs
// the close, escape and reopen sequence. An empty text gives ''.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string shell_word(std::string_view text) {
    // An empty text is never plain, so it comes back as '' and still reads as one word. Letters,
    // digits and the listed punctuation pass as they are; any other character, such as a space or
    // a quote, sends the whole text through quoted.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
    });
    return plain ? std::string(text) : quoted(text);
}

std::string called_name(int argc, char** argv, std::string_view fallback, std::string_view suffix) {
    // When argv[0] is missing or empty, `fallback` is used.
    std::string_view called = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : fallback;
    // The suffix is split off only when the name ends with it and is longer than it. For "./host
    // --window" with suffix " --window", "./host" is made a shell word and the suffix is added
    // back unquoted. Without the split, the space would quote the whole: './host --window'.
    if (suffix.empty() || !called.ends_with(suffix) || called.size() == suffix.size()) return shell_word(called);
    called.remove_suffix(suffix.size());
    return shell_word(called) + std::string(suffix);
}

void say(const std::string& name, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), text.c_str());
}

void refuse(const std::string& name, const std::vector<std::string>& errors) {
    for (const std::string& error : errors) say(name, error);
    std::fprintf(stderr, "%s --help lists the options.\n", name.c_str());
}

std::vector<std::string> read_arguments(int argc, char** argv, std::span<const ValueOption> options,
                                        const TakeValue& take, bool* help) {
    std::vector<std::string> errors;
    // Starts at 1, past the program's own name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            *help = true;
            continue;
        }
        // The name is the argument up to its first '='. Without one, find gives npos and substr
        // keeps the whole argument.
        const std::string_view name = arg.substr(0, arg.find('='));
        const auto option = std::find_if(options.begin(), options.end(),
                                         [name](const ValueOption& o) { return o.name == name; });
        if (option == options.end()) {
            errors.push_back("unknown argument " + quoted(arg));
            continue;
        }
        const std::string needs = std::string(name) + " needs " + std::string(option->value);
        std::string_view value;
        // A name shorter than the argument means an '=' was there, and the value is whatever
        // follows it, possibly empty.
        if (name.size() < arg.size()) {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 == argc) {
            errors.push_back(needs);
            continue;
        } else if (const std::string_view next = argv[i + 1]; looks_like_option(next)) {
            errors.push_back(needs + ", not the option " + std::string(next.substr(0, next.find('='))));
            continue;
        } else {
            // Advancing i keeps the value from being read again as an argument.
            value = argv[++i];
        }
        // An empty value, from "--name=" or an empty next argument, is refused without calling
        // take.
        std::string error = value.empty() ? needs : take(name, value);
        if (!error.empty()) errors.push_back(std::move(error));
    }
    return errors;
}

std::string filled(std::string_view text, std::initializer_list<std::string_view> fills) {
    std::string out(text);
    std::size_t at = 0;
    for (const std::string_view fill : fills) {
        // Searching from `at`, just past the last fill, keeps a fill that holds "{}" from being
        // filled again. For example, "a {} b {}" with "x", "y" finds 2, gives "a x b {}" and sets
        // at to 3, so the next find lands on 6.
        at = out.find("{}", at);
        out.replace(at, 2, fill);
        at += fill.size();
    }
    return out;
}

// The first "{}" gets what the build's library is, and the second, on its own indented line, gets
// its path.
std::string library_search_usage(std::string_view build_library, std::string_view path) {
    return filled(kLibrarySearch, {build_library, path});
}

}  // namespace host
