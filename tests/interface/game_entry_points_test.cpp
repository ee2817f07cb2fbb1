// The game's entry points as a host reaches them: resolved by name from the
// loaded module, next to the host program's own `main`.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "module_fixture.hpp"
#include "module_tool.hpp"
#include "support/own_process.hpp"
#include "support/saved_environment.hpp"
#include "support/temporary_folder.hpp"
#include "velkor/render_trace.h"

namespace {

namespace fs = std::filesystem;

using EntryPoint = std::int32_t (*)();

class GameEntryPoints : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module_.loaded()) << dlerror(); }

    LoadedModule module_;
};

// What a host sets up before it starts the game: a preference folder of its
// own and the stand-in graphics library, named through the environment, which
// is put back when the host goes. The game's start-up loads that library once
// for the life of the process and counts window requests on from a new
// process's 0, so the tests that start the game do so in a process of their own.
struct GameHostSetUp {
    GameHostSetUp() {
        setenv("VELKOR_STORAGE_DIR", prefs.path().c_str(), 1);
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", VELKOR_STAND_IN_GRAPHICS_DIR "/full/libvelkor_graphics.so", 1);
    }

    test_support::SavedEnvironment environment;
    test_support::TemporaryFolder prefs{"kippamo-entry"};
};

// The symbols that the module's dynamic relocations refer to: a call from
// inside the module to one of its exported functions would show up here, and
// the dynamic linker could then bind it to a host's function of that name.
std::set<std::string> relocated_symbols() {
    std::set<std::string> names;
    for (const std::string& line : module_tool_lines({"readelf", "-rW"})) {
        std::istringstream fields(line);
        std::string offset, info, type, value, name;
        if (fields >> offset >> info >> type >> value >> name && type.rfind("R_X86_64_", 0) == 0) names.insert(name);
    }
    return names;
}

TEST_F(GameEntryPoints, HostsOwnMainDoesNotShadowTheGames) {
    // This test program exports its own main, as a host may.
    void* host_main = dlsym(RTLD_DEFAULT, "main");
    ASSERT_NE(host_main, nullptr);
    auto game_main = module_.get<EntryPoint>("main");
    ASSERT_NE(reinterpret_cast<void*>(game_main), host_main);
    auto bind = module_.get<void (*)()>("velkor_aot_bind_runtime_globals");
    const auto* seq = module_.get<std::int32_t*>("host_req_seq");
    const auto* width = module_.get<std::int32_t*>("host_req_window_w_px");
    const auto* height = module_.get<std::int32_t*>("host_req_window_h_px");
    ASSERT_FALSE(HasFailure()) << "an export is missing";

    test_support::in_own_process([&] {
        const GameHostSetUp host;
        ASSERT_FALSE(host.prefs.path().empty());
        bind();
        EXPECT_EQ(game_main(), 0);
        EXPECT_EQ(*seq, 1);
        EXPECT_EQ(*width, 900);
        EXPECT_EQ(*height, 2000);
    });
}

TEST_F(GameEntryPoints, ModuleNeverCallsItsEntryPointsThroughTheSymbolTable) {
    const auto names = relocated_symbols();
    ASSERT_FALSE(names.empty());
    for (const char* entry : {"main", "tick", "render"}) EXPECT_EQ(names.count(entry), 0u) << entry;
}

TEST_F(GameEntryPoints, FramesThroughTheExportedEntryPoints) {
    auto bind = module_.get<void (*)()>("velkor_aot_bind_runtime_globals");
    auto game_main = module_.get<EntryPoint>("main");
    auto tick = module_.get<EntryPoint>("tick");
    auto render = module_.get<EntryPoint>("render");
    auto* input = module_.get<std::int32_t*>("host_i32");
    auto* input_f = module_.get<float*>("host_f32");
    auto* words = module_.get<std::int32_t*>("gfx_cmd_i32");
    auto* floats = module_.get<float*>("gfx_cmd_f32");
    auto* bytes = module_.get<std::uint8_t*>("gfx_cmd_u8");
    auto trace = module_.get<std::uint32_t (*)(const std::int32_t*, const float*, const std::uint8_t*)>(
        "velkor_render_trace_native");
    auto* screen = module_.get<std::int32_t*>("velkor_state_scalar__game__screen");
    ASSERT_FALSE(HasFailure()) << "an export is missing";

    test_support::in_own_process([&] {
        const GameHostSetUp host;
        ASSERT_FALSE(host.prefs.path().empty());
        bind();
        ASSERT_EQ(game_main(), 0);
        EXPECT_EQ(*screen, 5) << "no stored tutorial status: the first-run screen";
        // SKIP FOR NOW, pressed and released.
        for (bool down : {true, false}) {
            std::memset(input, 0, 768 * sizeof(std::int32_t));
            input[7] = 1;
            input[545] = down ? 1 : 0;  // is down
            input[546] = down ? 1 : 0;  // went down
            input[547] = down ? 0 : 1;  // went up
            input_f[0] = 450;
            input_f[1] = 1300;
            EXPECT_EQ(tick(), 0);
            EXPECT_EQ(render(), 0);
            EXPECT_EQ(words[2] & 2, 2) << "complete frame";
            EXPECT_NE(trace(words, floats, bytes), 0u);
        }
        EXPECT_EQ(*screen, 0);
        EXPECT_TRUE(fs::exists(host.prefs.path() / "kippamo_fenzo" / "tutorial_status.i32"));
    });
}

}  // namespace
