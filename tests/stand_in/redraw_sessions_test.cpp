// A frame redrawn only where it changed equals the whole frame, pixel for
// pixel, on every frame of random sessions of the game: the game, driven in
// this process by random taps from many seeds, hands each frame that changed
// to the stand-in, which draws it over the frame before; the same frame is
// then drawn whole on a fresh canvas and the two canvases are compared.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/game_screens.hpp"
#include "game/game_driver.hpp"
#include "runtime/common/splitmix64.hpp"
#include "stand_in/shared_stand_in.hpp"
#include "support/own_process.hpp"
#include "support/temporary_folder.hpp"
#include "tools/host_common/game_spots.hpp"
#include "velkor/game.h"
#include "velkor/input_record.h"
#include "velkor/render_trace.h"

namespace {

using namespace velkor::game;

constexpr int kWidth = 900, kHeight = 2000;
constexpr int kTickHz = 60;

// Pointer 0 in one frame.
struct Pointer {
    bool active = false, down = false, went_down = false, went_up = false;
    float x = 0, y = 0;
};

// Where a random tap lands: on something the game has to tap, or anywhere.
struct Random : velkor::SplitMix64 {
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    float within(float low, float high) {
        return low + (high - low) * static_cast<float>(next() >> 40) / static_cast<float>(1u << 24);
    }
    host::Spot spot() {
        static const host::Spot kSpots[] = {
            host::kMenu,       host::kStartTutorial, host::kSkipForNow,    host::kBigCard,      host::kGoalBanner,
            host::kCardArea,   host::kHelpButton,    host::kWebsiteButton, host::kGateHold,     host::kSettingsDone,
            host::level_row(1), host::level_row(2),  host::level_row(3),   host::level_row(4),  {450, host::kSliderY},
        };
        const int pick = below(static_cast<int>(std::size(kSpots)) + 7);
        if (pick >= static_cast<int>(std::size(kSpots)) + 6) return {within(0, kWidth), within(0, kHeight)};
        if (pick >= static_cast<int>(std::size(kSpots))) {
            return host::card_centre(pick - static_cast<int>(std::size(kSpots)), 6);
        }
        const host::Spot s = kSpots[pick];
        return {s.x + within(-40, 40), s.y + within(-40, 40)};
    }
};

class Sessions {
public:
    explicit Sessions(const StandIn& in) : in_(in), redrawn_(kSize), whole_(kSize) {
        enable_ = in.get<int (*)(int, int)>("stand_in_render_enable");
        submit_ = in.get<void (*)(std::int32_t*, float*, std::uint8_t*)>("velkor_gfx_submit_u8");
        read_ = in.get<int (*)(unsigned char*, int, int)>("stand_in_read_canvas");
    }

    // Plays `frames` frames of random taps from the seed, from the screen
    // given, up to the first frame whose two pictures differ (a failure names
    // it).
    void play(std::uint64_t seed, Screen start, long frames) {
        reset_game_state(static_cast<std::int32_t>(seed & 0x7FFFFFFF));
        choose_first_screen();
        show_screen(start);
        Random random{seed};
        long played = 0;
        bool differed = false;
        const auto next = [&](const Pointer& p) {
            if (played >= frames || differed) return;
            differed = !step(seed, ++played, p);
        };
        while (played < frames && !differed) {
            const int action = random.below(100);
            const host::Spot at = random.spot();
            const Pointer press{true, true, true, false, at.x, at.y}, held{true, true, false, false, at.x, at.y},
                release{true, false, false, true, at.x, at.y};
            if (action < 55) {
                for (int n = 1 + random.below(30); n > 0; --n) next({});
            } else if (action < 92) {
                next(press);
                next(release);
            } else {
                next(press);
                for (int n = random.below(80); n > 0; --n) next(held);
                next(release);
            }
        }
    }

    long compared() const { return compared_; }

private:
    static constexpr std::size_t kSize = static_cast<std::size_t>(kWidth) * kHeight * 4;

    // One frame; false after a failure when its two pictures differ.
    bool step(std::uint64_t seed, long index, const Pointer& p) {
        std::fill(std::begin(host_i32), std::end(host_i32), 0);
        std::fill(std::begin(host_f32), std::end(host_f32), 0.0f);
        ++tick_;
        host_i32[HOST_I32_TIME_MS] = static_cast<std::int32_t>(tick_ * 1000 / kTickHz);
        host_i32[HOST_I32_TICK_INDEX] = static_cast<std::int32_t>(tick_);
        host_i32[HOST_I32_TICK_HZ] = kTickHz;
        if (p.active) {
            host_i32[HOST_I32_POINTER_COUNT] = 1;
            host_i32[HOST_I32_POINTERS + HOST_POINTER_IS_DOWN] = p.down;
            host_i32[HOST_I32_POINTERS + HOST_POINTER_WENT_DOWN] = p.went_down;
            host_i32[HOST_I32_POINTERS + HOST_POINTER_WENT_UP] = p.went_up;
            host_f32[HOST_POINTER_X] = p.x;
            host_f32[HOST_POINTER_Y] = p.y;
        }
        game_tick();
        game_render();
        // A host hands over only a frame that changed.
        const std::uint32_t trace = velkor_render_trace_native(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
        if (trace == submitted_) return true;
        submitted_ = trace;
        submit_(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
        EXPECT_EQ(read_(redrawn_.data(), kWidth, kHeight), 1);
        EXPECT_EQ(enable_(kWidth, kHeight), 1);
        submit_(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8);
        EXPECT_EQ(read_(whole_.data(), kWidth, kHeight), 1);
        ++compared_;
        if (std::memcmp(redrawn_.data(), whole_.data(), kSize) == 0) return true;
        ADD_FAILURE() << "seed " << seed << ", frame " << index << ": " << difference();
        return false;
    }

    // How many pixels differ, and the first of them.
    std::string difference() const {
        std::size_t count = 0, first = 0;
        for (std::size_t i = 0; i < kSize; i += 4) {
            if (std::memcmp(&redrawn_[i], &whole_[i], 4) == 0) continue;
            if (count++ == 0) first = i / 4;
        }
        std::ostringstream out;
        out << count << " pixels of the redrawn frame differ from the whole frame, the first at (" << first % kWidth
            << ", " << first / kWidth << ")";
        return out.str();
    }

    const StandIn& in_;
    int (*enable_)(int, int) = nullptr;
    void (*submit_)(std::int32_t*, float*, std::uint8_t*) = nullptr;
    int (*read_)(unsigned char*, int, int) = nullptr;
    std::vector<std::uint8_t> redrawn_, whole_;
    std::uint32_t submitted_ = 0;
    long tick_ = 0;
    long compared_ = 0;
};

// Sessions of many seeds, each from one of the game's screens, with taps on
// the game's buttons and cards and anywhere, holds and pauses: every frame
// that changed is compared.
TEST(RedrawSessions, EveryFrameRedrawnWhereItChangedEqualsTheWholeFrame) {
    // The game's runtime library, its preferences and the pictures it loads
    // are the process's own from start to end.
    test_support::in_own_process([] {
        const test_support::TemporaryFolder preferences("redraw sessions");
        setenv("VELKOR_STORAGE_DIR", preferences.path().c_str(), 1);
        const StandIn& in = shared_stand_in();
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", in.path().c_str(), 1);
        ASSERT_EQ(in.get<int (*)(int, int)>("stand_in_render_enable")(kWidth, kHeight), 1);
        in.get<int (*)(const char*)>("velkor_set_asset_root")(VELKOR_ASSET_ROOT);
        velkor_aot_bind_runtime_globals();
        game_init();
        Sessions sessions(in);
        const Screen starts[] = {Screen::FirstRun, Screen::Title,    Screen::PlayLevel1,
                                 Screen::PlayLevel4, Screen::Tutorial, Screen::Settings,
                                 Screen::Help,     Screen::Gate,     Screen::Celebration};
        constexpr std::uint64_t kSeeds = 24;
        constexpr long kFrames = 150;
        for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
            sessions.play(seed, starts[seed % std::size(starts)], kFrames);
        }
        // The sessions got around: many of their frames changed something.
        EXPECT_GT(sessions.compared(), static_cast<long>(kSeeds * kFrames / 5));
    });
}

}  // namespace
