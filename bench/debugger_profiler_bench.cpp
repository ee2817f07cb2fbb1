// Costs of the debugger and profiler hooks on the guest's side: a profiled
// call with the profiler off and on (beside one monotonic clock read, which a
// profiled call needs two of), and a statement with the debugger off, attached
// without breakpoints, and attached with a breakpoint elsewhere.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "velkor/debugger.h"
#include "velkor/debugger.hpp"
#include "velkor/profiler.h"
#include "velkor/profiler.hpp"

namespace {

// The read the profiler makes at entry and at exit.
void BM_MonotonicClockRead(benchmark::State& state) {
    timespec now{};
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(BM_MonotonicClockRead);

// What a profiled call cannot do without: two clock reads and the three
// atomic additions to shared counters.
std::atomic<std::uint64_t> floor_counters[3];

void BM_ProfileFloorTwoClockReadsThreeAtomicAdds(benchmark::State& state) {
    timespec start{};
    timespec end{};
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &start);
        clock_gettime(CLOCK_MONOTONIC, &end);
        const auto ns = static_cast<std::uint64_t>(end.tv_nsec - start.tv_nsec);
        floor_counters[0].fetch_add(1, std::memory_order_relaxed);
        floor_counters[1].fetch_add(ns, std::memory_order_relaxed);
        floor_counters[2].fetch_add(ns, std::memory_order_relaxed);
    }
}
BENCHMARK(BM_ProfileFloorTwoClockReadsThreeAtomicAdds);

void BM_SteadyClockNow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_SteadyClockNow);

void BM_ProfileEnterLeaveOff(benchmark::State& state) {
    velkor::disable_jit_profiler();
    for (auto _ : state) {
        velkor_jit_profile_frame_enter(7);
        velkor_jit_profile_frame_leave(7);
    }
}
BENCHMARK(BM_ProfileEnterLeaveOff);

// The first call fills the thread's cache; every timed call finds it there.
void BM_ProfileEnterLeaveOnWarm(benchmark::State& state) {
    velkor::enable_jit_profiler();
    velkor_jit_profile_frame_enter(7);
    velkor_jit_profile_frame_leave(7);
    for (auto _ : state) {
        velkor_jit_profile_frame_enter(7);
        velkor_jit_profile_frame_leave(7);
    }
    velkor::disable_jit_profiler();
}
BENCHMARK(BM_ProfileEnterLeaveOnWarm);

// A nested call under an open outer frame, as in real guest code.
void BM_ProfileNestedEnterLeaveOnWarm(benchmark::State& state) {
    velkor::enable_jit_profiler();
    velkor_jit_profile_frame_enter(1);
    velkor_jit_profile_frame_enter(7);
    velkor_jit_profile_frame_leave(7);
    for (auto _ : state) {
        velkor_jit_profile_frame_enter(7);
        velkor_jit_profile_frame_leave(7);
    }
    velkor_jit_profile_frame_leave(1);
    velkor::disable_jit_profiler();
}
BENCHMARK(BM_ProfileNestedEnterLeaveOnWarm);

void attach_debugger() {
    JIT_DEBUG_ENABLED = true;
    std::lock_guard lock(velkor::jit_debug_controller());
    velkor::jit_debug_controller().state().attached = true;
}

void BM_DebugStatementOff(benchmark::State& state) {
    velkor::disable_jit_debugger();
    std::int32_t statement = 0;
    for (auto _ : state) velkor_jit_debug_statement(1, ++statement);
}
BENCHMARK(BM_DebugStatementOff);

void BM_DebugStatementAttachedNoBreakpoint(benchmark::State& state) {
    attach_debugger();
    velkor_jit_debug_frame_enter(1);
    std::int32_t statement = 0;
    for (auto _ : state) velkor_jit_debug_statement(1, ++statement);
    velkor::disable_jit_debugger();
}
BENCHMARK(BM_DebugStatementAttachedNoBreakpoint);

// With any breakpoint set, every statement takes the lock and looks it up.
void BM_DebugStatementAttachedBreakpointElsewhere(benchmark::State& state) {
    attach_debugger();
    {
        std::lock_guard lock(velkor::jit_debug_controller());
        velkor::jit_debug_controller().state().breakpoints.insert({2, 1});
    }
    velkor_jit_debug_frame_enter(1);
    std::int32_t statement = 0;
    for (auto _ : state) velkor_jit_debug_statement(1, ++statement);
    velkor::disable_jit_debugger();
    std::lock_guard lock(velkor::jit_debug_controller());
    velkor::jit_debug_controller().state().breakpoints.clear();
}
BENCHMARK(BM_DebugStatementAttachedBreakpointElsewhere);

}  // namespace
