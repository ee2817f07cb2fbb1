// The headless session's frame loop, pictures, progress line and summary.
#include "session.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "game/game_codes.hpp"
#include "tools/host_common/stop_signals.hpp"
#include "velkor/command_frame.h"
#include "velkor/input_record.h"

namespace headless {
namespace {

namespace game = velkor::game;
using Clock = std::chrono::steady_clock;
using host::flush_output;
using host::StopSignals;
using host::Stopped;

constexpr int kTickHz = 60;
constexpr float kCanvasWidth = game::kCanvasWidth;
constexpr float kCanvasHeight = game::kCanvasHeight;
// A screen's picture is taken when it first shows and again once it has
// shown this many frames (past its opening animation), if it still does.
constexpr long kSettledFrames = 15;
// The game opens its sound device at 48 kHz, stereo; the WAV holds 16-bit
// samples.
constexpr double kSoundRate = 48000;
constexpr double kSoundBytesPerFrame = 4;
// A WAV this large takes long enough to write (a quarter of a second or more
// on a disk) that the progress line says it is being written.
constexpr double kNoticeableMegabytes = 100;

double ms(std::chrono::nanoseconds t) { return std::chrono::duration<double, std::milli>(t).count(); }

// The count and its noun, singular for one: "1 screen", "2 screens".
std::string counted(std::uint64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

Session::Session(const velkor::VelkorGraphicsApi& api, const Game& game, const StandIn& stand_in,
                 const Options& options, std::string written_into, bool pictures)
    : game_(game), loop_(api, game), stand_in_(stand_in), options_(options), written_into_(std::move(written_into)),
      pictures_(pictures),
      tty_(isatty(STDOUT_FILENO) != 0) {}

// Rebuilds the whole input record each frame, zeroing it first so nothing from an earlier frame
// lingers, such as a pointer that has since gone. Time comes from the frame count, not the wall
// clock, so a run gives the game the same times however fast it goes.
void Session::fill_input(const Pointer& pointer) {
    std::int32_t* in = game_.input;
    float* inf = game_.input_f;
    std::fill(in, in + HOST_I32_WORDS, 0);
    std::fill(inf, inf + HOST_F32_WORDS, 0.0f);
    // Microseconds since frame 0 at kTickHz. For example, frame 90 gives 90 × 1,000,000 / 60 =
    // 1,500,000 us, so TIME_MS is 1500.
    const std::int64_t us = static_cast<std::int64_t>(frames_) * 1000000 / kTickHz;
    const std::int32_t width = game_.window_width();
    const std::int32_t height = game_.window_height();
    in[HOST_I32_TIME_MS] = static_cast<std::int32_t>(us / 1000);
    in[HOST_I32_TIME_US] = static_cast<std::int32_t>(static_cast<std::uint32_t>(us));  // wraps after 71 minutes
    in[HOST_I32_TICK_INDEX] = static_cast<std::int32_t>(frames_);
    // Only the very first frame reports a resize, so the game lays itself out once for the fixed
    // window size.
    in[HOST_I32_DISPLAY_RESIZED] = frames_ == 0 ? 1 : 0;
    in[HOST_I32_SCREEN_WIDTH_PX] = in[HOST_I32_NATIVE_WIDTH_PX] = in[HOST_I32_DRAWABLE_WIDTH_PX] = width;
    in[HOST_I32_SCREEN_HEIGHT_PX] = in[HOST_I32_NATIVE_HEIGHT_PX] = in[HOST_I32_DRAWABLE_HEIGHT_PX] = height;
    in[HOST_I32_VERSION] = 1;
    in[HOST_I32_TICK_HZ] = kTickHz;
    in[HOST_I32_WINDOW_FOCUSED] = 1;
    in[HOST_I32_DISPLAY_GENERATION] = in[HOST_I32_DENSITY_GENERATION] = 1;
    // Window pixels per canvas unit: a window twice the canvas width gives a scale of 2.
    inf[HOST_F32_CONTENT_SCALE] = inf[HOST_F32_RASTER_SCALE] = static_cast<float>(width) / kCanvasWidth;
    inf[HOST_F32_LOGICAL_WIDTH] = inf[HOST_F32_SAFE_WIDTH] = inf[HOST_F32_AVAILABLE_WIDTH] = kCanvasWidth;
    inf[HOST_F32_LOGICAL_HEIGHT] = inf[HOST_F32_SAFE_HEIGHT] = inf[HOST_F32_AVAILABLE_HEIGHT] = kCanvasHeight;
    if (pointer.active) {
        // Pointer 0, id 0.
        std::int32_t* words = in + HOST_I32_POINTERS;
        // `words` holds pointer 0's integer fields, starting at HOST_I32_POINTERS; `floats` points
        // at the start of the float record.
        float* floats = inf;
        in[HOST_I32_POINTER_COUNT] = 1;
        words[HOST_POINTER_IS_DOWN] = pointer.down;
        words[HOST_POINTER_WENT_DOWN] = pointer.went_down;
        words[HOST_POINTER_WENT_UP] = pointer.went_up;
        floats[HOST_POINTER_X] = pointer.x;
        floats[HOST_POINTER_Y] = pointer.y;
        // Deltas are measured from the last frame that had an active pointer, since inactive
        // frames leave last_x_/last_y_ alone. Both start at 0, so the first active pointer's delta
        // equals its position.
        floats[HOST_POINTER_DX] = pointer.x - last_x_;
        floats[HOST_POINTER_DY] = pointer.y - last_y_;
        floats[HOST_POINTER_X_NORMALIZED] = pointer.x / kCanvasWidth;
        floats[HOST_POINTER_Y_NORMALIZED] = pointer.y / kCanvasHeight;
        last_x_ = pointer.x;
        last_y_ = pointer.y;
    }
}

void Session::stop_if_asked() const {
    // Reports how far the session got and whether a progress line is left unended, so the catcher
    // can finish the terminal line.
    if (StopSignals::caught() != 0) throw Stopped{frames_, line_open_};
}

// The order is fixed. Stop check, input, audio clock, tick (play), deciding which pictures are
// due, writing an owed picture, setting the drawing mode, submitting, counting, then writing this
// frame's pictures. frames_ goes up only at the end, so every step uses this frame's index.
void Session::frame(const Pointer& pointer) {
    stop_if_asked();
    fill_input(pointer);
    // A sound the game starts in this tick starts at this frame's time.
    if (stand_in_.audio_clock != nullptr) stand_in_.audio_clock(frames_, kTickHz);
    const auto t0 = Clock::now();
    loop_.play();
    const auto t1 = Clock::now();

    // Which pictures this frame makes, known before it is submitted, so the
    // runtime library draws only the frames that are kept.
    const std::string key = screen_key(game_);
    const bool changed = key != key_;
    // key_frames_ counts consecutive frames on the current screen. Leaving a screen and coming
    // back starts the count again at 1.
    key_frames_ = changed ? 1 : key_frames_ + 1;
    key_ = key;
    // `first` is true only the first time the session ever sees this key. A later return to it is
    // not first.
    auto [it, first] = screens_.try_emplace(key);
    // A screen settles on its 15th consecutive frame, for example frames 40 to 54 when it first
    // shows at frame 40. This happens once per screen, and it may come on a later visit if an
    // earlier one was shorter.
    const bool settle = !first && key_frames_ == kSettledFrames && !it->second.settled;
    // With every = 100, frames 0, 100, 200 and so on are pictured. With every = 0 there are no
    // periodic pictures.
    const bool periodic = options_.every > 0 && frames_ % options_.every == 0;
    const bool draw = pictures_ && (first || settle || periodic);
    // The canvas still holds the frame drawn last; a picture of it that is
    // still owed is written before anything draws over it, unless this frame
    // settles the owed screen itself and so replaces its picture.
    if (draw && !owed_.empty() && !(settle && owed_ == key)) write_owed();
    // The library is told only when the mode changes. drawing_ starts true to match the library's
    // default, so the first frame that needs no drawing switches it off.
    if (stand_in_.render_draw != nullptr && draw != drawing_) {
        stand_in_.render_draw(draw ? 1 : 0);
        drawing_ = draw;
    }
    loop_.submit();
    const auto t2 = Clock::now();
    game_time_ += t1 - t0;
    (draw ? draw_time_ : submit_time_) += t2 - t1;
    drawn_frames_ += draw ? 1 : 0;
    frame_max_ = std::max<std::chrono::nanoseconds>(frame_max_, t2 - t0);

    const std::int32_t* w = game_.words;
    if ((w[GFX_WORD_FLAGS] & GFX_FRAME_COMPLETE) == 0) ++incomplete_;
    dropped_ += w[GFX_WORD_DROPPED_SPRITE_INSTANCES] + w[GFX_WORD_DROPPED_TEXT_RUNS] + w[GFX_WORD_DROPPED_COMMANDS] +
                w[GFX_WORD_DROPPED_RECTS] + w[GFX_WORD_DROPPED_SPRITE_BATCHES];
    const long commands = w[GFX_WORD_COMMANDS];
    // -1 means that no frame has been counted yet, so the first frame's count becomes the minimum.
    commands_min_ = commands_min_ < 0 ? commands : std::min(commands_min_, commands);
    commands_max_ = std::max(commands_max_, commands);
    commands_sum_ += static_cast<double>(commands);
    const std::uint32_t trace = loop_.trace();
    traces_.insert(trace);

    // A screen's first frame is written only if the screen goes before it
    // settles; a settled frame replaces it. The screen keeps the trace of the
    // frame its picture shows, so a settled frame that could not be written
    // leaves the earlier picture and trace.
    if (first) {
        it->second.first_frame = frames_;
        it->second.trace = trace;
        order_.push_back(key);
        owed_ = key;
    }
    if (settle) {
        it->second.settled = true;
        // The settled picture is written now and takes the place of the first-frame picture, so
        // that one is no longer owed.
        if (owed_ == key) owed_.clear();
        // With pictures off, the trace always follows the settled frame. With pictures on, it does
        // so only when the PNG was written, so trace and picture keep matching.
        if (!pictures_ || picture(key, &it->second)) it->second.trace = trace;
    }
    if (periodic && pictures_) {
        char name[48];
        // For example, frame 120 gives "frame_000120.png". The six-digit padding keeps the files
        // in frame order when sorted by name.
        std::snprintf(name, sizeof name, "frame_%06ld.png", frames_);
        const std::string path = output_path(name);
        if (write_png(path)) {
            ++periodic_pictures_;
        } else {
            unwritten_.push_back({"picture of frame " + std::to_string(frames_), path});
        }
    }
    progress(key, changed);
    ++frames_;
}

void Session::write_owed() {
    // owed_ is only ever set to a key that was just added to screens_, so at() finds it.
    picture(owed_, &screens_.at(owed_));
    owed_.clear();
}

bool Session::picture(const std::string& key, Screen* screen) {
    // Nothing is written when pictures are off, and the screen keeps no picture path.
    if (!pictures_) return false;
    const std::string path = output_path(key + ".png");
    if (!write_png(path)) return false;
    screen->picture = path;
    return true;
}

bool Session::write_png(const std::string& path) {
    const auto t0 = Clock::now();
    const bool written = write_file(stand_in_.write_png, path);
    picture_time_ += Clock::now() - t0;
    return written;
}

std::string Session::output_path(const std::string& name) const {
    return (std::filesystem::path(options_.out) / name).string();
}

std::string Session::written_path(const std::string& path) const {
    // Only the file name is kept and joined to written_into_. The writer therefore opens the file
    // through that path, while output_path gives the name shown to the user.
    return written_into_ + "/" + std::filesystem::path(path).filename().string();
}

bool Session::write_file(int (*write)(const char*), const std::string& path) {
    stop_if_asked();
    // errno is cleared first, so a writer that fails without setting it is reported as "no reason
    // given" rather than with a stale error.
    errno = 0;
    const bool written = write(written_path(path).c_str()) == 1;
    // errno is saved before stop_if_asked() and note() run, since they could change it.
    const int error = errno;
    // A write cut short by a stop is left out, not noted as failed.
    stop_if_asked();
    if (written) return true;
    // The library is asked about a failed renaming only after a write has failed, to explain the
    // failure.
    const bool naming = stand_in_.write_failed_naming != nullptr && stand_in_.write_failed_naming() == 1;
    note("could not write " + path + ": " + (naming ? "naming the complete file failed: " : "") +
         (error != 0 ? std::strerror(error) : "no reason given"));
    return false;
}

void Session::progress(const std::string& key, bool changed) {
    const double seconds = static_cast<double>(frames_) / kTickHz;
    if (!tty_) {
        if (changed) progress_line(key);
        return;
    }
    // On a terminal the line is redrawn on every sixth frame, ten times per second of game time,
    // and also whenever the screen changes.
    if (!changed && frames_ % 6 != 0) return;
    std::string detail;
    // The screen and round fields are read through the game's exported pointers. Rounds are shown
    // counting from 1.
    if (*game_.screen == game::SCREEN_TUTORIAL) {
        detail = " round " + std::to_string(*game_.tutorial_round + 1) + " step " +
                 std::to_string(*game_.tutorial_step);
    } else if (*game_.screen == game::SCREEN_PLAY) {
        detail = " round " + std::to_string(*game_.rounds_completed + 1);
    }
    // "\r\033[K" returns to the start of the line and clears it, so the line is rewritten in
    // place. No newline is printed, so the line stays open.
    std::printf("\r\033[Kframe %6ld  %7.2f s  %-12s%s  %s", frames_, seconds, key.c_str(), detail.c_str(),
                counted(screens_.size(), "screen").c_str());
    line_open_ = true;
    flush_output();
}

void Session::note(const std::string& text) {
    char at[48];
    // For example, frame 90 gives the prefix "frame 90 (1.50 s): ".
    std::snprintf(at, sizeof at, "frame %ld (%.2f s): ", frames_, static_cast<double>(frames_) / kTickHz);
    notes_.push_back(at + text);
    progress_line(text);
}

void Session::progress_line(const std::string& text) {
    // On a terminal the line goes above the progress line, which follows it.
    std::printf("%sframe %6ld  %7.2f s  %s\n", tty_ ? "\r\033[K" : "", frames_,
                static_cast<double>(frames_) / kTickHz, text.c_str());
    // The newline has ended the line, so the next progress() starts a new one below it.
    line_open_ = false;
    flush_output();
}

void Session::idle(int frames) {
    // A default Pointer is inactive, so these frames carry no pointer at all.
    for (int i = 0; i < frames; ++i) frame(Pointer{});
}

void Session::tap(float x, float y) {
    // The first frame is pressed with went_down set. The second is released with went_up set, at
    // the same place.
    frame(Pointer{true, true, true, false, x, y});
    frame(Pointer{true, false, false, true, x, y});
}

void Session::hold(float x, float y, int frames) {
    frame(Pointer{true, true, true, false, x, y});
    // For frames = 5 there is one press frame, three held frames (i = 2, 3, 4) and one release
    // frame, five in all. Any value below 3 still gives the two frames of a tap.
    for (int i = 2; i < frames; ++i) frame(Pointer{true, true, false, false, x, y});
    frame(Pointer{true, false, false, true, x, y});
}

bool Session::finish(const std::string& played, const std::vector<std::string>& aimed, const std::string& failure) {
    // The last new screen's first frame may still be on the canvas, unpictured, because no later
    // frame drew over it.
    if (!owed_.empty()) write_owed();
    if (line_open_) std::printf("\n");
    line_open_ = false;
    std::string wav;
    std::size_t sound_frames = 0;
    if (stand_in_.write_wav != nullptr) {
        // The recording lasts as long as the session.
        stand_in_.audio_clock(frames_, kTickHz);
        sound_frames = stand_in_.audio_frames();
        const std::string path = output_path("session.wav");
        // A 44-byte WAV header plus 4 bytes per sample frame. At 192,000 bytes per second of
        // sound, the 100 MB notice starts at about 521 seconds.
        const double megabytes = (44.0 + static_cast<double>(sound_frames) * kSoundBytesPerFrame) / 1e6;
        if (megabytes >= kNoticeableMegabytes) {
            char size[32];
            std::snprintf(size, sizeof size, "%.1f MB", megabytes);
            progress_line("writing the session's sound, " + std::string(size) + ", to " + path);
        }
        if (write_file(stand_in_.write_wav, path)) {
            wav = path;
        } else {
            unwritten_.push_back({"sound of the session", path});
        }
    }

    std::vector<std::string> missing;
    for (const std::string& key : aimed) {
        if (!reached(key)) missing.push_back(key);
    }
    // This is at least 1, so the averages do not divide by zero when no frame ran.
    const double n = static_cast<double>(std::max(frames_, 1L));
    std::printf("\nsession: %s, %s (%.1f s of game time at %d ticks/s)\n", played.c_str(),
                counted(frames_, "frame").c_str(), static_cast<double>(frames_) / kTickHz, kTickHz);
    std::printf("screens reached: %zu", screens_.size());
    if (!aimed.empty()) std::printf(" (%zu of the %zu aimed for)", aimed.size() - missing.size(), aimed.size());
    std::printf("\n");
    for (const std::string& key : order_) {
        const Screen& s = screens_.at(key);
        std::printf("  %-12s from frame %6ld  trace %08x  %s\n", key.c_str(), s.first_frame, s.trace,
                    s.picture.empty() ? "(no picture)" : s.picture.c_str());
    }
    for (const std::string& key : missing) std::printf("  %-12s not reached\n", key.c_str());
    // When no frame ran, the -1 start value is printed as 0.
    std::printf("commands per frame: %ld min, %.0f average, %ld max\n", std::max(commands_min_, 0L),
                commands_sum_ / n, commands_max_);
    std::printf("render traces: %s\n", counted(traces_.size(), "different frame").c_str());
    std::printf("dropped items: %ld; incomplete frames: %ld\n", dropped_, incomplete_);
    // Frames that were not drawn, also at least 1. The submission average covers only those
    // frames.
    const double undrawn = static_cast<double>(std::max(frames_ - drawn_frames_, 1L));
    std::printf("time per frame: %.1f us tick + render, %.1f us submission when not drawn (worst frame %.1f ms)\n",
                1000.0 * ms(game_time_) / n, 1000.0 * ms(submit_time_) / undrawn, ms(frame_max_));
    if (drawn_frames_ > 0) {
        std::printf("drawing: %.2f ms per frame drawn (%s drawn to be pictured: each screen's first frame "
                    "and, once it settles, its settled frame%s)\n",
                    ms(draw_time_) / static_cast<double>(drawn_frames_), counted(drawn_frames_, "frame").c_str(),
                    options_.every > 0 ? (", and one in every " + std::to_string(options_.every)).c_str() : "");
    }
    // Counts screens that have a written PNG. Periodic pictures are counted separately.
    const auto pictured = std::count_if(screens_.begin(), screens_.end(),
                                        [](const auto& s) { return !s.second.picture.empty(); });
    std::printf("pictures: %s%s, %.0f ms writing PNGs; wall time %.2f s\n",
                counted(static_cast<std::uint64_t>(pictured), "screen").c_str(),
                periodic_pictures_ > 0 ? (" and " + std::to_string(periodic_pictures_) + " periodic").c_str() : "",
                ms(picture_time_), std::chrono::duration<double>(Clock::now() - started_).count());
    if (!wav.empty()) {
        const double seconds = static_cast<double>(sound_frames) / kSoundRate;
        // The session should give 800 sample frames per tick (48,000 / 60). For example, 600
        // frames should give 480,000, and more than one sample frame fewer counts as cut.
        const bool cut = static_cast<double>(sound_frames) < static_cast<double>(frames_) * kSoundRate / kTickHz - 1;
        std::printf("sound: %.2f s%s (%s at %.0f Hz) in %s\n", seconds,
                    cut ? ", cut where a WAV file ends at 4 GB" : "", counted(sound_frames, "sample frame").c_str(),
                    kSoundRate, wav.c_str());
    }
    if (stand_in_.voices_started != nullptr) {
        std::printf("voice prompts spoken: %zu\n", stand_in_.voices_started());
    }
    for (const std::string& text : notes_) std::printf("note: %s\n", text.c_str());
    if (!failure.empty()) std::printf("unfinished: %s\n", failure.c_str());
    // Every screen listed above is meant to have its PNG on disk; each file
    // that is not there is named.
    std::vector<Unwritten> absent;
    for (const std::string& key : order_) {
        const std::string& path = screens_.at(key).picture;
        std::error_code ec;
        // Each screen's PNG is checked on disk through the path it was written by. With pictures
        // off, no PNG is expected.
        if (!pictures_ || (!path.empty() && std::filesystem::is_regular_file(written_path(path), ec))) continue;
        absent.push_back({"picture of the screen " + key, output_path(key + ".png")});
    }
    // Periodic pictures and the WAV that failed are added after the screens' pictures.
    absent.insert(absent.end(), unwritten_.begin(), unwritten_.end());
    for (const Unwritten& file : absent) {
        std::printf("no %s: %s was not written\n", file.what.c_str(), file.path.c_str());
    }
    std::printf("output folder: %s\n", options_.out.c_str());
    flush_output();
    // True only when every file the session meant to write is on disk.
    return absent.empty();
}

}  // namespace headless
