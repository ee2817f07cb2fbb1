// The game as a host sees it: its entry points and the exported globals that
// the hosts read and write, resolved by name from the loaded module, and the
// name of the screen it shows.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct Game {
    using Entry = std::int32_t (*)();
    Entry main = nullptr, tick = nullptr, render = nullptr;
    void (*bind)() = nullptr;
    std::uint32_t (*trace)(const std::int32_t*, const float*, const std::uint8_t*) = nullptr;
    std::int32_t* input = nullptr;
    float* input_f = nullptr;
    std::int32_t* words = nullptr;
    float* floats = nullptr;
    std::uint8_t* bytes = nullptr;
    std::int32_t *request_seq = nullptr, *request_w = nullptr, *request_h = nullptr;
    std::int32_t *screen = nullptr, *settings_open = nullptr, *level = nullptr, *phase = nullptr,
                 *phase_ticks = nullptr, *option_count = nullptr, *goal = nullptr, *shuffle_ticks = nullptr,
                 *shake_ticks = nullptr, *rounds_completed = nullptr, *voice_volume = nullptr,
                 *target_number = nullptr, *target_shape = nullptr, *target_color = nullptr,
                 *tutorial_step = nullptr, *tutorial_round = nullptr, *tutorial_pending = nullptr,
                 *tutorial_exit_confirm = nullptr, *tutorial_status = nullptr, *gate_authorized = nullptr,
                 *gate_hold_ticks = nullptr, *shuffle_revision = nullptr;
    std::int32_t *option_number = nullptr, *option_shape = nullptr, *option_color = nullptr,
                 *option_matched = nullptr;

    // Resolves every name; the names that are missing, comma-separated.
    std::string resolve(void* module);

    // The window size the game asked for last, or its canvas size while it
    // has asked for none.
    std::int32_t window_width() const;
    std::int32_t window_height() const;

    // The render trace of the command frame the game wrote last.
    std::uint32_t frame_trace() const { return trace(words, floats, bytes); }

    // Whether option card i matches the target on the round's goal.
    bool matches(int i) const;
    // The card's centre on the canvas, by the game's own layout.
    float card_x(int i) const;
    float card_y(int i) const;
};

// The screen the game shows, named as the headless pictures are: first_run,
// tutorial, title, level_1 to level_4, settings, help, gate, celebration.
std::string screen_key(const Game& game);

}  // namespace host
