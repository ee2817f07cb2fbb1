// A host's frame, the same in both hosts: the input record is filled (by the
// host itself, or by the runtime library's host_get_frame), the game ticks and
// renders its command frame, and the frame is handed to the runtime library's
// gfx_submit_u8. No allocation.
#pragma once

#include <cstdint>

#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "tools/host_common/game_binding.hpp"

namespace host {

class FrameLoop {
public:
    FrameLoop(const velkor::VelkorGraphicsApi& api, const Game& game) : api_(api), game_(game) {}

    // Has the runtime library fill the input record: time, window sizes and
    // scales, pointers, keys, the window's close request.
    void take_input() const { api_.host_get_frame(game_.input, game_.input_f); }
    // The game's half of the frame, once its input record is filled.
    void play();
    // Hands the frame written last to the runtime library.
    void submit();
    // Whether the frame written last is the frame submitted last: the same
    // render trace, and not 0. Submitting it again would draw the same
    // picture.
    bool unchanged() const { return trace_ != 0 && submitted_ && trace_ == submitted_trace_; }
    // The render trace of the frame written last.
    std::uint32_t trace() const { return trace_; }

private:
    const velkor::VelkorGraphicsApi& api_;
    const Game& game_;
    std::uint32_t trace_ = 0;
    std::uint32_t submitted_trace_ = 0;
    bool submitted_ = false;
};

}  // namespace host
