// Tap dispatch: which line of the table acts for a tap on each screen, edges
// included, and that a tap matching nothing changes nothing but the count.
#include <gtest/gtest.h>

#include <functional>

#include "game/match_rules.hpp"
#include "game/parent_gate.hpp"
#include "game/sound.hpp"
#include "game/tap_dispatch.hpp"
#include "game/tutorial.hpp"
#include "game_host.hpp"

namespace velkor::game::testing {
namespace {

class TapDispatch : public GameHost {};

struct Case {
    const char* name;
    std::function<void()> setup;
    float x, y;
    std::function<bool()> expected;
};

// Each case starts from a fresh game_init, runs its setup, taps once at its point, then checks its
// predicate and that the consumed-tap count rose by exactly one. The count rises even for taps
// that hit nothing, such as "between two rows". Edge cases pin the bounds: the slider at x 150
// gives volume 0 and at x 750 gives 100.
TEST_F(TapDispatch, FirstMatchingLineActs) {
    const auto title = [] { g::screen = SCREEN_TITLE; };
    const auto help = [] { g::screen = SCREEN_HELP; };
    // Settings is an overlay on SCREEN_TITLE, not a screen of its own. So the "a level row" case
    // checks that the screen stays on the title and that no level starts under the open panel.
    const auto settings = [] { g::screen = SCREEN_TITLE; g::settings_open = 1; };
    // The gate is opened from SCREEN_HELP, which is why CANCEL is expected to return to
    // SCREEN_HELP rather than to the title.
    const auto gate = [] { g::screen = SCREEN_HELP; open_parent_gate(GATE_REASON_WEBSITE, SCREEN_HELP); };
    // Clearing the pending instruction lets step taps act; as the tutorial tests show, they are
    // refused while an instruction speaks.
    const auto tutorial = [] { start_tutorial(); g::tutorial_instruction_pending = 0; };
    // Leaves tutorial_exit_confirm at 1, so the dialog's own buttons and MENU are tested over the
    // tutorial.
    const auto exit_dialog = [] { start_tutorial(); request_tutorial_exit(); };
    const auto play = [] { g::screen = SCREEN_TITLE; start_level(1); };
    // The point 795,105 is MENU's place on several screens. On the gate, on open settings and on
    // first run it changes nothing. In the exit dialog it keeps the dialog open. The three
    // first-run cases have empty setups because the stored tutorial_status makes game_init open on
    // SCREEN_FIRST_RUN.
    const Case cases[] = {
        {"gate: CANCEL's corner", gate, 250, 1280, [] { return g::screen == SCREEN_HELP; }},
        {"gate: the hold button only on press", gate, 450, 1000, [] { return g::screen == SCREEN_PARENT_GATE; }},
        {"gate: MENU's place", gate, 795, 105, [] { return g::screen == SCREEN_PARENT_GATE; }},
        {"settings: slider's left edge", settings, 150, 940, [] { return g::voice_volume == 0; }},
        {"settings: slider's right edge", settings, 750, 1120, [] { return g::voice_volume == 100; }},
        {"settings: DONE", settings, 680, 1350, [] { return g::settings_open == 0; }},
        {"settings: a level row", settings, 450, 600, [] { return g::screen == SCREEN_TITLE && g::settings_open; }},
        {"settings: MENU", settings, 795, 105, [] { return g::settings_open == 1; }},
        {"first run: MENU's place", [] {}, 795, 105, [] { return g::screen == SCREEN_FIRST_RUN; }},
        {"first run: START TUTORIAL", [] {}, 150, 920, [] { return g::screen == SCREEN_TUTORIAL; }},
        {"first run: SKIP's far corner", [] {}, 650, 1380, [] { return g::screen == SCREEN_TITLE; }},
        {"tutorial: MENU before the steps", tutorial, 730, 40, [] { return g::tutorial_exit_confirm == 1; }},
        {"tutorial: REPLAY VOICE", tutorial, 450, 1865, [] { return g::tutorial_instruction_pending == 1; }},
        {"tutorial: banner in step 0", tutorial, 450, 770, [] { return g::tutorial_step == 0; }},
        {"tutorial: big card in step 0", tutorial, 570, 560, [] { return g::tutorial_step == 1; }},
        {"exit dialog: MENU again", exit_dialog, 795, 105, [] { return g::tutorial_exit_confirm == 1; }},
        {"exit dialog: KEEP LEARNING", exit_dialog, 450, 940, [] { return g::tutorial_exit_confirm == 0; }},
        {"exit dialog: EXIT TUTORIAL", exit_dialog, 450, 1200, [] { return g::screen == SCREEN_TITLE; }},
        {"title: MENU opens settings", title, 860, 170, [] { return g::settings_open == 1; }},
        {"title: LEARN TO PLAY", title, 70, 390, [] { return g::screen == SCREEN_TUTORIAL; }},
        {"title: HELP", title, 820, 480, [] { return g::screen == SCREEN_HELP; }},
        {"title: level 4's bottom edge", title, 820, 1680, [] { return g::screen == SCREEN_PLAY && g::level == 4; }},
        {"title: between two rows", title, 450, 755, [] { return g::screen == SCREEN_TITLE; }},
        {"help: MENU closes help", help, 795, 105, [] { return g::screen == SCREEN_TITLE; }},
        {"help: the website button", help, 750, 1650, [] { return g::screen == SCREEN_PARENT_GATE; }},
        {"help: a level row's place", help, 450, 600, [] { return g::screen == SCREEN_HELP; }},
        {"play: MENU leaves the round", play, 795, 105, [] { return g::screen == SCREEN_TITLE; }},
        {"play: goal banner replays", play, 190, 680, [] { return g::prompt_replays == 1; }},
    };
    for (const auto& c : cases) {
        // Stored before game_init so that init reads it, which resets the tutorial status for
        // every case.
        store_pref("tutorial_status", "0\n");
        game_init();
        c.setup();
        const std::int32_t consumed = g::pointer_consumed_count;
        dispatch_tap(c.x, c.y);
        EXPECT_TRUE(c.expected()) << c.name;
        EXPECT_EQ(g::pointer_consumed_count, consumed + 1) << c.name;
    }
}

TEST_F(TapDispatch, GateTapsDoNotOpenTheSoundDevice) {
    stand_in_->set_result("velkor_audio_init", 0);
    game_init();
    g::screen = SCREEN_HELP;
    open_parent_gate(GATE_REASON_WEBSITE, SCREEN_HELP);
    // Drops the calls recorded by init and by opening the gate. The result is set again so the
    // checks below count only the taps.
    stand_in_->reset();
    stand_in_->set_result("velkor_audio_init", 0);
    dispatch_tap(450, 1000);
    EXPECT_TRUE(calls_named(*stand_in_, "velkor_audio_init").empty());
    cancel_parent_gate();
    // A tap at 10,10, after the gate is cancelled, makes exactly one device call.
    dispatch_tap(10, 10);
    EXPECT_EQ(calls_named(*stand_in_, "velkor_audio_init").size(), 1u) << "every other tap retries the device";
}

TEST_F(TapDispatch, HelpOpensOnlyFromTheTitleWithSettingsClosed) {
    game_init();
    g::screen = SCREEN_PLAY;
    open_help();
    EXPECT_EQ(g::screen, SCREEN_PLAY);
    g::screen = SCREEN_TITLE;
    g::settings_open = 1;
    open_help();
    EXPECT_EQ(g::screen, SCREEN_TITLE);
    g::settings_open = 0;
    open_help();
    EXPECT_EQ(g::screen, SCREEN_HELP);
    g::screen = SCREEN_PLAY;
    close_help();
    EXPECT_EQ(g::screen, SCREEN_PLAY);
    // The title case taps HELP at x 820 and succeeds, while 820.5 misses, so the button's right
    // edge is inclusive at 820.
    EXPECT_EQ(help_button_hit(620, 390), 1);
    EXPECT_EQ(help_button_hit(820.5f, 480), 0);
}

TEST_F(TapDispatch, GoalPromptReplaysOnlyInPlay) {
    game_init();
    g::screen = SCREEN_TITLE;
    start_level(2);
    for (auto frozen : {+[] { g::phase = PHASE_CELEBRATING; }, +[] { g::settings_open = 1; },
                        +[] { g::screen = SCREEN_HELP; }}) {
        const std::int32_t revision = g::audio_event_revision;
        frozen();
        replay_goal_prompt();
        EXPECT_EQ(g::prompt_replays, 0);
        EXPECT_EQ(g::audio_event_revision, revision);
        g::phase = PHASE_PLAYING;
        g::settings_open = 0;
        g::screen = SCREEN_PLAY;
    }
}

}  // namespace
}  // namespace velkor::game::testing
