// The game's globals: their order of binding, their reachability by id after
// binding, their initial values and the literal table that binding leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/engine_bundle_runtime_bridge.hpp"
#include "game_fixture.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "velkor/guest_storage.h"

namespace velkor::game_state {
namespace {

// Joins a global's path and field with a dot, giving names such as frame.pointers.x_logical; a
// global without a field keeps its bare path.
std::string full_name(const StateGlobal& g) {
    std::string name(g.path);
    if (!g.field.empty()) name += "." + std::string(g.field);
    return name;
}

// Maps each element kind to the registry's storage kind of the same element type.
JitStorageKind storage_kind(ElementKind kind) {
    switch (kind) {
        case ElementKind::I32: return JitStorageKind::I32;
        case ElementKind::F32: return JitStorageKind::F32;
        case ElementKind::U8: return JitStorageKind::U8;
    }
    // Reached only for a value outside the three enumerators.
    return JitStorageKind::I32;
}

// The exported storage's address as an integer, so it can be compared with the address the
// registry reports.
std::uintptr_t address_of(const StateGlobal& g) {
    return reinterpret_cast<std::uintptr_t>(game::testing::storage_of(g));
}

TEST(StateTable, ArraysBindHostArraysFirstThenByPathAndField) {
    // Six host arrays come first in a fixed, unsorted order (host_i32 before host_f32). Every
    // other collection field follows, sorted by path and then field, for 48 arrays in all.
    const std::vector<std::string> expected = {
        "host_i32", "host_f32", "gfx_cmd_i32", "gfx_cmd_f32", "gfx_cmd_u8",
        "audio_samples",
        "bubble_sprites.height", "bubble_sprites.sprite_ref", "bubble_sprites.width",
        "celebration_runs.font", "celebration_runs.handle", "celebration_runs.height", "celebration_runs.width",
        "frame.keys",
        "frame.pointers.dx_logical", "frame.pointers.dy_logical", "frame.pointers.id", "frame.pointers.is_down",
        "frame.pointers.went_down", "frame.pointers.went_up", "frame.pointers.x_logical",
        "frame.pointers.x_normalized", "frame.pointers.y_logical", "frame.pointers.y_normalized",
        "game.options.color", "game.options.matched", "game.options.number", "game.options.shape",
        "game.shuffle_from",
        "number_runs.font", "number_runs.handle", "number_runs.height", "number_runs.width",
        "prompt_audio_assets.handle", "prompt_audio_assets.request", "prompt_audio_assets.state",
        "shuffle_remaining",
        "sprites.height", "sprites.sprite_ref", "sprites.width",
        "text_runs.font", "text_runs.handle", "text_runs.height", "text_runs.width",
        "title_runs.font", "title_runs.handle", "title_runs.height", "title_runs.width",
    };
    std::vector<std::string> actual;
    for (const auto& g : kArrayBindingOrder) actual.push_back(full_name(g));
    EXPECT_EQ(actual, expected);
}

TEST(StateTable, ArrayKindsAndCapacities) {
    struct Case {
        std::string name;
        ElementKind kind;
        std::int32_t capacity;
    };
    // A collection's fields share one capacity, as text_runs.handle and text_runs.width both show
    // with 105. So one field per collection checks the capacity its .max_length reports.
    const Case cases[] = {
        {"host_i32", ElementKind::I32, 768},          {"host_f32", ElementKind::F32, 64},
        {"gfx_cmd_i32", ElementKind::I32, 67888},     {"gfx_cmd_f32", ElementKind::F32, 146564},
        {"gfx_cmd_u8", ElementKind::U8, 65536},       {"audio_samples", ElementKind::F32, 4096},
        {"bubble_sprites.width", ElementKind::I32, 4}, {"celebration_runs.height", ElementKind::F32, 2},
        {"frame.keys", ElementKind::I32, 512},        {"frame.pointers.dx_logical", ElementKind::F32, 8},
        {"frame.pointers.went_up", ElementKind::I32, 8}, {"game.options.matched", ElementKind::I32, 9},
        {"game.shuffle_from", ElementKind::I32, 9},   {"number_runs.width", ElementKind::F32, 31},
        {"prompt_audio_assets.state", ElementKind::I32, 15}, {"shuffle_remaining", ElementKind::I32, 9},
        {"sprites.sprite_ref", ElementKind::I32, 32}, {"text_runs.handle", ElementKind::I32, 105},
        {"text_runs.width", ElementKind::F32, 105},   {"title_runs.font", ElementKind::I32, 12},
    };
    for (const auto& c : cases) {
        auto it = std::find_if(kArrayBindingOrder.begin(), kArrayBindingOrder.end(),
                               [&](const StateGlobal& g) { return full_name(g) == c.name; });
        // Stops at a missing name before the iterator at end() is dereferenced.
        ASSERT_NE(it, kArrayBindingOrder.end()) << c.name;
        EXPECT_EQ(it->kind, c.kind) << c.name;
        EXPECT_EQ(it->capacity, c.capacity) << c.name;
    }
}

TEST(StateTable, ScalarsBindRequestScalarsFirstThenSortedByPath) {
    // 139 scalars: the four host request scalars in a fixed order, then the other 135 by path.
    ASSERT_EQ(kScalarBindingOrder.size(), 139u);
    const std::vector<std::string> requests = {"host_req_seq", "host_req_flags", "host_req_window_w_px",
                                               "host_req_window_h_px"};
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(kScalarBindingOrder[i].path, requests[i]);

    std::vector<std::string> rest;
    for (std::size_t i = requests.size(); i < kScalarBindingOrder.size(); ++i) {
        rest.emplace_back(kScalarBindingOrder[i].path);
    }
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
    // Sorted with no equal neighbours means each remaining path appears once.
    EXPECT_EQ(std::adjacent_find(rest.begin(), rest.end()), rest.end());
    const std::vector<std::string> first = {"assets_loaded", "audio_ready", "audio_samples.length",
                                            "audio_samples.max_length", "bubble_sprites.length"};
    const std::vector<std::string> last = {"title_runs.length", "title_runs.max_length", "ui_font"};
    EXPECT_TRUE(std::equal(first.begin(), first.end(), rest.begin()));
    // The last three sorted paths are compared starting three before the end.
    EXPECT_TRUE(std::equal(last.begin(), last.end(), rest.end() - 3));
}

TEST(StateTable, OnlyTheTenDisplayFloatsAreF32Scalars) {
    std::vector<std::string> floats;
    for (const auto& g : kScalarBindingOrder) {
        // Every other scalar is I32. The ten float paths come out sorted because all of them lie
        // in the sorted part.
        if (g.kind == ElementKind::F32) floats.emplace_back(g.path);
    }
    const std::vector<std::string> expected = {
        "frame.display.available_height", "frame.display.available_width", "frame.display.content_scale",
        "frame.display.logical_height",   "frame.display.logical_width",   "frame.display.raster_scale",
        "frame.display.safe_height",      "frame.display.safe_width",      "frame.display.safe_x",
        "frame.display.safe_y",
    };
    EXPECT_EQ(floats, expected);
}

TEST(StateTable, EveryCollectionHasItsLengthScalars) {
    // Eighteen collections, each expected to have both a .length and a .max_length scalar.
    const char* collections[] = {"audio_samples", "bubble_sprites", "celebration_runs", "frame.keys",
                                 "frame.pointers", "game.options", "game.shuffle_from", "gfx_cmd_f32",
                                 "gfx_cmd_i32", "gfx_cmd_u8", "host_f32", "host_i32", "number_runs",
                                 "prompt_audio_assets", "shuffle_remaining", "sprites", "text_runs",
                                 "title_runs"};
    std::size_t lengths = 0;
    for (const auto& g : kScalarBindingOrder) {
        if (g.path.ends_with(".length") || g.path.ends_with(".max_length")) ++lengths;
    }
    // Exactly 36 paths end in those suffixes, so no scalar outside these collections uses them.
    EXPECT_EQ(lengths, 2 * std::size(collections));
    for (const char* c : collections) {
        for (const char* suffix : {".length", ".max_length"}) {
            const std::string name = std::string(c) + suffix;
            EXPECT_TRUE(std::any_of(kScalarBindingOrder.begin(), kScalarBindingOrder.end(),
                                    [&](const StateGlobal& g) { return g.path == name; }))
                << name;
        }
    }
}

// The collections' capacities as the .max_length scalars must read them.
struct Capacity {
    const char* path;
    std::int32_t capacity;
};
// The same numbers the array test checks on the arrays' own entries, so a collection's max length
// and its arrays' capacity agree.
constexpr Capacity kCapacities[] = {
    {"audio_samples", 4096},  {"bubble_sprites", 4},     {"celebration_runs", 2}, {"frame.keys", 512},
    {"frame.pointers", 8},    {"game.options", 9},       {"game.shuffle_from", 9}, {"gfx_cmd_f32", 146564},
    {"gfx_cmd_i32", 67888},   {"gfx_cmd_u8", 65536},     {"host_f32", 64},        {"host_i32", 768},
    {"number_runs", 31},      {"prompt_audio_assets", 15}, {"shuffle_remaining", 9}, {"sprites", 32},
    {"text_runs", 105},       {"title_runs", 12},
};

// Reads each length scalar through the storage pointer in its table entry, so the check works with
// or without binding. Max lengths must read the collection's capacity, and lengths must read 0.
void expect_lengths_at_load_values() {
    for (const auto& c : kCapacities) {
        const std::string path = c.path;
        for (const auto& g : kScalarBindingOrder) {
            if (g.path == path + ".max_length") {
                EXPECT_EQ(*g.storage.i32, c.capacity) << g.path;
            }
            if (g.path == path + ".length") {
                EXPECT_EQ(*g.storage.i32, 0) << g.path;
            }
        }
    }
}

class StateBinding : public game::testing::GameTest {};

// The check runs before binding, after binding, and through the registry: binding keeps the
// load-time values and registers the same storage.
TEST_F(StateBinding, LengthsReadZeroAndCapacityBeforeAndAfterBinding) {
    expect_lengths_at_load_values();
    EXPECT_EQ(velkor_state_scalar__text_runs__max_length, 105);
    velkor_aot_bind_runtime_globals();
    expect_lengths_at_load_values();
    auto bound = registered_storage(JitStorageKind::I32, name_id("text_runs.max_length"), 0);
    ASSERT_TRUE(bound.ok());
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(bound->address), 105);
}

TEST_F(StateBinding, EveryGlobalIsReachableByIdAtItsExportedStorage) {
    velkor_aot_bind_runtime_globals();
    // Copies both fixed orders into vectors so one loop covers arrays and scalars.
    for (const auto& order : {std::vector<StateGlobal>(kArrayBindingOrder.begin(), kArrayBindingOrder.end()),
                              std::vector<StateGlobal>(kScalarBindingOrder.begin(), kScalarBindingOrder.end())}) {
        for (const auto& g : order) {
            // A global without a field is looked up with field id 0.
            const std::int32_t field = g.field.empty() ? 0 : name_id(g.field);
            auto bound = registered_storage(storage_kind(g.kind), name_id(g.path), field);
            ASSERT_TRUE(bound.ok()) << full_name(g);
            EXPECT_EQ(bound->address, address_of(g)) << full_name(g);
            // Arrays register their capacity as length; scalars register 1.
            EXPECT_EQ(bound->length, static_cast<std::size_t>(g.is_array() ? g.capacity : 1)) << full_name(g);
        }
    }
}

TEST_F(StateBinding, NamedGlobalsReachTheirSymbols) {
    velkor_aot_bind_runtime_globals();
    struct Case {
        JitStorageKind kind;
        const char* path;
        const char* field;
        const void* symbol;
    };
    // Registry entries point at the exported symbols themselves, so a write on either side is seen
    // on the other, as the writes below show.
    const Case cases[] = {
        {JitStorageKind::I32, "game.screen", nullptr, &velkor_state_scalar__game__screen},
        {JitStorageKind::F32, "frame.pointers", "x_logical", velkor_state_array__frame__pointers__x_logical},
        {JitStorageKind::I32, "game.target.matched", nullptr, &velkor_state_scalar__game__target__matched},
        {JitStorageKind::F32, "frame.display.safe_x", nullptr, &velkor_state_scalar__frame__display__safe_x},
        {JitStorageKind::U8, "gfx_cmd_u8", nullptr, velkor_state_array__gfx_cmd_u8},
        {JitStorageKind::I32, "host_req_window_h_px", nullptr, &velkor_state_scalar__host_req_window_h_px},
        {JitStorageKind::I32, "sprites", "sprite_ref", velkor_state_array__sprites__sprite_ref},
    };
    for (const auto& c : cases) {
        auto bound = registered_storage(c.kind, name_id(c.path), c.field == nullptr ? 0 : name_id(c.field));
        ASSERT_TRUE(bound.ok()) << c.path;
        EXPECT_EQ(bound->address, reinterpret_cast<std::uintptr_t>(c.symbol)) << c.path;
    }

    velkor_state_scalar__game__screen = 3;
    auto screen = registered_storage(JitStorageKind::I32, name_id("game.screen"), 0);
    ASSERT_TRUE(screen.ok());
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(screen->address), 3);
    auto x = registered_storage(JitStorageKind::F32, name_id("frame.pointers"), name_id("x_logical"));
    ASSERT_TRUE(x.ok());
    // Writing pointer 3's x through the registry address changes the exported array.
    reinterpret_cast<float*>(x->address)[3] = 12.5f;
    EXPECT_EQ(velkor_state_array__frame__pointers__x_logical[3], 12.5f);
}

// Guest loads and stores by id act on the exported variables directly. The indexes are the last
// valid ones: 767 of 768 host ints, 8 of nine options and 31 of 32 sprites.
TEST_F(StateBinding, GuestLoadsAndStoresReachTheExportedStorage) {
    velkor_aot_bind_runtime_globals();
    velkor_state_scalar__game__screen = 6;
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("game.screen")), 6);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("text_runs.max_length")), 105);
    EXPECT_EQ(velkor_jit_global_i32_load(name_id("text_runs.length")), 0);
    velkor_state_scalar__frame__display__raster_scale = 1.5f;
    EXPECT_EQ(velkor_jit_global_f32_load(name_id("frame.display.raster_scale")), 1.5f);

    velkor_jit_global_f32_array_store(name_id("frame.pointers"), name_id("x_logical"), 3, 417.5f);
    EXPECT_EQ(velkor_state_array__frame__pointers__x_logical[3], 417.5f);
    velkor_jit_global_i32_array_store(name_id("game.options"), name_id("matched"), 8, 1);
    EXPECT_EQ(velkor_state_array__game__options__matched[8], 1);
    // host_i32 has no field, so its field id is 0.
    velkor_jit_global_i32_array_store(name_id("host_i32"), 0, 767, 31);
    EXPECT_EQ(velkor_state_array__host_i32[767], 31);
    velkor_jit_global_i32_store(name_id("host_req_seq"), 12);
    EXPECT_EQ(velkor_state_scalar__host_req_seq, 12);
    velkor_state_array__sprites__sprite_ref[31] = 77;
    EXPECT_EQ(velkor_jit_global_i32_array_load(name_id("sprites"), name_id("sprite_ref"), 31), 77);
}

// Number of entries in the string literal table, read while it is locked.
std::size_t literal_count() { return jit_string_literal_table().lock(kLiteralTablePoison)->size(); }

// Binding installs 146 literals. A second bind keeps every state value, drops the foreign literal
// added under key 12345, and leaves the table at the same 146.
TEST_F(StateBinding, SecondBindKeepsValuesAndLeavesExactlyTheGameLiterals) {
    velkor_aot_bind_runtime_globals();
    EXPECT_EQ(literal_count(), 146u);
    velkor_state_scalar__game__level = 4;
    velkor_state_array__audio_samples[4095] = 0.25f;
    velkor_state_array__host_i32[767] = -9;
    upsert_jit_string_literal(12345, "someone else's");
    velkor_aot_bind_runtime_globals();
    EXPECT_EQ(literal_count(), 146u);
    EXPECT_EQ(jit_string_literal_value(12345), std::nullopt);
    EXPECT_EQ(velkor_state_scalar__game__level, 4);
    EXPECT_EQ(velkor_state_array__audio_samples[4095], 0.25f);
    EXPECT_EQ(velkor_state_array__host_i32[767], -9);
    EXPECT_EQ(velkor_state_scalar__text_runs__max_length, 105);
}

TEST_F(StateBinding, LiteralsAreKeyedByTheHashOfTheirText) {
    velkor_aot_bind_runtime_globals();
    // Each literal is keyed by name_id of its exact text. The 31 texts here plus the numbers 0 to
    // 30 make 62 of the 146.
    std::vector<std::string> texts = {
        "assets/fonts/Basic-Regular.ttf", "assets/shapes/circle-red.svg", "assets/shapes/hexagon-blue.svg",
        "assets/shapes/curvy-black.svg", "assets/goals/color.svg", "assets/goals/shape.svg",
        "assets/audio/match-by-number.mp3", "assets/audio/tutorial-look-at-number.mp3",
        "KIPPAMO FENZO", "RELEASED - READY FOR ADULT ACTION", "TAP THE GLOWING CARDS", "100", "%",
        "VISIT OUR WEBSITE", "HOLD TO OPEN WEBSITE", "TAP TO OPEN WEBSITE",
        "K", "I", "P", "A", "M", "O", "F", "E", "N", "Z",
        "kippamo_fenzo", "voice_volume", "tutorial_status", "Kippamo Fenzo",
        "https://kippamo-fenzo.example/for-grown-ups",
    };
    for (int n = 0; n <= 30; ++n) texts.push_back(std::to_string(n));
    for (const auto& text : texts) EXPECT_EQ(jit_string_literal_value(name_id(text)), text) << text;
    // 31 is one past the number literals, and a trailing space changes the key, so neither text is
    // found.
    EXPECT_EQ(jit_string_literal_value(name_id("31")), std::nullopt);
    EXPECT_EQ(jit_string_literal_value(name_id("KIPPAMO FENZO ")), std::nullopt);
}

}  // namespace
}  // namespace velkor::game_state
