// The window host's frame in this process, with the stand-in library, which
// records the calls it gets and leaves the input record as the test writes
// it: an unchanged frame is not handed over to be drawn, a frame that changed
// is, the window's close request ends the loop before the game ticks, and a
// later window-size request reaches the library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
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
