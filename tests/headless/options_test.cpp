// The headless host's numbers on the command line are plain digits: a seed in
// decimal or hexadecimal after 0x, counts in decimal; no white space, no sign.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace
