// The game's globals, declared once.
//
// Every global is listed here with its path, element kind, capacity and role;
// the storage definitions, exported symbols, registration order and replay
// snapshot layout are all derived from this list. A path is written as the
// symbol spells it, with "__" for each "." of the dotted path.
//
//   SCALAR(path, kind, role)
//   ARRAY(path, kind, capacity, role)     a plain array; also a collection
//   TABLE(path, capacity, role)           a struct-of-arrays collection
//   FIELD(path, field, kind, role)        one field of the TABLE above it
//
// Kinds: i32, f32, u8. Roles:
//   host     host-facing; a second, plain symbol names the same storage; bound
//            first; not in the replay snapshot
//   unsaved  rebuilt every tick or frame; not in the replay snapshot
//   saved    in the replay snapshot, four bytes per value
//   flag     a 0/1 boolean, one byte per value in the replay snapshot
// Every collection X also has the i32 scalars X.length (0) and X.max_length
// (its capacity), saved when X is.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/common/fnv1a.hpp"
#include "velkor/export.h"

// The single list from which every declaration, path, registry entry and binding order below is
// expanded, each expansion passing its own four macros. A FIELD must come after its TABLE, because
// the field's array is sized by the capacity constant the TABLE declares. Host entries bind in the
// order listed here. All other entries are sorted, so their place in the list only sets their
// order in kStateGlobals.
#define VELKOR_GAME_STATE(SCALAR, ARRAY, TABLE, FIELD)                                \
    /* Host interface: input record, command frame, window requests. */              \
    ARRAY(host_i32, i32, 768, host)                                                  \
    ARRAY(host_f32, f32, 64, host)                                                   \
    ARRAY(gfx_cmd_i32, i32, 67888, host)                                             \
    ARRAY(gfx_cmd_f32, f32, 146564, host)                                            \
    ARRAY(gfx_cmd_u8, u8, 65536, host)                                               \
    SCALAR(host_req_seq, i32, host)                                                  \
    SCALAR(host_req_flags, i32, host)                                                \
    SCALAR(host_req_window_w_px, i32, host)                                          \
    SCALAR(host_req_window_h_px, i32, host)                                          \
    /* The per-tick copy of the input. */                                            \
    SCALAR(frame__time_ms, i32, unsaved)                                             \
    SCALAR(frame__time_us, i32, unsaved)                                             \
    SCALAR(frame__tick_index, i32, unsaved)                                          \
    SCALAR(frame__version, i32, unsaved)                                             \
    SCALAR(frame__flags, i32, unsaved)                                               \
    SCALAR(frame__tick_hz, i32, unsaved)                                             \
    SCALAR(frame__window_focused, i32, unsaved)                                      \
    SCALAR(frame__window_minimized, i32, unsaved)                                    \
    SCALAR(frame__quit_requested, i32, unsaved)                                      \
    SCALAR(frame__pointer_count, i32, unsaved)                                       \
    SCALAR(frame__dropped_pointer_count, i32, unsaved)                               \
    SCALAR(frame__display__resized, i32, unsaved)                                    \
    SCALAR(frame__display__screen_width_px, i32, unsaved)                            \
    SCALAR(frame__display__screen_height_px, i32, unsaved)                           \
    SCALAR(frame__display__native_width_px, i32, unsaved)                            \
    SCALAR(frame__display__native_height_px, i32, unsaved)                           \
    SCALAR(frame__display__drawable_width_px, i32, unsaved)                          \
    SCALAR(frame__display__drawable_height_px, i32, unsaved)                         \
    SCALAR(frame__display__generation, i32, unsaved)                                 \
    SCALAR(frame__display__density_generation, i32, unsaved)                         \
    SCALAR(frame__display__logical_width, f32, unsaved)                              \
    SCALAR(frame__display__logical_height, f32, unsaved)                             \
    SCALAR(frame__display__safe_x, f32, unsaved)                                     \
    SCALAR(frame__display__safe_y, f32, unsaved)                                     \
    SCALAR(frame__display__safe_width, f32, unsaved)                                 \
    SCALAR(frame__display__safe_height, f32, unsaved)                                \
    SCALAR(frame__display__available_width, f32, unsaved)                            \
    SCALAR(frame__display__available_height, f32, unsaved)                           \
    SCALAR(frame__display__content_scale, f32, unsaved)                              \
    SCALAR(frame__display__raster_scale, f32, unsaved)                               \
    ARRAY(frame__keys, i32, 512, unsaved)                                            \
    TABLE(frame__pointers, 8, unsaved)                                               \
    FIELD(frame__pointers, id, i32, unsaved)                                         \
    FIELD(frame__pointers, is_down, i32, unsaved)                                    \
    FIELD(frame__pointers, went_down, i32, unsaved)                                  \
    FIELD(frame__pointers, went_up, i32, unsaved)                                    \
    FIELD(frame__pointers, x_logical, f32, unsaved)                                  \
    FIELD(frame__pointers, y_logical, f32, unsaved)                                  \
    FIELD(frame__pointers, dx_logical, f32, unsaved)                                 \
    FIELD(frame__pointers, dy_logical, f32, unsaved)                                 \
    FIELD(frame__pointers, x_normalized, f32, unsaved)                               \
    FIELD(frame__pointers, y_normalized, f32, unsaved)                               \
    /* The game record. */                                                           \
    SCALAR(game__screen, i32, saved)                                                 \
    SCALAR(game__settings_open, i32, flag)                                           \
    SCALAR(game__level, i32, saved)                                                  \
    SCALAR(game__max_number, i32, saved)                                             \
    SCALAR(game__color_count, i32, saved)                                            \
    SCALAR(game__shape_count, i32, saved)                                            \
    SCALAR(game__option_count, i32, saved)                                           \
    SCALAR(game__shuffle_on_mistake, i32, flag)                                      \
    SCALAR(game__goal, i32, saved)                                                   \
    SCALAR(game__matches_remaining, i32, saved)                                      \
    SCALAR(game__rng_state, i32, saved)                                              \
    SCALAR(game__phase, i32, saved)                                                  \
    SCALAR(game__phase_ticks, i32, saved)                                            \
    SCALAR(game__tick_count, i32, saved)                                             \
    SCALAR(game__rounds_completed, i32, saved)                                       \
    SCALAR(game__shake_index, i32, saved)                                            \
    SCALAR(game__shake_ticks, i32, saved)                                            \
    SCALAR(game__shuffle_ticks, i32, saved)                                          \
    SCALAR(game__shuffle_revision, i32, saved)                                       \
    SCALAR(game__easy_help_stage, i32, saved)                                        \
    SCALAR(game__easy_help_ticks, i32, saved)                                        \
    SCALAR(game__prompt_replays, i32, saved)                                         \
    SCALAR(game__pointer_consumed_count, i32, saved)                                 \
    SCALAR(game__audio_event, i32, saved)                                            \
    SCALAR(game__audio_event_revision, i32, saved)                                   \
    SCALAR(game__voice_volume, i32, saved)                                           \
    SCALAR(game__parent_gate_reason, i32, saved)                                     \
    SCALAR(game__parent_gate_return_screen, i32, saved)                              \
    SCALAR(game__parent_gate_hold_ticks, i32, saved)                                 \
    SCALAR(game__parent_gate_authorized, i32, flag)                                  \
    SCALAR(game__tutorial_status, i32, saved)                                        \
    SCALAR(game__tutorial_step, i32, saved)                                          \
    SCALAR(game__tutorial_round, i32, saved)                                         \
    SCALAR(game__tutorial_step_ticks, i32, saved)                                    \
    SCALAR(game__tutorial_hint_stage, i32, saved)                                    \
    SCALAR(game__tutorial_instruction_audio, i32, saved)                             \
    SCALAR(game__tutorial_instruction_pending, i32, flag)                            \
    SCALAR(game__tutorial_instruction_wait_ticks, i32, saved)                        \
    SCALAR(game__tutorial_pending_audio_revision, i32, saved)                        \
    SCALAR(game__tutorial_exit_confirm, i32, flag)                                   \
    SCALAR(game__tutorial_completion_revision, i32, saved)                           \
    SCALAR(game__target__number, i32, saved)                                         \
    SCALAR(game__target__shape, i32, saved)                                          \
    SCALAR(game__target__color, i32, saved)                                          \
    SCALAR(game__target__matched, i32, flag)                                         \
    TABLE(game__options, 9, saved)                                                   \
    FIELD(game__options, number, i32, saved)                                         \
    FIELD(game__options, shape, i32, saved)                                          \
    FIELD(game__options, color, i32, saved)                                          \
    FIELD(game__options, matched, i32, flag)                                         \
    ARRAY(game__shuffle_from, i32, 9, saved)                                         \
    /* Loaded assets. */                                                             \
    TABLE(sprites, 32, saved)                                                        \
    FIELD(sprites, sprite_ref, i32, saved)                                           \
    FIELD(sprites, width, i32, saved)                                                \
    FIELD(sprites, height, i32, saved)                                               \
    TABLE(bubble_sprites, 4, saved)                                                  \
    FIELD(bubble_sprites, sprite_ref, i32, saved)                                    \
    FIELD(bubble_sprites, width, i32, saved)                                         \
    FIELD(bubble_sprites, height, i32, saved)                                        \
    TABLE(text_runs, 105, saved)                                                     \
    FIELD(text_runs, font, i32, saved)                                               \
    FIELD(text_runs, handle, i32, saved)                                             \
    FIELD(text_runs, width, f32, saved)                                              \
    FIELD(text_runs, height, f32, saved)                                             \
    TABLE(number_runs, 31, saved)                                                    \
    FIELD(number_runs, font, i32, saved)                                             \
    FIELD(number_runs, handle, i32, saved)                                           \
    FIELD(number_runs, width, f32, saved)                                            \
    FIELD(number_runs, height, f32, saved)                                           \
    TABLE(celebration_runs, 2, saved)                                                \
    FIELD(celebration_runs, font, i32, saved)                                        \
    FIELD(celebration_runs, handle, i32, saved)                                      \
    FIELD(celebration_runs, width, f32, saved)                                       \
    FIELD(celebration_runs, height, f32, saved)                                      \
    TABLE(title_runs, 12, saved)                                                     \
    FIELD(title_runs, font, i32, saved)                                              \
    FIELD(title_runs, handle, i32, saved)                                            \
    FIELD(title_runs, width, f32, saved)                                             \
    FIELD(title_runs, height, f32, saved)                                            \
    SCALAR(ui_font, i32, saved)                                                      \
    SCALAR(number_font, i32, saved)                                                  \
    SCALAR(celebration_font, i32, saved)                                             \
    SCALAR(title_font, i32, saved)                                                   \
    SCALAR(assets_loaded, i32, flag)                                                 \
    /* Sound. */                                                                     \
    ARRAY(audio_samples, f32, 4096, saved)                                           \
    TABLE(prompt_audio_assets, 15, saved)                                            \
    FIELD(prompt_audio_assets, handle, i32, saved)                                   \
    FIELD(prompt_audio_assets, request, i32, saved)                                  \
    FIELD(prompt_audio_assets, state, i32, saved)                                    \
    SCALAR(audio_ready, i32, flag)                                                   \
    SCALAR(prompt_audio_loaded, i32, flag)                                           \
    SCALAR(prompt_audio_voice, i32, saved)                                           \
    SCALAR(presented_audio_revision, i32, saved)                                     \
    SCALAR(saved_tutorial_completion_revision, i32, saved)                           \
    /* Scratch. */                                                                   \
    ARRAY(shuffle_remaining, i32, 9, saved)                                          \
    /* Command frame writer. */                                                      \
    SCALAR(gfx_frame_construction_active, i32, unsaved)                              \
    SCALAR(gfx_frame_construction_invalid, i32, unsaved)                             \
    SCALAR(gfx_sprite_writer_token, i32, unsaved)                                    \
    SCALAR(gfx_sprite_writer_next_token, i32, unsaved)                               \
    SCALAR(gfx_sprite_writer_start, i32, unsaved)                                    \
    SCALAR(gfx_sprite_writer_capacity, i32, unsaved)                                 \
    SCALAR(gfx_sprite_writer_written, i32, unsaved)                                  \
    SCALAR(gfx_sprite_writer_clip, i32, unsaved)                                     \
    SCALAR(gfx_sprite_writer_material, i32, unsaved)                                 \
    SCALAR(gfx_sprite_writer_blend, i32, unsaved)                                    \
    SCALAR(gfx_sprite_writer_filter, i32, unsaved)                                   \
    SCALAR(gfx_sprite_writer_pass, i32, unsaved)                                     \
    SCALAR(gfx_sprite_writer_flags, i32, unsaved)                                    \
    SCALAR(gfx_sprite_writer_frame_generation, i32, unsaved)

// Snapshot fields that no longer hold a value but keep their place: (the saved
// scalar they follow, width in bytes), written as zero and skipped on restore.
#define VELKOR_GAME_SNAPSHOT_RESERVED(RESERVED) \
    RESERVED("game.easy_help_ticks", 4)         \
    RESERVED("game.level", 4)                   \
    RESERVED("game.prompt_replays", 4)          \
    RESERVED("game.prompt_replays", 1)

// Maps a kind token to its C++ type by pasting; VELKOR_STATE_TYPE(u8) gives std::uint8_t. A kind
// not listed here fails to compile.
#define VELKOR_STATE_TYPE_i32 std::int32_t
#define VELKOR_STATE_TYPE_f32 float
#define VELKOR_STATE_TYPE_u8 std::uint8_t
#define VELKOR_STATE_TYPE(kind) VELKOR_STATE_TYPE_##kind

// Declarations of every exported state symbol. Table fields take their
// capacity from the table's constant, defined before them.
#define VELKOR_DECLARE_SCALAR(path, kind, role) \
    extern "C" VELKOR_EXPORT VELKOR_STATE_TYPE(kind) velkor_state_scalar__##path;
// Shared by arrays and tables: it declares the capacity constant in velkor::game_state and the two
// length scalars. For game__options that is capacity_game__options = 9,
// velkor_state_scalar__game__options__length and velkor_state_scalar__game__options__max_length.
#define VELKOR_DECLARE_COLLECTION(path, capacity)                                 \
    namespace velkor::game_state {                                                \
    inline constexpr std::int32_t capacity_##path = capacity;                    \
    }                                                                             \
    extern "C" VELKOR_EXPORT std::int32_t velkor_state_scalar__##path##__length;  \
    extern "C" VELKOR_EXPORT std::int32_t velkor_state_scalar__##path##__max_length;
// A plain array is a collection with its own storage, sized by the capacity given in the list.
#define VELKOR_DECLARE_ARRAY(path, kind, capacity, role) \
    VELKOR_DECLARE_COLLECTION(path, capacity)            \
    extern "C" VELKOR_EXPORT VELKOR_STATE_TYPE(kind) velkor_state_array__##path[capacity];
// A table has no storage of its own; only its fields do.
#define VELKOR_DECLARE_TABLE(path, capacity, role) VELKOR_DECLARE_COLLECTION(path, capacity)
// Sized by the table's capacity constant, as in velkor_state_array__game__options__number[9]. This
// is why each table must be listed before its fields.
#define VELKOR_DECLARE_FIELD(path, field, kind, role) \
    extern "C" VELKOR_EXPORT VELKOR_STATE_TYPE(kind)   \
        velkor_state_array__##path##__##field[velkor::game_state::capacity_##path];

// Every symbol is extern "C". It therefore keeps the exact name velkor_state_scalar__<path> or
// velkor_state_array__<path> that the driver and the game record refer to.
VELKOR_GAME_STATE(VELKOR_DECLARE_SCALAR, VELKOR_DECLARE_ARRAY, VELKOR_DECLARE_TABLE, VELKOR_DECLARE_FIELD)

namespace velkor::game_state {

// The list's element kinds i32, f32 and u8.
enum class ElementKind : std::uint8_t { I32, F32, U8 };
// The list's roles, in the same order as the tokens host, unsaved, saved and flag.
enum class Role : std::uint8_t { Host, Unsaved, Saved, Flag };

// A symbol's path part turned into its dotted path: each "__" becomes ".".
template <std::size_t N>
struct DottedPath {
    // N counts the symbol's terminating NUL. The dotted text is never longer than the symbol, so N
    // characters are enough.
    char text[N] = {};
    std::size_t size = 0;
    // Reads the symbol left to right: each "__" pair becomes one "." and a single "_" is kept.
    // "frame__display__safe_x" becomes "frame.display.safe_x" and "host_req_seq" is unchanged.
    // With three underscores, "a___b" gives "a._b": the first two become "." and the third is
    // kept.
    constexpr explicit DottedPath(const char (&symbol)[N]) {
        // Stopping at i + 1 < N leaves the NUL uncopied, so size counts only the written
        // characters.
        for (std::size_t i = 0; i + 1 < N; ++i) {
            // The i + 2 < N test keeps symbol[i + 1] inside the array before it is read.
            if (symbol[i] == '_' && i + 2 < N && symbol[i + 1] == '_') {
                text[size++] = '.';
                // Together with the loop's own increment, this steps past both underscores.
                ++i;
            } else {
                text[size++] = symbol[i];
            }
        }
    }
    // The view points into this object's text and is valid only while the object lives. The path_
    // constants below are inline constexpr, so they live for the whole program.
    constexpr std::string_view view() const { return {text, size}; }
};

// The storage of one global: exactly one pointer is set, by its kind.
struct StorageAddress {
    // Only the pointer matching the global's kind is non-null, so a reader picks the storage by
    // ElementKind.
    std::int32_t* i32 = nullptr;
    float* f32 = nullptr;
    std::uint8_t* u8 = nullptr;
};
// The overload is chosen by the storage's declared type, so the pointer that is set always matches
// the symbol's element type.
constexpr StorageAddress storage_at(std::int32_t* p) { return {p, nullptr, nullptr}; }
constexpr StorageAddress storage_at(float* p) { return {nullptr, p, nullptr}; }
constexpr StorageAddress storage_at(std::uint8_t* p) { return {nullptr, nullptr, p}; }

// One registrable global: a scalar (capacity 0), a plain array (empty field)
// or a table field.
struct StateGlobal {
    // The dotted path. For a table field this is the table's path, with the field name held
    // separately.
    std::string_view path;
    // Empty for scalars, length scalars and plain arrays.
    std::string_view field;
    ElementKind kind;
    // 0 for a scalar; for a plain array or a table field, the declared capacity.
    std::int32_t capacity;
    Role role;
    StorageAddress storage;

    // Length scalars have capacity 0, so they count as scalars here.
    constexpr bool is_array() const { return capacity > 0; }
    // Hashes only the path, so every field of one table shares this id and is told apart by
    // field_id.
    constexpr std::int32_t id() const { return name_id(path); }
    // An empty field gives 0, the same field id that import_frame_keys passes for the plain keys
    // array.
    constexpr std::int32_t field_id() const { return field.empty() ? 0 : name_id(field); }
};

// A scalar gets one dotted path. Fields get none, since their entries reuse the table's path.
#define VELKOR_PATH_OF_SCALAR(path, kind, role) \
    inline constexpr DottedPath path_##path{#path};
// Arrays and tables each get their own path plus the paths of their length scalars, so
// "game__options__length" becomes "game.options.length".
#define VELKOR_PATH_OF_COLLECTION(path, ...)                          \
    inline constexpr DottedPath path_##path{#path};                  \
    inline constexpr DottedPath path_##path##__length{#path "__length"}; \
    inline constexpr DottedPath path_##path##__max_length{#path "__max_length"};
#define VELKOR_PATH_OF_FIELD(path, field, kind, role)
VELKOR_GAME_STATE(VELKOR_PATH_OF_SCALAR, VELKOR_PATH_OF_COLLECTION, VELKOR_PATH_OF_COLLECTION,
                  VELKOR_PATH_OF_FIELD)
#undef VELKOR_PATH_OF_SCALAR
#undef VELKOR_PATH_OF_COLLECTION
#undef VELKOR_PATH_OF_FIELD

// A collection's length scalars are saved with it; a host collection's are
// not host-facing themselves, only unsaved.
constexpr Role length_role(Role collection) {
    // host_i32's length scalars are unsaved rather than host, so they bind among the sorted
    // globals, while game.options' length scalars are saved. Every role other than saved, flag
    // included, gives unsaved.
    return collection == Role::Saved ? Role::Saved : Role::Unsaved;
}

// Map the list's role and kind tokens onto the enums used by the entry macros.
#define VELKOR_ROLE_host Role::Host
#define VELKOR_ROLE_unsaved Role::Unsaved
#define VELKOR_ROLE_saved Role::Saved
#define VELKOR_ROLE_flag Role::Flag
#define VELKOR_KIND_i32 ElementKind::I32
#define VELKOR_KIND_f32 ElementKind::F32
#define VELKOR_KIND_u8 ElementKind::U8

// One entry per scalar, with capacity 0 and no field.
#define VELKOR_ENTRY_SCALAR(path, kind, role)                                                     \
    StateGlobal{path_##path.view(), {}, VELKOR_KIND_##kind, 0, VELKOR_ROLE_##role,                \
                storage_at(&velkor_state_scalar__##path)},
// Two i32 scalar entries per collection, length then max_length, each with the role from
// length_role.
#define VELKOR_ENTRY_LENGTHS(path, role)                                                          \
    StateGlobal{path_##path##__length.view(), {}, ElementKind::I32, 0, length_role(VELKOR_ROLE_##role), \
                storage_at(&velkor_state_scalar__##path##__length)},                               \
    StateGlobal{path_##path##__max_length.view(), {}, ElementKind::I32, 0,                        \
                length_role(VELKOR_ROLE_##role), storage_at(&velkor_state_scalar__##path##__max_length)},
// A plain array gives three entries: the array itself, then its length and max_length scalars.
#define VELKOR_ENTRY_ARRAY(path, kind, capacity, role)                                            \
    StateGlobal{path_##path.view(), {}, VELKOR_KIND_##kind, capacity, VELKOR_ROLE_##role,         \
                storage_at(velkor_state_array__##path)},                                          \
    VELKOR_ENTRY_LENGTHS(path, role)
// A table contributes only its length scalars, and each of its fields adds its own array entry.
// game.options, with four fields, therefore yields six entries.
#define VELKOR_ENTRY_TABLE(path, capacity, role) VELKOR_ENTRY_LENGTHS(path, role)
// Carries the table's path, the table's capacity constant and the field name as a string; for
// example path "game.options", field "number", capacity 9.
#define VELKOR_ENTRY_FIELD(path, field, kind, role)                                               \
    StateGlobal{path_##path.view(), #field, VELKOR_KIND_##kind, capacity_##path, VELKOR_ROLE_##role, \
                storage_at(velkor_state_array__##path##__##field)},

// Every global, in the order of the list above.
inline constexpr StateGlobal kStateGlobals[] = {
    VELKOR_GAME_STATE(VELKOR_ENTRY_SCALAR, VELKOR_ENTRY_ARRAY, VELKOR_ENTRY_TABLE, VELKOR_ENTRY_FIELD)};

#undef VELKOR_ENTRY_SCALAR
#undef VELKOR_ENTRY_LENGTHS
#undef VELKOR_ENTRY_ARRAY
#undef VELKOR_ENTRY_TABLE
#undef VELKOR_ENTRY_FIELD

// With arrays true, counts entries whose capacity is above zero; otherwise counts the rest. These
// counts size the two binding-order arrays.
constexpr std::size_t count_globals(bool arrays) {
    std::size_t n = 0;
    for (const auto& g : kStateGlobals) n += g.is_array() == arrays ? 1 : 0;
    return n;
}

// Binding order: host-facing globals first, in the order listed; then the rest
// by path and field name, byte by byte (a plain array's empty field first).
constexpr bool binds_before(const StateGlobal& a, const StateGlobal& b) {
    // std::string_view compares byte by byte, so "game.level" binds before "game.options", and a
    // path that is a prefix binds before the longer one. Fields of one table follow name order,
    // e.g. color, matched, number, shape for game.options.
    if (a.path != b.path) return a.path < b.path;
    return a.field < b.field;
}

// Copies the group's host entries first, in list order, then the others. The sort starts after the
// hosts, so host positions never change.
template <bool Arrays>
constexpr auto binding_order() {
    std::array<StateGlobal, count_globals(Arrays)> out{};
    std::size_t n = 0;
    for (const auto& g : kStateGlobals) {
        if (g.is_array() == Arrays && g.role == Role::Host) out[n++] = g;
    }
    const std::size_t hosts = n;
    for (const auto& g : kStateGlobals) {
        if (g.is_array() == Arrays && g.role != Role::Host) out[n++] = g;
    }
    std::sort(out.begin() + hosts, out.end(), binds_before);
    return out;
}

// Arrays here are the plain arrays and table fields. host_i32, host_f32, gfx_cmd_i32, gfx_cmd_f32
// and gfx_cmd_u8 lead, in that order.
inline constexpr auto kArrayBindingOrder = binding_order<true>();
// Scalars here include every length scalar. host_req_seq, host_req_flags, host_req_window_w_px and
// host_req_window_h_px lead, followed by the sorted rest.
inline constexpr auto kScalarBindingOrder = binding_order<false>();

}  // namespace velkor::game_state
