// The headless host's command line: numbers are plain digits (a seed in
// decimal or hexadecimal after 0x, counts in decimal; no white space, no
// sign), and the usage names each option's own default.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/captured_output.hpp"
#include "tools/headless_host/options.hpp"

namespace {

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
        {{"--random", "1", "--frames", " 5"}, false},
        {{"--random", "1", "--frames", "+5"}, false},
        {{"--random", "1", "--frames", "5x"}, false},
        {{"--random", "1", "--frames", "0x10"}, false},
        {{"--every", "+2"}, false},
        {{"--every", "-2"}, false},
    };
    for (const Parse& c : cases) {
        std::vector<std::string> words = c.arguments;
        words.insert(words.begin(), "kippamo_headless");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        headless::Options options;
        const int parsed = headless::parse_options(static_cast<int>(argv.size()), argv.data(), "/opt/kf", &options);
        const std::string shown = "'" + c.arguments.back() + "'";
        EXPECT_EQ(parsed, c.accepted ? 0 : headless::kExitCannotRun) << shown;
        if (!c.accepted || parsed != 0) continue;
        EXPECT_EQ(options.seed, c.seed) << shown;
        EXPECT_EQ(options.frames, c.frames) << shown;
    }
}

// The usage as --help prints it, given other values for every option: each
// default it names is the option's own, never a value given, in every line
// of the text, the build's stand-in among them.
TEST(Options, UsageNamesEachOptionsOwnDefault) {
    std::vector<std::string> words = {"kippamo_headless", "--module", "/given/module.so", "--out", "/given/out",
                                      "--assets", "/given/assets", "--random", "5", "--frames", "25",
                                      "--every", "7", "--help"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    headless::Options options;
    test_support::CapturedOutput printed;
    EXPECT_EQ(headless::parse_options(static_cast<int>(argv.size()), argv.data(), "/opt/kf", &options), 1);
    const std::string usage = printed.finish();
    EXPECT_EQ(usage.find("/given/"), std::string::npos) << usage;
    // Each option's lines: from the one that names it to the next option's.
    const auto described = [&usage](const std::string& option) {
        const std::size_t from = usage.find("\n  " + option + " ");
        const std::size_t to = from == std::string::npos ? from : usage.find("\n  --", from + 1);
        return from == std::string::npos ? std::string() : usage.substr(from, to - from);
    };
    const struct {
        const char* option;
        std::string default_value;  // empty: it names none
    } cases[] = {
        {"--module", "(default: /opt/kf/libkippamo_fenzo.so)"},
        {"--out", "(default: /opt/kf/session)"},
        {"--assets", "(default: /opt/kf/asset_root)"},
        {"--random", ""},
        {"--frames", "(default 3600)"},
        {"--every", ""},
    };
    for (const auto& c : cases) {
        const std::string lines = described(c.option);
        ASSERT_FALSE(lines.empty()) << c.option << "\n" << usage;
        if (c.default_value.empty()) {
            EXPECT_EQ(lines.find("default"), std::string::npos) << lines;
        } else {
            EXPECT_NE(lines.find(c.default_value), std::string::npos) << lines;
        }
    }
    const std::string stand_in =
        "the build's stand-in is used:\n/opt/kf/stand_in_graphics/full/libvelkor_graphics.so\n";
    EXPECT_NE(usage.find(stand_in), std::string::npos) << usage;
    EXPECT_EQ(usage.rfind("usage: kippamo_headless [options]\n", 0), 0u) << usage;
}

}  // namespace
