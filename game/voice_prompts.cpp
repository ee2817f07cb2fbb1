// Voice prompts: opening the sound device on demand, the fifteen prompt slots
// with their asset tasks, and playing, stopping and keeping the voice's gain
// current. Slots are polled only when a prompt is about to play.
#include <cstdint>

#include "game/game_state_table.hpp"
#include "game/sound.hpp"
#include "game/string_literals.hpp"
#include "velkor/audio.h"
#include "velkor/graphics.h"

namespace velkor::game {
namespace {

constexpr std::int32_t kTaskReady = 3;

// Slot p is played by event p + 7 (slots 0 to 2 by the goal prompt).
constexpr std::int32_t kPromptPaths[kPromptSlotCount] = {
    game_state::literal_id("assets/audio/match-by-color.mp3"),
    game_state::literal_id("assets/audio/match-by-shape.mp3"),
    game_state::literal_id("assets/audio/match-by-number.mp3"),
    game_state::literal_id("assets/audio/tutorial-look-at-card.mp3"),
    game_state::literal_id("assets/audio/tutorial-find-same-color.mp3"),
    game_state::literal_id("assets/audio/tutorial-look-at-choices.mp3"),
    game_state::literal_id("assets/audio/tutorial-find-the-matches.mp3"),
    game_state::literal_id("assets/audio/tutorial-try-again.mp3"),
    game_state::literal_id("assets/audio/tutorial-hint.mp3"),
    game_state::literal_id("assets/audio/tutorial-find-same-shape.mp3"),
    game_state::literal_id("assets/audio/tutorial-find-same-number.mp3"),
    game_state::literal_id("assets/audio/tutorial-level-one.mp3"),
    game_state::literal_id("assets/audio/tutorial-look-at-color.mp3"),
    game_state::literal_id("assets/audio/tutorial-look-at-shape.mp3"),
    game_state::literal_id("assets/audio/tutorial-look-at-number.mp3"),
};

// The slot's fields, or nothing for another table or a slot outside it.
struct Slot {
    std::int32_t* handle;
    std::int32_t* request;
    std::int32_t* state;
    explicit operator bool() const { return handle != nullptr; }
};

Slot slot_of(std::int32_t table, std::int32_t slot) {
    if (table != kPromptAudioAssetsTable || slot < 0 || slot >= kPromptSlotCount) return {nullptr, nullptr, nullptr};
    return {&velkor_state_array__prompt_audio_assets__handle[slot],
            &velkor_state_array__prompt_audio_assets__request[slot],
            &velkor_state_array__prompt_audio_assets__state[slot]};
}

}  // namespace

// A device that failed to open is tried again at the next call.
void ensure_audio_device() {
    if (velkor_state_scalar__audio_ready != 0) return;
    velkor_state_scalar__audio_ready = velkor_jit_audio_init(48000, 2, kToneFrames);
    if (velkor_state_scalar__audio_ready != 0 && velkor_state_scalar__prompt_audio_loaded == 0) {
        request_voice_prompts();
    }
}

// Every slot is requested even when an earlier one was refused.
void request_voice_prompts() {
    release_voice_prompts();
    if (velkor_state_scalar__audio_ready == 0) return;
    bool all = true;
    for (std::int32_t slot = 0; slot < kPromptSlotCount; ++slot) {
        if (request_voice_prompt(kPromptAudioAssetsTable, slot, kPromptPaths[slot]) != 1) all = false;
    }
    velkor_state_scalar__prompt_audio_loaded = all ? 1 : 0;
}

void release_voice_prompts() {
    stop_voice_prompt();
    for (std::int32_t slot = 0; slot < kPromptSlotCount; ++slot) clear_voice_prompt(kPromptAudioAssetsTable, slot);
    velkor_state_scalar__prompt_audio_loaded = 0;
}

std::int32_t request_voice_prompt(std::int32_t table, std::int32_t slot, std::int32_t path) {
    const Slot s = slot_of(table, slot);
    if (!s) return 0;
    clear_voice_prompt(table, slot);
    *s.request = velkor_jit_asset_request_audio(path);
    if (*s.request > 0) {
        *s.state = PROMPT_SLOT_REQUESTED;
        return 1;
    }
    *s.state = PROMPT_SLOT_FAILED;
    return 0;
}

void clear_voice_prompt(std::int32_t table, std::int32_t slot) {
    const Slot s = slot_of(table, slot);
    if (!s) return;
    if (*s.request > 0) velkor_jit_asset_task_cancel(*s.request);
    if (*s.handle != 0) velkor_jit_audio_release(*s.handle);
    *s.request = 0;
    *s.handle = 0;
    *s.state = PROMPT_SLOT_EMPTY;
}

// While the request is outstanding the slot holds the task's reported state;
// a finished task hands over its sound, or the slot fails without one.
std::int32_t poll_voice_prompt(std::int32_t table, std::int32_t slot) {
    const Slot s = slot_of(table, slot);
    if (!s) return 0;
    if (*s.request <= 0) return *s.state;
    *s.state = velkor_jit_asset_task_poll(*s.request);
    if (*s.state == kTaskReady) {
        *s.handle = velkor_jit_asset_task_take_handle(*s.request);
        *s.request = 0;
        if (*s.handle == 0) *s.state = PROMPT_SLOT_FAILED;
    }
    return *s.state;
}

std::int32_t voice_prompt_ready(std::int32_t table, std::int32_t slot) {
    return poll_voice_prompt(table, slot) == PROMPT_SLOT_READY ? 1 : 0;
}

// A new prompt always cuts the one speaking; a muted prompt counts as presented.
std::int32_t play_voice_prompt(std::int32_t slot) {
    stop_voice_prompt();
    if (velkor_state_scalar__game__voice_volume <= 0) return 1;
    if (velkor_state_scalar__audio_ready == 0 || slot < 0 || slot >= kPromptSlotCount) return 0;
    if (voice_prompt_ready(kPromptAudioAssetsTable, slot) == 0) return 0;
    velkor_state_scalar__prompt_audio_voice =
        velkor_jit_audio_play(velkor_state_array__prompt_audio_assets__handle[slot], 0, voice_gain(), 0.0f);
    return velkor_state_scalar__prompt_audio_voice > 0 ? 1 : 0;
}

std::int32_t play_goal_prompt() {
    const std::int32_t goal = velkor_state_scalar__game__goal;
    if (goal < 0 || goal > 2) return 1;
    return play_voice_prompt(goal);
}

void stop_voice_prompt() {
    if (velkor_state_scalar__prompt_audio_voice <= 0) return;
    velkor_jit_audio_stop(velkor_state_scalar__prompt_audio_voice);
    velkor_state_scalar__prompt_audio_voice = 0;
}

void update_voice() {
    const std::int32_t voice = velkor_state_scalar__prompt_audio_voice;
    if (voice <= 0) return;
    if (velkor_jit_audio_voice_is_playing(voice) == 0) {
        velkor_state_scalar__prompt_audio_voice = 0;
    } else {
        velkor_jit_audio_voice_set_volume_pan(voice, voice_gain(), 0.0f);
    }
}

}  // namespace velkor::game
