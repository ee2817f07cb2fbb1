// The game driven as a host drives it: input record, tick, render, with the
// stand-in library and a fresh preference root.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "game/match_rules.hpp"
#include "game/parent_gate.hpp"
#include "game/sound.hpp"
#include "game/tutorial.hpp"
#include "game/string_literals.hpp"
#include "game_host.hpp"
#include "rules_model.hpp"

namespace velkor::game::testing {
namespace {

class GameStart : public GameHost {};

TEST_F(GameStart, WindowRequestDefaultsAndFirstRunScreen) {
    game_init();
    EXPECT_EQ(host_req_seq, 1);
    EXPECT_EQ(host_req_flags, 1);
    EXPECT_EQ(host_req_window_w_px, 900);
    EXPECT_EQ(host_req_window_h_px, 2000);
    EXPECT_EQ(g::voice_volume, 80);
    EXPECT_EQ(g::tutorial_status, TUTORIAL_NOT_SEEN);
    EXPECT_EQ(g::screen, SCREEN_FIRST_RUN);
    EXPECT_EQ(g::rng_state, kGameSeed);
    EXPECT_NE(velkor_state_scalar__audio_ready, 0);
    EXPECT_EQ(velkor_state_scalar__assets_loaded, 1);

    // A second main runs the whole start-up again.
    g::screen = SCREEN_PLAY;
    // Both globals are changed away from their start-up values, so the checks below can only pass
    // if init sets them again rather than skipping a second run.
    g::voice_volume = 3;
    game_init();
    // Each window request bumps the sequence, so the second init reads 2.
    EXPECT_EQ(host_req_seq, 2);
    EXPECT_EQ(g::screen, SCREEN_FIRST_RUN);
    EXPECT_EQ(g::voice_volume, 80);
}

// Each case pairs stored file text with the expected outcome. Numbers that parse are clamped: 250
// becomes 100 and -4 becomes 0. A status outside the known values (7, -1) falls back to 0 and the
// first-run screen. Text that does not parse as a whole number ("abc", "2a", empty, stray bytes)
// gives the default, and so does 99999999999, which overflows 32 bits.
TEST_F(GameStart, StoredSettingsAndGarbage) {
    struct Case {
        const char* volume;
        const char* status;
        std::int32_t expected_volume, expected_status, expected_screen;
    };
    const Case cases[] = {
        {"35\n", "2\n", 35, 2, SCREEN_TITLE},
        {"250\n", "1\n", 100, 1, SCREEN_TITLE},
        {"-4\n", "7\n", 0, 0, SCREEN_FIRST_RUN},
        {"abc", "2a", 80, 0, SCREEN_FIRST_RUN},
        {"", "\xff\xfe", 80, 0, SCREEN_FIRST_RUN},
        {"99999999999\n", "-1\n", 80, 0, SCREEN_FIRST_RUN},
    };
    // All cases share one preference root. Each pass overwrites both files before init, so only
    // the current case's text is read.
    for (const auto& c : cases) {
        store_pref("voice_volume", c.volume);
        store_pref("tutorial_status", c.status);
        game_init();
        EXPECT_EQ(g::voice_volume, c.expected_volume) << c.volume;
        EXPECT_EQ(g::tutorial_status, c.expected_status) << c.status;
        EXPECT_EQ(g::screen, c.expected_screen) << c.status;
        // Reading a status is not a change: nothing is written back.
        idle(2);
        // pref_text compares bytes exactly, so even unparsable text such as "2a" must still be on
        // disk after two ticks and renders.
        EXPECT_EQ(pref_text("tutorial_status"), c.status);
    }
}

// A directory at the file's path makes the read fail, and a failed read must behave like a missing
// file.
TEST_F(GameStart, UnreadablePreferencesGiveTheDefaults) {
    // A directory where the file should be cannot be read.
    fs::create_directories(pref_path("voice_volume"));
    fs::create_directories(pref_path("tutorial_status"));
    game_init();
    EXPECT_EQ(g::voice_volume, 80);
    EXPECT_EQ(g::screen, SCREEN_FIRST_RUN);
}

class GameInput : public GameHost {};

// Every host word is filled with 1000 plus its index and every float with half its index, so each
// copied field shows which slot it came from. For example, time_us 1019 is word 19, and
// raster_scale 24.5 is float 49. The pointer count in word 7 is clamped to 0..8: -3 and INT_MIN
// give 0, while 12 and INT_MAX give 8.
TEST_F(GameInput, RecordIsCopiedWithCountsClampedAndFlagsAsBooleans) {
    game_init();
    for (std::int32_t count : {-3, 12, INT_MIN, INT_MAX, 5}) {
        for (int i = 0; i < 768; ++i) host_i32[i] = 1000 + i;
        for (int i = 0; i < 64; ++i) host_f32[i] = 0.5f * static_cast<float>(i);
        host_i32[7] = count;
        // Flag words hold non-boolean values here; the expected fields read 1 for the nonzero
        // values 5 and -1 and 0 for the zero word.
        host_i32[17] = 5;
        host_i32[18] = -1;
        host_i32[9] = 0;
        // Pointer records start at word 544, four words each. Pointer 3's id word is overwritten
        // with 7, so only that id differs from 1544 + 4i.
        host_i32[544 + 4 * 3] = 7;
        game_tick();
        EXPECT_EQ(velkor_state_scalar__frame__pointer_count, std::clamp(count, 0, 8));
        EXPECT_EQ(velkor_state_scalar__frame__window_focused, 1);
        EXPECT_EQ(velkor_state_scalar__frame__window_minimized, 1);
        EXPECT_EQ(velkor_state_scalar__frame__quit_requested, 0);
        EXPECT_EQ(velkor_state_scalar__frame__time_ms, 1000);
        EXPECT_EQ(velkor_state_scalar__frame__time_us, 1019);
        EXPECT_EQ(velkor_state_scalar__frame__dropped_pointer_count, 1008);
        EXPECT_EQ(velkor_state_scalar__frame__display__drawable_height_px, 1025);
        EXPECT_EQ(velkor_state_scalar__frame__display__density_generation, 1031);
        EXPECT_EQ(velkor_state_scalar__frame__display__logical_width, 25.0f);
        EXPECT_EQ(velkor_state_scalar__frame__display__raster_scale, 24.5f);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(velkor_state_array__frame__pointers__id[i], i == 3 ? 7 : 1544 + 4 * i);
            EXPECT_EQ(velkor_state_array__frame__pointers__went_up[i], 1);
            // Pointer i's normalized y comes from float 6i + 5, so pointer 0 reads 2.5.
            EXPECT_EQ(velkor_state_array__frame__pointers__y_normalized[i], 0.5f * static_cast<float>(6 * i + 5));
        }
        // The key table is words 32 through 543, 512 entries, so its ends read 1032 and 1543.
        EXPECT_EQ(velkor_state_array__frame__keys[0], 1032);
        EXPECT_EQ(velkor_state_array__frame__keys[511], 1543);
    }
}

// Coordinates and flags no host should send: nothing crashes, every tap lands
// nowhere or somewhere valid, and the game keeps running.
TEST_F(GameInput, HostileCoordinatesAreHarmless) {
    start_at_title();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Nine values, including both NaNs, both infinities, huge magnitudes, just past the 2000 px
    // window height, negative zero and the smallest denormal. They are tried in all 81 x and y
    // pairs.
    const float bad[] = {nan, -nan, inf, -inf, 1e30f, -1e30f, 2001.0f, -0.0f, std::numeric_limits<float>::denorm_min()};
    for (float x : bad) {
        for (float y : bad) {
            frame({1, 1, 1, 1, x, y});
            // The second frame also sends a count far past 8 and flag words outside 0 and 1, the
            // same clamping and boolean paths as the record test.
            frame({INT_MAX, INT_MIN, 7, -9, x, y});
        }
    }
    EXPECT_GE(g::screen, 0);
    // Rendering must still end with the frame-complete flag set after all the bad input.
    EXPECT_EQ(gfx_cmd_i32[GFX_WORD_FLAGS] & GFX_FRAME_COMPLETE, GFX_FRAME_COMPLETE);
}

class GamePlay : public GameHost {
protected:
    // Deals until the round has a wrong card (the rules deal; the host only
    // taps) and returns the first wrong card.
    static int deal_with_a_mistake() {
        // Loops until a deal contains a non-matching card. Each deal_round draws from the
        // generator, so the round the test plays is whatever deal first has a mistake to make.
        while (true) {
            for (int i = 0; i < g::option_count; ++i) {
                if (option_matches(i) == 0) return i;
            }
            deal_round();
        }
    }
    // Taps 120 px in from the card's left edge, halfway down its height.
    void tap_card(int slot) { tap(option_x(slot) + 120, option_y(slot) + option_height(slot) / 2); }
    // Level rows are 740 by 250 boxes at x 80, 310 px apart from y 500. Level 3's centre is (450,
    // 1245).
    void tap_level(int level) { tap_box(80, 500 + 310 * static_cast<float>(level - 1), 740, 250); }
};

TEST_F(GamePlay, FirstDealFromTheSeedIsTheGeneratorsPrediction) {
    start_at_title();
    tap_level(1);
    ASSERT_EQ(g::screen, SCREEN_PLAY);
    // A model generator from the same seed must reproduce the deal. The draws come in order:
    // target number 1..6, shape 0..4, colour 0..3, goal 0..2, then number, shape and colour for
    // each of the six cards.
    ModelRng model{kGameSeed};
    EXPECT_EQ(g::target_number, model.next(6) + 1);
    EXPECT_EQ(g::target_shape, model.next(5));
    EXPECT_EQ(g::target_color, model.next(4));
    EXPECT_EQ(g::goal, model.next(3));
    int matches = 0;
    for (int i = 0; i < 6; ++i) {
        std::int32_t number = model.next(6) + 1;
        std::int32_t shape = model.next(5);
        std::int32_t colour = model.next(4);
        // If the first five cards have no match, the sixth is forced to match on the goal's
        // attribute, so a first deal always has at least one matching card.
        if (i == 5 && matches == 0) {
            if (g::goal == GOAL_COLOR) colour = g::target_color;
            if (g::goal == GOAL_SHAPE) shape = g::target_shape;
            if (g::goal == GOAL_NUMBER) number = g::target_number;
        }
        EXPECT_EQ(g::option_number[i], number) << i;
        EXPECT_EQ(g::option_shape[i], shape) << i;
        EXPECT_EQ(g::option_color[i], colour) << i;
        matches += option_matches(i);
    }
    EXPECT_EQ(g::matches_remaining, matches);
    EXPECT_EQ(g::audio_event, AUDIO_EVENT_GOAL_PROMPT);
}

TEST_F(GamePlay, MatchMistakeReshuffleCelebrationAndNextRound) {
    start_at_title();
    tap_level(2);
    const int wrong = deal_with_a_mistake();
    const std::int32_t shuffles = g::shuffle_revision;
    tap_card(wrong);
    EXPECT_EQ(g::shuffle_revision, shuffles + 1);
    EXPECT_EQ(g::shuffle_ticks, kShuffleTicks - 1) << "the tick that dispatched the tap also counted";
    const auto calls = calls_named(*stand_in_, "velkor_audio_push_f32_interleaved");
    EXPECT_FALSE(calls.empty()) << "the mistake tone was pushed";
    // Waiting out the reshuffle lets the match taps below land on settled cards.
    idle(kShuffleTicks);

    // Match every card of the round, then watch the celebration.
    const std::int32_t rounds = g::rounds_completed;
    // Only unmatched matching cards are tapped, so the round ends with no mistake.
    for (int i = 0; i < 6; ++i) {
        if (option_matches(i) != 0 && g::option_matched[i] == 0) tap_card(i);
    }
    EXPECT_EQ(g::phase, PHASE_CELEBRATING);
    EXPECT_EQ(g::rounds_completed, rounds + 1);
    // The tick of the last match counted the first celebration tick. After kCelebrationTicks - 1
    // more, the next-round phase shows the round after the one just completed.
    idle(kCelebrationTicks - 1);
    EXPECT_EQ(g::phase, PHASE_NEXT_ROUND);
    EXPECT_EQ(round_number_shown(), rounds + 2);
    idle(kNextRoundTicks);
    EXPECT_EQ(g::phase, PHASE_PLAYING);
    EXPECT_GT(g::matches_remaining, 0);
}

// Level 1 answers a mistake with a shake of the tapped card instead of a reshuffle. A shake_index
// of -1 means no card shakes.
TEST_F(GamePlay, MistakeOnLevelOneShakesTheCard) {
    start_at_title();
    tap_level(1);
    const int wrong = deal_with_a_mistake();
    tap_card(wrong);
    EXPECT_EQ(g::shake_index, wrong);
    EXPECT_EQ(g::shake_ticks, kShakeTicks - 1);
    EXPECT_EQ(g::audio_event, AUDIO_EVENT_MISTAKE);
    idle(kShakeTicks);
    EXPECT_EQ(g::shake_index, -1);
}

TEST_F(GamePlay, EasyHelpEventsAtTheirTicks) {
    start_at_title();
    tap_level(1);
    // The release tick counted the first tick of help.
    const auto posted = events_posted(2, 1800, [this] { frame(); });
    const std::vector<std::pair<int, std::int32_t>> expected = {
        {900, 15}, {1140, find_same_event(g::goal)}, {1380, look_at_event(g::goal)}, {1620, 13}};
    EXPECT_EQ(posted, expected);
}

TEST_F(GamePlay, MenuLeavesTheRoundAndSettingsSaveTheVolume) {
    start_at_title();
    tap_level(3);
    // The box at the top right is the menu button. In a round it goes back to the title; on the
    // title it opens settings.
    tap_box(730, 40, 130, 130);
    EXPECT_EQ(g::screen, SCREEN_TITLE);
    tap_box(730, 40, 130, 130);
    EXPECT_EQ(g::settings_open, 1);
    // With the settings open, level rows do nothing.
    tap_level(1);
    EXPECT_EQ(g::screen, SCREEN_TITLE);
    // Taps at y 1030 set the volume to 50, then 0. Each change is saved at once as the number and
    // a newline.
    tap(450, 1030);
    EXPECT_EQ(g::voice_volume, 50);
    EXPECT_EQ(pref_text("voice_volume"), "50\n");
    tap(160, 1030);
    EXPECT_EQ(g::voice_volume, 0);
    EXPECT_EQ(pref_text("voice_volume"), "0\n");
    tap(750, 940);
    EXPECT_EQ(g::voice_volume, 100);
    tap_box(220, 1200, 460, 150);
    EXPECT_EQ(g::settings_open, 0);
    // No temporary file may be left beside the saved volume after the saves.
    EXPECT_FALSE(fs::exists(prefs_ / "kippamo_fenzo" / "voice_volume.i32.tmp"));
}

TEST_F(GamePlay, HelpOpensAndClosesAndTheGoalPromptReplays) {
    start_at_title();
    // This box on the title opens help, and the menu box closes it again.
    tap_box(620, 390, 200, 90);
    EXPECT_EQ(g::screen, SCREEN_HELP);
    tap_box(730, 40, 130, 130);
    EXPECT_EQ(g::screen, SCREEN_TITLE);
    tap_level(4);
    const std::int32_t replays = g::prompt_replays;
    // In a round, tapping the target card's area replays the goal prompt and counts the replay.
    tap_box(190, 680, 520, 180);
    EXPECT_EQ(g::prompt_replays, replays + 1);
    EXPECT_EQ(g::audio_event, AUDIO_EVENT_GOAL_PROMPT);
    EXPECT_EQ(g::pointer_consumed_count, 4);
}

class GameTutorial : public GameHost {
protected:
    // Tutorial cards are tapped 160 px below their top edge instead of at half height.
    void tap_card(int slot) { tap(option_x(slot) + 120, option_y(slot) + 160); }
};

// With the voice muted every instruction finishes in the tick it is posted,
// so each step accepts the next tap at once.
TEST_F(GameTutorial, ThreeRoundsToCompletedAndLevelOne) {
    store_pref("voice_volume", "0\n");
    game_init();
    ASSERT_EQ(g::screen, SCREEN_FIRST_RUN);
    // The start button on the first-run screen enters the tutorial at round 0.
    tap_box(150, 920, 600, 200);
    ASSERT_EQ(g::screen, SCREEN_TUTORIAL);
    // The tutorial's three rounds are fixed: these are the two matching slots in each.
    const int matches[3][2] = {{0, 4}, {1, 5}, {2, 4}};
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(g::tutorial_round, round);
        ASSERT_EQ(g::tutorial_step, TUTORIAL_STEP_BIG_CARD);
        EXPECT_EQ(g::tutorial_instruction_pending, 0);
        // Each round walks its steps in order: big card, rule box, big card again, then the
        // choices area. Each tap advances exactly one step.
        tap_box(330, 230, 240, 330);
        ASSERT_EQ(g::tutorial_step, TUTORIAL_STEP_RULE);
        EXPECT_EQ(g::tutorial_instruction_audio, find_same_event(round));
        tap_box(190, 680, 520, 180);
        ASSERT_EQ(g::tutorial_step, TUTORIAL_STEP_ATTRIBUTE);
        EXPECT_EQ(g::tutorial_instruction_audio, look_at_event(round));
        tap_box(330, 230, 240, 330);
        ASSERT_EQ(g::tutorial_step, TUTORIAL_STEP_CHOICES);
        tap_box(30, 990, 840, 760);
        ASSERT_EQ(g::tutorial_step, TUTORIAL_STEP_YOUR_TURN);
        // A wrong card first: try again, no shake.
        int wrong = 0;
        while (option_matches(wrong) != 0) ++wrong;
        tap_card(wrong);
        EXPECT_EQ(g::tutorial_hint_stage, 1);
        EXPECT_EQ(g::shake_index, -1);
        tap_card(matches[round][0]);
        tap_card(matches[round][1]);
    }
    EXPECT_EQ(g::tutorial_step, TUTORIAL_STEP_DONE);
    EXPECT_EQ(g::tutorial_status, TUTORIAL_COMPLETED);
    EXPECT_EQ(pref_text("tutorial_status"), "2\n");
    // The last match tick counted the first done tick, so the screen changes only on the
    // kTutorialDoneTicks-th tick after it.
    idle(kTutorialDoneTicks - 1);
    EXPECT_EQ(g::screen, SCREEN_TUTORIAL);
    idle(1);
    EXPECT_EQ(g::screen, SCREEN_PLAY);
    EXPECT_EQ(g::level, 1);
}

TEST_F(GameTutorial, InstructionsHoldTheStepUntilSpokenOrGivenUp) {
    // The stand-in plays each prompt and reports it finished at once; a device
    // that never opens makes every instruction wait its full limit.
    stand_in_->set_result("velkor_audio_init", 0);
    game_init();
    tap_box(150, 920, 600, 200);
    ASSERT_EQ(g::tutorial_instruction_pending, 1);
    // While an instruction is pending, a tap on the big card is refused and the step stays.
    tap_box(330, 230, 240, 330);
    EXPECT_EQ(g::tutorial_step, TUTORIAL_STEP_BIG_CARD);
    // Posted in the start tap's release tick, waited through the two ticks of
    // the refused tap: the limit is reached in the 327th idle tick, which then
    // counts on.
    const std::int32_t clock = g::tick_count;
    idle(kTutorialInstructionWaitTicks - 4);
    EXPECT_EQ(g::tutorial_instruction_pending, 1);
    EXPECT_EQ(g::tick_count, clock) << "the clock stands while the instruction waits";
    // The idle tick that reaches the wait limit clears the pending instruction and also advances
    // the clock by one.
    idle(1);
    EXPECT_EQ(g::tutorial_instruction_pending, 0);
    EXPECT_EQ(g::tick_count, clock + 1);
    tap_box(330, 230, 240, 330);
    EXPECT_EQ(g::tutorial_step, TUTORIAL_STEP_RULE);
}

TEST_F(GameTutorial, ExitDialogKeepsOrSetsTheStatus) {
    game_init();
    tap_box(150, 920, 600, 200);
    tap_box(730, 40, 130, 130);
    EXPECT_EQ(g::tutorial_exit_confirm, 1);
    // Opening the exit dialog stops the voice. Keeping on learning replays the current step's
    // instruction, here the first prompt.
    EXPECT_EQ(g::audio_event, AUDIO_EVENT_STOP_VOICE);
    tap_box(150, 850, 600, 180);  // KEEP LEARNING
    EXPECT_EQ(g::tutorial_exit_confirm, 0);
    EXPECT_EQ(g::tutorial_instruction_audio, AUDIO_EVENT_PROMPT_BASE);
    tap_box(730, 40, 130, 130);
    // Exiting from round 0 records the tutorial as skipped, saved as "1\n".
    tap_box(200, 1140, 500, 150);  // EXIT TUTORIAL
    EXPECT_EQ(g::screen, SCREEN_TITLE);
    EXPECT_EQ(g::tutorial_status, TUTORIAL_SKIPPED);
    EXPECT_EQ(pref_text("tutorial_status"), "1\n");

    // Leaving again never lowers a completed status.
    store_pref("tutorial_status", "2\n");
    game_init();
    // The title's learn-to-play box re-enters the tutorial with the completed status kept.
    tap_box(70, 390, 500, 90);  // LEARN TO PLAY
    ASSERT_EQ(g::screen, SCREEN_TUTORIAL);
    tap_box(730, 40, 130, 130);
    tap_box(200, 1140, 500, 150);
    EXPECT_EQ(g::tutorial_status, TUTORIAL_COMPLETED);
    EXPECT_EQ(pref_text("tutorial_status"), "2\n");
}

TEST_F(GameTutorial, SkipForNowOnTheFirstRunScreen) {
    game_init();
    // Skip-for-now saves the skipped status and goes to the title without starting the tutorial.
    tap_box(250, 1230, 400, 150);
    EXPECT_EQ(g::screen, SCREEN_TITLE);
    EXPECT_EQ(pref_text("tutorial_status"), "1\n");
}

class GameGate : public GameHost {
protected:
    void open_gate() {
        start_at_title();
        // Help, then the parent button, opens the gate with help as the screen to return to.
        tap_box(620, 390, 200, 90);
        tap_box(150, 1470, 600, 180);
        ASSERT_EQ(g::screen, SCREEN_PARENT_GATE);
        ASSERT_EQ(g::parent_gate_return_screen, SCREEN_HELP);
    }
    // Pointer 0 pressed on the hold button and held for `ticks` ticks in all.
    void hold_for(int ticks) {
        // The press frame counts as the first held tick, so only ticks - 1 hold frames follow.
        press(450, 1000);
        for (int t = 1; t < ticks; ++t) hold(450, 1000);
    }
    // The fill of the progress bar on the gate screen as it now stands, 0 when none.
    static float progress_fill_width() {
        // Builds a frame with only the gate screen, then reads back its rectangles. The fill is
        // recognised by its x of 180 and its colour, and the widest match is taken.
        gfx_frame_construction_begin();
        render_parent_gate_screen();
        gfx_frame_construction_end(0);
        float width = 0;
        for (const auto& r : rects()) {
            if (r.x == 180 && r.red == 0.8f && r.green == 0.95f) width = std::max(width, r.width);
        }
        return width;
    }
};

TEST_F(GameGate, HeldFortyFourTicksIsNotEnoughFortyFiveIs) {
    open_gate();
    hold_for(44);
    EXPECT_EQ(g::parent_gate_authorized, 0);
    EXPECT_EQ(g::parent_gate_hold_ticks, 44);
    // Each held tick fills 1/45 of the 540 px bar, so 44 ticks give about 528 px. Releasing resets
    // the count.
    EXPECT_FLOAT_EQ(progress_fill_width(), 540.0f * 44 / 45);
    release(450, 1000);
    EXPECT_EQ(g::parent_gate_hold_ticks, 0);
    EXPECT_EQ(g::screen, SCREEN_PARENT_GATE);

    hold_for(45);
    EXPECT_EQ(g::parent_gate_authorized, 1);
    release(450, 1000);
    EXPECT_EQ(g::parent_gate_authorized, 1);
    EXPECT_FLOAT_EQ(progress_fill_width(), 540.0f);
    // A press outside the button does nothing.
    tap(450, 1600);
    EXPECT_EQ(g::screen, SCREEN_PARENT_GATE);

    // The call log is cleared, so only the link the next press opens is counted. Once authorized,
    // a press on the button opens it, clears the reason and returns to help.
    stand_in_->reset();
    press(450, 1000);
    EXPECT_EQ(g::screen, SCREEN_HELP);
    EXPECT_EQ(g::parent_gate_reason, 0);
    const auto opened = calls_named(*stand_in_, "velkor_open_external_url");
    ASSERT_EQ(opened.size(), 1u);
    release(450, 1000);
    EXPECT_EQ(g::screen, SCREEN_HELP) << "the release lands on nothing of the help screen";
}

TEST_F(GameGate, FailingLinkReopensTheGate) {
    open_gate();
    stand_in_->set_result("velkor_open_external_url", 0);
    hold_for(45);
    release(450, 1000);
    press(450, 1000);
    EXPECT_EQ(g::screen, SCREEN_PARENT_GATE);
    EXPECT_EQ(g::parent_gate_authorized, 0);
    EXPECT_EQ(g::parent_gate_reason, GATE_REASON_WEBSITE);
    EXPECT_EQ(g::parent_gate_return_screen, SCREEN_HELP);
    EXPECT_EQ(calls_named(*stand_in_, "velkor_open_external_url").size(), 1u);
}

TEST_F(GameGate, CancelClosesAuthorizedOrNot) {
    open_gate();
    // Cancel returns to help. After the second cancel the gate's authorization is cleared too.
    tap_box(250, 1280, 400, 160);
    EXPECT_EQ(g::screen, SCREEN_HELP);
    tap_box(150, 1470, 600, 180);
    hold_for(45);
    release(450, 1000);
    tap_box(250, 1280, 400, 160);
    EXPECT_EQ(g::screen, SCREEN_HELP);
    EXPECT_EQ(g::parent_gate_authorized, 0);
}

TEST_F(GameGate, RulesAndSoundStandStillWhileTheGateShows) {
    start_at_title();
    tap_box(620, 390, 200, 90);
    // The tick whose tap opens the gate already skips the rules.
    press(450, 1560);
    const std::int32_t before_release = g::tick_count;
    release(450, 1560);
    ASSERT_EQ(g::screen, SCREEN_PARENT_GATE);
    EXPECT_EQ(g::tick_count, before_release);
    // An event posted while the gate shows is not presented until a tick runs after the gate
    // closes.
    post_audio_event(AUDIO_EVENT_CORRECT);
    const std::int32_t clock = g::tick_count;
    const std::int32_t presented = velkor_state_scalar__presented_audio_revision;
    idle(20);
    EXPECT_EQ(g::tick_count, clock);
    EXPECT_EQ(velkor_state_scalar__presented_audio_revision, presented);
    tap_box(250, 1280, 400, 160);
    // The tick of the cancel still stands still; the next one handles the event.
    EXPECT_EQ(velkor_state_scalar__presented_audio_revision, presented);
    idle(1);
    EXPECT_EQ(velkor_state_scalar__presented_audio_revision, g::audio_event_revision);
}

TEST_F(GameGate, WebsiteAddressReachesTheLibrary) {
    open_gate();
    stand_in_->reset();
    EXPECT_EQ(open_website(website_address_literal()), 1);
    const auto opened = calls_named(*stand_in_, "velkor_open_external_url");
    ASSERT_EQ(opened.size(), 1u);
    const std::string address = VELKOR_GAME_WEBSITE_ADDRESS;
    // The logged call must contain the address's byte length written in decimal.
    EXPECT_NE(opened[0].find(std::to_string(address.size())), std::string::npos) << opened[0];
}

class GameGateNoLibrary : public GameGate {};

TEST_F(GameGateNoLibrary, GameRunsAndTheLinkFails) {
    // The no-library state stays in the child process. A runtime path that cannot load leaves
    // assets and audio unready, and the game still runs while the link fails, so the gate stays up
    // unauthorized.
    in_own_process([&] {
        stand_in_ = use_library("");
        open_gate();
        hold_for(45);
        release(450, 1000);
        press(450, 1000);
        EXPECT_EQ(g::screen, SCREEN_PARENT_GATE);
        EXPECT_EQ(g::parent_gate_authorized, 0);
        EXPECT_EQ(velkor_state_scalar__assets_loaded, 0);
        EXPECT_EQ(velkor_state_scalar__audio_ready, 0);
    });
}

}  // namespace
}  // namespace velkor::game::testing
