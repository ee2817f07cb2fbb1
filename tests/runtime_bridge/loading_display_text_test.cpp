// Lossy display of foreign bytes and Unicode white-space trimming.
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime_bridge/display_text.hpp"

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(DisplayText, LossyReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain/path.so", "plain/path.so"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xE2\x82", R},                        // truncated three-byte sequence
        {"\xE2\x82" "x", R + "x"},
        {"\xE0\x80", R + R},                    // overlong: the second byte is not allowed
        {"\xED\xA0\x80", R + R + R},            // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four-byte sequence kept
        {"\xF4\x90\x80\x80", R + R + R + R},    // above U+10FFFF
        {"\xC3\xA9\xC3", "\xC3\xA9" + R},
    };
    for (const auto& c : cases) EXPECT_EQ(velkor::lossy_utf8(c.in), c.out) << c.in;
}

TEST(DisplayText, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {" \t\n\v\f\r x y \r\n", "x y"},
        {"\xC2\x85\xC2\xA0" "a" "\xE3\x80\x80\xE2\x80\xAF", "a"},  // NEL, NBSP / ideographic, narrow NBSP
        {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},                   // zero-width space is not white space
        {"\xE2\x80\x8A\xE2\x80\xA9", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(velkor::trim_unicode_white_space(c.in), c.out) << c.in;
}

}  // namespace
