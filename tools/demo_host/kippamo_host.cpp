// Demo host: loads the game module as a host program does, binds the game's
// state, calls main, plays a short scripted session through tick and render,
// and prints what each step showed. The stand-in runtime library and the
// staged assets next to the module are used when the environment names none.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Looks symbols up in the loaded module. A missing name prints a MISSING line and is counted
// rather than stopping the run, so one run lists every absent symbol; main checks missing before
// it calls anything.
struct Module {
    void* handle;
    int missing = 0;

    template <class T>
    T get(const char* name) {
        void* address = dlsym(handle, name);
        if (address == nullptr) {
            std::printf("  %-44s MISSING\n", name);
            ++missing;
        }
        // A missing symbol yields a null pointer of type T, which must not be used while missing
        // is nonzero.
        return reinterpret_cast<T>(address);
    }
};

using EntryPoint = std::int32_t (*)();

// What a host reads and writes around each call.
struct Game {
    // Every field up to trace comes from Module::get and points into the module's own globals or
    // functions, so writes through input and input_f are what tick reads.
    EntryPoint main, tick, render;
    std::int32_t* input;
    float* input_f;
    std::int32_t* words;
    float* floats;
    std::uint8_t* bytes;
    std::int32_t* screen;
    std::int32_t* level;
    std::uint32_t (*trace)(const std::int32_t*, const float*, const std::uint8_t*);
    // Running totals over all frames; main's exit status is decided from incomplete and dropped.
    int frames = 0;
    int incomplete = 0;
    int dropped = 0;

    // One frame: pointer 0 as given (count 0 for none), then tick and render.
    void frame(int count, bool down, bool went_down, bool went_up, float x, float y) {
        // Clears the whole input each frame so that a went_down or went_up edge set in one frame
        // never carries into the next; every word not set below stays zero.
        std::memset(input, 0, 768 * sizeof(std::int32_t));
        std::memset(input_f, 0, 64 * sizeof(float));
        // Grows by 16 a frame: frame 3 gives 48.
        input[0] = frames * 16;
        input[7] = count;
        input[10] = frames;
        // Words 545 to 547 and floats 0 and 1 carry pointer 0's down flag, its two edges and its
        // position; with count 0 they are all zero.
        input[545] = down ? 1 : 0;
        input[546] = went_down ? 1 : 0;
        input[547] = went_up ? 1 : 0;
        input_f[0] = x;
        input_f[1] = y;
        // Render runs after tick, and the checks below read the words it has just written.
        tick();
        render();
        ++frames;
        // A frame counts as incomplete when bit value 2 of words[2] is clear: words[2] of 1
        // counts, 3 does not.
        if ((words[2] & 2) == 0) ++incomplete;
        // Adds five counters from the render output each frame; any nonzero total makes the exit
        // status 1.
        dropped += words[6] + words[8] + words[23] + words[25] + words[30];
    }
    void idle(int n) {
        for (int i = 0; i < n; ++i) frame(0, false, false, false, 0, 0);
    }
    // Two frames: a press with went_down, then the release with went_up at the same place.
    void tap(float x, float y) {
        frame(1, true, true, false, x, y);
        frame(1, false, false, true, x, y);
    }
    // Runs ticks + 1 frames: 45 gives a press frame, 44 held frames and a release frame. With
    // ticks of 1 or less the loop is skipped and it behaves as tap.
    void hold(float x, float y, int ticks) {
        frame(1, true, true, false, x, y);
        for (int t = 1; t < ticks; ++t) frame(1, true, false, false, x, y);
        frame(1, false, false, true, x, y);
    }
    void report(const char* step) const {
        // Indexed by the screen value; any value outside 0 to 6 prints as "?".
        static const char* const names[] = {"title", "play", "help", "grown-ups gate", "?", "first run", "tutorial"};
        const int s = *screen;
        std::printf("  %-34s screen %-14s rects %4d  texts %3d  sprites %2d  trace %08x\n", step,
                    s >= 0 && s <= 6 ? names[s] : "?", words[24], words[7], words[29], trace(words, floats, bytes));
    }
};

// The stand-in library and staged assets of a build tree, when present; the
// result is the preference root made for this run, if one was.
fs::path use_build_tree(const fs::path& module_dir) {
    const fs::path library = module_dir / "stand_in_graphics" / "full" / "libvelkor_graphics.so";
    // Only fills in the library path when the environment names none, so a caller's own setting
    // wins.
    if (getenv("VELKOR_RUNTIME_LIBRARY_PATH") == nullptr && fs::exists(library)) {
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", library.c_str(), 1);
        std::printf("runtime library: %s (stand-in)\n", library.c_str());
    }
    const fs::path assets = module_dir / "asset_root";
    // Changes the working directory only when the asset root holds an assets folder; if chdir
    // fails the directory stays as it was.
    if (fs::exists(assets / "assets") && chdir(assets.c_str()) == 0) std::printf("assets: %s\n", assets.c_str());
    // A fresh preference root per run, unless the environment names one.
    if (getenv("VELKOR_STORAGE_DIR") == nullptr) {
        std::string root = (fs::temp_directory_path() / "kippamo-demo-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, writing into the string's own buffer.
        if (mkdtemp(root.data()) != nullptr) {
            setenv("VELKOR_STORAGE_DIR", root.c_str(), 1);
            std::printf("preferences: %s (removed at the end)\n", root.c_str());
            // A non-empty result tells main to remove this folder at the end; an empty one means
            // nothing of this run's is removed.
            return root;
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Made absolute before use_build_tree can chdir, so a relative argument still names the same
    // file.
    const fs::path path = fs::absolute(argc > 1 ? argv[1] : "build/libkippamo_fenzo.so");
    const fs::path own_preferences = use_build_tree(path.parent_path());
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here with dlerror instead
    // of at its first call.
    Module module{dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)};
    if (module.handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    std::printf("loaded %s\n", path.c_str());

    auto bind = module.get<void (*)()>("velkor_aot_bind_runtime_globals");
    // Aggregate order must follow Game's field order, main through trace.
    Game game{module.get<EntryPoint>("main"),
              module.get<EntryPoint>("tick"),
              module.get<EntryPoint>("render"),
              module.get<std::int32_t*>("host_i32"),
              module.get<float*>("host_f32"),
              module.get<std::int32_t*>("gfx_cmd_i32"),
              module.get<float*>("gfx_cmd_f32"),
              module.get<std::uint8_t*>("gfx_cmd_u8"),
              module.get<std::int32_t*>("velkor_state_scalar__game__screen"),
              module.get<std::int32_t*>("velkor_state_scalar__game__level"),
              module.get<std::uint32_t (*)(const std::int32_t*, const float*, const std::uint8_t*)>(
                  "velkor_render_trace_native")};
    auto* request_seq = module.get<std::int32_t*>("host_req_seq");
    auto* request_w = module.get<std::int32_t*>("host_req_window_w_px");
    auto* request_h = module.get<std::int32_t*>("host_req_window_h_px");
    auto* assets_loaded = module.get<std::int32_t*>("velkor_state_scalar__assets_loaded");
    auto* audio_ready = module.get<std::int32_t*>("velkor_state_scalar__audio_ready");
    auto* volume = module.get<std::int32_t*>("velkor_state_scalar__game__voice_volume");
    auto* matches = module.get<std::int32_t*>("velkor_state_scalar__game__matches_remaining");
    auto* rounds = module.get<std::int32_t*>("velkor_state_scalar__game__rounds_completed");
    // All lookups run first so the listing is complete, then the run stops before any game code
    // executes.
    if (module.missing != 0) return 1;

    // Binding comes before main, which reads the bound globals.
    bind();
    std::printf("bound the game's globals and string literals\n");
    game.main();
    std::printf("main: window request #%d of %dx%d px, assets loaded %d, sound %s, voice volume %d\n", *request_seq,
                *request_w, *request_h, *assets_loaded, *audio_ready != 0 ? "open" : "unavailable", *volume);
    game.idle(1);
    game.report("first frame");

    if (*game.screen == 5) {
        game.tap(450, 1305);  // SKIP FOR NOW
        game.report("skip the tutorial");
    }
    game.tap(450, 625);  // level 1
    game.report("start level 1");
    // Tap every card position in turn; the rules decide what matches.
    for (int slot = 0; slot < 6 && *game.screen == 1; ++slot) {
        // Three columns by two rows: slot 4 gives x = 54 + 276 + 120 = 450 and y = 1030 + 360 +
        // 160 = 1550.
        game.tap(54.0f + static_cast<float>(slot % 3) * 276 + 120, 1030.0f + static_cast<float>(slot / 3) * 360 + 160);
        game.idle(12);
    }
    game.report("tapped all six cards");
    std::printf("  matches left %d, rounds won %d\n", *matches, *rounds);
    game.idle(240);
    game.report("four seconds later");
    game.tap(795, 105);  // MENU: back to the title
    game.tap(720, 435);  // HELP
    game.report("help");
    game.tap(450, 1560);  // the website button
    game.report("website button");
    game.hold(450, 1020, 45);
    game.report("held the gate's button 45 ticks");
    game.tap(450, 1020);
    game.report("pressed again: the website");

    std::printf("%d frames, %d incomplete, %d items dropped\n", game.frames, game.incomplete, game.dropped);
    // The module is closed before its preference folder is removed.
    dlclose(module.handle);
    if (!own_preferences.empty()) {
        std::error_code ec;
        fs::remove_all(own_preferences, ec);
    }
    return game.incomplete == 0 && game.dropped == 0 ? 0 : 1;
}
