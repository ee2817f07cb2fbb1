// The window host's frame and its pace.
#include "window_loop.hpp"

#include <utility>

#include "velkor/input_record.h"

namespace window_host {

WindowLoop::WindowLoop(const velkor::VelkorGraphicsApi& api, const host::Game& game)
    : api_(api), game_(game), loop_(api, game) {}

bool WindowLoop::open_window() {
    // The sequence is recorded before the window opens, so frame() reopens it only when the game
    // posts a request after this one.
    request_ = *game_.request_seq;
    const auto opened = api_.init_window(game_.window_width(), game_.window_height(), kWindowTitle);
    return opened && *opened;
}

bool WindowLoop::frame() {
    loop_.take_input();
    // The quit check comes before play, so the game does not tick on the frame the player closes
    // the window.
    if (game_.input[HOST_I32_QUIT_REQUESTED] != 0) return false;
    loop_.play();
    drew_ = !loop_.unchanged();
    if (drew_) loop_.submit();
    if (*game_.request_seq != request_) open_window();
    return true;
}

FramePacer::FramePacer(Time time, int frames_per_second)
    : time_(std::move(time)),
      period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frames_per_second))),
      due_(time_.now() + period_) {}

FramePacer::FramePacer(const velkor::VelkorGraphicsApi& api, int frames_per_second)
    : FramePacer(Time{Clock::now, [&api](std::uint32_t milliseconds) { api.sleep_ms(milliseconds); }},
                 frames_per_second) {}

void FramePacer::wait() {
    const Clock::time_point now = time_.now();
    // A pacer more than one period behind skips its sleep and sets the next due time from now.
    if (now > due_ + period_) {
        due_ = now + period_;
        return;
    }
    if (due_ > now) {
        // The cast truncates, so a 16.9 ms rest sleeps 16 ms.
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(due_ - now);
        time_.sleep(static_cast<std::uint32_t>(rest.count()));
    }
    // Advancing from the previous due time rather than now lets a late frame's shorter sleep keep
    // the pace.
    due_ += period_;
}

}  // namespace window_host
