// The window host's frame in this process, with the stand-in library, which
// records the calls it gets and leaves the input record as the test writes
// it: an unchanged frame is not handed over to be drawn, a frame that changed
// is, the window's close request ends the loop before the game ticks, and a
// later window-size request reaches the library. The pacer, on a clock of the
// test's own, sleeps the rest of each frame and keeps the pace after a late
// one.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime_bridge/stand_in.hpp"
#include "support/saved_environment.hpp"
#include "support/temporary_folder.hpp"
#include "tools/host_common/game_binding.hpp"
#include "tools/host_common/game_spots.hpp"
#include "tools/window_host/window_loop.hpp"
#include "velkor/input_record.h"

namespace {

class WindowLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELKOR_STORAGE_DIR", preferences.path().c_str(), 1);
        // The module's own loader of the library (for the game's sound and
        // assets) loads the same copy as the table.
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in.path().c_str(), 1);
        auto loaded = velkor::VelkorGraphicsApi::load(stand_in.path());
        ASSERT_TRUE(loaded) << loaded.error();
        api.emplace(std::move(*loaded));
        void* module = dlopen(VELKOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        ASSERT_EQ(game.resolve(module), "");
        ASSERT_TRUE(api->set_asset_root(VELKOR_ASSET_ROOT));
        game.bind();
        game.main();
        loop = std::make_unique<window_host::WindowLoop>(*api, game);
        ASSERT_TRUE(loop->open_window());
    }

    // The calls the stand-in recorded that begin with `name`.
    long calls(const std::string& name) const {
        const std::vector<std::string> all = stand_in.calls();
        return std::count_if(all.begin(), all.end(), [&](const std::string& c) { return c.rfind(name, 0) == 0; });
    }

    // Frames without input; each frame's input record as the library would
    // leave it without events.
    void idle(int frames) {
        for (int i = 0; i < frames; ++i) {
            std::fill(game.input, game.input + HOST_I32_WORDS, 0);
            ASSERT_TRUE(loop->frame());
        }
    }

    // An input record with pointer 0 going down and up in one frame at the
    // canvas point.
    void tap_input(host::Spot spot) {
        std::fill(game.input, game.input + HOST_I32_WORDS, 0);
        game.input[HOST_I32_POINTER_COUNT] = 1;
        game.input[HOST_I32_POINTERS + HOST_POINTER_WENT_DOWN] = 1;
        game.input[HOST_I32_POINTERS + HOST_POINTER_WENT_UP] = 1;
        game.input_f[HOST_POINTER_X] = spot.x;
        game.input_f[HOST_POINTER_Y] = spot.y;
    }

    test_support::SavedEnvironment environment;
    test_support::TemporaryFolder preferences{"window loop preferences"};
    StandIn stand_in;
    std::optional<velkor::VelkorGraphicsApi> api;
    host::Game game;
    std::unique_ptr<window_host::WindowLoop> loop;
};

TEST_F(WindowLoopTest, HandsOverOnlyTheFramesThatChanged) {
    // The first-run screen, once its pictures are loaded, stands still.
    idle(30);
    const long before = calls("velkor_gfx_submit_u8(");
    idle(60);
    EXPECT_EQ(calls("velkor_gfx_submit_u8("), before) << "a frame that did not change was drawn again";
    EXPECT_FALSE(loop->drew());
    // The tutorial's start changes the picture: that frame is drawn.
    tap_input(host::kStartTutorial);
    ASSERT_TRUE(loop->frame());
    EXPECT_EQ(host::screen_key(game), "tutorial");
    EXPECT_TRUE(loop->drew());
    EXPECT_EQ(calls("velkor_gfx_submit_u8("), before + 1);
}

// Once the game moved on to another screen that stands still, its frames are
// not drawn again either: each is compared with the frame submitted last, not
// with one submitted before.
TEST_F(WindowLoopTest, AStillScreenAfterAnotherIsNotDrawnAgain) {
    idle(30);
    tap_input(host::kSkipForNow);
    ASSERT_TRUE(loop->frame());
    ASSERT_EQ(host::screen_key(game), "title");
    idle(30);
    const long before = calls("velkor_gfx_submit_u8(");
    idle(60);
    EXPECT_EQ(calls("velkor_gfx_submit_u8("), before) << "the title, standing still, was drawn again";
}

TEST_F(WindowLoopTest, EndsAtTheCloseRequestBeforeTheGameTicks) {
    idle(2);
    const long submitted = calls("velkor_gfx_submit_u8(");
    // A tap that would start the tutorial, in the frame the window is closed.
    tap_input(host::kStartTutorial);
    game.input[HOST_I32_QUIT_REQUESTED] = 1;
    EXPECT_FALSE(loop->frame());
    EXPECT_EQ(host::screen_key(game), "first_run");
    EXPECT_EQ(calls("velkor_gfx_submit_u8("), submitted);
}

TEST_F(WindowLoopTest, PassesALaterWindowSizeRequestOn) {
    idle(1);
    EXPECT_EQ(calls("velkor_init_window(900, 2000, \"Kippamo Fenzo\")"), 1);
    *game.request_w = 600;
    *game.request_h = 1300;
    *game.request_seq += 1;
    idle(2);
    EXPECT_EQ(calls("velkor_init_window(600, 1300, \"Kippamo Fenzo\")"), 1) << "the request was not passed on once";
}

}  // namespace

namespace {

using Pacer = window_host::FramePacer;
using namespace std::chrono_literals;

// A pacer on a clock of the test's own: a frame's work moves the clock on by
// its length, and a sleep by the milliseconds asked for.
struct PacedFrame {
    std::chrono::milliseconds work;
    std::uint32_t slept = 0;
    Pacer::Clock::duration ended{};  // when the frame's wait returned, from the start
};

std::vector<PacedFrame> pace(const std::vector<std::chrono::milliseconds>& works) {
    Pacer::Clock::time_point now{};
    const Pacer::Clock::time_point start = now;
    std::uint32_t slept = 0;
    Pacer pacer({[&now] { return now; },
                 [&](std::uint32_t ms) {
                     slept += ms;
                     now += std::chrono::milliseconds(ms);
                 }},
                window_host::kFramesPerSecond);
    std::vector<PacedFrame> frames;
    for (const auto work : works) {
        now += work;
        slept = 0;
        pacer.wait();
        frames.push_back({work, slept, now - start});
    }
    return frames;
}

// Frame k of a steady pace ends at k/60 s: a wait may end up to a
// millisecond early (it sleeps whole milliseconds), never late.
void expect_on_pace(const PacedFrame& f, Pacer::Clock::duration due, const std::string& which) {
    EXPECT_LE(f.ended, due) << which << " ended after it was due";
    EXPECT_GT(f.ended, due - 1ms) << which << " did not sleep the rest of its frame";
}

const Pacer::Clock::duration kPeriod =
    std::chrono::duration_cast<Pacer::Clock::duration>(std::chrono::duration<double>(1.0 / 60));

// Frames that take no time, a few milliseconds, or nearly all of a frame:
// each sleeps the rest of its 1/60 s, so a second holds 60 frames.
TEST(FramePacer, SleepsTheRestOfEachFrame) {
    for (const auto work : {0ms, 5ms, 12ms, 15ms}) {
        const std::vector<PacedFrame> frames = pace(std::vector<std::chrono::milliseconds>(120, work));
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const std::string which = "frame " + std::to_string(k + 1) + " of " + std::to_string(work.count()) + " ms";
            expect_on_pace(frames[k], static_cast<long>(k + 1) * kPeriod, which);
            EXPECT_GE(static_cast<long>(frames[k].slept), 15 - work.count()) << which;
        }
        EXPECT_GE(frames.back().ended, 1999ms);
    }
}

// A frame that ends late (here 25 ms into a frame of 16.7) is followed by a
// shorter sleep: the next frame ends when it was due all along, and none is
// lost.
TEST(FramePacer, CatchesUpAfterALateFrame) {
    std::vector<std::chrono::milliseconds> works(30, 0ms);
    works[10] = 25ms;
    const std::vector<PacedFrame> frames = pace(works);
    EXPECT_EQ(frames[10].slept, 0u) << "a late frame slept";
    for (std::size_t k = 11; k < frames.size(); ++k) {
        expect_on_pace(frames[k], static_cast<long>(k + 1) * kPeriod, "frame " + std::to_string(k + 1));
    }
    EXPECT_LT(frames[11].slept, 16u) << "the frame after the late one did not catch up";
}

// A stall of many frames (a window being dragged, a machine busy) is not
// made up for with a burst of frames that do not sleep, which would run the
// game's animations fast: the pace starts afresh.
TEST(FramePacer, AStallStartsThePaceAfreshWithoutABurst) {
    std::vector<std::chrono::milliseconds> works(30, 0ms);
    works[10] = 200ms;
    const std::vector<PacedFrame> frames = pace(works);
    const Pacer::Clock::duration stalled = frames[10].ended;
    for (std::size_t k = 11; k < frames.size(); ++k) {
        const std::string which = "frame " + std::to_string(k - 10) + " after the stall";
        EXPECT_GE(frames[k].slept, 16u) << which;
        expect_on_pace(frames[k], stalled + static_cast<long>(k - 10) * kPeriod, which);
    }
}

}  // namespace
