// Long and hostile sessions: after every frame the command frame traces as
// canonical, nothing was dropped, and every game state is within its range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "game/match_rules.hpp"
#include "game/parent_gate.hpp"
#include "game/tutorial.hpp"
#include "game_host.hpp"
#include "velkor/render_trace.h"

namespace velkor::game::testing {
namespace {

// Every range the game's state must keep, as one report ("" when all hold).
std::string state_range_violations() {
    // Each failed check adds one "name=value outside low..high; " entry, so every violation in a
    // frame lands in a single report; for example level 5 gives "level=5 outside 1..4; ".
    std::ostringstream out;
    auto check = [&](const char* name, std::int32_t value, std::int32_t low, std::int32_t high) {
        if (value < low || value > high) out << name << "=" << value << " outside " << low << ".." << high << "; ";
    };
    const std::int32_t s = g::screen;
    // The accepted screen values are listed one by one, so 4 is reported even though it lies
    // inside 0..6.
    if (s != 0 && s != 1 && s != 2 && s != 3 && s != 5 && s != 6) out << "screen=" << s << "; ";
    check("settings_open", g::settings_open, 0, 1);
    check("level", g::level, 1, 4);
    check("option_count", g::option_count, 6, 9);
    // Together with the range check above, only 6 or 9 cards pass.
    if (g::option_count == 7 || g::option_count == 8) out << "option_count=" << g::option_count << "; ";
    check("goal", g::goal, 0, 2);
    check("matches_remaining", g::matches_remaining, 0, g::option_count);
    check("rng_state", g::rng_state, 0, 65535);
    check("phase", g::phase, 0, 2);
    // The upper limit depends on the phase: kCelebrationTicks while celebrating, and
    // kNextRoundTicks in every other phase, playing included.
    check("phase_ticks", g::phase_ticks, 0, g::phase == PHASE_CELEBRATING ? kCelebrationTicks : kNextRoundTicks);
    check("shake_index", g::shake_index, -1, g::option_count - 1);
    check("shake_ticks", g::shake_ticks, 0, kShakeTicks);
    // Either both are idle (ticks 0 and index -1) or both are active; a mix is reported.
    if ((g::shake_ticks == 0) != (g::shake_index == -1)) out << "shake index and ticks disagree; ";
    check("shuffle_ticks", g::shuffle_ticks, 0, kShuffleTicks);
    check("easy_help_stage", g::easy_help_stage, 0, kEasyHelpLastStage);
    check("easy_help_ticks", g::easy_help_ticks, 0, kEasyHelpMaxTicks);
    check("voice_volume", g::voice_volume, 0, 100);
    check("parent_gate_reason", g::parent_gate_reason, 0, 1);
    // A nonzero gate reason is allowed only while the gate screen is shown, and the gate screen
    // only with a nonzero reason.
    if ((g::parent_gate_reason != 0) != (s == SCREEN_PARENT_GATE)) out << "gate reason and screen disagree; ";
    check("parent_gate_return_screen", g::parent_gate_return_screen, 0, 2);
    check("parent_gate_hold_ticks", g::parent_gate_hold_ticks, 0, kGateHoldTicks);
    check("parent_gate_authorized", g::parent_gate_authorized, 0, 1);
    check("tutorial_status", g::tutorial_status, 0, 2);
    check("tutorial_step", g::tutorial_step, 0, 5);
    check("tutorial_round", g::tutorial_round, 0, 2);
    check("tutorial_hint_stage", g::tutorial_hint_stage, 0, kTutorialLastHint);
    check("tutorial_instruction_pending", g::tutorial_instruction_pending, 0, 1);
    check("tutorial_instruction_wait_ticks", g::tutorial_instruction_wait_ticks, 0, kTutorialInstructionWaitTicks);
    check("tutorial_exit_confirm", g::tutorial_exit_confirm, 0, 1);
    // Zero is accepted as its own value; anything else must be between 10 and 21.
    if (g::tutorial_instruction_audio != 0) check("tutorial_instruction_audio", g::tutorial_instruction_audio, 10, 21);
    check("frame.pointer_count", velkor_state_scalar__frame__pointer_count, 0, 8);
    if (s == SCREEN_PLAY || s == SCREEN_TUTORIAL) {
        // The reshuffle origins of the cards in play are a permutation of
        // their slots (a tutorial round leaves the slots beyond its six alone).
        const int slots = s == SCREEN_PLAY ? 9 : 6;
        std::int32_t from_seen = 0;
        std::int32_t unmatched_matches = 0;
        // All nine slots are walked whatever option_count is, so the matched flags of unused slots
        // are checked too.
        for (int i = 0; i < 9; ++i) {
            if (i < slots) {
                check("shuffle_from", g::shuffle_from[i], 0, slots - 1);
                // Each origin sets its bit, and the mask keeps the shift below 16. Six distinct
                // origins 0..5 give 63, which equals (1 << 6) - 1; a repeated origin leaves some
                // bit clear, so the comparison below fails.
                from_seen |= 1 << (g::shuffle_from[i] & 15);
            }
            check("matched", g::option_matched[i], 0, 1);
            if (i >= g::option_count) {
                // A tutorial round leaves the slots beyond its six cards alone.
                if (s == SCREEN_PLAY) check("matched beyond the count", g::option_matched[i], 1, 1);
                continue;
            }
            check("card number", g::option_number[i], 1, g::max_number);
            check("card shape", g::option_shape[i], 0, g::shape_count - 1);
            check("card colour", g::option_color[i], 0, g::color_count - 1);
            // Counts cards that match the target but have not been tapped yet; this should equal
            // matches_remaining.
            if (g::option_matched[i] == 0 && option_matches(i) != 0) ++unmatched_matches;
        }
        if (from_seen != (1 << slots) - 1) out << "shuffle_from is not a permutation; ";
        // The count is compared only in the playing phase; other phases are left unchecked.
        if (g::phase == PHASE_PLAYING && unmatched_matches != g::matches_remaining) {
            out << "matches_remaining=" << g::matches_remaining << " but " << unmatched_matches << " left; ";
        }
        check("target number", g::target_number, 1, g::max_number);
        check("target shape", g::target_shape, 0, g::shape_count - 1);
        check("target colour", g::target_color, 0, g::color_count - 1);
    }
    return out.str();
}

// The frame just rendered: complete, canonical for the trace, nothing dropped.
std::string frame_faults() {
    std::ostringstream out;
    // The end call must have set the complete flag; without it the frame was never finished.
    if ((gfx_cmd_i32[GFX_WORD_FLAGS] & GFX_FRAME_COMPLETE) == 0) out << "incomplete; ";
    if (velkor_render_trace_native(gfx_cmd_i32, gfx_cmd_f32, gfx_cmd_u8) == 0) out << "trace 0; ";
    // Each of these words counts items the writer had to drop for lack of room; any nonzero count
    // is reported with its word index.
    for (int w : {GFX_WORD_DROPPED_SPRITE_INSTANCES, GFX_WORD_DROPPED_TEXT_RUNS, GFX_WORD_DROPPED_COMMANDS,
                  GFX_WORD_DROPPED_RECTS, GFX_WORD_DROPPED_SPRITE_BATCHES}) {
        if (gfx_cmd_i32[w] != 0) out << "dropped word " << w << "=" << gfx_cmd_i32[w] << "; ";
    }
    return out.str();
}

class GameSession : public GameHost {
protected:
    // Runs one frame, records which screens, settings and levels have been reached, then asserts
    // both reports are empty. The assertions are fatal, so callers check HasFatalFailure to stop
    // their loops.
    void checked_frame(const PointerInput& p) {
        frame(p);
        screens_seen_.insert(g::screen);
        // 100 is outside the screen values accepted above; it marks the settings overlay in the
        // coverage set.
        if (g::settings_open != 0) screens_seen_.insert(100);
        if (g::screen == SCREEN_PLAY) levels_seen_.insert(g::level);
        const std::string state = state_range_violations();
        const std::string faults = frame_faults();
        ASSERT_EQ(state, "") << "after frame " << frames_ << " on screen " << g::screen;
        ASSERT_EQ(faults, "") << "after frame " << frames_ << " on screen " << g::screen;
    }

    std::set<std::int32_t> screens_seen_;
    std::set<std::int32_t> levels_seen_;
};

// x and y are the top-left corner and w and h the size, as the tap sampling below widens the box
// by 4 on each side.
struct Box {
    float x, y, w, h;
};

// Every rectangle that reacts on some screen; random taps aim at them often.
constexpr Box kTargets[] = {
    {730, 40, 130, 130},   {70, 390, 500, 90},    {620, 390, 200, 90},   {80, 500, 740, 250},
    {80, 810, 740, 250},   {80, 1120, 740, 250},  {80, 1430, 740, 250},  {150, 1470, 600, 180},
    {150, 900, 600, 240},  {250, 1280, 400, 160}, {150, 940, 600, 180},  {220, 1200, 460, 150},
    {150, 920, 600, 200},  {250, 1230, 400, 150}, {150, 850, 600, 180},  {200, 1140, 500, 150},
    {190, 1800, 520, 130}, {330, 230, 240, 330},  {190, 680, 520, 180},  {30, 990, 840, 760},
    {54, 960, 792, 820},
};

// One long session per fixed seed, each from the state of a new process.
class GameRandomSession : public GameSession, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(GameRandomSession, KeepsEveryRange) {
    // A fixed seed makes each session replay exactly.
    std::mt19937 rng(GetParam());
    // Written before game_init, so the session starts with the volume at 0.
    store_pref("voice_volume", "0\n");
    game_init();
    ASSERT_EQ(state_range_violations(), "");
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    int taps = 0;
    // At most 1500 actions; the loop stops at the first fatal failure so one broken frame is
    // reported once.
    for (int action = 0; action < 1500 && !HasFatalFailure(); ++action) {
        float x, y;
        // Seven taps in ten aim at a target box, widened by 4 pixels to hit edges from both sides;
        // the rest land anywhere in an area larger than the canvas, negative coordinates included.
        if (pick(10) < 7) {
            const Box& b = kTargets[pick(static_cast<int>(std::size(kTargets)))];
            x = uniform(b.x - 4, b.x + b.w + 4);
            y = uniform(b.y - 4, b.y + b.h + 4);
        } else {
            x = uniform(-100, 1000);
            y = uniform(-100, 2100);
        }
        // Case 0 is a hold, case 1 idle, case 2 a one-tick tap, and the five values 3..7 a tap
        // spread over two frames.
        switch (pick(8)) {
            case 0: {  // a hold, sometimes long enough for the gate
                // A hold takes ticks + 1 frames: one press frame, ticks - 1 held frames and one
                // release frame. For example, ticks 60 gives 61 frames.
                const int ticks = 1 + pick(60);
                checked_frame({1, 1, 1, 0, x, y});
                for (int t = 1; t < ticks && !HasFatalFailure(); ++t) checked_frame({1, 1, 0, 0, x, y});
                checked_frame({1, 0, 0, 1, x, y});
                break;
            }
            case 1:  // idle stretch
                for (int t = pick(60); t > 0 && !HasFatalFailure(); --t) checked_frame({});
                break;
            case 2:  // down and up in one tick
                checked_frame({1, 1, 1, 1, x, y});
                ++taps;
                break;
            default:
                checked_frame({1, 1, 1, 0, x, y});
                checked_frame({1, 0, 0, 1, x, y});
                ++taps;
                break;
        }
    }
    // Six of the eight action kinds count as taps, so about 1500 × 6 / 8 = 1125 taps are expected;
    // 800 leaves room for seed variation.
    EXPECT_GT(taps, 800);
    EXPECT_GT(frames_, 4000);
    // The session went everywhere: every screen, the settings and every level.
    EXPECT_EQ(screens_seen_, (std::set<std::int32_t>{0, 1, 2, 3, 5, 6, 100}));
    EXPECT_EQ(levels_seen_, (std::set<std::int32_t>{1, 2, 3, 4}));
}

// Each seed runs as its own test with a fresh session.
INSTANTIATE_TEST_SUITE_P(Seeds, GameRandomSession, ::testing::Values(7u, 11u, 12u, 16u, 17u));

// Taps along every pixel row of every screen, each from the same saved state,
// at columns across the canvas and just outside it. One test per screen.
struct ScreenSetup {
    const char* name;
    // Called after game_init to move the fresh state onto the screen under test; first_run changes
    // nothing, so it tests the state init leaves.
    void (*enter)();
};

const ScreenSetup kScreenSetups[] = {
    {"first_run", [] {}},
    {"title", [] { g::screen = SCREEN_TITLE; }},
    {"settings", [] { g::screen = SCREEN_TITLE; g::settings_open = 1; }},
    {"help", [] { g::screen = SCREEN_HELP; }},
    {"play_level_1", [] { g::screen = SCREEN_TITLE; start_level(1); }},
    {"play_level_4", [] { g::screen = SCREEN_TITLE; start_level(4); }},
    {"celebration", [] { start_level(2); g::phase = PHASE_CELEBRATING; }},
    {"tutorial", [] { start_tutorial(); g::tutorial_instruction_pending = 0; }},
    {"tutorial_turn", [] { start_tutorial(); set_tutorial_step(TUTORIAL_STEP_YOUR_TURN, 0); }},
    {"tutorial_exit_dialog", [] { start_tutorial(); request_tutorial_exit(); }},
    {"gate", [] { g::screen = SCREEN_HELP; open_parent_gate(GATE_REASON_WEBSITE, SCREEN_HELP); }},
    {"gate_authorized",
     [] {
         g::screen = SCREEN_HELP;
         open_parent_gate(GATE_REASON_WEBSITE, SCREEN_HELP);
         g::parent_gate_authorized = 1;
     }},
};

class GameTapRows : public GameSession, public ::testing::WithParamInterface<ScreenSetup> {};

TEST_P(GameTapRows, EveryPixelRow) {
    store_pref("voice_volume", "0\n");
    game_init();
    GetParam().enter();
    ASSERT_EQ(state_range_violations(), "");
    // The snapshot is taken after setup. Restoring it before every tap makes each tap start from
    // the same state instead of from the previous tap's result.
    std::vector<std::uint8_t> saved(static_cast<std::size_t>(velkor_replay_state_snapshot_size()));
    velkor_replay_state_snapshot_write(saved.data(), static_cast<std::int32_t>(saved.size()));
    const float columns[] = {-1, 155, 451, 745, 901};
    // 2002 rows × 5 columns gives 10010 single-tick taps per screen.
    for (int y = -1; y <= 2000; ++y) {
        for (float x : columns) {
            velkor_replay_state_snapshot_restore(saved.data(), static_cast<std::int32_t>(saved.size()));
            checked_frame({1, 1, 1, 1, x, static_cast<float>(y)});
            // The first fatal failure reports the tap's coordinates and ends the test, since the
            // saved state can no longer be trusted to be reached.
            if (HasFatalFailure()) {
                ADD_FAILURE() << "tap at " << x << "," << y;
                return;
            }
        }
    }
}

// The name generator uses each setup's name, so each screen appears as its own named test.
INSTANTIATE_TEST_SUITE_P(Screens, GameTapRows, ::testing::ValuesIn(kScreenSetups),
                         [](const ::testing::TestParamInfo<ScreenSetup>& info) { return info.param.name; });

}  // namespace
}  // namespace velkor::game::testing
