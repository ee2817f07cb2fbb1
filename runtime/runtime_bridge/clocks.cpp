// The recording clock a host sets for replayable runs, and the guest's clock reads.
#include "runtime/runtime_bridge/clocks.hpp"

#include <time.h>

#include <atomic>
#include <math.h>

#include <algorithm>
#include <limits>

#include "velkor/clocks.h"

namespace velkor {
namespace {

std::atomic<std::uint64_t> RECORDING_CLOCK_FPS{0};
std::atomic<std::uint64_t> RECORDING_CLOCK_FRAME{0};

constexpr std::uint64_t kI32Max = 2147483647u;

// Microseconds of the recording clock; a product that overflows counts as the
// largest 64-bit value.
std::uint64_t recording_clock_us(std::uint64_t fps) {
    const std::uint64_t frame = RECORDING_CLOCK_FRAME.load(std::memory_order_relaxed);
    std::uint64_t product;
    if (__builtin_mul_overflow(frame, std::uint64_t{1000000}, &product)) {
        product = std::numeric_limits<std::uint64_t>::max();
    }
    return product / fps;
}

// Whole seconds and nanoseconds since the epoch; before the epoch counts as 0.
timespec wall_clock() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return timespec{};
    return now;
}

}  // namespace

void set_recording_clock(std::uint32_t fps, std::uint64_t frame) {
    RECORDING_CLOCK_FPS.store(fps, std::memory_order_relaxed);
    RECORDING_CLOCK_FRAME.store(frame, std::memory_order_relaxed);
}

void set_recording_clock_frame(std::uint64_t frame) {
    RECORDING_CLOCK_FRAME.store(frame, std::memory_order_relaxed);
}

void clear_recording_clock() { set_recording_clock(0, 0); }

}  // namespace velkor

extern "C" {

// Wall-clock values wrap in 32 bits (only the low 32 bits of the seconds take
// part) and are not clamped; recording-clock values are clamped.
std::int32_t velkor_get_time_ms(void) {
    using namespace velkor;
    if (const std::uint64_t fps = RECORDING_CLOCK_FPS.load(std::memory_order_relaxed)) {
        return static_cast<std::int32_t>(std::min(recording_clock_us(fps) / 1000, kI32Max));
    }
    const timespec now = wall_clock();
    const auto ms = static_cast<std::uint32_t>(now.tv_sec) * 1000u + static_cast<std::uint32_t>(now.tv_nsec / 1000000);
    return static_cast<std::int32_t>(ms);
}

std::int32_t velkor_get_time_us(void) {
    using namespace velkor;
    if (const std::uint64_t fps = RECORDING_CLOCK_FPS.load(std::memory_order_relaxed)) {
        return static_cast<std::int32_t>(std::min(recording_clock_us(fps), kI32Max));
    }
    const timespec now = wall_clock();
    const auto us = static_cast<std::uint32_t>(now.tv_sec) * 1000000u + static_cast<std::uint32_t>(now.tv_nsec / 1000);
    return static_cast<std::int32_t>(us);
}

float velkor_jit_sin_fast(float x) { return sinf(x); }

float velkor_jit_cos_fast(float x) { return cosf(x); }

void velkor_jit_sleep_ms(std::int32_t) {}

}  // extern "C"
