// The match rules on the game record: generator, deals, taps, reshuffles,
// phases, easy help and the card geometry.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "game/game_driver.hpp"
#include "game/game_record.hpp"
#include "game/match_rules.hpp"
#include "game/sound.hpp"
#include "game/tutorial.hpp"
#include "rules_model.hpp"

namespace velkor::game {
namespace {

using testing::events_posted;
using testing::ModelRng;

// The three attributes of one card slot.
struct Card {
    std::int32_t number, shape, colour;
};

// Reads slot i from the three parallel option arrays.
Card option(int i) { return {g::option_number[i], g::option_shape[i], g::option_color[i]}; }

// Resets with kGameSeed first, so every test using this starts from the same deal.
void play_level(std::int32_t level) {
    reset_game_state(kGameSeed);
    start_level(level);
}

// Returns, in slot order, the slots within option_count that match the target and are not yet
// matched: exactly the taps that finish the round.
std::vector<int> matching_slots() {
    std::vector<int> out;
    for (int i = 0; i < g::option_count; ++i) {
        if (option_matches(i) != 0 && g::option_matched[i] == 0) out.push_back(i);
    }
    return out;
}

// Returns the first slot whose card does not match the target, or -1 when every card matches; the
// matched flags are not consulted.
int first_mistake_slot() {
    for (int i = 0; i < g::option_count; ++i) {
        if (option_matches(i) == 0) return i;
    }
    return -1;
}

// Bounds 1 and 0 both return 0, yet each call must still advance the state, so the draw count
// stays fixed whatever the bound.
TEST(Generator, FirstDrawFromTheSeedAndBoundsBelowTwo) {
    reset_game_state(kGameSeed);
    EXPECT_EQ(rng_next(3), 0);
    EXPECT_EQ(g::rng_state, 61248);
    const std::int32_t before = g::rng_state;
    EXPECT_EQ(rng_next(1), 0);
    EXPECT_NE(g::rng_state, before);
    const std::int32_t again = g::rng_state;
    EXPECT_EQ(rng_next(0), 0);
    EXPECT_NE(g::rng_state, again);
}

TEST(Generator, SeedBelowOneBecomesOneAndLargeStatesWrap) {
    reset_game_state(0);
    EXPECT_EQ(g::rng_state, 1);
    reset_game_state(-7);
    EXPECT_EQ(g::rng_state, 1);
    // Starting states far outside 0..65535, INT_MIN included, must follow the model draw for draw
    // and be brought back into 0..65535 after every draw.
    for (std::int32_t state : {INT_MAX, INT_MIN, -1, 65535, 1234567}) {
        g::rng_state = state;
        ModelRng model{state};
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(rng_next(7), model.next(7)) << "state " << state;
            ASSERT_GE(g::rng_state, 0);
            ASSERT_LE(g::rng_state, 65535);
        }
    }
}

// Levels 0, 5 and INT_MIN fall back to level 1's configuration and report level 1.
TEST(Levels, ConfigurationsAndUnknownLevels) {
    struct Case {
        std::int32_t level, max_number, colours, shapes, options, shuffle, expected_level;
    };
    const Case cases[] = {{1, 6, 4, 5, 6, 0, 1},  {2, 6, 4, 5, 6, 1, 2},  {3, 20, 5, 6, 6, 1, 3},
                          {4, 30, 5, 6, 9, 1, 4}, {0, 6, 4, 5, 6, 0, 1},  {5, 6, 4, 5, 6, 0, 1},
                          {INT_MIN, 6, 4, 5, 6, 0, 1}};
    for (const auto& c : cases) {
        reset_game_state(kGameSeed);
        // Set to nonzero values before configuring, so the test shows that configure_level clears
        // easy help.
        g::easy_help_stage = 3;
        g::easy_help_ticks = 1500;
        configure_level(c.level);
        EXPECT_EQ(g::level, c.expected_level) << c.level;
        EXPECT_EQ(g::max_number, c.max_number) << c.level;
        EXPECT_EQ(g::color_count, c.colours) << c.level;
        EXPECT_EQ(g::shape_count, c.shapes) << c.level;
        EXPECT_EQ(g::option_count, c.options) << c.level;
        EXPECT_EQ(g::shuffle_on_mistake, c.shuffle) << c.level;
        EXPECT_EQ(g::easy_help_stage, 0);
        EXPECT_EQ(g::easy_help_ticks, 0);
    }
    EXPECT_EQ(playable_level_count(), 4);
    EXPECT_EQ(level_playable(0), 0);
    EXPECT_EQ(level_playable(4), 1);
    reset_game_state(kGameSeed);
    // An unplayable level does not start play; the screen is expected on the title.
    start_level(5);
    EXPECT_EQ(g::screen, SCREEN_TITLE);
}

// Every deal at every level, from many generator states, against the model:
// the draws, the forced last match and the slots beyond the count.
TEST(Deal, MatchesTheModelAtEveryLevel) {
    for (std::int32_t level = 1; level <= 4; ++level) {
        // 109 seeds per level: 1, 38, … up to 3997.
        for (std::int32_t seed = 1; seed < 4000; seed += 37) {
            reset_game_state(seed);
            configure_level(level);
            ModelRng model{seed};
            deal_round();
            // The model draws in the order the deal must use: target number, shape and colour,
            // then the goal, then three draws per card. Adding 1 to the number draw keeps numbers
            // in 1..max_number.
            const Card target{model.next(g::max_number) + 1, model.next(g::shape_count), model.next(g::color_count)};
            const std::int32_t goal = model.next(3);
            ASSERT_EQ(g::target_number, target.number);
            ASSERT_EQ(g::target_shape, target.shape);
            ASSERT_EQ(g::target_color, target.colour);
            ASSERT_EQ(g::goal, goal);
            int matches = 0;
            for (int i = 0; i < g::option_count; ++i) {
                Card c{model.next(g::max_number) + 1, model.next(g::shape_count), model.next(g::color_count)};
                // Only the last card, and only when no earlier card matched, is forced, so every
                // deal has at least one match.
                if (i == g::option_count - 1 && matches == 0) {
                    // Only the goal attribute is forced.
                    if (goal == GOAL_COLOR) c.colour = target.colour;
                    if (goal == GOAL_SHAPE) c.shape = target.shape;
                    if (goal == GOAL_NUMBER) c.number = target.number;
                }
                // A card matches on the goal attribute alone; the other two may differ.
                const bool match = goal == GOAL_COLOR    ? c.colour == target.colour
                                   : goal == GOAL_SHAPE ? c.shape == target.shape
                                                        : c.number == target.number;
                matches += match ? 1 : 0;
                ASSERT_EQ(option(i).number, c.number) << "level " << level << " seed " << seed << " slot " << i;
                ASSERT_EQ(option(i).shape, c.shape);
                ASSERT_EQ(option(i).colour, c.colour);
                ASSERT_EQ(g::option_matched[i], 0);
                ASSERT_GE(c.number, 1);
                ASSERT_LE(c.number, g::max_number);
            }
            ASSERT_GE(matches, 1);
            ASSERT_EQ(g::matches_remaining, matches);
            // For example, level 1 with six cards takes 4 + 18 = 22 draws and level 4 with nine
            // takes 4 + 27 = 31.
            ASSERT_EQ(g::rng_state, model.state) << "draws per deal are 4 + 3 x options";
            // Slots beyond the count are marked matched with number 0, so taps and the match count
            // pass over them.
            for (int i = g::option_count; i < kOptionSlots; ++i) {
                ASSERT_EQ(g::option_matched[i], 1);
                ASSERT_EQ(option(i).number, 0);
            }
        }
    }
}

// Tutorial rounds ignore the generator: even after configuring level 4, a round deals six fixed
// cards and its goal equals the round index.
TEST(Deal, TutorialRoundsAreTheFixedTable) {
    const Card targets[3] = {{2, SHAPE_SQUARE, COLOR_BLUE}, {3, SHAPE_TRIANGLE, COLOR_GREEN}, {4, SHAPE_HEXAGON, COLOR_RED}};
    const Card cards[3][6] = {
        {{1, 2, 2}, {2, 3, 3}, {3, 4, 3}, {4, 0, 0}, {5, 1, 2}, {6, 2, 3}},
        {{3, 3, 2}, {4, 2, 3}, {5, 0, 0}, {6, 1, 1}, {1, 3, 2}, {2, 2, 3}},
        {{5, 4, 3}, {6, 0, 0}, {4, 1, 1}, {2, 2, 2}, {4, 3, 3}, {5, 4, 0}},
    };
    // The two planted matching slots for each round, which is why matches_remaining starts at 2.
    const int matches[3][2] = {{0, 4}, {1, 5}, {2, 4}};
    for (int r = 0; r < 3; ++r) {
        reset_game_state(kGameSeed);
        configure_level(4);
        deal_tutorial_round(r);
        EXPECT_EQ(g::option_count, 6);
        EXPECT_EQ(g::goal, r);
        EXPECT_EQ(g::tutorial_round, r);
        EXPECT_EQ(g::target_number, targets[r].number);
        EXPECT_EQ(g::target_shape, targets[r].shape);
        EXPECT_EQ(g::target_color, targets[r].colour);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(option(i).number, cards[r][i].number) << r << "/" << i;
            EXPECT_EQ(option(i).shape, cards[r][i].shape) << r << "/" << i;
            EXPECT_EQ(option(i).colour, cards[r][i].colour) << r << "/" << i;
            const bool planted = i == matches[r][0] || i == matches[r][1];
            EXPECT_EQ(option_matches(i), planted ? 1 : 0) << r << "/" << i;
        }
        EXPECT_EQ(g::matches_remaining, 2);
    }
}

// Each case applies one freeze to a fresh level-1 round, then taps slots -2..11, out-of-range ones
// included; no tap may score, post audio, change the remaining count or start a shake.
TEST(Taps, IgnoredWhileFrozenOrOutsideThePlay) {
    struct Case {
        const char* name;
        void (*setup)();
    };
    const Case cases[] = {
        {"settings open", [] { g::settings_open = 1; }},
        {"celebrating", [] { g::phase = PHASE_CELEBRATING; }},
        {"next round", [] { g::phase = PHASE_NEXT_ROUND; }},
        {"reshuffling", [] { g::shuffle_ticks = 3; }},
        {"title screen", [] { g::screen = SCREEN_TITLE; }},
        {"tutorial before its turn", [] { g::screen = SCREEN_TUTORIAL; g::tutorial_step = 3; }},
    };
    for (const auto& c : cases) {
        play_level(1);
        c.setup();
        const std::int32_t revision = g::audio_event_revision;
        const std::int32_t remaining = g::matches_remaining;
        for (int slot = -2; slot < 12; ++slot) EXPECT_EQ(tap_option(slot), 0) << c.name;
        EXPECT_EQ(g::audio_event_revision, revision) << c.name;
        EXPECT_EQ(g::matches_remaining, remaining) << c.name;
        EXPECT_EQ(g::shake_index, -1) << c.name;
    }
}

TEST(Taps, MatchMistakeShakeAndTheLastMatch) {
    play_level(1);
    // Slots beyond the six cards count as matched and are ignored.
    for (int slot = 6; slot < 9; ++slot) EXPECT_EQ(tap_option(slot), 0);
    // Find a deal with a mistake to make.
    while (first_mistake_slot() < 0) deal_round();
    const int wrong = first_mistake_slot();
    EXPECT_EQ(tap_option(wrong), 0);
    EXPECT_EQ(g::audio_event, AUDIO_EVENT_MISTAKE);
    EXPECT_EQ(g::shake_index, wrong);
    EXPECT_EQ(g::shake_ticks, kShakeTicks);
    // The shake counts down once per update: four updates leave 6, so it started at 10, and six
    // more end it with the index back at -1.
    for (int t = 0; t < 4; ++t) update_round();
    EXPECT_EQ(g::shake_ticks, 6);
    for (int t = 0; t < 6; ++t) update_round();
    EXPECT_EQ(g::shake_index, -1);

    const auto matches = matching_slots();
    const std::int32_t rounds = g::rounds_completed;
    // Each matching slot scores once, and a second tap on it returns 0. Every match but the last
    // posts the correct sound and keeps play going; the last starts the celebration and counts a
    // round.
    for (std::size_t k = 0; k < matches.size(); ++k) {
        EXPECT_EQ(tap_option(matches[k]), 1);
        EXPECT_EQ(tap_option(matches[k]), 0) << "a matched card ignores a second tap";
        if (k + 1 < matches.size()) {
            EXPECT_EQ(g::audio_event, AUDIO_EVENT_CORRECT);
            EXPECT_EQ(g::phase, PHASE_PLAYING);
        }
    }
    EXPECT_EQ(g::matches_remaining, 0);
    EXPECT_EQ(g::phase, PHASE_CELEBRATING);
    EXPECT_EQ(g::audio_event, AUDIO_EVENT_ROUND_COMPLETE);
    EXPECT_EQ(g::rounds_completed, rounds + 1);
}

TEST(Taps, SecondMistakeMovesTheShake) {
    play_level(1);
    while (true) {
        int wrong = 0;
        for (int i = 0; i < 6; ++i) wrong += option_matches(i) == 0 ? 1 : 0;
        if (wrong >= 2) break;
        deal_round();
    }
    std::vector<int> wrong;
    for (int i = 0; i < 6; ++i) {
        if (option_matches(i) == 0) wrong.push_back(i);
    }
    tap_option(wrong[0]);
    // Two updates leave the first shake still running, so the second mistake must move it and
    // restart its timer.
    update_round();
    update_round();
    tap_option(wrong[1]);
    EXPECT_EQ(g::shake_index, wrong[1]);
    EXPECT_EQ(g::shake_ticks, kShakeTicks);
}

// Matched cards never move; when at least two are left, the unmatched cards
// never all stay where they were (the draw may leave some in place, the
// rotation catches the case where it left all); the origins describe the move.
TEST(Reshuffle, UnmatchedCardsAlwaysMove) {
    for (std::int32_t seed = 1; seed < 3000; seed += 7) {
        reset_game_state(seed);
        start_level(4);
        // Mark a seed-dependent set of cards as matched.
        for (int i = 0; i < 9; ++i) g::option_matched[i] = ((seed >> i) & 1) != 0 && (i % 3 == 0) ? 1 : 0;
        Card before[9];
        std::int32_t matched[9];
        for (int i = 0; i < 9; ++i) {
            before[i] = option(i);
            matched[i] = g::option_matched[i];
        }
        int unmatched = 0;
        for (int i = 0; i < 9; ++i) unmatched += matched[i] == 0 ? 1 : 0;
        const std::int32_t revision = g::shuffle_revision;
        reshuffle_unmatched();
        int moved = 0;
        for (int i = 0; i < 9; ++i) {
            const std::int32_t from = g::shuffle_from[i];
            ASSERT_GE(from, 0);
            ASSERT_LT(from, 9);
            EXPECT_EQ(option(i).number, before[from].number);
            EXPECT_EQ(option(i).shape, before[from].shape);
            // The matched flag travels with its card, so a matched card that stays keeps its flag.
            EXPECT_EQ(g::option_matched[i], matched[from]);
            if (matched[i] != 0) {
                EXPECT_EQ(from, i) << "seed " << seed;
            } else {
                moved += from != i ? 1 : 0;
            }
        }
        // With fewer than two unmatched cards nothing moves: no slide ticks and no new shuffle
        // revision.
        if (unmatched >= 2) {
            EXPECT_GE(moved, 2) << "seed " << seed;
        }
        EXPECT_EQ(g::shuffle_ticks, unmatched >= 2 ? kShuffleTicks : 0);
        EXPECT_EQ(g::shuffle_revision, revision + (unmatched >= 2 ? 1 : 0));
    }
}

TEST(Reshuffle, TwoUnmatchedCardsSwapAndTapsWaitForTheSlide) {
    for (std::int32_t seed = 1; seed < 200; ++seed) {
        reset_game_state(seed);
        start_level(2);
        // Only slots 1 and 4 stay unmatched, and the only move of two cards is a swap.
        for (int i = 0; i < 6; ++i) g::option_matched[i] = i == 1 || i == 4 ? 0 : 1;
        const Card one = option(1);
        const Card four = option(4);
        reshuffle_unmatched();
        EXPECT_EQ(option(1).number, four.number);
        EXPECT_EQ(option(4).number, one.number);
        EXPECT_EQ(g::shuffle_from[1], 4);
        EXPECT_EQ(g::shuffle_from[4], 1);
    }
    play_level(2);
    while (first_mistake_slot() < 0) deal_round();
    // On level 2 a mistake reshuffles instead of shaking, since shuffle_on_mistake is 1 there.
    tap_option(first_mistake_slot());
    EXPECT_EQ(g::shake_index, -1);
    EXPECT_EQ(g::shuffle_ticks, kShuffleTicks);
    const auto matches = matching_slots();
    ASSERT_FALSE(matches.empty());
    // Taps are refused for kShuffleTicks - 1 updates and accepted after the last one ends the
    // slide.
    for (int t = 0; t < kShuffleTicks - 1; ++t) {
        update_round();
        EXPECT_EQ(tap_option(matches[0]), 0);
    }
    update_round();
    EXPECT_EQ(tap_option(matches[0]), 1);
}

TEST(Phases, CelebrationThenNextRoundThenPlay) {
    play_level(3);
    g::phase = PHASE_CELEBRATING;
    g::phase_ticks = 0;
    g::rounds_completed = 1;
    EXPECT_EQ(round_number_shown(), 1);
    const std::int32_t revision = g::audio_event_revision;
    // One update short of the end, the celebration still holds and no audio is posted.
    for (int t = 0; t < kCelebrationTicks - 1; ++t) update_round();
    EXPECT_EQ(g::phase, PHASE_CELEBRATING);
    EXPECT_EQ(g::phase_ticks, kCelebrationTicks - 1);
    EXPECT_EQ(g::audio_event_revision, revision);
    update_round();
    EXPECT_EQ(g::phase, PHASE_NEXT_ROUND);
    // The dealing tick goes on into the next-round step and counts there too.
    EXPECT_EQ(g::phase_ticks, 1);
    EXPECT_EQ(g::audio_event, AUDIO_EVENT_GOAL_PROMPT);
    EXPECT_EQ(round_number_shown(), 2);
    ASSERT_FALSE(matching_slots().empty());
    // Taps are refused while the next-round phase runs.
    EXPECT_EQ(tap_option(matching_slots()[0]), 0);
    // Starting from 1, kNextRoundTicks - 2 more updates reach kNextRoundTicks - 1, and one more
    // starts play.
    for (int t = 0; t < kNextRoundTicks - 2; ++t) update_round();
    EXPECT_EQ(g::phase, PHASE_NEXT_ROUND);
    EXPECT_EQ(g::phase_ticks, kNextRoundTicks - 1);
    update_round();
    EXPECT_EQ(g::phase, PHASE_PLAYING);
    ASSERT_FALSE(matching_slots().empty());
    EXPECT_EQ(tap_option(matching_slots()[0]), 1);
}

TEST(Phases, RoundNumberShown) {
    struct Case {
        std::int32_t rounds, phase, shown;
    };
    // Phases 0 and 2 show rounds + 1, phase 1 shows the rounds themselves, negatives show 1, and
    // INT_MAX stays INT_MAX instead of overflowing.
    const Case cases[] = {{0, 0, 1},       {0, 1, 1},         {1, 1, 1},        {1, 2, 2},
                          {-5, 0, 1},      {INT_MAX, 0, INT_MAX}, {INT_MAX, 1, INT_MAX}, {41, 0, 42}};
    for (const auto& c : cases) {
        g::rounds_completed = c.rounds;
        g::phase = c.phase;
        EXPECT_EQ(round_number_shown(), c.shown) << c.rounds << "/" << c.phase;
    }
}

// Neither open settings nor the gate screen advances tick_count; the help screen does.
TEST(Phases, FrozenBySettingsAndTheGate) {
    play_level(1);
    const std::int32_t clock = g::tick_count;
    g::settings_open = 1;
    update_round();
    g::settings_open = 0;
    g::screen = SCREEN_PARENT_GATE;
    update_round();
    EXPECT_EQ(g::tick_count, clock);
    g::screen = SCREEN_HELP;
    update_round();
    EXPECT_EQ(g::tick_count, clock + 1) << "timers run on the help screen too";
}

TEST(EasyHelp, StagesAtTheirTicksAndOnlyOnLevelOne) {
    play_level(1);
    g::goal = GOAL_SHAPE;
    // The expected pairs are tick and event: the four stages post 240 ticks apart, starting at
    // 900.
    const auto posted = events_posted(1, 2000, update_round);
    const std::vector<std::pair<int, std::int32_t>> expected = {
        {900, 15}, {1140, find_same_event(GOAL_SHAPE)}, {1380, look_at_event(GOAL_SHAPE)}, {1620, 13}};
    EXPECT_EQ(posted, expected);
    // After the last stage, the stage stays at 4 and the tick count stops at kEasyHelpMaxTicks.
    EXPECT_EQ(g::easy_help_stage, 4);
    EXPECT_EQ(g::easy_help_ticks, kEasyHelpMaxTicks);

    // A correct tap starts the count again.
    tap_option(matching_slots().empty() ? 0 : matching_slots()[0]);
    if (g::phase == PHASE_PLAYING) {
        EXPECT_EQ(g::easy_help_stage, 0);
        EXPECT_EQ(g::easy_help_ticks, 0);
    }

    play_level(2);
    // On level 2 easy help never counts.
    for (int t = 0; t < 1000; ++t) update_round();
    EXPECT_EQ(g::easy_help_ticks, 0);

    // Frozen during the celebration.
    play_level(1);
    for (int t = 0; t < 100; ++t) update_round();
    g::phase = PHASE_CELEBRATING;
    update_round();
    // The 100 playing updates are counted; the celebrating update adds none.
    EXPECT_EQ(g::easy_help_ticks, 100);
}

// On level 1, columns are 276 apart from x 54 and rows 360 apart from y 1030, with cards 240 wide
// and 320 high. Slot 5 is the third column of the second row, so there are three columns.
TEST(Geometry, CardsHitTestWithInclusiveEdges) {
    reset_game_state(kGameSeed);
    configure_level(1);
    EXPECT_EQ(option_x(5), 54 + 2 * 276);
    EXPECT_EQ(option_y(5), 1030 + 360);
    EXPECT_EQ(option_height(0), 320);
    EXPECT_EQ(option_at(54, 1030), 0);
    EXPECT_EQ(option_at(54 + 240, 1030 + 320), 0);
    EXPECT_EQ(option_at(53.9f, 1100), -1);
    // x 350 is past the second column's start at 330, and the y is in the second row, so the slot
    // is 1 × 3 + 1 = 4.
    EXPECT_EQ(option_at(330 + 20, 1030 + 360 + 10), 4);
    EXPECT_EQ(option_at(400, 1030 + 2 * 360 + 10), -1) << "no third row with six cards";
    configure_level(4);
    EXPECT_EQ(option_y(8), 960 + 2 * 286);
    EXPECT_EQ(option_height(8), 250);
    // The bottom-right edge of slot 8 still counts, matching the inclusive edges on level 1.
    EXPECT_EQ(option_at(54 + 2 * 276 + 1, 960 + 2 * 286 + 250), 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Non-finite coordinates never hit a card or a rectangle.
    for (float bad : {nan, inf, -inf}) {
        EXPECT_EQ(option_at(bad, 1100), -1);
        EXPECT_EQ(option_at(100, bad), -1);
        EXPECT_EQ(point_in_rect(bad, bad, 0, 0, 900, 2000), 0);
    }
    // A restored option count beyond the table never reaches past it.
    g::option_count = 1000;
    EXPECT_EQ(option_at(-5, -5), -1);
    reshuffle_unmatched();
    deal_round();
    // Reaching this line without a crash is the check.
    SUCCEED();
}

// Leaving clears the shake and slide, returns the phase to playing and posts the stop-voice event,
// even from mid-celebration.
TEST(LeavingARound, BackToTheTitleAndTheVoiceStops) {
    play_level(2);
    g::phase = PHASE_CELEBRATING;
    g::shake_index = 2;
    g::shake_ticks = 5;
    g::shuffle_ticks = 4;
    leave_round_to_title();
    EXPECT_EQ(g::screen, SCREEN_TITLE);
    EXPECT_EQ(g::phase, PHASE_PLAYING);
    EXPECT_EQ(g::shake_index, -1);
    EXPECT_EQ(g::shuffle_ticks, 0);
    EXPECT_EQ(g::audio_event, AUDIO_EVENT_STOP_VOICE);
}

}  // namespace
}  // namespace velkor::game
