// The tutorial's steps, pending instructions, hints and status on the game
// record, without the sound output: instructions are finished by hand.
#include <gtest/gtest.h>

#include <vector>

#include "game/game_codes.hpp"
#include "game/game_driver.hpp"
#include "game/game_record.hpp"
#include "game/match_rules.hpp"
#include "game/sound.hpp"
#include "game/tutorial.hpp"
#include "game_fixture.hpp"

namespace velkor::game {
namespace {

// Each test starts from a seeded reset with the tutorial begun: step 0, screen SCREEN_TUTORIAL,
// first instruction (event 10) pending.
class Tutorial : public testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        reset_game_state(kGameSeed);
        start_tutorial();
    }
    // Passes the current pending revision, the only one finish_tutorial_instruction accepts; a
    // stale revision leaves the instruction pending.
    static void finish() { finish_tutorial_instruction(g::tutorial_pending_audio_revision); }
    // Runs the per-tick update `ticks` times; returns the ticks at which a
    // sound event was posted.
    static std::vector<int> run(int ticks) {
        std::vector<int> posted;
        // Ticks are numbered from 1, so a recorded 300 means the event came on the 300th
        // update_round call.
        for (int t = 1; t <= ticks; ++t) {
            const std::int32_t revision = g::audio_event_revision;
            update_round();
            if (g::audio_event_revision != revision) posted.push_back(t);
        }
        return posted;
    }
    // Step taps are refused while an instruction speaks, so each instruction is finished before
    // the next tap. The walk ends at TUTORIAL_STEP_YOUR_TURN with its instruction finished.
    static void reach_your_turn() {
        finish();
        tutorial_tap_big_card();
        finish();
        tutorial_tap_goal_banner();
        finish();
        tutorial_tap_attribute();
        finish();
        tutorial_tap_card_area();
        finish();
    }
};

TEST_F(Tutorial, StepTapsWaitForTheInstructionAndTheirOwnStep) {
    EXPECT_EQ(g::screen, SCREEN_TUTORIAL);
    EXPECT_EQ(g::audio_event, 10);
    EXPECT_EQ(tutorial_tap_big_card(), 0) << "still speaking";
    finish();
    EXPECT_EQ(tutorial_tap_goal_banner(), 0) << "not its step";
    EXPECT_EQ(tutorial_tap_big_card(), 1);
    EXPECT_EQ(g::tutorial_step, TUTORIAL_STEP_RULE);
    EXPECT_EQ(g::audio_event, find_same_event(GOAL_COLOR));
    finish();
    // Setting the flag directly shows the exit dialog, and step taps are refused behind it.
    g::tutorial_exit_confirm = 1;
    EXPECT_EQ(tutorial_tap_goal_banner(), 0) << "the exit dialog is shown";
}

TEST_F(Tutorial, FinishTakesOnlyThePendingRevision) {
    finish_tutorial_instruction(g::tutorial_pending_audio_revision - 1);
    EXPECT_EQ(g::tutorial_instruction_pending, 1);
    // Refused while pending: no new event is posted, so the pending revision still equals the
    // current one.
    replay_tutorial_instruction();
    EXPECT_EQ(g::tutorial_pending_audio_revision, g::audio_event_revision) << "replay refused while pending";
    const std::int32_t revision = g::audio_event_revision;
    finish();
    EXPECT_EQ(g::tutorial_instruction_pending, 0);
    replay_tutorial_instruction();
    // Once finished, replay posts the same event 10 under a new revision and marks it pending
    // again.
    EXPECT_EQ(g::audio_event_revision, revision + 1);
    EXPECT_EQ(g::audio_event, 10);
    EXPECT_EQ(g::tutorial_instruction_pending, 1);
}

TEST_F(Tutorial, HintsAtTheirCountedTicksPausedWhileSpeaking) {
    reach_your_turn();
    ASSERT_EQ(g::tutorial_step, TUTORIAL_STEP_YOUR_TURN);
    // Each hint is given up after its wait (never finished by hand here); the
    // tick that gives it up counts again, so each pause holds 329 ticks and
    // the hints come at 300, 660 and 1020 counted ticks.
    const auto posted = run(3000);
    // That is ticks 300, 989 and 1678 of the 3000.
    EXPECT_EQ(posted, (std::vector<int>{300, 300 + 329 + 360, 300 + 2 * (329 + 360)}));
    // No fourth hint comes after the last stage within the 3000 ticks.
    EXPECT_EQ(g::tutorial_hint_stage, kTutorialLastHint);
}

TEST_F(Tutorial, MistakeRestartsTheHintsAtStageOne) {
    reach_your_turn();
    run(200);
    tap_option(1);  // round 0 matches 0 and 4
    // A wrong tap in the tutorial posts event 14, sets the hint stage back to 1 and leaves
    // shake_index at -1.
    EXPECT_EQ(g::tutorial_hint_stage, 1);
    EXPECT_EQ(g::audio_event, 14);
    EXPECT_EQ(g::shake_index, -1);
    finish();
    // After the try-again instruction is finished, the only event in the next 700 ticks falls at
    // tick 660.
    EXPECT_EQ(run(700), std::vector<int>{660});
}

TEST_F(Tutorial, LastMatchOfARoundDealsTheNextWithItsInstructionLast) {
    reach_your_turn();
    EXPECT_EQ(tap_option(0), 1);
    EXPECT_EQ(g::audio_event, AUDIO_EVENT_CORRECT);
    // The round's second match deals round 1. The round's instruction is posted after the correct
    // tone, so audio_event ends as 10 and the phase stays PHASE_PLAYING.
    EXPECT_EQ(tap_option(4), 1);
    EXPECT_EQ(g::audio_event, 10) << "the new round's instruction replaces the correct tone";
    EXPECT_EQ(g::tutorial_round, 1);
    EXPECT_EQ(g::tutorial_step, TUTORIAL_STEP_BIG_CARD);
    EXPECT_EQ(g::rounds_completed, 1);
    EXPECT_EQ(g::phase, PHASE_PLAYING);
}

TEST_F(Tutorial, StatusChangesAndTheirSaves) {
    const std::int32_t revision = g::tutorial_completion_revision;
    leave_tutorial();
    EXPECT_EQ(g::tutorial_status, TUTORIAL_SKIPPED);
    EXPECT_EQ(g::tutorial_completion_revision, revision + 1);
    start_tutorial();
    leave_tutorial();
    // Leaving sets TUTORIAL_SKIPPED and bumps tutorial_completion_revision only the first time.
    EXPECT_EQ(g::tutorial_completion_revision, revision + 1) << "leaving twice changes nothing more";
    // Out-of-range values, negative or above the known statuses, all fall back to
    // TUTORIAL_NOT_SEEN.
    for (std::int32_t value : {-1, 3, 7}) {
        set_tutorial_status(value);
        EXPECT_EQ(g::tutorial_status, TUTORIAL_NOT_SEEN) << value;
    }
    // Off the tutorial screen the exit operations do nothing.
    request_tutorial_exit();
    EXPECT_EQ(g::tutorial_exit_confirm, 0);
}

TEST_F(Tutorial, DoneStartsLevelOneAfterItsTicks) {
    // With tutorial_round at 2, complete_tutorial_round ends the tutorial: status
    // TUTORIAL_COMPLETED, step TUTORIAL_STEP_DONE and event 18.
    g::tutorial_round = 2;
    complete_tutorial_round();
    EXPECT_EQ(g::tutorial_status, TUTORIAL_COMPLETED);
    EXPECT_EQ(g::tutorial_step, TUTORIAL_STEP_DONE);
    EXPECT_EQ(g::audio_event, 18);
    finish();
    // The done ticks count only after the instruction is finished. One tick short stays in the
    // tutorial, and the next starts level 1 with its goal prompt.
    run(kTutorialDoneTicks - 1);
    EXPECT_EQ(g::screen, SCREEN_TUTORIAL);
    run(1);
    EXPECT_EQ(g::screen, SCREEN_PLAY);
    EXPECT_EQ(g::level, 1);
    EXPECT_EQ(g::audio_event, AUDIO_EVENT_GOAL_PROMPT);
}

TEST_F(Tutorial, ExitDialogFreezesTheTutorial) {
    finish();
    request_tutorial_exit();
    const std::int32_t clock = g::tick_count;
    run(500);
    // While the dialog shows, update_round does not advance tick_count.
    EXPECT_EQ(g::tick_count, clock);
    cancel_tutorial_exit();
    EXPECT_EQ(g::tutorial_exit_confirm, 0);
    EXPECT_EQ(g::tutorial_instruction_pending, 1) << "the instruction is spoken again";
}

}  // namespace
}  // namespace velkor::game
