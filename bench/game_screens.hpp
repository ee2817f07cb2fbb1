// The screens a benchmark of the game puts it on, how it gets there once the
// game has started, and how a screen is held in place from frame to frame.
#pragma once

#include "game/game_codes.hpp"
#include "game/game_record.hpp"
#include "game/match_rules.hpp"
#include "game/parent_gate.hpp"
#include "game/tutorial.hpp"

namespace velkor::game {

enum class Screen { Title, FirstRun, PlayLevel1, PlayLevel4, Celebration, Tutorial, Settings, Help, Gate };

inline void show_screen(Screen screen) {
    switch (screen) {
        case Screen::Title: g::screen = SCREEN_TITLE; break;
        case Screen::FirstRun: break;
        case Screen::PlayLevel1: start_level(1); break;
        case Screen::PlayLevel4: start_level(4); break;
        case Screen::Celebration: start_level(4); break;
        case Screen::Tutorial:
            start_tutorial();
            set_tutorial_step(TUTORIAL_STEP_YOUR_TURN, 0);
            break;
        case Screen::Settings:
            g::screen = SCREEN_TITLE;
            g::settings_open = 1;
            break;
        case Screen::Help: g::screen = SCREEN_HELP; break;
        case Screen::Gate:
            g::screen = SCREEN_HELP;
            open_parent_gate(GATE_REASON_WEBSITE, SCREEN_HELP);
            break;
    }
}

// Held in place between frames so every frame shows the same screen: the
// celebration goes round its animation.
inline void keep(Screen screen, long frame) {
    if (screen == Screen::Celebration) {
        g::phase = PHASE_CELEBRATING;
        g::phase_ticks = static_cast<std::int32_t>(20 + frame % 150);
    }
}

}  // namespace velkor::game
