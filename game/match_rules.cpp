// The rules of the matching game. Everything works on the game record in place.
//
// Counters that only grow (rounds, revisions, the animation clock) wrap in
// two's complement instead of overflowing, so a restored or hostile state can
// never make them undefined. Loops over the option cards never pass the nine
// slots of the table, whatever game.option_count holds.
#include "game/match_rules.hpp"

#include <algorithm>
#include <climits>

#include "game/game_record.hpp"
#include "game/option_cards.hpp"
#include "game/sound.hpp"
#include "game/tutorial.hpp"

namespace velkor::game {
namespace {

// One row per level: numbers are drawn in 1..max_number, shapes in 0..shape_count-1 and colours in
// 0..color_count-1; a nonzero shuffle_on_mistake makes a wrong tap reshuffle the unmatched cards
// instead of shaking one.
struct LevelConfig {
    std::int32_t max_number, color_count, shape_count, option_count, shuffle_on_mistake;
};

// Indexed by level - 1; only level 1 shakes on a mistake, and only level 4 deals nine cards,
// filling every kOptionSlots slot.
constexpr LevelConfig kLevels[4] = {
    {6, 4, 5, 6, 0},
    {6, 4, 5, 6, 1},
    {20, 5, 6, 6, 1},
    {30, 5, 6, 9, 1},
};

// The option slots in play: game.option_count kept within the table.
std::int32_t slots_in_play() { return std::clamp(g::option_count, 0, kOptionSlots); }

// True only while the tutorial waits for the player's tap, not during an exit confirmation or
// while an instruction is still pending; tap_option uses it to accept taps outside the play
// screen.
bool in_tutorial_turn() {
    return g::screen == SCREEN_TUTORIAL && g::tutorial_step == TUTORIAL_STEP_YOUR_TURN &&
           g::tutorial_exit_confirm == 0 && g::tutorial_instruction_pending == 0;
}

// Returns to the playing phase and cancels any shake (index -1 means no card shakes) and any
// shuffle animation.
void clear_round_motion() {
    g::phase = PHASE_PLAYING;
    g::phase_ticks = 0;
    g::shake_index = -1;
    g::shake_ticks = 0;
    g::shuffle_ticks = 0;
}

// Exchanges every field of two option cards, the reshuffle origin included.
void swap_cards(std::int32_t a, std::int32_t b) {
    // Swapping shuffle_from along with the card keeps, for each slot, the slot its current card
    // started from, which the reshuffle uses to see what moved.
    std::swap(g::option_number[a], g::option_number[b]);
    std::swap(g::option_shape[a], g::option_shape[b]);
    std::swap(g::option_color[a], g::option_color[b]);
    std::swap(g::option_matched[a], g::option_matched[b]);
    std::swap(g::shuffle_from[a], g::shuffle_from[b]);
}

// Makes the goal attribute of `slot` equal to the target's.
void copy_goal_attribute(std::int32_t slot) {
    // Any goal other than colour or shape is treated as the number goal.
    if (g::goal == GOAL_COLOR) {
        g::option_color[slot] = g::target_color;
    } else if (g::goal == GOAL_SHAPE) {
        g::option_shape[slot] = g::target_shape;
    } else {
        g::option_number[slot] = g::target_number;
    }
}

}  // namespace

// Any level outside 1..4 falls back to level 1, so a call with 0 or 5 configures level 1 and
// stores 1 in g::level; the easy help restarts because its timer belongs to the previous level.
void configure_level(std::int32_t level) {
    if (level < 1 || level > 4) level = 1;
    const LevelConfig& c = kLevels[level - 1];
    g::level = level;
    g::max_number = c.max_number;
    g::color_count = c.color_count;
    g::shape_count = c.shape_count;
    g::option_count = c.option_count;
    g::shuffle_on_mistake = c.shuffle_on_mistake;
    reset_easy_help();
}

std::int32_t rng_next(std::int32_t bound) {
    // One linear congruential step, state * 25173 + 13849; the multiply is done unsigned so a
    // large state cannot overflow a signed int.
    std::int32_t s = wrapping_add(static_cast<std::int32_t>(static_cast<std::uint32_t>(g::rng_state) * 25173u), 13849);
    s %= 65536;
    // C++ % keeps the sign, so s lies in -65535..65535 here; the negation leaves the stored state
    // in 0..65535. From state 0: s = 13849, and with bound 6 the result is 1.
    if (s < 0) s = -s;
    g::rng_state = s;
    // A bound of 0 or 1 still advances the state, so every call consumes exactly one step.
    return bound > 1 ? s % bound : 0;
}

void roll_target() {
    g::target_number = rng_next(g::max_number) + 1;
    g::target_shape = rng_next(g::shape_count);
    g::target_color = rng_next(g::color_count);
    g::target_matched = 0;
}

void roll_option(std::int32_t slot) {
    // An out-of-range slot is ignored without drawing any values.
    if (slot < 0 || slot >= kOptionSlots) return;
    g::option_number[slot] = rng_next(g::max_number) + 1;
    g::option_shape[slot] = rng_next(g::shape_count);
    g::option_color[slot] = rng_next(g::color_count);
    g::option_matched[slot] = 0;
}

std::int32_t option_matches(std::int32_t slot) {
    if (slot < 0 || slot >= kOptionSlots) return 0;
    const CardFace card{g::option_number[slot], g::option_shape[slot], g::option_color[slot]};
    return shares_goal(g::goal, card, {g::target_number, g::target_shape, g::target_color}) ? 1 : 0;
}

// The draw order is fixed: three target values, then the goal, then three values per card in slot
// order.
void deal_round() {
    reset_easy_help();
    clear_round_motion();
    roll_target();
    g::goal = rng_next(3);
    g::target_matched = 0;
    g::matches_remaining = 0;
    const std::int32_t slots = slots_in_play();
    for (std::int32_t i = 0; i < slots; ++i) {
        g::shuffle_from[i] = i;
        roll_option(i);
        // The last card is rolled first and then made to match, so every deal
        // draws the same number of values.
        if (i == slots - 1 && g::matches_remaining == 0) copy_goal_attribute(i);
        if (option_matches(i) != 0) ++g::matches_remaining;
    }
    // Unused slots are blanked and flagged as matched; taps reject them anyway because they lie
    // beyond slots_in_play.
    for (std::int32_t i = slots; i < kOptionSlots; ++i) {
        g::shuffle_from[i] = i;
        g::option_number[i] = 0;
        g::option_shape[i] = 0;
        g::option_color[i] = 0;
        g::option_matched[i] = 1;
    }
}

// Always deals six cards under the level 1 configuration; a round outside 0..2 is stored as given
// in g::tutorial_round but dealt as round 0.
void deal_tutorial_round(std::int32_t round) {
    configure_level(1);
    reset_easy_help();
    clear_round_motion();
    g::tutorial_round = round;
    const std::int32_t r = round >= 0 && round <= 2 ? round : 0;
    g::goal = r;
    // Round 0 targets number 2, shape 1, colour 2; round 2 targets number 4, shape 3, colour 0.
    g::target_number = r + 2;
    g::target_shape = r + 1;
    g::target_color = 2 - r;
    g::target_matched = 0;
    for (std::int32_t i = 0; i < 6; ++i) {
        // Round 0, card 0: number 1, shape 2, colour 1.
        std::int32_t number = (i + 2 * r) % 6 + 1;
        std::int32_t shape = (i + r + 2) % 5;
        std::int32_t colour = (i + r + 1) % 4;
        // No card may match by chance; the two matches are planted below.
        if (r == GOAL_COLOR && colour == g::target_color) colour = (colour + 1) % 4;
        if (r == GOAL_SHAPE && shape == g::target_shape) shape = (shape + 1) % 5;
        if (r == GOAL_NUMBER && number == g::target_number) number = number % 6 + 1;
        g::option_number[i] = number;
        g::option_shape[i] = shape;
        g::option_color[i] = colour;
        g::option_matched[i] = 0;
        g::shuffle_from[i] = i;
    }
    // Round 0 plants slots 0 and 4, round 1 slots 1 and 5, round 2 slots 2 and 4.
    const std::int32_t planted[3][2] = {{0, 4}, {1, 5}, {2, 4}};
    for (std::int32_t slot : planted[r]) copy_goal_attribute(slot);
    // Counted with the same test tap_option uses, so the counter agrees with what the taps will
    // accept.
    g::matches_remaining = 0;
    for (std::int32_t i = 0; i < 6; ++i) g::matches_remaining += option_matches(i);
}

std::int32_t tap_option(std::int32_t slot) {
    const bool tutorial_turn = in_tutorial_turn();
    // Taps are ignored while settings are open, off the play screen outside a tutorial turn,
    // during the celebration or next-round pause, and while a shuffle animates.
    if (g::settings_open != 0 || (g::screen != SCREEN_PLAY && !tutorial_turn) || g::phase != PHASE_PLAYING ||
        g::shuffle_ticks > 0) {
        return 0;
    }
    // Out-of-range or already matched cards return 0 without any sound.
    if (slot < 0 || slot >= slots_in_play() || g::option_matched[slot] != 0) return 0;

    if (option_matches(slot) != 0) {
        g::option_matched[slot] = 1;
        g::matches_remaining = wrapping_add(g::matches_remaining, -1);
        if (g::screen == SCREEN_PLAY && g::level == 1) reset_easy_help();
        post_audio_event(AUDIO_EVENT_CORRECT);
        if (g::matches_remaining > 0) return 1;
        // Clamps the count, so a restored state holding 0 that wrapped to -1 still ends the round
        // cleanly.
        g::matches_remaining = 0;
        if (tutorial_turn) {
            complete_tutorial_round();
        } else {
            g::phase = PHASE_CELEBRATING;
            g::phase_ticks = 0;
            g::rounds_completed = wrapping_add(g::rounds_completed, 1);
            post_audio_event(AUDIO_EVENT_ROUND_COMPLETE);
        }
        return 1;
    }

    if (tutorial_turn) {
        g::tutorial_step_ticks = 0;
        g::tutorial_hint_stage = 1;
        post_audio_event(AUDIO_EVENT_PROMPT_BASE + 4);  // try again
        // Setting the instruction pending makes in_tutorial_turn false, so further taps are
        // ignored until the tutorial code clears it.
        g::tutorial_instruction_pending = 1;
        g::tutorial_instruction_wait_ticks = 0;
        g::tutorial_pending_audio_revision = g::audio_event_revision;
        return 0;
    }
    post_audio_event(AUDIO_EVENT_MISTAKE);
    // Level 1 shakes the tapped card for kShakeTicks ticks; every other level reshuffles.
    if (g::shuffle_on_mistake == 0) {
        g::shake_index = slot;
        g::shake_ticks = kShakeTicks;
    } else {
        reshuffle_unmatched();
    }
    return 0;
}

void reshuffle_unmatched() {
    // Holds the indices of the unmatched slots in play, so at most nine entries.
    std::int32_t* const list = velkor_state_array__shuffle_remaining;
    std::int32_t n = 0;
    const std::int32_t slots = slots_in_play();
    for (std::int32_t i = 0; i < slots; ++i) {
        // shuffle_from starts as the identity so that after the swaps it records where each card
        // came from.
        g::shuffle_from[i] = i;
        if (g::option_matched[i] == 0) list[n++] = i;
    }
    // With fewer than two unmatched cards nothing moves and no animation starts.
    if (n < 2) return;
    // A Fisher-Yates shuffle over the list, so cards move only between unmatched slots and matched
    // cards stay put.
    for (std::int32_t k = n - 1; k >= 1; --k) {
        const std::int32_t j = rng_next(k + 1);
        swap_cards(list[k], list[j]);
    }
    bool moved = false;
    for (std::int32_t t = 0; t < n; ++t) moved = moved || g::shuffle_from[list[t]] != list[t];
    if (!moved) {
        // The draw left every card in place: rotate them one place along the list.
        for (std::int32_t t = 0; t + 1 < n; ++t) swap_cards(list[t], list[t + 1]);
    }
    g::shuffle_ticks = kShuffleTicks;
    // The revision increases on each real reshuffle, so a change in it marks a new one.
    g::shuffle_revision = wrapping_add(g::shuffle_revision, 1);
}

void update_round() {
    // Nothing advances while settings are open or on the grown-ups gate; the tutorial screen hands
    // its whole tick to update_tutorial, so tick_count and the shake timers stop there.
    if (g::settings_open != 0 || g::screen == SCREEN_PARENT_GATE) return;
    if (g::screen == SCREEN_TUTORIAL) {
        update_tutorial();
        return;
    }
    g::tick_count = wrapping_add(g::tick_count, 1);
    if (g::shake_ticks > 0 && --g::shake_ticks == 0) g::shake_index = -1;
    if (g::shuffle_ticks > 0) --g::shuffle_ticks;

    if (g::phase == PHASE_CELEBRATING) {
        g::phase_ticks = wrapping_add(g::phase_ticks, 1);
        if (g::phase_ticks >= kCelebrationTicks) {
            g::phase = PHASE_NEXT_ROUND;
            g::phase_ticks = 0;
            deal_round();
            // deal_round's clear_round_motion sets PHASE_PLAYING, so the pause phase is restored
            // afterwards.
            g::phase = PHASE_NEXT_ROUND;
            post_audio_event(AUDIO_EVENT_GOAL_PROMPT);
        }
    }
    // Not an else: the tick that deals the next round already counts as its
    // first tick of the next-round pause.
    if (g::phase == PHASE_NEXT_ROUND) {
        g::phase_ticks = wrapping_add(g::phase_ticks, 1);
        // Because the dealing tick already counted 1, play resumes kNextRoundTicks ticks after the
        // deal, counting that tick.
        if (g::phase_ticks >= kNextRoundTicks) {
            g::phase = PHASE_PLAYING;
            g::phase_ticks = 0;
        }
    }
    update_easy_help();
}

void update_easy_help() {
    // Outside level 1 play the timer and stage are reset each tick, so help restarts from zero on
    // return.
    if (g::screen != SCREEN_PLAY || g::level != 1) {
        reset_easy_help();
        return;
    }
    if (g::phase != PHASE_PLAYING) return;
    // Capped at kEasyHelpMaxTicks, the tick at which stage 4 begins, so the counter stays bounded.
    if (g::easy_help_ticks < kEasyHelpMaxTicks) ++g::easy_help_ticks;
    const std::int32_t ticks = g::easy_help_ticks;
    // Ticks 0..899 give stage 0, 900 gives 1, 1140 gives 2, 1380 gives 3 and 1620 gives 4.
    const std::int32_t stage =
        ticks < kEasyHelpFirstTicks
            ? 0
            : std::min(kEasyHelpLastStage, (ticks - kEasyHelpFirstTicks) / kEasyHelpStepTicks + 1);
    // Each stage's prompt plays once; only reset_easy_help lets it play again.
    if (stage <= g::easy_help_stage) return;
    g::easy_help_stage = stage;
    switch (stage) {
        case 1: post_audio_event(AUDIO_EVENT_PROMPT_BASE + 5); break;  // hint
        case 2: post_audio_event(find_same_event_for_goal()); break;
        case 3: post_audio_event(look_at_event_for_goal()); break;
        default: post_audio_event(AUDIO_EVENT_PROMPT_BASE + 3); break;  // find the matches
    }
}

void reset_easy_help() {
    g::easy_help_stage = 0;
    g::easy_help_ticks = 0;
}

void start_level(std::int32_t level) {
    // An unplayable level is ignored entirely, leaving the screen and round unchanged.
    if (level_playable(level) == 0) return;
    configure_level(level);
    g::screen = SCREEN_PLAY;
    reset_easy_help();
    g::rounds_completed = 0;
    deal_round();
    post_audio_event(AUDIO_EVENT_GOAL_PROMPT);
}

std::int32_t level_playable(std::int32_t level) { return level >= 1 && level <= 4 ? 1 : 0; }

std::int32_t playable_level_count() { return 4; }

void leave_round_to_title() {
    g::screen = SCREEN_TITLE;
    reset_easy_help();
    clear_round_motion();
    // The dealt cards stay as they were; only the screen, help and motion change.
    post_audio_event(AUDIO_EVENT_STOP_VOICE);
}

std::int32_t round_number_shown() {
    const std::int32_t rounds = g::rounds_completed;
    if (rounds < 0) return 1;
    // During the celebration rounds_completed already counts the finished round: the first round
    // shows 1 while played (0 + 1) and while celebrated (1), then the next shows 2.
    if (g::phase == PHASE_CELEBRATING) return rounds == 0 ? 1 : rounds;
    // INT32_MAX is shown as is instead of overflowing.
    return rounds == INT32_MAX ? rounds : rounds + 1;
}

float option_x(std::int32_t slot) { return option_card_x(slot); }

// Layout uses the raw g::option_count, while hit testing covers only slots_in_play.
float option_y(std::int32_t slot) { return option_card_y(slot, g::option_count); }

float option_width(std::int32_t) { return kOptionCardWidth; }

float option_height(std::int32_t) { return option_card_height(g::option_count); }

std::int32_t option_at(float x, float y) {
    const std::int32_t slots = slots_in_play();
    // Edges are inclusive, so on a shared edge the lower slot index wins.
    for (std::int32_t i = 0; i < slots; ++i) {
        if (point_in_rect(x, y, option_x(i), option_y(i), option_width(i), option_height(i)) != 0) return i;
    }
    return -1;
}

std::int32_t point_in_rect(float px, float py, float x, float y, float width, float height) {
    // Any NaN makes a comparison false, giving 0.
    return x <= px && px <= x + width && y <= py && py <= y + height ? 1 : 0;
}

std::int32_t current_goal() { return g::goal; }

}  // namespace velkor::game
