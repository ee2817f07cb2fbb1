// A host finds the game's state by its exported names; the plain host-facing
// names are the very same storage as their state symbols.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "interface/module_fixture.hpp"
#include "interface/module_tool.hpp"
#include "runtime/common/fnv1a.hpp"

namespace {

TEST(GameState, PlainNamesAliasTheirStateSymbols) {
    LoadedModule module;
    ASSERT_TRUE(module.loaded()) << dlerror();
    const struct {
        const char* plain;
        const char* state;
    } cases[] = {
        {"host_i32", "velkor_state_array__host_i32"},
        {"host_f32", "velkor_state_array__host_f32"},
        {"gfx_cmd_i32", "velkor_state_array__gfx_cmd_i32"},
        {"gfx_cmd_f32", "velkor_state_array__gfx_cmd_f32"},
        {"gfx_cmd_u8", "velkor_state_array__gfx_cmd_u8"},
        {"host_req_seq", "velkor_state_scalar__host_req_seq"},
        {"host_req_flags", "velkor_state_scalar__host_req_flags"},
        {"host_req_window_w_px", "velkor_state_scalar__host_req_window_w_px"},
        {"host_req_window_h_px", "velkor_state_scalar__host_req_window_h_px"},
    };
    // Each plain name must resolve to the same address as its state symbol. This is what makes
    // them one piece of storage rather than two copies.
    for (const auto& c : cases) {
        EXPECT_EQ(module.get<void*>(c.plain), module.get<void*>(c.state)) << c.plain;
    }
    // Distinct globals do not share storage.
    EXPECT_NE(module.get<void*>("host_req_seq"), module.get<void*>("host_req_flags"));
}

TEST(GameState, MaxLengthsHoldCapacitiesAcrossBinding) {
    LoadedModule module;
    ASSERT_TRUE(module.loaded()) << dlerror();
    const struct {
        const char* name;
        std::int32_t value;
    } cases[] = {
        {"velkor_state_scalar__text_runs__max_length", 105},
        {"velkor_state_scalar__text_runs__length", 0},
        {"velkor_state_scalar__gfx_cmd_f32__max_length", 146564},
        {"velkor_state_scalar__frame__pointers__max_length", 8},
    };
    auto bind = module.get<void (*)()>("velkor_aot_bind_runtime_globals");
    auto snapshot_size = module.get<std::int32_t (*)()>("velkor_replay_state_snapshot_size");
    ASSERT_FALSE(HasFailure()) << "an export is missing";
    // Round 0 checks the values before any binding, and round 1 checks them after the first bind.
    // The bind at the end of round 1 is not checked by the loop. The snapshot size is read after
    // both binds.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            const auto* value = module.get<std::int32_t*>(c.name);
            ASSERT_NE(value, nullptr) << c.name;
            EXPECT_EQ(*value, c.value) << c.name;
        }
        bind();
    }
    EXPECT_EQ(snapshot_size(), 19879);
}

// The module's local data symbols named velkor_literal_<digits>.
std::set<std::string> literal_symbols() {
    std::set<std::string> names;
    for (const std::string& line : module_tool_lines({"nm", "--defined-only", "--format=posix"})) {
        const std::string name = line.substr(0, line.find(' '));
        const std::string prefix = "velkor_literal_";
        // Only names that are the prefix followed by one or more digits are kept. For example,
        // velkor_literal_12 is kept, while velkor_literal_ and velkor_literal_12a are skipped.
        if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) continue;
        if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
        // In POSIX format the name is followed by a space, the type letter and a space. A
        // lowercase r there marks local read-only data.
        EXPECT_EQ(line.substr(name.size(), 3), " r ") << "not local read-only data: " << line;
        names.insert(name);
    }
    return names;
}

TEST(GameState, LiteralsLieUnderTheirOwnUnmangledSymbols) {
    const auto names = literal_symbols();
    EXPECT_EQ(names.size(), 146u);
    const char* texts[] = {"assets/fonts/Basic-Regular.ttf", "assets/shapes/square-red.svg", "0", "30",
                           "KIPPAMO FENZO", "Z", "kippamo_fenzo", "Kippamo Fenzo",
                           "https://kippamo-fenzo.example/for-grown-ups"};
    for (const char* text : texts) {
        // A literal's symbol number is the absolute value of its name_id, so the ids N and -N
        // would both map to the same symbol.
        const std::int64_t id = velkor::name_id(text);
        const std::string name = "velkor_literal_" + std::to_string(std::llabs(id));
        EXPECT_TRUE(names.count(name)) << text << " has no symbol " << name;
    }
}

}  // namespace
