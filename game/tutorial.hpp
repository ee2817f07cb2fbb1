// The voiced tutorial: three fixed rounds of five steps each, pending spoken
// instructions, hints, the exit dialog and the stored tutorial status.
#pragma once

#include <cstdint>

namespace velkor::game {

// game.tutorial_status
inline constexpr std::int32_t TUTORIAL_NOT_SEEN = 0;
inline constexpr std::int32_t TUTORIAL_SKIPPED = 1;
inline constexpr std::int32_t TUTORIAL_COMPLETED = 2;

// game.tutorial_step
inline constexpr std::int32_t TUTORIAL_STEP_BIG_CARD = 0;
inline constexpr std::int32_t TUTORIAL_STEP_RULE = 1;
inline constexpr std::int32_t TUTORIAL_STEP_ATTRIBUTE = 2;
inline constexpr std::int32_t TUTORIAL_STEP_CHOICES = 3;
inline constexpr std::int32_t TUTORIAL_STEP_YOUR_TURN = 4;
inline constexpr std::int32_t TUTORIAL_STEP_DONE = 5;

// An instruction that never finishes speaking is given up after this many ticks.
inline constexpr std::int32_t kTutorialInstructionWaitTicks = 330;
inline constexpr std::int32_t kTutorialDoneTicks = 210;
inline constexpr std::int32_t kTutorialFirstHintTicks = 300;
inline constexpr std::int32_t kTutorialHintStepTicks = 360;
inline constexpr std::int32_t kTutorialLastHint = 3;

void start_tutorial();
void set_tutorial_step(std::int32_t step, std::int32_t event);

// Step taps: 1 when the step advanced, 0 when refused.
std::int32_t tutorial_tap_big_card();
std::int32_t tutorial_tap_goal_banner();
std::int32_t tutorial_tap_attribute();
std::int32_t tutorial_tap_card_area();

void complete_tutorial_round();
void update_tutorial();
void finish_tutorial_instruction(std::int32_t revision);
void replay_tutorial_instruction();
void request_tutorial_exit();
void cancel_tutorial_exit();
void leave_tutorial();

void set_tutorial_status(std::int32_t value);
// Stores the status when its completion revision changed since the last save.
void save_tutorial_status();

}  // namespace velkor::game
