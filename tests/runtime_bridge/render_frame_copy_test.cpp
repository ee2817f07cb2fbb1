// The guest and host render trace entry points and the frame copy of the
// game's registered command arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "runtime_c/case_name.hpp"
#include "runtime_c/render_frame_builder.hpp"
#include "runtime/common/fnv1a.hpp"
#include "runtime/guest_storage/array_growth.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/runtime_bridge/render_frame_copy.hpp"
#include "support/fresh_guest_storage.hpp"
#include "velkor/guest_storage.h"
#include "velkor/render_trace.h"

namespace velkor::test {
namespace {

using GuestRenderTrace = test_support::FreshGuestStorage;
using FrameCopy = test_support::FreshGuestStorage;

// Tests the render trace over the three command arrays (i32 words, f32 floats, u8 bytes) and the
// copy of the active registered frame into host buffers. Frames come from the Frame builder and
// are registered under the ids of gfx_cmd_i32, gfx_cmd_f32 and gfx_cmd_u8. The guest trace looks
// the arrays up by id and needs exact lengths, while the host trace takes spans. Copy tests fill
// destinations with sentinels, then check that each error writes nothing and that a success writes
// only the header and the records in use.
constexpr std::int32_t kWordsId = name_id("gfx_cmd_i32");
constexpr std::int32_t kFloatsId = name_id("gfx_cmd_f32");
constexpr std::int32_t kBytesId = name_id("gfx_cmd_u8");

void register_frame(Frame& f) {
    // The arrays are registered over f's own vectors, so an edit through f.w() after registration
    // is seen without registering again, as the version change in the first test shows.
    register_global_i32_array(kWordsId, 0, f.words.data(), f.words.size());
    register_global_f32_array(kFloatsId, 0, f.floats.data(), f.floats.size());
    register_global_u8_array(kBytesId, 0, f.bytes.data(), f.bytes.size());
}

// This trace over raw pointers is the reference that both the guest and host traces must match.
std::uint32_t native(const Frame& f) { return velkor_render_trace_native(f.words.data(), f.floats.data(), f.bytes.data()); }

// Version 8 with flags 2 copies as a complete frame. With flags 1, version 8 is treated as
// incomplete and version 7 is not.
Frame sample_frame(std::int32_t flags = 2, std::int32_t version = 8) {
    Frame f(flags, version);
    f.clear_colour(0.5f, 0.5f, 0.5f, 1.0f);
    f.quad(1.0f);
    f.rect(3.0f);
    f.rect(4.0f);
    f.single_sprite(12);
    f.single_sprite(13, 50.0f);
    f.clip_entry(6.0f);
    // The builder counts the 8 bytes "abcdefgh" as text_bytes 8, and the two runs below as
    // text_runs 2.
    const std::int32_t at = f.text("abcdefgh", 8);
    f.run(2, at, 3);
    f.run(2, -4, 0);
    return f;
}

TEST_F(GuestRenderTrace, MatchesTheNativeTraceOfRegisteredArrays) {
    Frame f = sample_frame();
    register_frame(f);
    ASSERT_NE(native(f), 0u);
    // These three lengths are the only ones accepted. The trace is nonzero and equals the native
    // one until word 1 is set to 9, after which it is 0.
    EXPECT_EQ(velkor_jit_render_trace(kWordsId, 67888, kFloatsId, 146564, kBytesId, 65536), native(f));
    f.w(1) = 9;
    EXPECT_EQ(velkor_jit_render_trace(kWordsId, 67888, kFloatsId, 146564, kBytesId, 65536), 0u);
}

TEST_F(GuestRenderTrace, WrongLengthsTouchNoStorage) {
    constexpr std::int32_t w = name_id("other.words"), fl = name_id("other.floats"), b = name_id("other.bytes");
    // Each row moves one of the three lengths one below or one above the accepted value.
    const std::int32_t lengths[][3] = {{67887, 146564, 65536}, {67889, 146564, 65536}, {67888, 146563, 65536},
                                       {67888, 146565, 65536}, {67888, 146564, 65535}, {67888, 146564, 65537}};
    for (const auto& len : lengths) {
        EXPECT_EQ(velkor_jit_render_trace(w, len[0], fl, len[1], b, len[2]), 0u);
    }
    // A length mismatch answers 0 before any lookup, so none of the three ids gets storage.
    EXPECT_EQ(jit_i32_array_capacity(w, 0), std::nullopt) << "no storage was created";
    EXPECT_FALSE(registered_storage(JitStorageKind::F32, fl, 0).ok());
    EXPECT_FALSE(registered_storage(JitStorageKind::U8, b, 0).ok());
}

TEST_F(GuestRenderTrace, UnregisteredArraysReadAsZerosAndFailTheMagic) {
    // With no arrays registered, every word reads 0, so the magic check fails and the trace is 0.
    EXPECT_EQ(velkor_jit_render_trace(name_id("none.w"), 67888, name_id("none.f"), 146564, name_id("none.b"), 65536),
              0u);
}

TEST(HostRenderTrace, NeedsExactSlicesAndTheHeader) {
    Frame f = sample_frame();
    const std::span<const std::int32_t> w(f.words);
    const std::span<const float> fl(f.floats);
    const std::span<const std::uint8_t> b(f.bytes);
    EXPECT_EQ(current_render_trace(w, fl, b), native(f));
    // The spans alias f's vectors. A slice one element short, a byte span one longer, or word 0
    // cleared below each gives 0.
    EXPECT_EQ(current_render_trace(w.first(67887), fl, b), 0u);
    EXPECT_EQ(current_render_trace(w, fl.first(146563), b), 0u);
    EXPECT_EQ(current_render_trace(w, fl, b.first(65535)), 0u);
    std::vector<std::uint8_t> longer(65537);
    EXPECT_EQ(current_render_trace(w, fl, longer), 0u);
    f.w(0) = 0;
    EXPECT_EQ(current_render_trace(w, fl, b), 0u);
}

// Host destinations filled with a sentinel, to see exactly what a copy wrote.
struct Destination {
    // These sentinel values let untouched() tell written elements from untouched ones.
    static constexpr std::int32_t kWord = 0x5A5A5A5A;
    static constexpr float kFloat = -777.0f;
    static constexpr std::uint8_t kByte = 0xEE;
    std::vector<std::int32_t> words = std::vector<std::int32_t>(kWords, kWord);
    std::vector<float> floats = std::vector<float>(kFloats, kFloat);
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kBytes, kByte);

    // The destinations have exactly kWords, kFloats and kBytes elements.
    Result<std::optional<ProductionFrameCounts>> copy() { return copy_jit_render_active(words, floats, bytes); }
    bool untouched() const {
        for (auto v : words) if (v != kWord) return false;
        for (auto v : floats) if (v != kFloat) return false;
        for (auto v : bytes) if (v != kByte) return false;
        return true;
    }
};

struct CopyErrorCase {
    const char* what;
    void (*setup)(Frame&, std::vector<std::int32_t>&, std::vector<float>&);
    const char* message;
};

void PrintTo(const CopyErrorCase& c, std::ostream* os) { *os << c.what; }

const CopyErrorCase kCopyErrors[] = {
    {"nothing registered, zero-filled storage has version 0",
     [](Frame&, std::vector<std::int32_t>&, std::vector<float>&) {},
     "JIT frame has unsupported gfx_cmd version 0; expected 8"},
    {"word array too short to grow",
     [](Frame&, std::vector<std::int32_t>& small, std::vector<float>&) {
         // One word cannot be grown to the frame's size, so the copy reports the buffers as
         // unregistered.
         register_global_i32_array(kWordsId, 0, small.data(), small.size());
     },
     "production render buffers were not registered by the JIT"},
    {"float array too short to grow",
     [](Frame& f, std::vector<std::int32_t>&, std::vector<float>& small) {
         // The whole frame is registered first, then only the float array is replaced by the
         // 10-element one.
         register_frame(f);
         register_global_f32_array(kFloatsId, 0, small.data(), small.size());
     },
     "production render buffers were not registered by the JIT"},
    {"version 9",
     [](Frame& f, std::vector<std::int32_t>&, std::vector<float>&) {
         f.w(1) = 9;
         register_frame(f);
     },
     "JIT frame has unsupported gfx_cmd version 9; expected 8"},
    {"wrong magic",
     [](Frame& f, std::vector<std::int32_t>&, std::vector<float>&) {
         f.w(0) = 1;
         register_frame(f);
     },
     "JIT frame is not a supported production gfx_cmd frame"},
    {"batch clip index equal to the clip count",
     [](Frame& f, std::vector<std::int32_t>&, std::vector<float>&) {
         // Word 27 holds the clip count, 1 here, so the batch's clip index equals the count, one
         // past the last valid index.
         f.w(18464 + 2) = f.w(27);
         register_frame(f);
     },
     "JIT frame failed canonical render validation"},
};

// The fixture clears the registrations, so none carries over between cases.
class FrameCopyError : public test_support::FreshGuestStorage,
                       public ::testing::WithParamInterface<CopyErrorCase> {};

TEST_P(FrameCopyError, LeavesTheDestinationUntouched) {
    const CopyErrorCase& c = GetParam();
    Frame f = sample_frame();
    // These vectors live until the end of the test, so storage registered over them stays valid
    // through the copy.
    std::vector<std::int32_t> small_words(1, 0);
    std::vector<float> small_floats(10, 0.0f);
    c.setup(f, small_words, small_floats);
    Destination dst;
    const auto result = dst.copy();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.message);
    // Every failure, including the late validation error, must leave every element at its
    // sentinel.
    EXPECT_TRUE(dst.untouched());
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameCopyError, ::testing::ValuesIn(kCopyErrors), CaseName());

TEST_F(FrameCopy, DestinationTooSmall) {
    Frame f = sample_frame();
    register_frame(f);
    std::vector<std::int32_t> words(kWords);
    std::vector<float> floats(kFloats);
    std::vector<std::uint8_t> bytes(kBytes);
    const char* message = "production render destination has the wrong capacity";
    // A destination one element short in any of the three arrays is rejected. A longer byte
    // destination is accepted.
    EXPECT_EQ(copy_jit_render_active(std::span(words).first(kWords - 1), floats, bytes).error(), message);
    EXPECT_EQ(copy_jit_render_active(words, std::span(floats).first(kFloats - 1), bytes).error(), message);
    EXPECT_EQ(copy_jit_render_active(words, floats, std::span(bytes).first(kBytes - 1)).error(), message);
    std::vector<std::uint8_t> more(kBytes + 10);
    EXPECT_TRUE(copy_jit_render_active(words, floats, more).ok()) << "larger destinations are fine";
}

TEST_F(FrameCopy, IncompleteVersion8FrameCopiesNothing) {
    // Flags 1 on version 8 succeeds with no counts and writes nothing.
    Frame f = sample_frame(1);
    register_frame(f);
    Destination dst;
    const auto result = dst.copy();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(dst.untouched());
}

TEST_F(FrameCopy, Version7FrameNeedsNoCompleteBit) {
    Frame f = sample_frame(1, 7);
    register_frame(f);
    Destination dst;
    const auto result = dst.copy();
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(result->has_value());
    // The copied header keeps version 7 in word 1.
    EXPECT_EQ(dst.words[1], 7);
}

TEST_F(FrameCopy, CopiesExactlyTheRecordsInUse) {
    Frame f = sample_frame();
    f.w(23) = 5;      // dropped commands: reported as 0
    f.w(25) = 6;      // dropped rectangles: copied
    f.w(6) = 7;       // dropped instances: copied with the header
    f.w(12) = 99;     // reserved: the destination keeps its own
    f.w(31) = 98;
    f.f(4 + 8 * 1) = 55.0f;                 // quad slot 1, not in use
    f.w(32 + 3 * 2) = 1234;                 // instance 2, not in use
    f.bytes[8] = 'z';                       // past the bytes in use
    register_frame(f);
    Destination dst;
    const auto result = dst.copy();
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(result->has_value());
    const ProductionFrameCounts& counts = **result;
    EXPECT_EQ(counts.quads, 1u);
    EXPECT_EQ(counts.rectangles, 2u);
    EXPECT_EQ(counts.sprite_instances, 2u);
    EXPECT_EQ(counts.sprite_batches, 2u);
    EXPECT_EQ(counts.text_runs, 2u);
    EXPECT_EQ(counts.text_bytes, 8u);
    EXPECT_EQ(counts.command_entries, 7u);
    EXPECT_EQ(counts.clip_entries, 1u);

    for (int i = 0; i < 10; ++i) EXPECT_EQ(dst.words[i], f.w(i)) << "header word " << i;
    // These words are not copied and keep the destination's sentinel.
    for (int i : {10, 12, 21, 26, 31}) EXPECT_EQ(dst.words[i], Destination::kWord) << "word " << i;
    EXPECT_EQ(dst.words[22], 7);
    // The source's 5 is reported as 0, while words 22 and 25 carry their dropped counts over.
    EXPECT_EQ(dst.words[23], 0);
    EXPECT_EQ(dst.words[24], 2);
    EXPECT_EQ(dst.words[25], 6);
    EXPECT_EQ(dst.words[27], 1);
    EXPECT_EQ(dst.words[29], 2);

    // Records in use are equal, the next record of each region is untouched.
    auto same_words = [&](std::size_t at, std::size_t n) {
        // ASSERT inside a lambda returns only from the lambda, and the test goes on with its next
        // check.
        for (std::size_t i = at; i < at + n; ++i) ASSERT_EQ(dst.words[i], f.words[i]) << i;
        EXPECT_EQ(dst.words[at + n], Destination::kWord) << at + n;
    };
    same_words(32, 6);
    same_words(12320, 6);
    same_words(18464, 16);
    same_words(51232, 7);
    auto same_floats = [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i < at + n; ++i) ASSERT_EQ(dst.floats[i], f.floats[i]) << i;
    };
    // Floats 0 to 3, followed by quad slot 0 (quad slot 1 starts at 4 + 8*1), so one quad in use
    // ends at 12.
    same_floats(0, 4 + 8);
    EXPECT_EQ(dst.floats[12], Destination::kFloat) << "quad slot 1";
    // Rectangles in use sit just below 80004: two of 8 floats each take 80004-16 to 80003, and
    // 80004-17 stays a sentinel.
    same_floats(80004 - 16, 16);
    EXPECT_EQ(dst.floats[80004 - 17], Destination::kFloat) << "rectangle slot before the two in use";
    same_floats(80004, 26);
    EXPECT_EQ(dst.floats[80004 + 26], Destination::kFloat);
    same_floats(133252, 12);
    EXPECT_EQ(dst.floats[133252 + 12], Destination::kFloat);
    same_floats(145540, 4);
    EXPECT_EQ(dst.floats[145544], Destination::kFloat);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dst.bytes[i], f.bytes[i]);
    EXPECT_EQ(dst.bytes[8], Destination::kByte);

    // The copy is itself a canonical frame with the same trace.
    EXPECT_EQ(current_render_trace(dst.words, dst.floats, dst.bytes), native(f));
}

}  // namespace
}  // namespace velkor::test
