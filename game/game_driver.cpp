// The game's skeleton: start-up, the state reset, the per-tick order of work,
// the copy of the host input record into the frame record, and the window
// request.
#include "game/game_driver.hpp"

#include <array>
#include <string_view>

#include "game/assets.hpp"
#include "game/frame_writer.hpp"
#include "game/game_codes.hpp"
#include "game/game_record.hpp"
#include "game/match_rules.hpp"
#include "game/parent_gate.hpp"
#include "game/screens.hpp"
#include "game/sound.hpp"
#include "game/tap_dispatch.hpp"
#include "game/tutorial.hpp"
#include "velkor/guest_storage.h"
#include "velkor/input_record.h"
#include "velkor/preferences.h"

namespace velkor::game {
namespace {

// The id of the record that each tick's input is copied into; record_ids derives the ids of its
// fields from it.
inline constexpr std::int32_t kFrameRecord = name_id("frame");
// Passed to request_window as its third argument, which request_window does not use.
inline constexpr std::int32_t kWindowTitle = name_id("Kippamo Fenzo");
// Upper bound for the stored pointer count. It is also the number of pointer slots copied every
// tick, whatever the count.
inline constexpr std::int32_t kMaxPointers = HOST_MAX_POINTERS;
// How many key words are copied from host_i32, starting at HOST_I32_KEYS, into the record's keys
// array.
inline constexpr std::int32_t kKeyCount = HOST_I32_KEY_COUNT;

// Fields of the frame record, in the order they are imported: the path after
// the record's name, the host word it comes from, whether the word is a float
// and whether it is stored as 0/1.
struct ScalarField {
    // Joined to the record's id to form the field's id. It starts with "." because it follows the
    // record's name.
    std::string_view path;
    // Index into host_f32 when from_float is set, otherwise into host_i32.
    int word;
    bool from_float;
    // Read only for integer words, which then pass through as_flag: 0 stays 0 and any other value,
    // negative included, becomes 1.
    bool boolean;
};

// Imported first, in this order. RecordIds::head holds their ids at the same indices.
constexpr ScalarField kHead[] = {
    {".time_ms", HOST_I32_TIME_MS, false, false},       {".time_us", HOST_I32_TIME_US, false, false},
    {".tick_index", HOST_I32_TICK_INDEX, false, false}, {".version", HOST_I32_VERSION, false, false},
    {".flags", HOST_I32_FLAGS, false, false},           {".tick_hz", HOST_I32_TICK_HZ, false, false},
    {".window_focused", HOST_I32_WINDOW_FOCUSED, false, true},
    {".window_minimized", HOST_I32_WINDOW_MINIMIZED, false, true},
    {".quit_requested", HOST_I32_QUIT_REQUESTED, false, true},
};
// Imported after the pointer counts. RecordIds::display holds their ids at the same indices.
constexpr ScalarField kDisplay[] = {
    {".display.resized", HOST_I32_DISPLAY_RESIZED, false, true},
    {".display.screen_width_px", HOST_I32_SCREEN_WIDTH_PX, false, false},
    {".display.screen_height_px", HOST_I32_SCREEN_HEIGHT_PX, false, false},
    {".display.native_width_px", HOST_I32_NATIVE_WIDTH_PX, false, false},
    {".display.native_height_px", HOST_I32_NATIVE_HEIGHT_PX, false, false},
    {".display.drawable_width_px", HOST_I32_DRAWABLE_WIDTH_PX, false, false},
    {".display.drawable_height_px", HOST_I32_DRAWABLE_HEIGHT_PX, false, false},
    {".display.logical_width", HOST_F32_LOGICAL_WIDTH, true, false},
    {".display.logical_height", HOST_F32_LOGICAL_HEIGHT, true, false},
    {".display.safe_x", HOST_F32_SAFE_X, true, false},
    {".display.safe_y", HOST_F32_SAFE_Y, true, false},
    {".display.safe_width", HOST_F32_SAFE_WIDTH, true, false},
    {".display.safe_height", HOST_F32_SAFE_HEIGHT, true, false},
    {".display.available_width", HOST_F32_AVAILABLE_WIDTH, true, false},
    {".display.available_height", HOST_F32_AVAILABLE_HEIGHT, true, false},
    {".display.content_scale", HOST_F32_CONTENT_SCALE, true, false},
    {".display.raster_scale", HOST_F32_RASTER_SCALE, true, false},
    {".display.generation", HOST_I32_DISPLAY_GENERATION, false, false},
    {".display.density_generation", HOST_I32_DENSITY_GENERATION, false, false},
};

// Pointer fields, in the order of their words within a pointer's i32 and f32 words.
constexpr std::string_view kPointerIntFields[] = {"id", "is_down", "went_down", "went_up"};
// Each pointer has six float words in this order. Its four int words follow kPointerIntFields;
// word 0 (id) is copied as is and words 1 to 3 are reduced to 0/1.
constexpr std::string_view kPointerFloatFields[] = {"x_logical",  "y_logical",    "dx_logical",
                                                    "dy_logical", "x_normalized", "y_normalized"};

// The ids of one record's fields, derived from the record's id at run time and
// kept for the last record imported, so a tick hashes nothing.
struct RecordIds {
    // The record these ids were derived for. A call with any other record rehashes every id.
    std::int32_t record = 0;
    // False until the first fill, so the zeroed ids of the static are never returned as a cache
    // hit.
    bool ready = false;
    std::array<std::int32_t, std::size(kHead)> head{};
    // Kept outside the kHead table because import_frame_input clamps the count and copies both
    // separately.
    std::int32_t pointer_count = 0;
    std::int32_t dropped_pointer_count = 0;
    std::array<std::int32_t, std::size(kDisplay)> display{};
    // Id of the ".pointers" table. A pointer field is addressed by this id together with a bare
    // field id from kPointerIntIds or kPointerFloatIds.
    std::int32_t pointers = 0;
    // Id of the ".keys" array. Its words are stored with field id 0, since a plain array has no
    // field name.
    std::int32_t keys = 0;
};

// Only one record is cached, and the returned reference is to the static. A later call for another
// record changes the ids an earlier caller still holds, and alternating between two records
// rehashes on every call.
const RecordIds& record_ids(std::int32_t record) {
    static RecordIds ids;
    if (ids.ready && ids.record == record) return ids;
    ids.record = record;
    // Each id is derived from the record's id and the field's suffix, for example the record id
    // with ".time_ms" for the first head field.
    for (std::size_t i = 0; i < std::size(kHead); ++i) ids.head[i] = name_id_continue(record, kHead[i].path);
    ids.pointer_count = name_id_continue(record, ".pointer_count");
    ids.dropped_pointer_count = name_id_continue(record, ".dropped_pointer_count");
    for (std::size_t i = 0; i < std::size(kDisplay); ++i) ids.display[i] = name_id_continue(record, kDisplay[i].path);
    ids.pointers = name_id_continue(record, ".pointers");
    ids.keys = name_id_continue(record, ".keys");
    ids.ready = true;
    return ids;
}

// Bare field names hashed at compile time. They do not depend on the record, because the array
// store takes the table id and the field id separately.
constexpr std::array<std::int32_t, 4> kPointerIntIds = {name_id(kPointerIntFields[0]), name_id(kPointerIntFields[1]),
                                                        name_id(kPointerIntFields[2]), name_id(kPointerIntFields[3])};
constexpr std::array<std::int32_t, 6> kPointerFloatIds = {
    name_id(kPointerFloatFields[0]), name_id(kPointerFloatFields[1]), name_id(kPointerFloatFields[2]),
    name_id(kPointerFloatFields[3]), name_id(kPointerFloatFields[4]), name_id(kPointerFloatFields[5])};

// 0 maps to 0, and every other word, such as 7 or -1, maps to 1.
std::int32_t as_flag(std::int32_t word) { return word != 0 ? 1 : 0; }

void import_scalar(std::int32_t id, const ScalarField& field) {
    if (field.from_float) {
        velkor_jit_global_f32_store(id, velkor_state_array__host_f32[field.word]);
    } else {
        const std::int32_t word = velkor_state_array__host_i32[field.word];
        velkor_jit_global_i32_store(id, field.boolean ? as_flag(word) : word);
    }
}

// The point of pointer 0, when at least one pointer is active.
struct Pointer0 {
    // True when pointer_count is above zero. When it is false, the other fields still hold slot
    // 0's copied words, so callers test this first.
    bool active;
    bool is_down;
    bool went_down;
    bool went_up;
    float x;
    float y;
};

// Reads slot 0 of the frame record as import_frame_input last stored it. All other pointers are
// ignored.
Pointer0 pointer0() {
    return Pointer0{velkor_state_scalar__frame__pointer_count > 0,
                    velkor_state_array__frame__pointers__is_down[0] != 0,
                    velkor_state_array__frame__pointers__went_down[0] != 0,
                    velkor_state_array__frame__pointers__went_up[0] != 0,
                    velkor_state_array__frame__pointers__x_logical[0],
                    velkor_state_array__frame__pointers__y_logical[0]};
}

// The grown-ups gate's own handling of pointer 0, before any tap dispatch.
void handle_gate_pointer(const Pointer0& p) {
    // Holding needs an active, pressed pointer 0 over the hold button. The update runs on every
    // call, so a release or a finger leaving the button passes 0.
    const bool holding = p.active && p.is_down && gate_hold_button_hit(p.x, p.y) != 0;
    update_parent_gate_hold(holding ? 1 : 0);
    // Button taps are judged only on the tick pointer 0 went down.
    if (!p.active || !p.went_down) return;
    if (parent_gate_button_tap(1, p.x, p.y) != GATE_REASON_WEBSITE) return;
    // The gate closed for the website: open it, or show the gate again.
    if (open_website(website_address_literal()) != 1) open_parent_gate(GATE_REASON_WEBSITE, SCREEN_HELP);
}

}  // namespace

std::int32_t game_init() {
    // Must run first: it overwrites voice_volume with 80 and tutorial_status with
    // TUTORIAL_NOT_SEEN, which would otherwise replace the stored values applied below.
    reset_game_state(kGameSeed);
    request_window(kCanvasWidth, kCanvasHeight, kWindowTitle);
    load_fonts_and_assets();
    // These four audio scalars are cleared here rather than by reset_game_state, and before
    // ensure_audio_device is called.
    velkor_state_scalar__audio_ready = 0;
    velkor_state_scalar__prompt_audio_loaded = 0;
    velkor_state_scalar__presented_audio_revision = 0;
    velkor_state_scalar__prompt_audio_voice = 0;
    ensure_audio_device();
    // 80 is used when nothing is stored, the same value reset_game_state sets.
    set_voice_volume(velkor_jit_storage_load_i32(kStorageNamespace, kVoiceVolumeKey, 80));
    // A missing status loads as TUTORIAL_NOT_SEEN, which makes choose_first_screen move to the
    // first-run screen.
    set_tutorial_status(velkor_jit_storage_load_i32(kStorageNamespace, kTutorialStatusKey, TUTORIAL_NOT_SEEN));
    // Taken after set_tutorial_status, so it records the revision as the loaded status left it.
    velkor_state_scalar__saved_tutorial_completion_revision = g::tutorial_completion_revision;
    // Runs last because it reads the tutorial status loaded above.
    choose_first_screen();
    return 0;
}

std::int32_t game_tick() {
    // Taken before any input is handled. A tap that opens or closes the gate this tick therefore
    // still counts as a gate tick below.
    const std::int32_t screen_at_start = g::screen;
    import_frame_input(kFrameRecord);
    // Gate handling runs only when the tick began on the gate screen, and before tap dispatch sees
    // the same pointer.
    if (screen_at_start == SCREEN_PARENT_GATE) handle_gate_pointer(pointer0());

    // Read again after the gate handling. Only the release of pointer 0 dispatches a tap.
    const Pointer0 p = pointer0();
    if (p.active && p.went_up) dispatch_tap(p.x, p.y);

    // Rules, audio and tutorial updates are skipped on any tick that began or ended on the gate
    // screen, for example the tick on which a tap opens the gate.
    if (screen_at_start != SCREEN_PARENT_GATE && g::screen != SCREEN_PARENT_GATE) {
        update_round();
        handle_audio_event();
        update_voice();
        const std::int32_t presented = velkor_state_scalar__presented_audio_revision;
        // The pending instruction finishes once its audio revision has been presented and
        // prompt_audio_voice is 0, or at once when the voice volume is 0 or less.
        if (g::tutorial_instruction_pending != 0 && presented == g::tutorial_pending_audio_revision &&
            (g::voice_volume <= 0 || velkor_state_scalar__prompt_audio_voice == 0)) {
            finish_tutorial_instruction(presented);
        }
        save_tutorial_status();
    }
    return 0;
}

// Returns whatever gfx_frame_construction_end makes of the screen's result.
std::int32_t game_render() {
    gfx_frame_construction_begin();
    const std::int32_t result = render_game_screen();
    return gfx_frame_construction_end(result);
}

void reset_game_state(std::int32_t seed) {
    g::screen = SCREEN_TITLE;
    g::settings_open = 0;
    g::level = 1;
    g::max_number = 6;
    g::color_count = 4;
    g::shape_count = 5;
    g::option_count = 6;
    g::shuffle_on_mistake = 0;
    g::goal = GOAL_COLOR;
    g::matches_remaining = 0;
    // A seed of 0 or below becomes 1, so rng_state is never zero after a reset. For example, seed
    // 0 or -5 gives 1.
    g::rng_state = seed > 0 ? seed : 1;
    g::phase = PHASE_PLAYING;
    g::phase_ticks = 0;
    g::tick_count = 0;
    g::rounds_completed = 0;
    // -1 lies outside the option indices 0 to 8.
    g::shake_index = -1;
    g::shake_ticks = 0;
    g::shuffle_ticks = 0;
    g::shuffle_revision = 0;
    g::easy_help_stage = 0;
    g::easy_help_ticks = 0;
    g::prompt_replays = 0;
    g::pointer_consumed_count = 0;
    g::audio_event = 0;
    g::audio_event_revision = 0;
    g::voice_volume = 80;
    g::parent_gate_reason = 0;
    g::parent_gate_return_screen = 0;
    g::parent_gate_hold_ticks = 0;
    g::parent_gate_authorized = 0;
    g::tutorial_status = TUTORIAL_NOT_SEEN;
    g::tutorial_step = 0;
    g::tutorial_round = 0;
    g::tutorial_step_ticks = 0;
    g::tutorial_hint_stage = 0;
    g::tutorial_instruction_audio = 0;
    g::tutorial_instruction_pending = 0;
    g::tutorial_instruction_wait_ticks = 0;
    g::tutorial_pending_audio_revision = 0;
    g::tutorial_exit_confirm = 0;
    g::tutorial_completion_revision = 0;
    // The identity mapping: slot i starts from slot i.
    for (std::int32_t i = 0; i < kOptionSlots; ++i) g::shuffle_from[i] = i;
}

// Order of import: head scalars, pointer counts, display, every pointer slot, then keys. All of it
// comes from this tick's host arrays.
void import_frame_input(std::int32_t record_id) {
    const RecordIds& ids = record_ids(record_id);
    for (std::size_t i = 0; i < std::size(kHead); ++i) import_scalar(ids.head[i], kHead[i]);

    // The pointer count as given, then held to 0..8 through the stored value.
    velkor_jit_global_i32_store(ids.pointer_count, velkor_state_array__host_i32[HOST_I32_POINTER_COUNT]);
    // Clamping works on the stored value. A host count of 12 is stored, read back and replaced by
    // kMaxPointers; a count of -3 becomes 0.
    if (velkor_jit_global_i32_load(ids.pointer_count) < 0) velkor_jit_global_i32_store(ids.pointer_count, 0);
    if (velkor_jit_global_i32_load(ids.pointer_count) > kMaxPointers) {
        velkor_jit_global_i32_store(ids.pointer_count, kMaxPointers);
    }
    // The dropped count is copied without clamping.
    velkor_jit_global_i32_store(ids.dropped_pointer_count, velkor_state_array__host_i32[HOST_I32_DROPPED_POINTERS]);
    for (std::size_t i = 0; i < std::size(kDisplay); ++i) import_scalar(ids.display[i], kDisplay[i]);

    // All kMaxPointers slots are copied every tick, not just the first pointer_count, so slots
    // past the count also hold the host's words.
    for (std::int32_t i = 0; i < kMaxPointers; ++i) {
        const std::int32_t* words = velkor_state_array__host_i32 + HOST_I32_POINTERS + HOST_I32_POINTER_STRIDE * i;
        velkor_jit_global_i32_array_store(ids.pointers, kPointerIntIds[0], i, words[0]);
        // Words 1 to 3 (is_down, went_down, went_up) go through as_flag. Word 0, the id, is copied
        // unchanged.
        for (int k = 1; k < 4; ++k) velkor_jit_global_i32_array_store(ids.pointers, kPointerIntIds[k], i, as_flag(words[k]));
        const float* floats = velkor_state_array__host_f32 + HOST_F32_POINTER_STRIDE * i;
        for (int k = 0; k < 6; ++k) velkor_jit_global_f32_array_store(ids.pointers, kPointerFloatIds[k], i, floats[k]);
    }
    import_frame_keys(record_id);
}

// Hashes nothing when record_id matches the last record imported.
void import_frame_keys(std::int32_t record_id) {
    const std::int32_t keys = record_ids(record_id).keys;
    for (std::int32_t k = 0; k < kKeyCount; ++k) {
        // Field id 0 addresses the plain keys array, which has no field name.
        velkor_jit_global_i32_array_store(keys, 0, k, velkor_state_array__host_i32[HOST_I32_KEYS + k]);
    }
}

void choose_first_screen() {
    // Only moves away from the title screen, so any other screen already set is kept.
    if (g::tutorial_status == TUTORIAL_NOT_SEEN && g::screen == SCREEN_TITLE) g::screen = SCREEN_FIRST_RUN;
}

// Always returns 1. The title argument is unnamed and not passed on.
std::int32_t request_window(std::int32_t width_px, std::int32_t height_px, std::int32_t) {
    post_window_size_request(width_px, height_px);
    return 1;
}

void post_window_size_request(std::int32_t width_px, std::int32_t height_px) {
    // Assigned rather than OR-ed, so any earlier request flag is replaced.
    velkor_state_scalar__host_req_flags = HOST_REQ_WINDOW_SIZE;
    velkor_state_scalar__host_req_window_w_px = width_px;
    velkor_state_scalar__host_req_window_h_px = height_px;
    // Advanced only after the flags and size are written. wrapping_add takes INT32_MAX to
    // INT32_MIN instead of overflowing.
    velkor_state_scalar__host_req_seq = wrapping_add(velkor_state_scalar__host_req_seq, 1);
}

}  // namespace velkor::game
