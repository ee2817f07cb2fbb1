// The hosts' command lines: numbers are plain digits (a seed in decimal or
// hexadecimal after 0x, counts in decimal; no white space, no sign), both
// hosts read "--name value" and "--name=value" alike and refuse an option
// followed by another in place of its value, naming that option, and each
// usage names each option's own default, -h and where the runtime library is
// searched.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/captured_output.hpp"
#include "tools/headless_host/options.hpp"
#include "tools/window_host/options.hpp"

namespace {

enum class Host { kHeadless, kWindow };

struct Parsed {
    bool run = false;                  // false when the usage was printed
    std::vector<std::string> refused;  // a line for each bad argument
    std::string read;                  // the options read, "--name=value" each on a line
};

// Parses the words as the host does, argv[0] first, with its build in /opt/kf.
Parsed parse(Host host, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    const int argc = static_cast<int>(argv.size());
    Parsed parsed;
    std::ostringstream read;
    if (host == Host::kHeadless) {
        headless::Options options;
        parsed.run = headless::parse_options(argc, argv.data(), "/opt/kf", &options, &parsed.refused);
        read << "command=" << options.command << "\n--module=" << options.module << "\n--out=" << options.out
             << "\n--assets=" << options.assets << "\n--random=" << (options.random ? std::to_string(options.seed) : "")
             << "\n--frames=" << options.frames << "\n--every=" << options.every << "\n";
    } else {
        window_host::Options options;
        parsed.run = window_host::parse_options(argc, argv.data(), "/opt/kf", &options, &parsed.refused);
        read << "command=" << options.command << "\n--module=" << options.module << "\n--assets=" << options.assets
             << "\n";
    }
    parsed.read = read.str();
    return parsed;
}

struct Parse {
    std::vector<std::string> arguments;
    bool accepted;
    std::uint64_t seed = 0;
    long frames = 3600;
};

TEST(Options, NumbersArePlainDigits) {
    const Parse cases[] = {
        {{"--random", "10"}, true, 10},
        {{"--random", "010"}, true, 10},
        {{"--random", "0x1F"}, true, 31},
        {{"--random", "0X1f", "--frames", "25"}, true, 31, 25},
        {{"--random=0x1F", "--frames=25"}, true, 31, 25},
        {{"--random", "18446744073709551615"}, true, UINT64_MAX},
        {{"--random", "18446744073709551616"}, false},
        {{"--random", " -3"}, false},
        {{"--random", "-3"}, false},
        {{"--random", "+3"}, false},
        {{"--random", " 3"}, false},
        {{"--random", "3 "}, false},
        {{"--random", "1e3"}, false},
        {{"--random", "0x"}, false},
        {{"--random", "0x-1"}, false},
        {{"--random", "0x 1"}, false},
        {{"--random", ""}, false},
        {{"--random=", "--frames", "5"}, false},
        {{"--random", "1", "--frames", " 5"}, false},
        {{"--random", "1", "--frames", "+5"}, false},
        {{"--random", "1", "--frames", "5x"}, false},
        {{"--random", "1", "--frames", "0x10"}, false},
        {{"--random", "1", "--frames=-5"}, false},
        {{"--every", "+2"}, false},
        {{"--every", "-2"}, false},
    };
    for (const Parse& c : cases) {
        std::vector<std::string> words = c.arguments;
        words.insert(words.begin(), "kippamo_headless");
        const std::string shown = "'" + c.arguments.back() + "'";
        const Parsed parsed = parse(Host::kHeadless, words);
        ASSERT_TRUE(parsed.run) << shown;
        EXPECT_EQ(parsed.refused.empty(), c.accepted) << shown;
        if (!c.accepted || !parsed.refused.empty()) continue;
        EXPECT_NE(parsed.read.find("--random=" + std::to_string(c.seed) + "\n"), std::string::npos) << parsed.read;
        EXPECT_NE(parsed.read.find("--frames=" + std::to_string(c.frames) + "\n"), std::string::npos) << parsed.read;
    }
}

// Both hosts, called as a user calls them (by a path with a blank, or by
// tools/play.sh, which calls the window host "tools/play.sh --window"): what
// each reads, and the lines that refuse the rest, in the order they stand.
TEST(Options, BothHostsReadTheirOptionsAlike) {
    const struct {
        Host host;
        std::vector<std::string> words;      // argv, argv[0] first
        std::vector<std::string> refused;    // the lines, in order
        std::vector<std::string> read = {};  // lines of what was read
    } cases[] = {
        {Host::kHeadless, {"kippamo_headless", "--out=/x y", "--module=/m.so", "--assets=a=b"}, {},
         {"--out=/x y", "--module=/m.so", "--assets=a=b"}},
        {Host::kHeadless, {"kippamo_headless", "--random=5", "--frames=7", "--every=2"}, {},
         {"--random=5", "--frames=7", "--every=2"}},
        {Host::kHeadless, {"kippamo_headless", "--out", "-", "--random", "-4"}, {"--random '-4' is not a seed"},
         {"--out=-"}},
        {Host::kHeadless,
         {"kippamo_headless", "--out", "--random", "3"},
         {"--out needs a folder, not the option --random"},
         {"--out=/opt/kf/session", "--random=3"}},
        {Host::kHeadless,
         {"kippamo_headless", "--random", "--frames=5", "--module", "--every", "2", "--assets", "--bogus"},
         {"--random needs a number, not the option --frames", "--module needs a path, not the option --every",
          "--assets needs a folder, not the option --bogus", "unknown argument '--bogus'"},
         {"--frames=5", "--every=2"}},
        {Host::kHeadless,
         {"kippamo_headless", "--out=", "--every"},
         {"--out needs a folder", "--every needs a number"}},
        {Host::kHeadless,
         {"kippamo_headless", "--help=1", "--out"},
         {"unknown argument '--help=1'", "--out needs a folder"}},
        {Host::kHeadless, {"/my games/kippamo_headless"}, {}, {"command='/my games/kippamo_headless'"}},
        {Host::kHeadless, {"tools/play.sh"}, {}, {"command=tools/play.sh"}},
        {Host::kWindow, {"kippamo_window", "--module=/m.so", "--assets", "/a"}, {},
         {"--module=/m.so", "--assets=/a"}},
        {Host::kWindow,
         {"kippamo_window", "--module", "--assets", "/a", "--out", "x", "--bogus"},
         {"--module needs a path, not the option --assets",
          "--out belongs to the play without a window (tools/play.sh without --window)", "unknown argument '--bogus'"},
         {"--module=/opt/kf/libkippamo_fenzo.so", "--assets=/a"}},
        {Host::kWindow,
         {"tools/play.sh --window", "--random", "3", "--frames=60", "--every", "5"},
         {"--random belongs to the play without a window (tools/play.sh without --window)",
          "--frames belongs to the play without a window", "--every belongs to the play without a window"}},
        {Host::kWindow, {"kippamo_window", "--assets="}, {"--assets needs a folder"}},
        {Host::kWindow, {"tools/play.sh --window"}, {}, {"command=tools/play.sh --window"}},
        {Host::kWindow, {"/my games/tools/play.sh --window"}, {}, {"command='/my games/tools/play.sh' --window"}},
        {Host::kWindow, {"/my games/kippamo_window"}, {}, {"command='/my games/kippamo_window'"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& word : c.words) shown += " " + word;
        const Parsed parsed = parse(c.host, c.words);
        ASSERT_TRUE(parsed.run) << shown;
        EXPECT_EQ(parsed.refused.size(), c.refused.size()) << shown;
        for (std::size_t i = 0; i < c.refused.size() && i < parsed.refused.size(); ++i) {
            EXPECT_EQ(parsed.refused[i].rfind(c.refused[i], 0), 0u) << shown << "\n" << parsed.refused[i];
        }
        for (const std::string& line : c.read) {
            EXPECT_NE(parsed.read.find(line + "\n"), std::string::npos) << shown << "\n" << parsed.read;
        }
    }
}

// -h is an option wherever it stands, also where an option waits for its
// value: a user who asks for the usage gets it, and no file or folder named
// "-h" is read or made.
TEST(Options, ShortHelpIsNeverTakenAsAValue) {
    const struct {
        Host host;
        std::vector<std::string> words;
    } cases[] = {
        {Host::kHeadless, {"kippamo_headless", "--out", "-h"}},
        {Host::kHeadless, {"kippamo_headless", "--module", "-h", "--random", "3"}},
        {Host::kHeadless, {"kippamo_headless", "--random", "-h"}},
        {Host::kWindow, {"kippamo_window", "--module", "-h"}},
        {Host::kWindow, {"kippamo_window", "--assets", "-h"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& word : c.words) shown += " " + word;
        test_support::CapturedOutput printed;
        const Parsed parsed = parse(c.host, c.words);
        const std::string usage = printed.finish();
        EXPECT_FALSE(parsed.run) << shown << ": the usage was not printed";
        EXPECT_EQ(usage.rfind("usage: ", 0), 0u) << shown << "\n" << usage;
        EXPECT_EQ(parsed.read.find("=-h\n"), std::string::npos) << shown << "\n" << parsed.read;
    }
}

// The usage as --help prints it, given other values for every option: each
// default it names is the option's own, never a value given, in every line
// of the text; -h is named with --help; and the runtime library's search is
// told in the module's order, the build's own library (the headless host's
// stand-in, the window host's window library) where the host names it.
TEST(Options, UsageNamesEachOptionsOwnDefaultAndTheLibrarySearch) {
    const struct {
        Host host;
        std::vector<std::string> words;
        std::vector<std::pair<std::string, std::string>> defaults;  // option, its default; empty: it names none
        std::string build_library;
    } cases[] = {
        {Host::kHeadless,
         {"/my games/kippamo_headless", "--module", "/given/module.so", "--out=/given/out", "--assets", "/given/assets",
          "--random", "5", "--frames", "25", "--every", "7", "--help"},
         {{"--module", "(default: /opt/kf/libkippamo_fenzo.so)"},
          {"--out", "(default: /opt/kf/session)"},
          {"--assets", "(default: /opt/kf/asset_root)"},
          {"--random", ""},
          {"--frames", "(default 3600)"},
          {"--every", ""}},
         "the build's stand-in:\n  /opt/kf/stand_in_graphics/full/libvelkor_graphics.so\n"},
        {Host::kWindow,
         {"/my games/kippamo_window", "--module=/given/module.so", "--assets", "/given/assets", "-h"},
         {{"--module", "(default: /opt/kf/libkippamo_fenzo.so)"}, {"--assets", "(default: /opt/kf/asset_root)"}},
         "the build's window library:\n  /opt/kf/window_graphics/libvelkor_graphics.so\n"},
    };
    for (const auto& c : cases) {
        test_support::CapturedOutput printed;
        EXPECT_FALSE(parse(c.host, c.words).run);
        const std::string usage = printed.finish();
        EXPECT_EQ(usage.find("/given/"), std::string::npos) << usage;
        EXPECT_EQ(usage.rfind("usage: '" + c.words[0] + "' [options]\n", 0), 0u) << usage;
        // Each option's lines: from the one that names it to the next option's.
        const auto described = [&usage](const std::string& option) {
            const std::size_t from = usage.find("\n  " + option + " ");
            const std::size_t to = from == std::string::npos ? from : usage.find("\n  --", from + 1);
            return from == std::string::npos ? std::string() : usage.substr(from, to - from);
        };
        for (const auto& [option, default_value] : c.defaults) {
            const std::string lines = described(option);
            ASSERT_FALSE(lines.empty()) << option << "\n" << usage;
            if (default_value.empty()) {
                EXPECT_EQ(lines.find("default"), std::string::npos) << lines;
            } else {
                EXPECT_NE(lines.find(default_value), std::string::npos) << lines;
            }
        }
        EXPECT_NE(usage.find("\n  --help, -h "), std::string::npos) << usage;
        const std::string search[] = {"next to this program",
                                      "VELKOR_RUNTIME_LIBRARY_PATH names, else " + c.build_library,
                                      "VELKOR_RUNTIME_DLL_PATH",
                                      "runtime/build/bin",
                                      "loader's own search (LD_LIBRARY_PATH",
                                      "the build tree's own output",
                                      "README.md"};
        std::size_t at = 0;
        for (const std::string& place : search) {
            const std::size_t found = usage.find(place, at);
            EXPECT_NE(found, std::string::npos) << "'" << place << "' missing or out of order:\n" << usage;
            at = found == std::string::npos ? at : found;
        }
    }
}

}  // namespace
