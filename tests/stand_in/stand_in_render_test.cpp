// The stand-in draws submitted frames: rectangles blend where their commands
// say, text and sprites put ink inside their boxes, and sound becomes a WAV
// on the host's clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/frame_writer.hpp"
#include "runtime_bridge/stand_in.hpp"
#include "support/temporary_folder.hpp"
#include "velkor/game.h"

namespace {

using namespace velkor::game;

// One copy of the stand-in for the whole program, never closed: its picture
// renderer registers its types with GLib once per process, and a copy loaded
// after an earlier one was closed would register them again and abort.
const StandIn& shared_stand_in() {
    static const StandIn* const copy = new StandIn;
    return *copy;
}

class StandInRender : public ::testing::Test {
protected:
    void SetUp() override {
        in.reset();
        ASSERT_EQ(in.get<int (*)(int, int)>("stand_in_render_enable")(900, 2000), 1);
        in.get<int (*)(const char*)>("velkor_set_asset_root")(VELKOR_ASSET_ROOT);
        gfx_frame_construction_begin();
        gfx_clear_color(1.0f, 1.0f, 1.0f, 1.0f);
    }
    // A test that submitted no frame (sound, or a step that failed first)
    // leaves it open, and a begin over an open frame spoils the next one.
    void TearDown() override { gfx_frame_construction_end(1); }

    void submit() {
        ASSERT_EQ(gfx_frame_construction_end(0), 0);
        in.get<void (*)(std::int32_t*, float*, std::uint8_t*)>("velkor_gfx_submit_u8")(gfx_cmd_i32, gfx_cmd_f32,
                                                                                        gfx_cmd_u8);
    }

    std::uint32_t pixel(int x, int y) const { return in.get<std::uint32_t (*)(int, int)>("stand_in_pixel")(x, y); }

    // Pixels inside (x, y, w, h) that differ from white.
    int ink(int x, int y, int w, int h) const {
        int count = 0;
        for (int j = y; j < y + h; ++j) {
            for (int i = x; i < x + w; ++i) count += pixel(i, j) != 0xFFFFFFFFu;
        }
        return count;
    }

    const StandIn& in = shared_stand_in();
};

TEST_F(StandInRender, RectanglesCoverTheirPixelsAndBlendInOrder) {
    gfx_rect(10, 20, 100, 50, 0.0f, 0.0f, 1.0f, 1.0f);
    gfx_rect(60, 20, 100, 50, 1.0f, 0.0f, 0.0f, 0.5f);
    submit();
    struct Case {
        int x, y;
        std::uint32_t rgba;
    } cases[] = {
        {10, 20, 0x0000FFFF},   // first pixel of the blue rectangle
        {59, 69, 0x0000FFFF},   // last blue pixel before the overlap
        {60, 20, 0x800080FF},   // red at half alpha over blue
        {159, 69, 0xFF8080FF},  // red at half alpha over the white clear colour
        {160, 20, 0xFFFFFFFF},  // just right of both
        {10, 70, 0xFFFFFFFF},   // just below both
        {9, 20, 0xFFFFFFFF},    // just left of both
    };
    for (const Case& c : cases) EXPECT_EQ(pixel(c.x, c.y), c.rgba) << c.x << "," << c.y;
    EXPECT_EQ(in.get<unsigned (*)()>("stand_in_rendered_frames")(), 1u);
}

TEST_F(StandInRender, TextAndSpritesPutInkInsideTheirBoxesOnly) {
    const int font = in.get<int (*)(const char*, int)>("velkor_load_font")("assets/fonts/Basic-Regular.ttf", 60);
    const int text = in.get<int (*)(int, const char*)>("velkor_gfx_cache_text")(font, "Kippa");
    const int sprite =
        in.get<int (*)(const char*, int, int)>("velkor_gfx_load_sprite")("assets/shapes/square-red.svg", 100, 100);
    gfx_text_run(font, text, 100, 300, 0.0f, 0.0f, 0.0f, 1.0f);
    SpriteFloats floats{{400, 600, 100, 100, 0, 0, 0, 0, 50, 50, 1, 1, 0}};
    gfx_single_sprite(sprite, -1, floats);
    submit();

    EXPECT_GT(ink(100, 300, 200, 75), 500);  // five glyphs at 60 pixels
    EXPECT_EQ(ink(0, 200, 900, 90), 0);      // nothing above the text's top
    EXPECT_EQ(ink(0, 400, 900, 190), 0);     // nor between the text and the sprite
    EXPECT_EQ(pixel(450, 650), 0xE5483FFFu);  // the picture's red at its centre
    EXPECT_EQ(ink(400, 700, 100, 50), 0);     // nothing below the sprite
    EXPECT_EQ(ink(500, 600, 50, 100), 0);     // nor right of it
}

TEST_F(StandInRender, UnknownHandlesAndAMissingPictureDrawNothing) {
    const int missing =
        in.get<int (*)(const char*, int, int)>("velkor_gfx_load_sprite")("assets/shapes/none.svg", 100, 100);
    gfx_text_run(77, 99, 100, 100, 0.0f, 0.0f, 0.0f, 1.0f);
    SpriteFloats floats{{400, 600, 100, 100, 0, 0, 0, 0, 50, 50, 1, 1, 0}};
    gfx_single_sprite(missing, -1, floats);
    gfx_single_sprite(4242, -1, floats);
    submit();
    EXPECT_EQ(ink(0, 0, 900, 800), 0);
}

TEST_F(StandInRender, CanvasIsWrittenAsPng) {
    gfx_rect(0, 0, 900, 2000, 0.2f, 0.4f, 0.6f, 1.0f);
    submit();
    const test_support::TemporaryFolder dir("stand_in_render");
    ASSERT_FALSE(dir.path().empty());
    const std::string png = (dir.path() / "frame.png").string();
    ASSERT_EQ(in.get<int (*)(const char*)>("stand_in_write_png")(png.c_str()), 1);
    std::ifstream file(png, std::ios::binary);
    char signature[8] = {};
    file.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    EXPECT_GT(std::filesystem::file_size(png), 100u);
}

// Sounds pushed at 60 ticks per second land 800 frames per tick apart; where
// they overlap they add up, clamped; the recording ends at the clock's time.
TEST_F(StandInRender, SoundIsMixedAtTheClocksTimeIntoAWav) {
    in.get<int (*)(int, int, int)>("velkor_audio_init")(48000, 2, 2048);
    ASSERT_EQ(in.get<int (*)(int)>("stand_in_audio_capture")(1), 1);
    const auto clock = in.get<void (*)(long long, int)>("stand_in_audio_clock");
    const auto push = in.get<int (*)(const float*, int)>("velkor_audio_push_f32_interleaved");
    const struct {
        long long tick;
        std::vector<float> samples;
    } sounds[] = {
        {1, {0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f}},  // frames 800 to 803
        {1, {0.75f, -0.75f, 0.75f, -0.75f}},                          // 800 and 801, on top of it
        {2, {1.0f, -2.0f}},                                           // 1600
        {2, std::vector<float>(2 * 900, 0.25f)},                      // 1600 to 2499, cut at 2400
    };
    for (const auto& s : sounds) {
        clock(s.tick, 60);
        push(s.samples.data(), static_cast<int>(s.samples.size() / 2));
    }
    clock(3, 60);
    EXPECT_EQ(in.get<std::size_t (*)()>("stand_in_audio_frames")(), 2400u);

    const test_support::TemporaryFolder dir("stand_in_sound");
    ASSERT_FALSE(dir.path().empty());
    const std::string wav = (dir.path() / "session.wav").string();
    ASSERT_EQ(in.get<int (*)(const char*)>("stand_in_write_wav")(wav.c_str()), 1);
    ASSERT_EQ(std::filesystem::file_size(wav), 44u + 2400u * 4u);
    std::ifstream sound(wav, std::ios::binary);
    std::vector<char> bytes(44 + 2400 * 4);
    sound.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    std::vector<std::int16_t> pcm(2400 * 2);
    std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
    const struct {
        int frame;
        std::int16_t left, right;
    } expected[] = {
        {0, 0, 0},          {799, 0, 0},                // silence before the first sound
        {800, 32767, -32767}, {801, 32767, -32767},     // 1.25 and -1.25, clamped rather than wrapped
        {802, 16384, -16384}, {803, 16384, -16384},     // the first sound alone
        {804, 0, 0},          {1599, 0, 0},             // silence between
        {1600, 32767, -32767},                          // 1.25 and -1.75, clamped
        {1601, 8192, 8192},   {2399, 8192, 8192},       // the long sound up to the end
    };
    for (const auto& e : expected) {
        EXPECT_EQ(pcm[2 * e.frame], e.left) << e.frame;
        EXPECT_EQ(pcm[2 * e.frame + 1], e.right) << e.frame;
    }

    // Seven hours do not fit a WAV file's 32-bit sizes: the recording ends
    // with the last whole frame below 4 GB.
    clock(7LL * 3600 * 60, 60);
    EXPECT_EQ(in.get<std::size_t (*)()>("stand_in_audio_frames")(), (0xFFFFFFFFu - 36u) / 4u);
}

}  // namespace
