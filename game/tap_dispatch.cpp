// Tap dispatch: the first matching line of a fixed table acts, per screen, in
// a fixed order; a tap that matches nothing does nothing. Every rectangle test
// has inclusive edges.
#include "game/tap_dispatch.hpp"

#include "game/game_codes.hpp"
#include "game/game_record.hpp"
#include "game/match_rules.hpp"
#include "game/parent_gate.hpp"
#include "game/sound.hpp"
#include "game/tutorial.hpp"
#include "velkor/preferences.h"

namespace velkor::game {
namespace {

// Rectangles are left, top, width, height. For example, the menu button covers x from 730 to 860
// and y from 40 to 170.
bool hit(float x, float y, float rx, float ry, float rw, float rh) { return point_in_rect(x, y, rx, ry, rw, rh) != 0; }

// The same rectangle requests the tutorial exit on the tutorial screen and acts as the menu button
// on the title, play and help screens.
bool menu_button_hit(float x, float y) { return hit(x, y, 730, 40, 130, 130); }

void settings_tap(float x, float y) {
    // Each tap on the slider row sets the volume from x, stores it at once, and pushes the new
    // gain to a voice that is still speaking.
    if (hit(x, y, 150, 940, 600, 180)) {
        set_voice_volume(volume_from_slider(x));
        velkor_jit_storage_save_i32(kStorageNamespace, kVoiceVolumeKey, g::voice_volume);
        update_voice();
    } else if (hit(x, y, 220, 1200, 460, 150)) {
        close_settings();
    }
}

void first_run_tap(float x, float y) {
    if (hit(x, y, 150, 920, 600, 200)) {
        start_tutorial();
    } else if (hit(x, y, 250, 1230, 400, 150)) {
        leave_tutorial();
    }
}

void tutorial_tap(float x, float y) {
    // While the exit dialog is shown, only its two buttons respond, and every other tap is
    // swallowed. These rectangles match the buttons that exit_dialog draws.
    if (g::tutorial_exit_confirm != 0) {
        if (hit(x, y, 150, 850, 600, 180)) {
            cancel_tutorial_exit();
        } else if (hit(x, y, 200, 1140, 500, 150)) {
            leave_tutorial();
        }
        return;
    }
    if (menu_button_hit(x, y)) {
        request_tutorial_exit();
        return;
    }
    if (hit(x, y, 190, 1800, 520, 130)) {
        replay_tutorial_instruction();
        return;
    }
    const std::int32_t step = g::tutorial_step;
    // The big-card and attribute steps share one rectangle, and the step decides which one acts. A
    // tap that misses the current step's rectangle falls through to the option cards.
    if (step == TUTORIAL_STEP_BIG_CARD && hit(x, y, 330, 230, 240, 330)) {
        tutorial_tap_big_card();
    } else if (step == TUTORIAL_STEP_RULE && hit(x, y, 190, 680, 520, 180)) {
        tutorial_tap_goal_banner();
    } else if (step == TUTORIAL_STEP_ATTRIBUTE && hit(x, y, 330, 230, 240, 330)) {
        tutorial_tap_attribute();
    } else if (step == TUTORIAL_STEP_CHOICES && hit(x, y, 30, 990, 840, 760)) {
        tutorial_tap_card_area();
    } else {
        const std::int32_t slot = option_at(x, y);
        if (slot >= 0) tap_option(slot);
    }
}

void title_tap(float x, float y) {
    if (hit(x, y, 70, 390, 500, 90)) {
        start_tutorial();
        return;
    }
    if (help_button_hit(x, y) != 0) {
        open_help();
        return;
    }
    // Level buttons are 250 tall and 310 apart: level 1 spans y 500 to 750 and level 2 spans 810
    // to 1060. A tap in the gap between them does nothing.
    for (std::int32_t b = 1; b <= playable_level_count(); ++b) {
        if (hit(x, y, 80, 500 + static_cast<float>(b - 1) * 310, 740, 250)) {
            start_level(b);
            return;
        }
    }
}

void play_tap(float x, float y) {
    // This is the goal banner, the same rectangle the tutorial highlights at its rule step.
    if (hit(x, y, 190, 680, 520, 180)) {
        replay_goal_prompt();
        return;
    }
    const std::int32_t slot = option_at(x, y);
    if (slot >= 0) tap_option(slot);
}

}  // namespace

void dispatch_tap(float x, float y) {
    // Counted before any screen test, so a tap that ends up doing nothing is still counted.
    g::pointer_consumed_count = wrapping_add(g::pointer_consumed_count, 1);
    const std::int32_t screen = g::screen;
    // On the parent gate, only cancel responds, and the sound device is not touched.
    if (screen == SCREEN_PARENT_GATE) {
        if (gate_cancel_hit(x, y) != 0) cancel_parent_gate();
        return;
    }
    // Every tap outside the gate opens the sound device, or retries a device that failed to open.
    ensure_audio_device();
    // The settings overlay takes every tap, whichever screen lies beneath it.
    if (g::settings_open != 0) {
        settings_tap(x, y);
        return;
    }
    if (screen == SCREEN_FIRST_RUN) {
        first_run_tap(x, y);
        return;
    }
    if (screen == SCREEN_TUTORIAL) {
        tutorial_tap(x, y);
        return;
    }
    if ((screen == SCREEN_TITLE || screen == SCREEN_PLAY || screen == SCREEN_HELP) && menu_button_hit(x, y)) {
        if (screen == SCREEN_PLAY) {
            leave_round_to_title();
        } else if (screen == SCREEN_HELP) {
            close_help();
        } else {
            open_settings();
        }
        return;
    }
    if (screen == SCREEN_TITLE) {
        title_tap(x, y);
    } else if (screen == SCREEN_HELP) {
        if (website_button_hit(x, y) != 0) open_parent_gate(GATE_REASON_WEBSITE, SCREEN_HELP);
    } else {
        play_tap(x, y);
    }
}

void open_settings() { g::settings_open = 1; }

void close_settings() { g::settings_open = 0; }

void open_help() {
    // Help opens only from the title with settings closed; otherwise the call does nothing.
    if (g::screen == SCREEN_TITLE && g::settings_open == 0) g::screen = SCREEN_HELP;
}

void close_help() {
    if (g::screen == SCREEN_HELP) g::screen = SCREEN_TITLE;
}

void replay_goal_prompt() {
    // The prompt is only posted here. handle_audio_event plays it on a later tick, and keeps
    // retrying while the sound is not ready yet.
    if (g::settings_open != 0 || g::screen != SCREEN_PLAY || g::phase != PHASE_PLAYING) return;
    g::prompt_replays = wrapping_add(g::prompt_replays, 1);
    post_audio_event(AUDIO_EVENT_GOAL_PROMPT);
}

std::int32_t help_button_hit(float x, float y) { return point_in_rect(x, y, 620, 390, 200, 90); }

}  // namespace velkor::game
