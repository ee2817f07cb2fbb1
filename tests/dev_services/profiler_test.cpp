// Function profiler: self and total times of nested calls, mismatched leaves,
// resets, host frames committed and dropped, roots, the order of samples, and
// guest calls on several threads at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <tuple>
#include <vector>

#include "support/reset_around.hpp"
#include "velkor/profiler.h"
#include "velkor/profiler.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;

// Calls take at least this long; times are checked from below only.
constexpr auto kNap = 2ms;
// 2ms is 2,000,000 ns; timings are only ever compared against multiples of this.
constexpr std::uint64_t kNapNs = std::chrono::nanoseconds(kNap).count();

// One complete profiled call of function, lasting at least kNap.
void call(std::uint32_t function) {
    velkor_jit_profile_frame_enter(function);
    std::this_thread::sleep_for(kNap);
    velkor_jit_profile_frame_leave(function);
}

// (root, function, calls) of each sample, in order.
std::vector<std::tuple<int, std::uint32_t, std::uint64_t>> keys_of(const std::vector<JitProfileSample>& samples) {
    // Only the deterministic fields are kept, so samples can be compared exactly while the timings
    // are checked separately.
    std::vector<std::tuple<int, std::uint32_t, std::uint64_t>> keys;
    for (const auto& s : samples) keys.emplace_back(s.root, s.function, s.calls);
    return keys;
}

using Keys = std::vector<std::tuple<int, std::uint32_t, std::uint64_t>>;

// The switch and the shared counters live as long as the process, and
// disabling keeps the counters: each test starts switched off with them zeroed.
void reset_profiler() {
    // Disabling keeps the counters, so the reset must also run for each test to start from zero.
    disable_jit_profiler();
    reset_jit_profile();
}

using FreshProfiler = test_support::ResetAround<reset_profiler>;

using ProfilerOff = FreshProfiler;

class Profiler : public FreshProfiler {
protected:
    void SetUp() override {
        FreshProfiler::SetUp();
        // Runs after the base reset, so Profiler tests start enabled with zeroed counters.
        enable_jit_profiler();
    }
};

TEST_F(ProfilerOff, HooksRecordNothing) {
    velkor_jit_profile_frame_enter(5);
    velkor_jit_profile_frame_leave(5);
    EXPECT_TRUE(jit_profile_snapshot().empty());
    velkor_jit_profile_frame_enter(5);  // opened while off: not seen by the leave
    enable_jit_profiler();
    // The enter at 445 happened while disabled, so this leave finds no open frame and records
    // nothing.
    velkor_jit_profile_frame_leave(5);
    EXPECT_TRUE(jit_profile_snapshot().empty());
}

TEST_F(Profiler, SelfTimeLeavesOutProfiledCallees) {
    velkor_jit_profile_frame_enter(5);
    std::this_thread::sleep_for(kNap);
    call(6);
    std::this_thread::sleep_for(kNap);
    velkor_jit_profile_frame_leave(5);

    const auto samples = jit_profile_snapshot();
    // With no root guard, calls go under root 2. Samples come sorted by root, then by function.
    ASSERT_EQ(keys_of(samples), (Keys{{2, 5, 1}, {2, 6, 1}}));
    const JitProfileSample& outer = samples[0];
    const JitProfileSample& inner = samples[1];
    EXPECT_GE(inner.total_ns, kNapNs);
    EXPECT_EQ(inner.self_ns, inner.total_ns);
    EXPECT_EQ(inner.max_ns, inner.total_ns);
    // The outer call also spans one sleep before the callee and one after it, hence at least two
    // more naps.
    EXPECT_GE(outer.total_ns, inner.total_ns + 2 * kNapNs);
    // Self time is the total minus the totals of the profiled callees.
    EXPECT_EQ(outer.self_ns, outer.total_ns - inner.total_ns);
    EXPECT_EQ(outer.max_ns, outer.total_ns);
}

TEST_F(Profiler, CallsAddUpAndTheLongestIsKept) {
    call(3);
    velkor_jit_profile_frame_enter(3);
    std::this_thread::sleep_for(4 * kNap);
    velkor_jit_profile_frame_leave(3);
    const auto samples = jit_profile_snapshot();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].calls, 2u);
    EXPECT_GE(samples[0].max_ns, 4 * kNapNs);
    // The longest call (4 naps) becomes max, which stays below the total because the total also
    // includes the first call.
    EXPECT_LT(samples[0].max_ns, samples[0].total_ns);
    EXPECT_EQ(samples[0].self_ns, samples[0].total_ns);
}

TEST_F(Profiler, AMismatchedLeaveEmptiesTheStackAndRecordsNothing) {
    velkor_jit_profile_frame_leave(1);  // nothing open
    velkor_jit_profile_frame_enter(4);
    velkor_jit_profile_frame_enter(5);
    // 6 does not match the open frame 5. The stack is emptied, so the leaves of 5 and 4 that
    // follow find nothing to close.
    velkor_jit_profile_frame_leave(6);
    velkor_jit_profile_frame_leave(5);
    velkor_jit_profile_frame_leave(4);
    EXPECT_TRUE(jit_profile_snapshot().empty());
    call(7);  // the stack is usable again
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{2, 7, 1}}));
}

TEST_F(Profiler, AResetBetweenEnterAndLeaveDropsTheOpenCalls) {
    call(1);
    velkor_jit_profile_frame_enter(5);
    velkor_jit_profile_frame_enter(6);
    // A reset while 5 and 6 are open makes their later leaves record nothing.
    reset_jit_profile();
    velkor_jit_profile_frame_leave(6);
    velkor_jit_profile_frame_leave(5);
    EXPECT_TRUE(jit_profile_snapshot().empty());  // function 1's entry stays, with zero calls

    // The same on another thread, which only learns of the reset at its next hook.
    std::atomic<int> step{0};
    // The thread opens 8 before the reset and leaves it afterwards. That leave is its first hook
    // after the reset, so 8 is dropped, while call(9) counts normally.
    std::thread guest([&step] {
        velkor_jit_profile_frame_enter(8);
        step = 1;
        while (step != 2) std::this_thread::yield();
        velkor_jit_profile_frame_leave(8);
        call(9);
    });
    while (step != 1) std::this_thread::yield();
    reset_jit_profile();
    step = 2;
    guest.join();
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{2, 9, 1}}));
}

TEST_F(Profiler, SamplesComeOutByRootThenFunction) {
    // Roots are entered in descending order and functions unsorted, yet the snapshot sorts both
    // ascending, with 0xffffffff last as an unsigned value.
    for (const JitProfileRoot root : {JitProfileRoot{200}, JitProfileRoot{2}, JitProfileRoot{1}}) {
        auto guard = JitProfileRootGuard::enter(root);
        for (const std::uint32_t function : {9u, 3u, 0xffffffffu}) {
            velkor_jit_profile_frame_enter(function);
            velkor_jit_profile_frame_leave(function);
        }
    }
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{1, 3, 1},
                                                     {1, 9, 1},
                                                     {1, 0xffffffffu, 1},
                                                     {2, 3, 1},
                                                     {2, 9, 1},
                                                     {2, 0xffffffffu, 1},
                                                     {200, 3, 1},
                                                     {200, 9, 1},
                                                     {200, 0xffffffffu, 1}}));
}

// A call is attributed by its entry. Function 1, entered outside both guards, counts directly
// under root 2. Function 2, entered inside frame 42, is left only after that frame was committed,
// so it appears neither in the commit nor in the snapshot.
TEST_F(Profiler, ACallCountsUnderTheRootAndHostFrameOfItsEntry) {
    velkor_jit_profile_frame_enter(1);
    std::vector<JitProfileSample> committed;
    {
        auto root = JitProfileRootGuard::enter(7);
        auto frame = JitProfileFrameGuard::enter(42);
        velkor_jit_profile_frame_leave(1);  // entered outside both guards
        velkor_jit_profile_frame_enter(2);
        // The commit comes before the leave of 2, so it has nothing in it.
        committed = std::move(frame).commit();
    }
    velkor_jit_profile_frame_leave(2);  // entered inside both guards
    EXPECT_EQ(keys_of(committed), Keys{});
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{2, 1, 1}}));
}

// Root guards nest: 5 inside 4, and 4 returns when the inner guard ends. The new thread starts
// with root 2 and no host frame, so its call counts directly even while frame 42 is open here.
TEST_F(Profiler, RootGuardsNestAndANewThreadStartsWithRootTwoAndNoHostFrame) {
    auto outer = JitProfileRootGuard::enter(4);
    {
        auto inner = JitProfileRootGuard::enter(5);
        call(1);
    }
    call(1);
    auto frame = JitProfileFrameGuard::enter(42);
    std::thread([] { call(1); }).join();
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{2, 1, 1}, {4, 1, 1}, {5, 1, 1}}));
}

TEST_F(Profiler, HostFrameResultsWaitForTheCommit) {
    call(1);
    auto frame = JitProfileFrameGuard::enter(42);
    call(1);
    call(1);
    {
        auto root = JitProfileRootGuard::enter(1);
        call(3);
    }
    // Only the call made before the frame is visible; results inside the frame wait for the
    // commit.
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{2, 1, 1}}));

    // The commit returns the frame's own results (function 3 under root 1, and function 1 twice
    // under root 2) and merges them into the totals, bringing function 1 to 3 calls.
    const auto committed = std::move(frame).commit();
    // This host frame's own figures, not the new totals.
    ASSERT_EQ(keys_of(committed), (Keys{{1, 3, 1}, {2, 1, 2}}));
    EXPECT_GE(committed[1].total_ns, 2 * kNapNs);
    EXPECT_LT(committed[1].max_ns, committed[1].total_ns);
    const auto samples = jit_profile_snapshot();
    ASSERT_EQ(keys_of(samples), (Keys{{1, 3, 1}, {2, 1, 3}}));
    // The shared total also includes the call made before the frame.
    EXPECT_GT(samples[1].total_ns, committed[1].total_ns);
    EXPECT_GE(samples[1].max_ns, committed[1].max_ns);

    // The commit ended the guard: calls count directly again, and ending the
    // committed guard changes nothing.
    call(1);
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{1, 3, 1}, {2, 1, 4}}));
    // The first commit ended the guard, so a second commit returns nothing.
    EXPECT_TRUE(std::move(frame).commit().empty());
}

// The inner frame ends without a commit, so call 20 is discarded and the outer frame receives call
// 11 again.
TEST_F(Profiler, DroppingAHostFrameDiscardsItsResultsAndRestoresTheOuterOne) {
    auto outer = JitProfileFrameGuard::enter(1);
    call(10);
    {
        auto inner = JitProfileFrameGuard::enter(2);
        call(20);
    }
    call(11);
    const auto committed = std::move(outer).commit();
    EXPECT_EQ(keys_of(committed), (Keys{{2, 10, 1}, {2, 11, 1}}));
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{2, 10, 1}, {2, 11, 1}}));

    auto empty = JitProfileFrameGuard::enter(3);
    // A frame that saw no calls commits an empty result.
    EXPECT_TRUE(std::move(empty).commit().empty());
}

TEST_F(Profiler, AResetDropsPendingResultsAndDisablingKeepsTheCounters) {
    auto frame = JitProfileFrameGuard::enter(42);
    call(1);
    // The reset drops results pending in the open frame, so the commit is empty.
    reset_jit_profile();
    EXPECT_TRUE(std::move(frame).commit().empty());

    call(2);
    // Function 3 is entered while enabled but left while disabled, and call 4 runs entirely while
    // disabled; neither is recorded.
    velkor_jit_profile_frame_enter(3);
    disable_jit_profiler();
    call(4);
    velkor_jit_profile_frame_leave(3);
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{2, 2, 1}}));
    enable_jit_profiler();
    // Disabling kept function 2's counts, but the snapshot is empty again once the profiler is
    // re-enabled.
    EXPECT_TRUE(jit_profile_snapshot().empty());
}

TEST_F(Profiler, AnotherThreadDropsItsPendingResultsAtItsFirstHookAfterAReset) {
    std::atomic<int> step{0};
    std::vector<JitProfileSample> committed;
    // The frame holds call 1 when the main thread resets. The thread's next hook, the enter of
    // call 2, drops that pending call, so only call 2 is committed and reaches the totals.
    std::thread guest([&] {
        auto frame = JitProfileFrameGuard::enter(42);
        call(1);
        step = 1;
        while (step != 2) std::this_thread::yield();
        call(2);
        committed = std::move(frame).commit();
    });
    while (step != 1) std::this_thread::yield();
    reset_jit_profile();
    step = 2;
    guest.join();
    EXPECT_EQ(keys_of(committed), (Keys{{2, 2, 1}}));
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{2, 2, 1}}));
}

TEST_F(Profiler, AThreadThatEndsWithCallsOpenRecordsNothingOfThem) {
    // Calls 1 and 3 are never left, and frame 9 ends with the thread uncommitted, so only call 2
    // counts. The second thread's call 1 counts as well.
    std::thread([] {
        velkor_jit_profile_frame_enter(1);
        call(2);
        auto frame = JitProfileFrameGuard::enter(9);
        velkor_jit_profile_frame_enter(3);
    }).join();
    std::thread([] { call(1); }).join();
    EXPECT_EQ(keys_of(jit_profile_snapshot()), (Keys{{2, 1, 1}, {2, 2, 1}}));
}

// Many threads with warm caches add to the same counters while others reset
// and read them; afterwards, without resets, every call is counted.
TEST_F(Profiler, CallsOnManyThreadsAreAllCounted) {
    // Each iteration nests one of functions 2, 3 or 4 (chosen by i % 3) inside function 1.
    constexpr int kThreads = 6;
    constexpr int kCalls = 2000;
    const auto work = [] {
        for (int i = 0; i < kCalls; ++i) {
            velkor_jit_profile_frame_enter(1);
            velkor_jit_profile_frame_enter(static_cast<std::uint32_t>(2 + i % 3));
            velkor_jit_profile_frame_leave(static_cast<std::uint32_t>(2 + i % 3));
            velkor_jit_profile_frame_leave(1);
        }
    };
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(work);
        // Resets and reads race with the workers; a snapshot may be partial, but it never shows a
        // function other than 1 through 4.
        std::thread([] {
            for (int i = 0; i < 50; ++i) {
                reset_jit_profile();
                for (const auto& s : jit_profile_snapshot()) EXPECT_LE(s.function, 4u);
            }
        }).join();
        for (auto& t : threads) t.join();
    }
    // Clears whatever the racing phase left behind; the second phase runs with no resets, so every
    // call must be counted.
    reset_jit_profile();
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(work);
        for (auto& t : threads) t.join();
    }
    const auto samples = jit_profile_snapshot();
    ASSERT_EQ(samples.size(), 4u);
    // 6 threads × 2000 calls = 12000 calls of function 1, which sorts first.
    EXPECT_EQ(samples[0].calls, std::uint64_t{kThreads * kCalls});
    std::uint64_t inner_calls = 0;
    std::uint64_t inner_total = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        inner_calls += samples[i].calls;
        inner_total += samples[i].total_ns;
        EXPECT_LE(samples[i].max_ns, samples[i].total_ns);
    }
    // Per thread, i % 3 gives 667, 667 and 666 calls, 2000 in all, so 12000 across the three inner
    // functions.
    EXPECT_EQ(inner_calls, std::uint64_t{kThreads * kCalls});
    // The inner calls are function 1's only profiled callees, so its self time is its total minus
    // their totals.
    EXPECT_EQ(samples[0].self_ns, samples[0].total_ns - inner_total);
}

}  // namespace
}  // namespace velkor
