// One headless session: the game's exported state as the host reads it, the
// per-frame loop (input record in, tick, render, submission), the pictures of
// each screen, the progress line and the figures of the summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "options.hpp"
#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "tools/host_common/frame_loop.hpp"
#include "tools/host_common/game_binding.hpp"

namespace headless {

using host::Game;
using host::screen_key;

// The stand-in runtime library's own entries (null with another library).
struct StandIn {
    int (*render_enable)(int, int) = nullptr;
    void (*render_draw)(int) = nullptr;  // absent: every submission is drawn
    int (*write_png)(const char*) = nullptr;
    int (*audio_capture)(int) = nullptr;  // 1 when the library records sound
    void (*audio_clock)(long long, int) = nullptr;
    std::size_t (*audio_frames)() = nullptr;
    int (*write_wav)(const char*) = nullptr;
    void (*cancel_writes)() = nullptr;  // async-signal-safe
    int (*write_failed_naming)() = nullptr;
    std::size_t (*voices_started)() = nullptr;  // sound files played
};

// Pointer 0 in one frame.
struct Pointer {
    bool active = false;
    bool down = false, went_down = false, went_up = false;
    float x = 0, y = 0;
};

class Session {
public:
    // The session's files are named in the options' output folder and
    // written through `written_into`, the path that reaches the folder judged
    // (/proc/self/fd/N).
    Session(const velkor::VelkorGraphicsApi& api, const Game& game, const StandIn& stand_in, const Options& options,
            std::string written_into, bool pictures);

    // One frame: fills the input record, ticks, renders, submits, then
    // writes the pictures due. Frames count from 0. Once a stop signal was
    // caught (tools/host_common/stop_signals.hpp), this and finish() throw
    // Stopped instead of going on.
    void frame(const Pointer& pointer);
    void idle(int frames);
    // Press and release in two frames; the game acts on the release.
    void tap(float x, float y);
    // Press, keep down for the given frames in all, release.
    void hold(float x, float y, int frames);

    long frames() const { return frames_; }
    const Game& game() const { return game_; }
    bool reached(const std::string& key) const { return screens_.count(key) != 0; }
    // Ends the progress line, writes the WAV and prints the summary of the
    // session (named by `played`). False when a file the session meant to
    // write is not on disk (a screen's picture, a periodic picture, the WAV),
    // each named on a line.
    bool finish(const std::string& played, const std::vector<std::string>& aimed, const std::string& failure);
    // A note shown as a progress line at this frame and kept, with the frame
    // and its time, for the summary.
    void note(const std::string& text);

private:
    struct Screen {
        long first_frame = 0;
        std::uint32_t trace = 0;  // of the frame pictured
        std::string picture;      // its PNG, once written
        bool settled = false;     // shown for kSettledFrames
    };
    // A file that could not be written and has no earlier copy.
    struct Unwritten {
        std::string what, path;
    };

    void stop_if_asked() const;
    void fill_input(const Pointer& pointer);
    // Writes the canvas as the screen's PNG; true when it is on disk.
    bool picture(const std::string& key, Screen* screen);
    // Writes the canvas as a PNG, timed; true when it is on disk.
    bool write_png(const std::string& path);
    std::string output_path(const std::string& name) const;
    // Where the file named `path` in the output folder is written.
    std::string written_path(const std::string& path) const;
    // Runs one of the library's file writers; false after noting the path
    // and the system's reason.
    bool write_file(int (*write)(const char*), const std::string& path);
    void write_owed();
    void progress(const std::string& key, bool changed);
    // A line of its own with this frame and its time: "frame <n>  <t> s  <text>".
    void progress_line(const std::string& text);

    const Game& game_;
    host::FrameLoop loop_;
    StandIn stand_in_;
    const Options& options_;
    std::string written_into_;
    bool pictures_;
    bool tty_;
    bool line_open_ = false;  // the progress line on the terminal is not ended

    long frames_ = 0;
    std::string key_;
    long key_frames_ = 0;
    std::map<std::string, Screen> screens_;
    std::vector<std::string> order_;  // screens in the order first reached
    std::vector<std::string> notes_;
    std::vector<Unwritten> unwritten_;
    std::string owed_;  // the screen whose first frame is on the canvas, not yet written
    float last_x_ = 0, last_y_ = 0;

    long incomplete_ = 0;
    long dropped_ = 0;
    long commands_min_ = -1, commands_max_ = 0;
    double commands_sum_ = 0;
    std::set<std::uint32_t> traces_;
    long periodic_pictures_ = 0;
    bool drawing_ = true;
    long drawn_frames_ = 0;
    std::chrono::nanoseconds game_time_{0}, submit_time_{0}, draw_time_{0}, picture_time_{0}, frame_max_{0};
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The scripted session; empty when it ran to its end, else why it stopped.
std::string play_script(Session& session);
// Random taps from the seed for the given number of frames.
void play_random(Session& session, std::uint64_t seed, long frames);
// The given steps, in order.
void play_steps(Session& session, std::span<const Step> steps);
// What the scripted session aims to reach.
std::vector<std::string> scripted_screens();

}  // namespace headless
