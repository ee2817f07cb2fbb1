// The voiced tutorial. A step's instruction is posted as a sound event when
// the step is entered and holds the step's taps until it has been spoken (or
// given up after a fixed wait).
#include "game/tutorial.hpp"

#include <cstdint>

#include "game/game_codes.hpp"
#include "game/game_record.hpp"
#include "game/match_rules.hpp"
#include "game/sound.hpp"
#include "velkor/preferences.h"

namespace velkor::game {
namespace {

// handle_audio_event plays prompt slot event minus 7. So 10 plays slot 3, the look-at-card sound,
// and 18 plays slot 11, the level-one sound.
inline constexpr std::int32_t kEventLookAtCard = AUDIO_EVENT_PROMPT_BASE;         // 10
inline constexpr std::int32_t kEventLookAtChoices = AUDIO_EVENT_PROMPT_BASE + 2;  // 12
inline constexpr std::int32_t kEventFindMatches = AUDIO_EVENT_PROMPT_BASE + 3;    // 13
inline constexpr std::int32_t kEventLevelOne = AUDIO_EVENT_PROMPT_BASE + 8;       // 18

// Posts `event` as the instruction that the step now waits for.
void post_instruction(std::int32_t event) {
    // The event is posted first so that the revision recorded below is this event's own.
    // finish_tutorial_instruction clears the wait only for that revision.
    post_audio_event(event);
    g::tutorial_instruction_pending = 1;
    g::tutorial_instruction_wait_ticks = 0;
    g::tutorial_pending_audio_revision = g::audio_event_revision;
}

void clear_pending_instruction() {
    g::tutorial_instruction_pending = 0;
    g::tutorial_instruction_wait_ticks = 0;
}

// The shared guard of the four step taps.
bool step_tap_allowed(std::int32_t step) {
    // Step taps are refused while the exit dialog is open, while an instruction is still being
    // spoken, or when the tap belongs to another step.
    return g::screen == SCREEN_TUTORIAL && g::tutorial_exit_confirm == 0 && g::tutorial_instruction_pending == 0 &&
           g::tutorial_step == step;
}

std::int32_t advance_from(std::int32_t step, std::int32_t next, std::int32_t event) {
    if (!step_tap_allowed(step)) return 0;
    set_tutorial_step(next, event);
    return 1;
}

// A new revision makes the next save_tutorial_status write the status.
void mark_status_changed() { g::tutorial_completion_revision = wrapping_add(g::tutorial_completion_revision, 1); }

}  // namespace

void start_tutorial() {
    g::screen = SCREEN_TUTORIAL;
    g::tutorial_exit_confirm = 0;
    g::rounds_completed = 0;
    deal_tutorial_round(0);
    set_tutorial_step(TUTORIAL_STEP_BIG_CARD, kEventLookAtCard);
}

// Passing 0 as the event posts nothing and leaves nothing to replay.
void set_tutorial_step(std::int32_t step, std::int32_t event) {
    g::tutorial_step = step;
    g::tutorial_step_ticks = 0;
    g::tutorial_hint_stage = 0;
    clear_pending_instruction();
    g::tutorial_instruction_audio = event;
    if (event != 0) post_instruction(event);
}

std::int32_t tutorial_tap_big_card() {
    return advance_from(TUTORIAL_STEP_BIG_CARD, TUTORIAL_STEP_RULE, find_same_event_for_goal());
}

std::int32_t tutorial_tap_goal_banner() {
    return advance_from(TUTORIAL_STEP_RULE, TUTORIAL_STEP_ATTRIBUTE, look_at_event_for_goal());
}

std::int32_t tutorial_tap_attribute() {
    return advance_from(TUTORIAL_STEP_ATTRIBUTE, TUTORIAL_STEP_CHOICES, kEventLookAtChoices);
}

std::int32_t tutorial_tap_card_area() {
    return advance_from(TUTORIAL_STEP_CHOICES, TUTORIAL_STEP_YOUR_TURN, kEventFindMatches);
}

void complete_tutorial_round() {
    g::rounds_completed = wrapping_add(g::rounds_completed, 1);
    // Rounds 0 and 1 deal the next round. Any other round finishes the tutorial and moves to the
    // done step with the level-one prompt.
    if (g::tutorial_round == 0 || g::tutorial_round == 1) {
        deal_tutorial_round(g::tutorial_round + 1);
        set_tutorial_step(TUTORIAL_STEP_BIG_CARD, kEventLookAtCard);
        return;
    }
    g::tutorial_status = TUTORIAL_COMPLETED;
    mark_status_changed();
    set_tutorial_step(TUTORIAL_STEP_DONE, kEventLevelOne);
}

void update_tutorial() {
    if (g::tutorial_exit_confirm != 0) return;
    // While an instruction is pending, only the wait advances, and the step's own ticks stay
    // frozen. After 330 ticks the wait is given up, and the same tick carries on below.
    if (g::tutorial_instruction_pending != 0) {
        g::tutorial_instruction_wait_ticks = wrapping_add(g::tutorial_instruction_wait_ticks, 1);
        if (g::tutorial_instruction_wait_ticks < kTutorialInstructionWaitTicks) return;
        clear_pending_instruction();
    }
    g::tick_count = wrapping_add(g::tick_count, 1);
    g::tutorial_step_ticks = wrapping_add(g::tutorial_step_ticks, 1);
    const std::int32_t t = g::tutorial_step_ticks;
    // The done step starts level 1 after 210 step ticks.
    if (g::tutorial_step == TUTORIAL_STEP_DONE) {
        if (t >= kTutorialDoneTicks) start_level(1);
        return;
    }
    if (g::tutorial_step == TUTORIAL_STEP_YOUR_TURN) {
        // Hint h fires at 300 + 360·h step ticks, that is at 300, 660 and 1020, and none after the
        // third. Each hint waits again, which freezes the step ticks until it is spoken.
        const std::int32_t h = g::tutorial_hint_stage;
        // 64-bit, so that a hint stage from a restored state cannot overflow.
        if (h < kTutorialLastHint &&
            t >= kTutorialFirstHintTicks + static_cast<std::int64_t>(kTutorialHintStepTicks) * h) {
            g::tutorial_hint_stage = h + 1;
            post_instruction(kEventFindMatches);
        }
    }
}

void finish_tutorial_instruction(std::int32_t revision) {
    // A stale revision, such as a stop event or an earlier instruction, leaves the wait in place.
    if (g::screen != SCREEN_TUTORIAL || g::tutorial_instruction_pending == 0 ||
        revision != g::tutorial_pending_audio_revision) {
        return;
    }
    clear_pending_instruction();
}

void replay_tutorial_instruction() {
    if (g::screen != SCREEN_TUTORIAL || g::tutorial_exit_confirm != 0 || g::tutorial_instruction_pending != 0 ||
        g::tutorial_instruction_audio == 0) {
        return;
    }
    // Resetting the step ticks and hint stage restarts the hint schedule from 300 ticks.
    g::tutorial_step_ticks = 0;
    g::tutorial_hint_stage = 0;
    post_instruction(g::tutorial_instruction_audio);
}

void request_tutorial_exit() {
    if (g::screen != SCREEN_TUTORIAL) return;
    // The pending wait is dropped and the voice is stopped, so the dialog is never held back by an
    // instruction.
    g::tutorial_exit_confirm = 1;
    clear_pending_instruction();
    post_audio_event(AUDIO_EVENT_STOP_VOICE);
}

void cancel_tutorial_exit() {
    if (g::screen != SCREEN_TUTORIAL || g::tutorial_exit_confirm == 0) return;
    g::tutorial_exit_confirm = 0;
    // The exit request cut the instruction off, so it is spoken again.
    replay_tutorial_instruction();
}

void leave_tutorial() {
    // Only a tutorial that was never seen becomes skipped; a completed status is kept.
    if (g::tutorial_status == TUTORIAL_NOT_SEEN) {
        g::tutorial_status = TUTORIAL_SKIPPED;
        mark_status_changed();
    }
    g::screen = SCREEN_TITLE;
    g::tutorial_exit_confirm = 0;
    clear_pending_instruction();
    post_audio_event(AUDIO_EVENT_STOP_VOICE);
}

void set_tutorial_status(std::int32_t value) {
    // A value outside not-seen to completed, for example one read from storage, falls back to not
    // seen.
    g::tutorial_status = value >= TUTORIAL_NOT_SEEN && value <= TUTORIAL_COMPLETED ? value : TUTORIAL_NOT_SEEN;
}

void save_tutorial_status() {
    if (velkor_state_scalar__saved_tutorial_completion_revision == g::tutorial_completion_revision) return;
    velkor_jit_storage_save_i32(kStorageNamespace, kTutorialStatusKey, g::tutorial_status);
    velkor_state_scalar__saved_tutorial_completion_revision = g::tutorial_completion_revision;
}

}  // namespace velkor::game
