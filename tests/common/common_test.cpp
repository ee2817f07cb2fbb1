/*
 * Checks the common helpers against fixed values: the 32-bit name id and its suffix continuation,
 * the 64-bit FNV-1a hash, the UTF-8 validator and character counter, and Result holding a value,
 * an error message or nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/common/fnv1a.hpp"
#include "runtime/common/result.hpp"
#include "runtime/common/utf8.hpp"

namespace velkor {
namespace {

TEST(NameId, MatchesKnownIdsAndContinuation) {
    // The static_assert shows that name_id can be evaluated at compile time, not only at run time.
    static_assert(name_id("") == static_cast<std::int32_t>(0x811c9dc5u));
    EXPECT_EQ(static_cast<std::uint32_t>(name_id("title_runs.length")), 0x3d164f3eu);
    // Continuing an id with a suffix must equal hashing the whole name, so a derived name's id can
    // be built from its prefix's id without hashing the prefix again.
    EXPECT_EQ(name_id_continue(name_id("title_runs"), ".length"), name_id("title_runs.length"));
    EXPECT_EQ(static_cast<std::uint32_t>(name_id("frame.pointers")), 0x054061feu);
    EXPECT_EQ(static_cast<std::uint32_t>(name_id("dx_logical")), 0xbd16eb75u);
}

TEST(Fnv1a64, MatchesReferenceValues) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(Utf8, AcceptsAndRejects) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xc3\xa9", true},                  // e acute
        {"\xe2\x82\xac", true},              // euro sign
        {"\xf0\x9f\x98\x80", true},          // emoji
        {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
        {"\x80", false},                     // lone continuation
        {"\xc0\xaf", false},                 // overlong
        {"\xe0\x80\xaf", false},             // overlong
        {"\xed\xa0\x80", false},             // surrogate
        {"\xf4\x90\x80\x80", false},         // above U+10FFFF
        {"\xc3", false},                     // truncated
        {"\xe2\x82", false},                 // truncated
        {"\xff", false},
        {std::string("a\0b", 3), true},      // NUL is a valid character
    };
    for (const auto& c : cases) {
        // The failure message gives only the byte count, since the bytes of an invalid case may
        // not print readably.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << "case of " << c.bytes.size() << " bytes";
    }
    // Six bytes make three characters: "a" is 1 byte, e acute is 2 and the euro sign is 3.
    EXPECT_EQ(utf8_char_count("a\xc3\xa9\xe2\x82\xac"), 3u);
}

TEST(Result, HoldsValueOrMessage) {
    Result<std::string> good = std::string("value");
    Result<std::string> bad = Err("message");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, "value");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "message");
    // Result<void> carries no value, so Ok() alone makes it succeed.
    Result<void> done = Ok();
    EXPECT_TRUE(done.ok());
}

}  // namespace
}  // namespace velkor
