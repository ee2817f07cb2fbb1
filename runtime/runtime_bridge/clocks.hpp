// The recording clock that a host sets so that a recorded run sees the same
// times on every replay. Rate and frame are separate atomics: a host that
// changes both while guest code reads the clock may let one read mix them.
#pragma once

#include <cstdint>

#include "velkor/export.h"

namespace velkor {

// An fps of 0 turns the recording clock off.
VELKOR_EXPORT void set_recording_clock(std::uint32_t fps, std::uint64_t frame);
VELKOR_EXPORT void set_recording_clock_frame(std::uint64_t frame);
// Back to the wall clock.
VELKOR_EXPORT void clear_recording_clock();

}  // namespace velkor
