// The window host's frame and its pace. Each frame the runtime library fills
// the input record from the window's events, the game ticks and renders, and
// the frame is handed to the library to draw and present, unless its render
// trace says it is the frame drawn last: an unchanged frame costs no drawing.
// A window-size request the game posts later is passed on to the library.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "tools/host_common/frame_loop.hpp"
#include "tools/host_common/game_binding.hpp"

namespace window_host {

inline constexpr const char* kWindowTitle = "Kippamo Fenzo";
inline constexpr int kFramesPerSecond = 60;

class WindowLoop {
public:
    WindowLoop(const velkor::VelkorGraphicsApi& api, const host::Game& game);

    // Opens the window at the size the game asked for; false when the
    // library could not.
    bool open_window();
    // One frame. False, before the game ticks, once the player asked to
    // close the window.
    bool frame();
    // Whether the last frame was handed to the library to draw.
    bool drew() const { return drew_; }

private:
    const velkor::VelkorGraphicsApi& api_;
    const host::Game& game_;
    host::FrameLoop loop_;
    std::int32_t request_ = 0;  // the game's window-size request last passed on
    bool drew_ = false;
};

// Holds a loop to a steady number of frames a second: each frame ends by
// sleeping until the next frame is due. A frame that ends late is followed by
// a shorter sleep, so the frames keep their pace; a loop that fell more than a
// frame behind starts afresh from now instead of hurrying to catch up with a
// burst of frames.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    // Where the pacer reads the time and how it sleeps.
    struct Time {
        std::function<Clock::time_point()> now;
        std::function<void(std::uint32_t milliseconds)> sleep;
    };

    FramePacer(Time time, int frames_per_second);
    // The steady clock, and the library's velkor_sleep_ms.
    FramePacer(const velkor::VelkorGraphicsApi& api, int frames_per_second);
    void wait();

private:
    Time time_;
    Clock::duration period_;
    Clock::time_point due_;
};

}  // namespace window_host
