// Host side of the function profiler: switching it on and off, resetting it,
// reading its results, and the per-thread guards that say under which root
// and host frame guest calls are counted.
//
// Results are kept per (root, function id): calls and total, self and longest
// nanoseconds on the monotonic clock. Guest calls made while a frame guard is
// active on their thread wait in that host frame's pending counters until the
// guard is committed (folded into the shared counters and returned) or ended
// without a commit (discarded).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velkor/export.h"

namespace velkor {

// A tag that the host chooses per thread; the profiler only compares and
// orders roots, as unsigned bytes. A thread starts with root 2.
using JitProfileRoot = std::uint8_t;

struct JitProfileSample {
    std::uint64_t calls = 0;
    std::uint64_t total_ns = 0;
    std::uint64_t self_ns = 0;  // total minus time in profiled callees
    std::uint64_t max_ns = 0;   // longest single call
    std::uint32_t function = 0;
    JitProfileRoot root = 0;
    friend bool operator==(const JitProfileSample&, const JitProfileSample&) = default;
};

// Resets, then switches the guest hooks on.
VELKOR_EXPORT void enable_jit_profiler();
// Switches the hooks off and forgets the calling thread's open calls and
// pending results. The shared counters stay.
VELKOR_EXPORT void disable_jit_profiler();
// Zeroes the shared counters; every thread forgets its open calls, pending
// results and cached counters at its next hook.
VELKOR_EXPORT void reset_jit_profile();
// One sample per shared counter with calls, ordered by root, then function.
// Each counter is read on its own, so a sample is not an atomic picture.
VELKOR_EXPORT std::vector<JitProfileSample> jit_profile_snapshot();

// Sets the calling thread's root until the guard ends, then restores the one
// before. End it on the thread that entered it.
class VELKOR_EXPORT JitProfileRootGuard {
public:
    [[nodiscard]] static JitProfileRootGuard enter(JitProfileRoot root);
    JitProfileRootGuard(JitProfileRootGuard&& other) noexcept;
    JitProfileRootGuard(const JitProfileRootGuard&) = delete;
    JitProfileRootGuard& operator=(const JitProfileRootGuard&) = delete;
    JitProfileRootGuard& operator=(JitProfileRootGuard&&) = delete;
    ~JitProfileRootGuard();

private:
    explicit JitProfileRootGuard(JitProfileRoot previous) : previous_(previous) {}
    JitProfileRoot previous_;
    bool active_ = true;  // false once moved from
};

// Makes the calling thread's guest calls count under host frame `frame` until
// the guard ends. End it (commit or destroy) on the thread that entered it.
class VELKOR_EXPORT JitProfileFrameGuard {
public:
    [[nodiscard]] static JitProfileFrameGuard enter(std::uint64_t frame);
    JitProfileFrameGuard(JitProfileFrameGuard&& other) noexcept;
    JitProfileFrameGuard(const JitProfileFrameGuard&) = delete;
    JitProfileFrameGuard& operator=(const JitProfileFrameGuard&) = delete;
    JitProfileFrameGuard& operator=(JitProfileFrameGuard&&) = delete;
    // Ends the guard without a commit: the host frame's pending results are
    // discarded.
    ~JitProfileFrameGuard();

    // Ends the guard: folds the host frame's pending results into the shared
    // counters and returns them (this frame's own figures, not the new totals),
    // ordered by root, then function.
    std::vector<JitProfileSample> commit() &&;

private:
    JitProfileFrameGuard(std::optional<std::uint64_t> previous, std::uint64_t frame)
        : previous_(previous), frame_(frame) {}
    std::optional<std::uint64_t> previous_;
    std::uint64_t frame_;
    bool committed_ = false;  // also once moved from: nothing left to end
};

}  // namespace velkor
