// The recording clock's worked values, the wall clock's wrapping form and the
// small services.
#include <gtest/gtest.h>

#include <math.h>
#include <time.h>

#include <cstdint>
#include <cstring>

#include "runtime/runtime_bridge/clocks.hpp"
#include "support/reset_around.hpp"
#include "velkor/clocks.h"

namespace velkor {
namespace {

using RecordingClock = test_support::ResetAround<clear_recording_clock>;
using WallClock = test_support::ResetAround<clear_recording_clock>;

TEST_F(RecordingClock, GivesFrameTimesClampedToI32) {
    struct Case {
        std::uint32_t fps;
        std::uint64_t frame;
        std::int32_t ms;
        std::int32_t us;
    };
    const Case cases[] = {
        {60, 90, 1500, 1500000},
        {60, 0, 0, 0},
        {60, 1, 16, 16666},
        {1, 3000, 3000000, 2147483647},
        {1, 2147, 2147000, 2147000000},
        {1, 2148, 2148000, 2147483647},
        {1, 2147483647ull * 1000, 2147483647, 2147483647},  // ms clamps as well
        // frame * 1000000 overflows 64 bits: taken as the largest value.
        {60, 18446744073709ull + 1, 2147483647, 2147483647},
        {4294967295u, UINT64_MAX, 4294967, 2147483647},
        {4294967295u, 4294967295ull, 1000, 1000000},
    };
    for (const auto& c : cases) {
        set_recording_clock(c.fps, c.frame);
        EXPECT_EQ(velkor_get_time_ms(), c.ms) << c.fps << " fps, frame " << c.frame;
        EXPECT_EQ(velkor_get_time_us(), c.us) << c.fps << " fps, frame " << c.frame;
    }
    set_recording_clock(60, 0);
    set_recording_clock_frame(90);
    EXPECT_EQ(velkor_get_time_ms(), 1500);
}

// The wall clock's value in the wrapping 32-bit form, from the system clock.
std::uint32_t wall_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint32_t>(now.tv_sec) * 1000u + static_cast<std::uint32_t>(now.tv_nsec / 1000000);
}
std::uint32_t wall_us() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint32_t>(now.tv_sec) * 1000000u + static_cast<std::uint32_t>(now.tv_nsec / 1000);
}

TEST_F(WallClock, IsUsedWhenTheRecordingClockIsOffOrCleared) {
    for (int mode = 0; mode < 3; ++mode) {
        if (mode == 1) set_recording_clock(0, 5);  // rate 0: off
        if (mode == 2) {
            set_recording_clock(60, 90);
            clear_recording_clock();
        }
        // The clock's reading lies between two system readings taken around it
        // (compared modulo 2^32, since the value wraps).
        const std::uint32_t ms0 = wall_ms();
        const auto ms = static_cast<std::uint32_t>(velkor_get_time_ms());
        const std::uint32_t ms1 = wall_ms();
        EXPECT_LE(ms - ms0, ms1 - ms0) << "mode " << mode;
        const std::uint32_t us0 = wall_us();
        const auto us = static_cast<std::uint32_t>(velkor_get_time_us());
        const std::uint32_t us1 = wall_us();
        EXPECT_LE(us - us0, us1 - us0) << "mode " << mode;
    }
}

TEST(SmallServices, SineAndCosineAreTheMathLibrarysAndSleepReturns) {
    const float xs[] = {0.0f, 0.5f, -1.25f, 3.14159265f, 1000.0f, -0.0f};
    for (float x : xs) {
        const float s = velkor_jit_sin_fast(x), c = velkor_jit_cos_fast(x);
        const float es = sinf(x), ec = cosf(x);
        EXPECT_EQ(std::memcmp(&s, &es, sizeof s), 0) << x;
        EXPECT_EQ(std::memcmp(&c, &ec, sizeof c), 0) << x;
    }
    EXPECT_TRUE(std::isnan(velkor_jit_sin_fast(NAN)));
    velkor_jit_sleep_ms(1000000000);  // returns at once
    velkor_jit_sleep_ms(-1);
}

}  // namespace
}  // namespace velkor
