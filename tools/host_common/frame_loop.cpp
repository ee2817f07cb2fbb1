// A host's frame: tick, render and the submission to the runtime library.
#include "frame_loop.hpp"

namespace host {

void FrameLoop::play() {
    game_.tick();
    game_.render();
    trace_ = game_.frame_trace();
}

void FrameLoop::submit() {
    api_.gfx_submit_u8(game_.words, game_.floats, game_.bytes);
    submitted_trace_ = trace_;
    submitted_ = true;
}

}  // namespace host
