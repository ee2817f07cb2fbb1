// The game's entry points and exported globals, resolved by name, and the
// screen names the hosts print and picture.
#include "game_binding.hpp"

#include <dlfcn.h>

#include <type_traits>

#include "game/game_codes.hpp"
#include "game/option_cards.hpp"
#include "tools/host_common/game_spots.hpp"

namespace host {

namespace game = velkor::game;

// Every lookup is tried even after one fails, so the result names all missing symbols at once, in
// the order asked and separated by ", ". An empty result means every pointer was set.
std::string Game::resolve(void* module) {
    std::string missing;
    auto get = [&](auto** slot, const std::string& name) {
        *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(dlsym(module, name.c_str()));
        if (*slot == nullptr) missing += (missing.empty() ? "" : ", ") + name;
    };
    // Game globals are exported under a prefix, velkor_state_scalar__ for scalars and
    // velkor_state_array__ for arrays. For example, the screen is looked up as
    // velkor_state_scalar__game__screen.
    auto scalar = [&](std::int32_t** slot, const std::string& path) { get(slot, "velkor_state_scalar__" + path); };
    auto field = [&](std::int32_t** slot, const std::string& path) { get(slot, "velkor_state_array__" + path); };
    get(&main, "main");
    get(&tick, "tick");
    get(&render, "render");
    get(&bind, "velkor_aot_bind_runtime_globals");
    get(&trace, "velkor_render_trace_native");
    get(&input, "host_i32");
    get(&input_f, "host_f32");
    get(&words, "gfx_cmd_i32");
    get(&floats, "gfx_cmd_f32");
    get(&bytes, "gfx_cmd_u8");
    get(&request_seq, "host_req_seq");
    get(&request_w, "host_req_window_w_px");
    get(&request_h, "host_req_window_h_px");
    scalar(&screen, "game__screen");
    scalar(&settings_open, "game__settings_open");
    scalar(&level, "game__level");
    scalar(&phase, "game__phase");
    scalar(&phase_ticks, "game__phase_ticks");
    scalar(&option_count, "game__option_count");
    scalar(&goal, "game__goal");
    scalar(&shuffle_ticks, "game__shuffle_ticks");
    scalar(&shake_ticks, "game__shake_ticks");
    scalar(&shuffle_revision, "game__shuffle_revision");
    scalar(&rounds_completed, "game__rounds_completed");
    scalar(&voice_volume, "game__voice_volume");
    scalar(&target_number, "game__target__number");
    scalar(&target_shape, "game__target__shape");
    scalar(&target_color, "game__target__color");
    scalar(&tutorial_step, "game__tutorial_step");
    scalar(&tutorial_round, "game__tutorial_round");
    scalar(&tutorial_pending, "game__tutorial_instruction_pending");
    scalar(&tutorial_exit_confirm, "game__tutorial_exit_confirm");
    scalar(&tutorial_status, "game__tutorial_status");
    scalar(&gate_authorized, "game__parent_gate_authorized");
    scalar(&gate_hold_ticks, "game__parent_gate_hold_ticks");
    // These are arrays indexed by card slot, and matches reads them with the same index i.
    field(&option_number, "game__options__number");
    field(&option_shape, "game__options__shape");
    field(&option_color, "game__options__color");
    field(&option_matched, "game__options__matched");
    return missing;
}

// A requested size of 0 or below counts as no request, so the game's canvas width is used. The
// pointer must have been resolved first.
std::int32_t Game::window_width() const { return *request_w > 0 ? *request_w : game::kCanvasWidth; }

std::int32_t Game::window_height() const { return *request_h > 0 ? *request_h : game::kCanvasHeight; }

// Card i's number, shape and color and the target's are given in the same order, and the game's
// shares_goal decides under the current goal rather than a rule of the host's own.
bool Game::matches(int i) const {
    return game::shares_goal(*goal, {option_number[i], option_shape[i], option_color[i]},
                             {*target_number, *target_shape, *target_color});
}

// The layout depends on how many cards are shown, so the current option count is read on each
// call.
float Game::card_x(int i) const { return card_centre(i, *option_count).x; }

float Game::card_y(int i) const { return card_centre(i, *option_count).y; }

// Order matters: the parent gate wins over an open settings panel, and settings win over every
// other screen. Only then is the screen itself named.
std::string screen_key(const Game& g) {
    const int screen = *g.screen;
    if (screen == game::SCREEN_PARENT_GATE) return "gate";
    if (*g.settings_open != 0) return "settings";
    switch (screen) {
        case game::SCREEN_TITLE: return "title";
        case game::SCREEN_HELP: return "help";
        case game::SCREEN_FIRST_RUN: return "first_run";
        case game::SCREEN_TUTORIAL: return "tutorial";
        default: break;
    }
    // Any other screen counts as a level. The celebration phase gives celebration; otherwise the
    // level number is appended, so level 3 gives level_3.
    if (*g.phase == game::PHASE_CELEBRATING) return "celebration";
    return "level_" + std::to_string(*g.level);
}

}  // namespace host
