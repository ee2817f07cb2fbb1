// The headless host's core, linked against the game module: loads the host
// graphics function table and prepares the runtime library (asset root, the
// stand-in's renderer and sound capture) through the hosts' shared setup,
// makes the run's preference folder and the output folder the launcher checked,
// binds, calls main, plays the session and prints its summary.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "game/game_codes.hpp"
#include "options.hpp"
#include "output_folder.hpp"
#include "preference_folder.hpp"
#include "runtime/runtime_bridge/external_url.hpp"
#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "session.hpp"
#include "tools/host_common/command_line.hpp"
#include "tools/host_common/host_setup.hpp"
#include "tools/host_common/stop_signals.hpp"

namespace headless {
namespace {

namespace fs = std::filesystem;

using velkor::game::kCanvasHeight;
using velkor::game::kCanvasWidth;

// A headless host opens no browser: the game's website address is only noted,
// at the frame it was handed over.
Session* PLAYING = nullptr;
std::int32_t note_address(const std::uint8_t* url, std::size_t len) {
    const std::string text =
        "website address handed to the host: " + std::string(reinterpret_cast<const char*>(url), len);
    if (PLAYING != nullptr) {
        PLAYING->note(text);
    } else {
        std::printf("%s\n", text.c_str());
    }
    return 1;
}

// The stand-in's own entries, looked up on the library the table loaded (the
// file at its path may have been replaced since).
StandIn stand_in_entries(const velkor::VelkorGraphicsApi& api) {
    StandIn in;
    auto entry = [&api](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(host::library_symbol(api, name));
    };
    entry(in.render_enable, "stand_in_render_enable");
    entry(in.render_draw, "stand_in_render_draw");
    entry(in.write_png, "stand_in_write_png");
    entry(in.audio_capture, "stand_in_audio_capture");
    entry(in.audio_clock, "stand_in_audio_clock");
    entry(in.audio_frames, "stand_in_audio_frames");
    entry(in.write_wav, "stand_in_write_wav");
    entry(in.cancel_writes, "stand_in_cancel_writes");
    entry(in.write_failed_naming, "stand_in_write_failed_naming");
    entry(in.voices_started, "stand_in_voices_started");
    if (in.audio_capture == nullptr || in.audio_clock == nullptr || in.audio_frames == nullptr ||
        in.write_wav == nullptr) {
        in.audio_capture = nullptr;
        in.audio_clock = nullptr;
        in.audio_frames = nullptr;
        in.write_wav = nullptr;
    }
    return in;
}

// Binds the game, calls main, plays the fixed steps when given, else the
// options' session, and prints the summary; the exit status.
int play(const Options& options, const std::string& written_into, const Game& game,
         const velkor::VelkorGraphicsApi& api, const StandIn& entries, bool pictures,
         std::optional<std::span<const Step>> steps) {
    game.bind();
    game.main();
    // A stop while main loaded the assets ends the run here, as at a frame.
    if (host::StopSignals::caught() != 0) throw host::Stopped{0, false};
    // The game asks for its window once, at start-up; a headless host makes
    // its canvas that size.
    const int width = game.window_width();
    const int height = game.window_height();
    if (auto window = api.init_window(width, height, "Kippamo Fenzo"); !window) {
        host::say(options.command, window.error());
    }
    if (pictures && (width != kCanvasWidth || height != kCanvasHeight)) pictures = entries.render_enable(width, height) == 1;
    if (!pictures) {
        std::printf("no pictures: the runtime library at %s does not draw (it has no stand_in_render_enable)\n",
                    api.path().c_str());
    }
    std::printf("canvas %dx%d, output folder %s\n\n", width, height, options.out.c_str());
    host::flush_output();

    Session session(api, game, entries, options, written_into, pictures);
    PLAYING = &session;
    std::string played, failure;
    std::vector<std::string> aimed;
    if (steps) {
        played = "fixed steps";
        play_steps(session, *steps);
    } else if (options.random) {
        played = "random taps";
        play_random(session, options.seed, options.frames);
    } else {
        played = "scripted";
        aimed = scripted_screens();
        failure = play_script(session);
    }
    const bool written = session.finish(played, aimed, failure);

    // A session is there to leave its pictures and sound; one that had
    // nothing to write them with did not do its job.
    bool finished = failure.empty() && written && (pictures || entries.write_wav != nullptr);
    for (const std::string& key : aimed) finished = finished && session.reached(key);
    return finished ? kExitFinished : kExitUnfinished;
}

void say_no_fresh_folder(const std::string& command, const std::string& why) {
    host::say(command, "no fresh preference folder: " + why + " (or name one in VELKOR_STORAGE_DIR)");
}

// Checks what the session needs, in an order that leaves nothing behind when
// one is missing, then plays it.
int run(const Options& options, void* module, std::optional<std::span<const Step>> steps) {
    // A TMPDIR that is no place for the run's folder is refused before the
    // runtime library is loaded, which runs its code.
    if (const std::string why = fresh_folder_refusal(); !why.empty()) {
        say_no_fresh_folder(options.command, why);
        return kExitCannotRun;
    }
    std::optional<host::Prepared> prepared =
        host::prepare({options.command, module, options.module, (fs::path(options.exe_dir) / kStandInLibrary).string(),
                       options.assets});
    if (!prepared) return kExitCannotRun;
    const Game& game = prepared->game;
    const velkor::VelkorGraphicsApi& api = prepared->api;
    // The stand-in draws on a canvas of the game's logical size; made before
    // main, so that the texts main measures are measured as they are drawn.
    StandIn entries = stand_in_entries(api);
    bool pictures = entries.render_enable != nullptr && entries.write_png != nullptr &&
                    entries.render_enable(kCanvasWidth, kCanvasHeight) == 1;
    // No WAV from a library that does not record sound.
    if (entries.audio_capture != nullptr && entries.audio_capture(1) != 1) entries.write_wav = nullptr;

    // From here, before anything is made on disk, a stop signal ends the run
    // at its next frame or file write, and what the run made goes with it.
    const host::StopSignals stop(options.command, entries.cancel_writes, PreferenceFolder::remove_at_once);
    int status = kExitCannotRun;
    std::string stopped_at = " before the session";
    bool line_open = false;
    {
        const PreferenceFolder preferences(options.command);
        if (!preferences.failure().empty()) {
            say_no_fresh_folder(options.command, preferences.failure());
        } else if (const std::optional<host::CheckedFolder> out = make_output_folder(options.command, options.out)) {
            // The output folder, checked by the launcher, is made only now
            // that nothing else stops the run.
            velkor::set_external_url_host(note_address);
            try {
                status = play(options, out->through(), game, api, entries, pictures, steps);
                stopped_at = " after the session";
            } catch (const host::Stopped& stopped) {
                stopped_at = " at frame " + std::to_string(stopped.frame);
                line_open = stopped.line_open;
            }
            PLAYING = nullptr;
        }
    }
    if (host::StopSignals::caught() != 0) {
        stop.end(stopped_at, line_open);
        return kExitUnfinished;  // its reader went away while SIGPIPE was ignored
    }
    return status;
}

}  // namespace
}  // namespace headless

extern "C" __attribute__((visibility("default"))) int kippamo_headless_run(const headless::Options* options,
                                                                           void* module) {
    return headless::run(*options, module, std::nullopt);
}

extern "C" __attribute__((visibility("default"))) int kippamo_headless_run_steps(const headless::Options* options,
                                                                                 void* module,
                                                                                 const headless::Step* steps,
                                                                                 std::size_t count) {
    return headless::run(*options, module, std::span<const headless::Step>(steps, steps != nullptr ? count : 0));
}
