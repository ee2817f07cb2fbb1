// Validation and trace of command frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>

#include "case_name.hpp"
#include "render_frame_builder.hpp"
#include "velkor/render_trace.h"

namespace velkor::test {
namespace {

// A result of 0 means the trace refused the frame, as the validation cases expect. With with_bytes
// false no byte buffer is passed, and the trace still accepts the frame.
std::uint32_t trace(const Frame& f, bool with_bytes = true) {
    return velkor_render_trace_native(f.words.data(), f.floats.data(), with_bytes ? f.bytes.data() : nullptr);
}

TEST(RenderTrace, WorkedValues) {
    // Pinned hashes of frames that hold no items. Any change to the seed, to the header hashing or
    // to how the clear colour is fed shows up here.
    EXPECT_EQ(trace(Frame(0)), 0xCCF7ED9Du);
    EXPECT_EQ(trace(Frame(2)), 0xE693EC4Bu);
    Frame cleared(2);
    cleared.clear_colour(1.0f, 0.972f, 0.918f, 1.0f);
    EXPECT_EQ(cleared.words[2], 3);
    EXPECT_EQ(trace(cleared), 0x9D526E9Du);
    // Frame(2, 7) must hash exactly like Frame(2), so version 7 leaves no trace of its own.
    EXPECT_EQ(trace(Frame(2, 7)), 0xE693EC4Bu) << "version 7 is read like 8";
}

TEST(RenderTrace, NullRegions) {
    Frame f;
    // A null words or floats region yields 0, while a null byte region is accepted.
    EXPECT_EQ(velkor_render_trace_native(nullptr, f.floats.data(), f.bytes.data()), 0u);
    EXPECT_EQ(velkor_render_trace_native(f.words.data(), nullptr, f.bytes.data()), 0u);
    EXPECT_NE(velkor_render_trace_native(f.words.data(), f.floats.data(), nullptr), 0u);
}

// The hash steps written out for one rectangle, to pin slot addressing and
// byte order.
std::uint32_t tag(std::uint32_t h, std::uint32_t t) { return (h ^ t) * 0x502C3F11u; }
// Mixes the four bytes of w, low byte first, with the FNV-1a 32-bit prime. This is the byte order
// the trace is expected to use.
std::uint32_t feed(std::uint32_t h, std::uint32_t w) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((w >> (8 * i)) & 0xFFu)) * 0x01000193u;
    return h;
}
// memcpy reads the float's bit pattern without an aliasing cast.
std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

TEST(RenderTrace, RectangleIsFedFromItsSlotAtTheEnd) {
    // Two rectangles are stored, but the list is reset to hold only rectangle 1. The hash
    // therefore sees just its eight floats, 100 to 107, taken from slot 9998.
    Frame f(2);
    f.rect(0.0f);
    f.rect(100.0f);
    f.words[22] = 0;
    f.command(4, 1);
    // The expected hash starts from the Frame(0) value pinned in WorkedValues. It mixes tag 7
    // before the eight floats and tag 6 after them.
    std::uint32_t h = tag(0xCCF7ED9Du, 7);
    for (int i = 0; i < 8; ++i) h = feed(h, bits(100.0f + i));
    h = tag(h, 6);
    EXPECT_EQ(f.f(4 + 8 * 9998), 100.0f);
    EXPECT_EQ(trace(f), h);
}

// A frame with one item of every kind, all listed, canonical.
Frame full_frame() {
    // Counts afterwards are 1 quad, 1 rectangle, 1 clip entry, 1 instance, 1 batch, 2 runs and 12
    // text bytes. The list reads quad, rectangle, push clip 0, batch 0, pop, run 0, run 1.
    Frame f(2);
    f.clear_colour(0.1f, 0.2f, 0.3f, 1.0f);
    f.quad(1.0f);
    f.rect(2.0f);
    const std::int32_t c = f.clip_entry(5.0f);
    f.command(5, c);
    f.single_sprite(77);
    f.command(6, 0);
    // Run 0 is in handle form: a negative text handle with length 0.
    f.run(3, -9, 0);
    const std::int32_t at = f.text("hello, world", 12);
    // Run 1 covers the first 5 of the 12 bytes, "hello".
    f.run(3, at, 5);
    return f;
}

// what labels the case, change edits a copy of full_frame(), and canonical says whether the trace
// must still accept the edited frame.
struct ValidationCase {
    const char* what;
    std::function<void(Frame&)> change;
    bool canonical;
};

// gtest finds this overload through argument lookup and prints a case by its label instead of its
// raw bytes.
void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.what; }

class TraceValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(TraceValidation, Decides) {
    const ValidationCase& c = GetParam();
    Frame f = full_frame();
    // The untouched frame must pass first, so a 0 after the change can only come from that change.
    ASSERT_NE(trace(f), 0u);
    c.change(f);
    if (c.canonical) {
        EXPECT_NE(trace(f), 0u) << c.what;
    } else {
        EXPECT_EQ(trace(f), 0u) << c.what;
        // Refusal must not depend on whether a byte buffer is given.
        EXPECT_EQ(trace(f, false), 0u) << c.what << " (without bytes)";
    }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Instance 0 float i of the full frame.
float& inst(Frame& f, int i) { return f.f(80004 + i); }
// Batch 0 word i, run t word i.
std::int32_t& batch(Frame& f, int i) { return f.w(18464 + i); }
// The offsets follow the packed layout. Instance words start at 32 with stride 3 for 4096 records,
// so runs start at 32 + 3 * 4096 = 12320. Runs take 3 words each for 2048 runs, so batches start
// at 18464. Among the floats, the clear colour sits at 0, then 10000 quad or rectangle slots of 8
// floats start at 4, so instances start at 4 + 8 * 10000 = 80004.
std::int32_t& run(Frame& f, int t, int i) { return f.w(12320 + 3 * t + i); }

// Header words used: 0 magic, 1 version, 2 flags, 3 quads, 4 instances, 7 runs, 9 text bytes, 22
// commands, 24 rectangles, 27 clip entries and 29 batches. Limits pinned: 4096 instances, 2048
// runs, 65536 text bytes, 256 clip entries, 4096 batches and 16656 commands. Quads plus rectangles
// may total at most 10000, since they share one set of slots.
const ValidationCase kHeaderCases[] = {
    {"version 6", [](Frame& f) { f.w(1) = 6; }, false},
    {"version 9", [](Frame& f) { f.w(1) = 9; }, false},
    {"wrong magic", [](Frame& f) { f.w(0) = 0x47584632; }, false},
    {"4097 instances", [](Frame& f) { f.w(4) = 4097; }, false},
    {"10001 quads", [](Frame& f) { f.w(3) = 10001; f.w(24) = 0; }, false},
    {"negative quads", [](Frame& f) { f.w(3) = -1; }, false},
    {"65537 text bytes", [](Frame& f) { f.w(9) = 65537; }, false},
    {"65536 text bytes", [](Frame& f) { f.w(9) = 65536; }, true},
    {"2049 runs", [](Frame& f) { f.w(7) = 2049; }, false},
    {"negative rectangles", [](Frame& f) { f.w(24) = -1; }, false},
    {"16657 commands", [](Frame& f) { f.w(22) = 16657; }, false},
    {"4097 batches", [](Frame& f) { f.w(29) = 4097; }, false},
    {"257 clip entries", [](Frame& f) { f.w(27) = 257; }, false},
    {"256 clip entries", [](Frame& f) { f.w(27) = 256; }, true},
    {"9999 quads and 1 rectangle", [](Frame& f) { f.w(3) = 9999; f.w(24) = 1; }, true},
    {"9999 quads and 2 rectangles", [](Frame& f) { f.w(3) = 9999; f.w(24) = 2; }, false},
    {"any flags", [](Frame& f) { f.w(2) = -1; }, true},
};

// Batch 0's words are first, count and clip, then material, blend, filter, pass and flags, each of
// which must stay 0. first + count must not exceed the instance count (1 here), and a count of
// 0x7FFFFFFF must be refused rather than wrap. clip must be -1 or below the clip entry count.
const ValidationCase kBatchCases[] = {
    {"negative first", [](Frame& f) { batch(f, 0) = -1; }, false},
    {"count 0", [](Frame& f) { batch(f, 1) = 0; }, false},
    {"past the instances", [](Frame& f) { batch(f, 1) = 2; }, false},
    {"first at the instance count", [](Frame& f) { batch(f, 0) = 1; }, false},
    {"huge count overflows nothing", [](Frame& f) { batch(f, 1) = 0x7FFFFFFF; }, false},
    {"clip equal to the count", [](Frame& f) { batch(f, 2) = 1; }, false},
    {"clip below the count", [](Frame& f) { batch(f, 2) = 0; }, true},
    {"clip -2", [](Frame& f) { batch(f, 2) = -2; }, false},
    {"material", [](Frame& f) { batch(f, 3) = 1; }, false},
    {"blend", [](Frame& f) { batch(f, 4) = 1; }, false},
    {"filter", [](Frame& f) { batch(f, 5) = 1; }, false},
    {"pass", [](Frame& f) { batch(f, 6) = 1; }, false},
    {"flags", [](Frame& f) { batch(f, 7) = -1; }, false},
};

// Words 32 to 34 are instance 0's reference, tint and reserved word. Sizes at 2 and 3 must be
// above zero, and the source values at 4 and 5 must not be negative, though -0.0 passes. The pair
// at 6 and 7 must be both zero or both non-zero. Scales at 10 and 11 must be non-zero but may be
// negative. No value may be NaN or infinite, and instances outside every batch are checked as
// well.
const ValidationCase kInstanceCases[] = {
    {"reference 0", [](Frame& f) { f.w(32) = 0; }, false},
    {"reserved word", [](Frame& f) { f.w(34) = 1; }, false},
    {"any tint", [](Frame& f) { f.w(33) = 0; }, true},
    {"uncovered instance is checked too", [](Frame& f) { f.instance(0); }, false},
    {"uncovered canonical instance", [](Frame& f) { f.instance(5); }, true},
    {"zero width", [](Frame& f) { inst(f, 2) = 0.0f; }, false},
    {"negative zero height", [](Frame& f) { inst(f, 3) = -0.0f; }, false},
    {"negative width", [](Frame& f) { inst(f, 2) = -1.0f; }, false},
    {"negative source", [](Frame& f) { inst(f, 4) = -0.5f; }, false},
    {"negative zero source", [](Frame& f) { inst(f, 5) = -0.0f; }, true},
    {"one of the last two source values zero", [](Frame& f) { inst(f, 6) = 4.0f; }, false},
    {"the other one zero", [](Frame& f) { inst(f, 7) = 4.0f; }, false},
    {"both non-zero", [](Frame& f) { inst(f, 6) = 4.0f; inst(f, 7) = 4.0f; }, true},
    {"negative zero and zero", [](Frame& f) { inst(f, 6) = -0.0f; }, true},
    {"zero scale x", [](Frame& f) { inst(f, 10) = 0.0f; }, false},
    {"negative zero scale y", [](Frame& f) { inst(f, 11) = -0.0f; }, false},
    {"negative scale", [](Frame& f) { inst(f, 10) = -1.0f; }, true},
    {"NaN position", [](Frame& f) { inst(f, 0) = kNaN; }, false},
    {"NaN thirteenth value", [](Frame& f) { inst(f, 12) = kNaN; }, false},
    {"infinite pivot", [](Frame& f) { inst(f, 8) = -kInf; }, false},
};

// Run words are font, text and length. Handle form needs a text above INT32_MIN and length 0. Byte
// form needs its offset below the text byte count and offset + length within it, so even an empty
// run needs a byte at its offset.
const ValidationCase kRunCases[] = {
    // Run 0 is in handle form, run 1 in byte form over 12 bytes at offset 0.
    {"handle -1", [](Frame& f) { run(f, 0, 1) = -1; }, true},
    {"handle with third word 1", [](Frame& f) { run(f, 0, 2) = 1; }, false},
    {"handle -2147483648", [](Frame& f) { run(f, 0, 1) = std::numeric_limits<std::int32_t>::min(); }, false},
    {"offset 2 length 5 in 8", [](Frame& f) { f.w(9) = 8; run(f, 1, 1) = 2; run(f, 1, 2) = 5; }, true},
    {"offset 2 length 6 in 8", [](Frame& f) { f.w(9) = 8; run(f, 1, 1) = 2; run(f, 1, 2) = 6; }, false},
    {"offset 7 length 0 in 8", [](Frame& f) { f.w(9) = 8; run(f, 1, 1) = 7; run(f, 1, 2) = 0; }, true},
    {"offset 8 length 0 in 8", [](Frame& f) { f.w(9) = 8; run(f, 1, 1) = 8; run(f, 1, 2) = 0; }, false},
    {"no text bytes", [](Frame& f) { f.w(9) = 0; run(f, 1, 1) = 0; run(f, 1, 2) = 0; }, false},
    {"negative length", [](Frame& f) { run(f, 1, 2) = -1; }, false},
    {"font and floats unchecked",
     [](Frame& f) {
         run(f, 0, 0) = -5;
         // 133252 is run 0's first float: 80004 + 13 * 4096.
         f.f(133252) = kNaN;
     },
     true},
    {"quad, rect, clip and clear floats unchecked",
     [](Frame& f) {
         f.f(0) = kNaN;
         f.f(4) = kInf;
         f.f(79996) = kNaN;
         // f(0) is the clear colour and f(4) is quad slot 0. 79996 = 4 + 8 * 9999 is rectangle 0's
         // slot, and 145540 = 133252 + 6 * 2048 is the first clip float. None of these floats is
         // range-checked.
         f.f(145540) = kNaN;
     },
     true},
};

// Replaces the command list.
void commands(Frame& f, std::initializer_list<std::int32_t> entries) {
    // The count is reset first. Each entry is then written from word 51232, the first command word
    // (18464 + 8 * 4096), with the count incremented as it goes.
    f.w(22) = 0;
    for (std::int32_t e : entries) f.w(51232 + f.w(22)++) = e;
}
// Mirrors Frame::command's encoding under a kind scale of 16384. The kinds used are 1 quad, 2
// batch, 3 run, 4 rectangle, 5 clip push and 6 pop.
constexpr std::int32_t cmd(std::int32_t kind, std::int32_t index) { return kind * 16384 + index; }

// Pinned list rules. A pop needs an earlier push, and every push must be closed by the end. Kinds
// outside 1 to 6 and negative entries are refused. Each index must be below its region's count,
// and clip nesting stops at depth 256. Listing an item twice is allowed.
const ValidationCase kCommandCases[] = {
    {"pop first", [](Frame& f) { commands(f, {cmd(6, 0), cmd(5, 0)}); }, false},
    {"pop with index 1", [](Frame& f) { commands(f, {cmd(5, 0), cmd(6, 1)}); }, false},
    {"unbalanced push", [](Frame& f) { commands(f, {cmd(5, 0)}); }, false},
    {"kind 0", [](Frame& f) { commands(f, {cmd(0, 0)}); }, false},
    {"kind 7", [](Frame& f) { commands(f, {cmd(7, 0)}); }, false},
    {"kind 8", [](Frame& f) { commands(f, {cmd(8, 0)}); }, false},
    {"negative entry", [](Frame& f) { commands(f, {-1}); }, false},
    {"quad index at the count", [](Frame& f) { commands(f, {cmd(1, 1)}); }, false},
    {"batch index at the count", [](Frame& f) { commands(f, {cmd(2, 1)}); }, false},
    {"run index at the count", [](Frame& f) { commands(f, {cmd(3, 2)}); }, false},
    {"rect index at the count", [](Frame& f) { commands(f, {cmd(4, 1)}); }, false},
    {"push index at the count", [](Frame& f) { commands(f, {cmd(5, 1), cmd(6, 0)}); }, false},
    {"item listed twice", [](Frame& f) { commands(f, {cmd(1, 0), cmd(1, 0)}); }, true},
    {"clips nested 256 deep",
     [](Frame& f) {
         // Clears the list, then pushes clip 0 256 times, the deepest nesting that still passes.
         f.w(22) = 0;
         for (int i = 0; i < 256; ++i) f.command(5, 0);
         for (int i = 0; i < 256; ++i) f.command(6, 0);
     },
     true},
    {"clips nested 257 deep",
     [](Frame& f) {
         f.w(22) = 0;
         for (int i = 0; i < 257; ++i) f.command(5, 0);
         for (int i = 0; i < 257; ++i) f.command(6, 0);
     },
     false},
    {"entries past the count are ignored",
     [](Frame& f) { f.w(51232 + f.w(22)) = -1; },
     true},
};

INSTANTIATE_TEST_SUITE_P(Header, TraceValidation, ::testing::ValuesIn(kHeaderCases), CaseName());
INSTANTIATE_TEST_SUITE_P(Batches, TraceValidation, ::testing::ValuesIn(kBatchCases), CaseName());
INSTANTIATE_TEST_SUITE_P(Instances, TraceValidation, ::testing::ValuesIn(kInstanceCases), CaseName());
INSTANTIATE_TEST_SUITE_P(Runs, TraceValidation, ::testing::ValuesIn(kRunCases), CaseName());
INSTANTIATE_TEST_SUITE_P(Commands, TraceValidation, ::testing::ValuesIn(kCommandCases), CaseName());

// Swapping the quad and rectangle in the list must change the hash, and listing the quad a second
// time feeds its floats again.
TEST(RenderTrace, CommandOrderChangesTheTrace) {
    Frame a(2);
    a.quad(1.0f);
    a.rect(2.0f);
    Frame b = a;
    commands(b, {cmd(4, 0), cmd(1, 0)});
    ASSERT_NE(trace(a), 0u);
    EXPECT_NE(trace(a), trace(b));
    Frame twice = a;
    twice.command(1, 0);
    EXPECT_NE(trace(twice), trace(a)) << "an item listed twice is fed twice";
}

TEST(RenderTrace, WithoutCommandsRegionsAreFedInFixedOrder) {
    // When the command count is 0, the trace feeds every counted record in region order: quads,
    // rectangles, batches, runs. That equals this frame's listed order, so the hashes match, while
    // the reordered list differs.
    Frame listed(3);
    listed.quad(1.0f);
    listed.rect(2.0f);
    listed.single_sprite(9);
    listed.run(1, -4, 0);
    Frame unlisted = listed;
    unlisted.w(22) = 0;
    EXPECT_EQ(trace(unlisted), trace(listed)) << "quads, rectangles, batches, runs";
    Frame reordered = listed;
    commands(reordered, {cmd(4, 0), cmd(1, 0), cmd(2, 0), cmd(3, 0)});
    EXPECT_NE(trace(reordered), trace(listed));
}

TEST(RenderTrace, TextBytesCountOnlyWithABuffer) {
    Frame a = full_frame();
    Frame b = a;
    // bytes[1] lies inside run 1's "hello" (offset 0, length 5). bytes[7] lies within the 12
    // counted bytes but past those five, so only bytes a run covers are hashed.
    b.bytes[1] = 'E';  // inside run 1's five bytes
    EXPECT_NE(trace(a), trace(b));
    EXPECT_EQ(trace(a, false), trace(b, false));
    Frame c = a;
    c.bytes[7] = '!';  // in use but outside every run
    EXPECT_EQ(trace(a), trace(c));
}

TEST(RenderTrace, RecordsOutsideTheCountsDoNotMatter) {
    Frame a = full_frame();
    Frame b = a;
    // Each write lands one record past its region's count in full_frame, or in a header word from
    // 10 to 31 other than the counts 22, 24, 27 and 29 that the frame uses. None of these writes
    // may change the hash.
    b.f(4 + 8 * 1) = 42.0f;   // quad slot 1
    b.w(32 + 3 * 1) = 0;      // instance 1
    b.w(18464 + 8) = -7;      // batch 1
    b.w(12320 + 3 * 2) = 5;   // run 2
    b.f(145540 + 4) = 1.0f;   // clip entry 1
    for (int i = 10; i < 32; ++i) {
        if (i != 22 && i != 24 && i != 27 && i != 29) b.w(i) = 12345;  // reserved and dropped counts
    }
    EXPECT_EQ(trace(a), trace(b));
    Frame c = a;
    // Unlike those records, the thirteenth float of an instance that a batch draws is hashed.
    c.f(80004 + 12) = 3.0f;  // the thirteenth value of a drawn instance
    EXPECT_NE(trace(a), trace(c));
}

}  // namespace
}  // namespace velkor::test
