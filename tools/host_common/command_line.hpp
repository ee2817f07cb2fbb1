// What the hosts' command lines share: the name a host was called by, as a
// user types it again; the lines that refuse what was given, each begun with
// that name and followed by the pointer to --help; the options read from argv
// ("--name value" or "--name=value"); and the usage's shared parts.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The text in single quotes, as the shell reads it back: 'it'\''s'.
std::string quoted(std::string_view text);

// The text as one word the shell reads back unchanged: as it is when it holds
// only characters that the shell leaves alone, else quoted.
std::string shell_word(std::string_view text);

// The command a user types to call the host again: argv[0] as one shell word,
// or `fallback` without one. tools/play.sh calls the window host by its own
// name followed by `suffix` (" --window"), which stays the words it is.
std::string called_name(int argc, char** argv, std::string_view fallback, std::string_view suffix = {});

// "<name>: <text>" on standard error.
void say(const std::string& name, const std::string& text);

// Each error on a line of its own ("<name>: <error>"), then the line that
// points to the usage: "<name> --help lists the options.", a command that runs
// as it stands in the folder where the host was called. The usage itself
// would push the errors off a small screen.
void refuse(const std::string& name, const std::vector<std::string>& errors);

// An option that takes a value, and what that value is ("a folder", "a
// number"), for the lines that refuse it.
struct ValueOption {
    std::string_view name;
    std::string_view value;
};

// Hands an option's value over; returns why it is refused, or empty.
using TakeValue = std::function<std::string(std::string_view option, std::string_view value)>;

// Reads argv in order. --help and -h set *help, wherever they stand. Each of
// `options` takes its value from after its "=" or from the next argument; a
// next argument that looks like an option ("--random", "-h") is not taken
// but read in its turn, and the option is refused by that name, as it is
// without a value or with an empty one. Returns one line for each argument
// refused, in the order they stand.
std::vector<std::string> read_arguments(int argc, char** argv, std::span<const ValueOption> options,
                                        const TakeValue& take, bool* help);

// The text with each "{}" filled in order.
std::string filled(std::string_view text, std::initializer_list<std::string_view> fills);

// The usage's paragraph on where the runtime library is searched, with the
// build's library (`build_library`, what it is, and `path`) in its place.
std::string library_search_usage(std::string_view build_library, std::string_view path);

}  // namespace host
