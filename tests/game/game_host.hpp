// Drives the game as a host does: the input record filled before each tick,
// then tick and render, with the stand-in library as the runtime library and a
// fresh preference root per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "game/game_driver.hpp"
#include "game/game_record.hpp"
#include "game_fixture.hpp"
#include "runtime/runtime_bridge/preferences.hpp"

namespace velkor::game::testing {

namespace fs = std::filesystem;

// What the host reports for pointer 0 in one frame.
struct PointerInput {
    std::int32_t count = 0;
    std::int32_t is_down = 0;
    std::int32_t went_down = 0;
    std::int32_t went_up = 0;
    float x = 0;
    float y = 0;
};

class GameHost : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // tmpfs when there is one: the game's saves flush their files.
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "kippamo-prefs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        prefs_ = pattern;
        set_preference_storage_root(prefs_);
        stand_in_ = use_library("full");
    }
    void TearDown() override {
        remove_preference_root();
        GameTest::TearDown();
    }

    // Runs the body in a process of its own (test_support::in_own_process).
    // That process ends without a tear-down, so the preference root that its
    // set-up made goes when the body ends.
    void in_own_process(const std::function<void()>& body) {
        test_support::in_own_process([&] {
            body();
            remove_preference_root();
        });
    }

    // The preference file of a key of the game's namespace.
    fs::path pref_path(const std::string& key) const { return prefs_ / "kippamo_fenzo" / (key + ".i32"); }
    void store_pref(const std::string& key, const std::string& bytes) const {
        fs::create_directories(pref_path(key).parent_path());
        std::ofstream(pref_path(key), std::ios::binary) << bytes;
    }
    std::string pref_text(const std::string& key) const {
        std::ifstream in(pref_path(key), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // One host frame: the input record, tick, render.
    void frame(const PointerInput& p = {}) {
        std::memset(host_i32, 0, sizeof host_i32);
        std::memset(host_f32, 0, sizeof host_f32);
        host_i32[0] = frames_ * 16;
        host_i32[7] = p.count;
        host_i32[10] = frames_;
        host_i32[544] = 1;
        host_i32[545] = p.is_down;
        host_i32[546] = p.went_down;
        host_i32[547] = p.went_up;
        host_f32[0] = p.x;
        host_f32[1] = p.y;
        ++frames_;
        game_tick();
        game_render();
    }
    void idle(int frames = 1) {
        for (int i = 0; i < frames; ++i) frame();
    }
    void press(float x, float y) { frame({1, 1, 1, 0, x, y}); }
    void hold(float x, float y) { frame({1, 1, 0, 0, x, y}); }
    void release(float x, float y) { frame({1, 0, 0, 1, x, y}); }
    // Down in one frame, up in the next.
    void tap(float x, float y) {
        press(x, y);
        release(x, y);
    }
    // Taps the centre of a rectangle.
    void tap_box(float x, float y, float w, float h) { tap(x + w / 2, y + h / 2); }

    // main with the tutorial already completed, so the title screen shows.
    void start_at_title() {
        store_pref("tutorial_status", "2\n");
        game_init();
        ASSERT_EQ(g::screen, SCREEN_TITLE);
    }

    fs::path prefs_;
    std::unique_ptr<StandIn> stand_in_;
    std::int32_t frames_ = 0;

private:
    void remove_preference_root() {
        set_preference_storage_root(std::nullopt);
        std::error_code ec;
        fs::remove_all(prefs_, ec);
    }
};

}  // namespace velkor::game::testing
