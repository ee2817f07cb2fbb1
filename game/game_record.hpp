// Short names for the game record's globals (game.*), for the rules, the
// tutorial, the gate and the driver: g::screen is game.screen, and so on.
// They are references to the exported storage, nothing more.
#pragma once

#include <cstdint>

#include "game/game_state_table.hpp"

namespace velkor::game::g {

// Each name is a reference bound to the exported scalar. Reading or assigning g::screen reads or
// writes velkor_state_scalar__game__screen itself, with no copy to keep in step.
inline std::int32_t& screen = velkor_state_scalar__game__screen;
// settings_open, shuffle_on_mistake, parent_gate_authorized, tutorial_instruction_pending,
// tutorial_exit_confirm and target_matched have the flag role in the state table. Each is stored
// as one byte in the replay snapshot.
inline std::int32_t& settings_open = velkor_state_scalar__game__settings_open;
inline std::int32_t& level = velkor_state_scalar__game__level;
inline std::int32_t& max_number = velkor_state_scalar__game__max_number;
inline std::int32_t& color_count = velkor_state_scalar__game__color_count;
inline std::int32_t& shape_count = velkor_state_scalar__game__shape_count;
inline std::int32_t& option_count = velkor_state_scalar__game__option_count;
inline std::int32_t& shuffle_on_mistake = velkor_state_scalar__game__shuffle_on_mistake;
inline std::int32_t& goal = velkor_state_scalar__game__goal;
inline std::int32_t& matches_remaining = velkor_state_scalar__game__matches_remaining;
// reset_game_state keeps it at 1 or above by replacing a nonpositive seed with 1.
inline std::int32_t& rng_state = velkor_state_scalar__game__rng_state;
inline std::int32_t& phase = velkor_state_scalar__game__phase;
inline std::int32_t& phase_ticks = velkor_state_scalar__game__phase_ticks;
inline std::int32_t& tick_count = velkor_state_scalar__game__tick_count;
inline std::int32_t& rounds_completed = velkor_state_scalar__game__rounds_completed;
// reset_game_state sets it to -1, outside the option indices 0 to 8.
inline std::int32_t& shake_index = velkor_state_scalar__game__shake_index;
inline std::int32_t& shake_ticks = velkor_state_scalar__game__shake_ticks;
inline std::int32_t& shuffle_ticks = velkor_state_scalar__game__shuffle_ticks;
inline std::int32_t& shuffle_revision = velkor_state_scalar__game__shuffle_revision;
inline std::int32_t& easy_help_stage = velkor_state_scalar__game__easy_help_stage;
inline std::int32_t& easy_help_ticks = velkor_state_scalar__game__easy_help_ticks;
inline std::int32_t& prompt_replays = velkor_state_scalar__game__prompt_replays;
inline std::int32_t& pointer_consumed_count = velkor_state_scalar__game__pointer_consumed_count;
inline std::int32_t& audio_event = velkor_state_scalar__game__audio_event;
inline std::int32_t& audio_event_revision = velkor_state_scalar__game__audio_event_revision;
// Set to 80 by reset_game_state, then replaced by the stored preference in game_init.
inline std::int32_t& voice_volume = velkor_state_scalar__game__voice_volume;
inline std::int32_t& parent_gate_reason = velkor_state_scalar__game__parent_gate_reason;
inline std::int32_t& parent_gate_return_screen = velkor_state_scalar__game__parent_gate_return_screen;
inline std::int32_t& parent_gate_hold_ticks = velkor_state_scalar__game__parent_gate_hold_ticks;
inline std::int32_t& parent_gate_authorized = velkor_state_scalar__game__parent_gate_authorized;
inline std::int32_t& tutorial_status = velkor_state_scalar__game__tutorial_status;
inline std::int32_t& tutorial_step = velkor_state_scalar__game__tutorial_step;
inline std::int32_t& tutorial_round = velkor_state_scalar__game__tutorial_round;
inline std::int32_t& tutorial_step_ticks = velkor_state_scalar__game__tutorial_step_ticks;
inline std::int32_t& tutorial_hint_stage = velkor_state_scalar__game__tutorial_hint_stage;
inline std::int32_t& tutorial_instruction_audio = velkor_state_scalar__game__tutorial_instruction_audio;
inline std::int32_t& tutorial_instruction_pending = velkor_state_scalar__game__tutorial_instruction_pending;
inline std::int32_t& tutorial_instruction_wait_ticks = velkor_state_scalar__game__tutorial_instruction_wait_ticks;
inline std::int32_t& tutorial_pending_audio_revision = velkor_state_scalar__game__tutorial_pending_audio_revision;
inline std::int32_t& tutorial_exit_confirm = velkor_state_scalar__game__tutorial_exit_confirm;
// game_init copies this into saved_tutorial_completion_revision after loading the tutorial status.
inline std::int32_t& tutorial_completion_revision = velkor_state_scalar__game__tutorial_completion_revision;
// The target card's number, shape and colour. goal chooses which of these an option card must
// share.
inline std::int32_t& target_number = velkor_state_scalar__game__target__number;
inline std::int32_t& target_shape = velkor_state_scalar__game__target__shape;
inline std::int32_t& target_color = velkor_state_scalar__game__target__color;
inline std::int32_t& target_matched = velkor_state_scalar__game__target__matched;

// The option cards and the reshuffle origins, 9 entries each.
inline std::int32_t* const option_number = velkor_state_array__game__options__number;
// Like option_number, a const pointer to the field's storage. Indices 0 to 8 are valid, matching
// the capacity of game.options.
inline std::int32_t* const option_shape = velkor_state_array__game__options__shape;
inline std::int32_t* const option_color = velkor_state_array__game__options__color;
inline std::int32_t* const option_matched = velkor_state_array__game__options__matched;
// reset_game_state fills it with 0 to 8 in order.
inline std::int32_t* const shuffle_from = velkor_state_array__game__shuffle_from;

}  // namespace velkor::game::g

namespace velkor::game {

// value + step in two's complement: counters that only grow (revisions,
// clocks, tallies) wrap instead of overflowing, whatever a restored state holds.
inline std::int32_t wrapping_add(std::int32_t value, std::int32_t step) {
    // The addition in uint32_t wraps modulo 2^32, and the conversion back is modular in C++20. So
    // INT32_MAX + 1 gives INT32_MIN and -1 + 1 gives 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(step));
}

}  // namespace velkor::game
