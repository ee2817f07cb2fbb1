// Statement debugger: frames, values, breakpoints, stepping, pause, disable and
// the waits for a stop, with guest code on real threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/reset_around.hpp"
#include "velkor/debugger.h"
#include "velkor/debugger.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;

// Every wait in these tests ends: long enough never to fail on a busy machine,
// short enough that a fault fails the test instead of hanging it.
constexpr auto kPatience = 20s;

void attach() {
    std::lock_guard lock(jit_debug_controller());
    jit_debug_controller().state().attached = true;
}

void add_breakpoint(std::int32_t function, std::int32_t statement) {
    std::lock_guard lock(jit_debug_controller());
    jit_debug_controller().state().breakpoints.insert({function, statement});
}

// A copy of the state, taken under the lock.
JitDebugState state_now() {
    std::lock_guard lock(jit_debug_controller());
    return jit_debug_controller().state();
}

// Guest code on its own thread. Ending it disables the debugger first, so a
// guest still stopped after a failed check is released and joined.
class Guest {
public:
    explicit Guest(std::function<void()> body) : done_(finished_.get_future()) {
        thread_ = std::thread([this, body = std::move(body)] {
            body();
            finished_.set_value();
        });
    }
    ~Guest() {
        disable_jit_debugger();
        thread_.join();
    }
    bool finishes() { return done_.wait_for(kPatience) == std::future_status::ready; }
    bool still_running() { return done_.wait_for(0s) == std::future_status::timeout; }

private:
    std::promise<void> finished_;
    std::future<void> done_;
    std::thread thread_;
};

// The controller lives as long as the process, and disabling the debugger
// keeps its breakpoints and stop count. Each test starts switched off and
// detached, with the controller's state as a new process has it, put back
// through the controller as a host edits it.
void reset_debugger() {
    disable_jit_debugger();
    std::lock_guard lock(jit_debug_controller());
    jit_debug_controller().state() = JitDebugState{};
}

using FreshDebugger = test_support::ResetAround<reset_debugger>;

using DebuggerOff = FreshDebugger;
using DebuggerDetached = FreshDebugger;

class Debugger : public FreshDebugger {
protected:
    void SetUp() override {
        FreshDebugger::SetUp();
        JIT_DEBUG_ENABLED = true;
        attach();
    }
};

TEST_F(DebuggerOff, HooksChangeNothingEvenWhenAttached) {
    attach();
    add_breakpoint(7, 3);
    Guest guest([] {
        velkor_jit_debug_frame_enter(7);
        velkor_jit_debug_statement(7, 3);
        velkor_jit_debug_values_begin();
        velkor_jit_debug_value_i64(1, 0, 5);
    });
    ASSERT_TRUE(guest.finishes());
    const JitDebugState state = state_now();
    EXPECT_TRUE(state.frames.empty());
    EXPECT_FALSE(state.stop);
    EXPECT_EQ(state.stop_count, 0u);
}

TEST_F(DebuggerDetached, FramesAreNotPushedButValuesStillReachAFramePushedBefore) {
    JIT_DEBUG_ENABLED = true;
    attach();
    velkor_jit_debug_frame_enter(4);
    {
        std::lock_guard lock(jit_debug_controller());
        jit_debug_controller().state().attached = false;
    }
    velkor_jit_debug_frame_enter(5);
    velkor_jit_debug_statement(4, 2);
    velkor_jit_debug_value_i64(3, 11, -9);
    const JitDebugState state = state_now();
    ASSERT_EQ(state.frames.size(), 1u);
    EXPECT_EQ(state.frames[0].function, 4);
    EXPECT_EQ(state.frames[0].statement, 0);
    ASSERT_EQ(state.frames[0].values.count(3), 1u);
    EXPECT_EQ(state.frames[0].values.at(3).i64, -9);
    disable_jit_debugger();
}

TEST_F(Debugger, LeaveOfAFunctionOtherThanTheInnermostEmptiesTheStack) {
    velkor_jit_debug_frame_leave(1);  // nothing open: nothing happens
    velkor_jit_debug_frame_enter(7);
    velkor_jit_debug_frame_enter(9);
    velkor_jit_debug_frame_enter(11);
    velkor_jit_debug_frame_leave(11);
    ASSERT_EQ(state_now().frames.size(), 2u);
    velkor_jit_debug_frame_leave(7);
    EXPECT_TRUE(state_now().frames.empty());
}

TEST_F(Debugger, StatementsAndValuesLandInTheInnermostFrame) {
    velkor_jit_debug_statement(1, 99);  // before any frame: goes nowhere
    velkor_jit_debug_frame_enter(1);
    velkor_jit_debug_statement(1, 4);
    velkor_jit_debug_frame_enter(2);
    velkor_jit_debug_statement(2, 8);
    velkor_jit_debug_value_i64(0, 7, 42);
    velkor_jit_debug_value_f64(1, 8, 0.5);
    velkor_jit_debug_value_i64(0, 9, -1);  // same slot: replaced
    JitDebugState state = state_now();
    ASSERT_EQ(state.frames.size(), 2u);
    EXPECT_EQ(state.frames[0].statement, 4);
    EXPECT_TRUE(state.frames[0].values.empty());
    EXPECT_EQ(state.frames[1].statement, 8);
    ASSERT_EQ(state.frames[1].values.size(), 2u);
    const JitDebugValue first = state.frames[1].values.at(0);
    EXPECT_EQ(first.tag, JitDebugValueTag::I64);
    EXPECT_EQ(first.kind, 9u);
    EXPECT_EQ(first.i64, -1);
    const JitDebugValue second = state.frames[1].values.at(1);
    EXPECT_EQ(second.tag, JitDebugValueTag::F64);
    EXPECT_EQ(second.kind, 8u);
    EXPECT_EQ(second.f64, 0.5);

    velkor_jit_debug_values_begin();
    velkor_jit_debug_frame_leave(2);
    velkor_jit_debug_statement(1, 5);
    state = state_now();
    ASSERT_EQ(state.frames.size(), 1u);
    EXPECT_EQ(state.frames[0].statement, 5);

    // A fresh frame starts at statement 0 even right after a statement.
    velkor_jit_debug_frame_enter(3);
    state = state_now();
    ASSERT_EQ(state.frames.size(), 2u);
    EXPECT_EQ(state.frames.back().function, 3);
    EXPECT_EQ(state.frames.back().statement, 0);
}

TEST_F(Debugger, BreakpointStopsTheGuestWhileTheHostReadsTheStop) {
    add_breakpoint(7, 3);
    Guest guest([] {
        velkor_jit_debug_frame_enter(7);
        velkor_jit_debug_value_i64(2, 1, 64);
        velkor_jit_debug_statement(7, 1);
        velkor_jit_debug_statement(7, 3);
        velkor_jit_debug_statement(7, 4);
        velkor_jit_debug_frame_leave(7);
    });
    const auto stop = wait_for_jit_debug_stop(0, kPatience);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->sequence, 1u);
    EXPECT_EQ(stop->function, 7);
    EXPECT_EQ(stop->statement, 3);
    ASSERT_EQ(stop->frames.size(), 1u);
    EXPECT_EQ(stop->frames[0].function, 7);
    EXPECT_EQ(stop->frames[0].statement, 3);
    EXPECT_EQ(stop->frames[0].values.at(2).i64, 64);
    EXPECT_TRUE(guest.still_running());

    const auto current = jit_debug_stop();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->sequence, 1u);
    EXPECT_EQ(current->statement, 3);
    const auto again = wait_for_jit_debug_stop(0, 0s);  // no wait: the stop is there
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sequence, 1u);

    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::Continue).ok());
    ASSERT_TRUE(guest.finishes());
    EXPECT_FALSE(jit_debug_stop());
    EXPECT_EQ(state_now().stop_count, 1u);
    EXPECT_TRUE(state_now().frames.empty());
}

// Runs the guest script on its own thread; the host steps it and checks where
// each stop lands: (sequence, function, statement, depth).
struct ExpectedStop {
    std::uint64_t sequence;
    std::int32_t function;
    std::int32_t statement;
    std::size_t depth;
};

void expect_stop(const ExpectedStop& expected) {
    const auto stop = wait_for_jit_debug_stop(expected.sequence - 1, kPatience);
    ASSERT_TRUE(stop) << "no stop " << expected.sequence;
    EXPECT_EQ(stop->sequence, expected.sequence);
    EXPECT_EQ(stop->function, expected.function);
    EXPECT_EQ(stop->statement, expected.statement);
    EXPECT_EQ(stop->frames.size(), expected.depth);
}

// main (1) calls f (2), which calls g (3) twice; the breakpoint is in f.
void stepping_guest() {
    velkor_jit_debug_frame_enter(1);
    velkor_jit_debug_statement(1, 1);
    velkor_jit_debug_frame_enter(2);
    velkor_jit_debug_statement(2, 10);  // breakpoint
    velkor_jit_debug_frame_enter(3);
    velkor_jit_debug_statement(3, 20);
    velkor_jit_debug_frame_leave(3);
    velkor_jit_debug_statement(2, 11);
    velkor_jit_debug_frame_enter(3);
    velkor_jit_debug_statement(3, 20);
    velkor_jit_debug_frame_leave(3);
    velkor_jit_debug_statement(2, 12);
    velkor_jit_debug_frame_leave(2);
    velkor_jit_debug_statement(1, 2);
    velkor_jit_debug_frame_leave(1);
}

TEST_F(Debugger, StepOverStopsAtTheSameDepthOrOutsideAndStepOutOnlyOutside) {
    add_breakpoint(2, 10);
    Guest guest(stepping_guest);
    expect_stop({1, 2, 10, 2});
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::StepOver).ok());
    expect_stop({2, 2, 11, 2});  // g's statement at depth 3 ran through
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::StepOut).ok());
    expect_stop({3, 1, 2, 1});  // g's and f's statements at depth 2 and 3 ran through
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::Continue).ok());
    ASSERT_TRUE(guest.finishes());
    EXPECT_EQ(state_now().stop_count, 3u);
}

TEST_F(Debugger, StepIntoStopsAtTheNextStatementAnywhereOnceEachResume) {
    add_breakpoint(2, 10);
    Guest guest(stepping_guest);
    expect_stop({1, 2, 10, 2});
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::StepInto).ok());
    expect_stop({2, 3, 20, 3});
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::StepInto).ok());
    expect_stop({3, 2, 11, 2});
    // The stop set the mode back to Continue: this resume runs to the end.
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::Continue).ok());
    ASSERT_TRUE(guest.finishes());
    EXPECT_EQ(state_now().stop_count, 3u);
}

TEST_F(DebuggerDetached, HostOperationsFailAndChangeNothing) {
    JIT_DEBUG_ENABLED = true;
    const auto pause = pause_jit_debugger();
    ASSERT_FALSE(pause.ok());
    EXPECT_EQ(pause.error(), "JIT debugger is not enabled");
    const auto resume = resume_jit_debugger(JitDebugRunMode::StepInto);
    ASSERT_FALSE(resume.ok());
    EXPECT_EQ(resume.error(), "JIT debugger is not enabled");
    const JitDebugState state = state_now();
    EXPECT_EQ(state.run_mode, JitDebugRunMode::Continue);
    EXPECT_FALSE(state.depth_mark);
    // Not attached: no wait.
    EXPECT_FALSE(wait_for_jit_debug_stop(0, kPatience));
}

TEST_F(Debugger, PauseStopsTheNextStatement) {
    velkor_jit_debug_statement(5, 1);  // runs: nothing to stop for
    ASSERT_TRUE(pause_jit_debugger().ok());
    Guest guest([] {
        velkor_jit_debug_frame_enter(5);
        velkor_jit_debug_statement(5, 2);
        velkor_jit_debug_frame_leave(5);
    });
    expect_stop({1, 5, 2, 1});
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::Continue).ok());
    ASSERT_TRUE(guest.finishes());
}

TEST_F(Debugger, DisableReleasesAStoppedGuestAndEndsWaitsAtOnce) {
    add_breakpoint(7, 3);
    Guest guest([] {
        velkor_jit_debug_frame_enter(7);
        velkor_jit_debug_statement(7, 3);
        velkor_jit_debug_statement(7, 4);
    });
    expect_stop({1, 7, 3, 1});
    disable_jit_debugger();
    ASSERT_TRUE(guest.finishes());
    EXPECT_FALSE(JIT_DEBUG_ENABLED);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_for_jit_debug_stop(1, std::chrono::hours(1)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, kPatience);

    const JitDebugState state = state_now();
    EXPECT_FALSE(state.attached);
    EXPECT_FALSE(state.stop);
    EXPECT_TRUE(state.frames.empty());
    EXPECT_EQ(state.run_mode, JitDebugRunMode::Continue);
    EXPECT_EQ(state.stop_count, 1u);  // kept, as are the breakpoints
    EXPECT_EQ(state.breakpoints.count({7, 3}), 1u);
}

TEST_F(Debugger, DetachingThroughTheControllerAlsoReleasesTheGuestAndEndsWaits) {
    add_breakpoint(7, 3);
    Guest guest([] { velkor_jit_debug_statement(7, 3); });
    expect_stop({1, 7, 3, 0});
    auto waiting = std::async(std::launch::async, [] {
        return wait_for_jit_debug_stop(1, std::chrono::nanoseconds::max());
    });
    {
        std::lock_guard lock(jit_debug_controller());
        jit_debug_controller().state().attached = false;
    }
    ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    ASSERT_TRUE(guest.finishes());
    EXPECT_TRUE(JIT_DEBUG_ENABLED);
}

TEST_F(Debugger, DisableEndsAHostWaitThatHasNoDeadline) {
    auto waiting = std::async(std::launch::async, [] {
        return wait_for_jit_debug_stop(0, std::chrono::nanoseconds::max());
    });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    disable_jit_debugger();
    ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
}

TEST_F(Debugger, WaitWithoutANewerStopEndsAtItsDeadline) {
    add_breakpoint(7, 3);
    Guest guest([] { velkor_jit_debug_statement(7, 3); });
    expect_stop({1, 7, 3, 0});
    for (const auto timeout : {std::chrono::nanoseconds(-1), std::chrono::nanoseconds::min(),
                               std::chrono::nanoseconds(0), std::chrono::nanoseconds(20ms)}) {
        EXPECT_FALSE(wait_for_jit_debug_stop(1, timeout)) << timeout.count();
        // An older stop is returned whatever the deadline, even one far off.
        ASSERT_TRUE(wait_for_jit_debug_stop(0, timeout)) << timeout.count();
    }
    ASSERT_TRUE(wait_for_jit_debug_stop(0, std::chrono::nanoseconds::max()));
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::Continue).ok());
    ASSERT_TRUE(guest.finishes());
}

TEST_F(Debugger, ASecondStopReplacesTheFirstButReleasesNoEarlierWaiter) {
    add_breakpoint(1, 1);
    add_breakpoint(2, 1);
    Guest first([] { velkor_jit_debug_statement(1, 1); });
    expect_stop({1, 1, 1, 0});
    Guest second([] { velkor_jit_debug_statement(2, 1); });
    expect_stop({2, 2, 1, 0});
    EXPECT_TRUE(first.still_running());
    const auto current = jit_debug_stop();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->function, 2);
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::Continue).ok());
    EXPECT_TRUE(first.finishes());
    EXPECT_TRUE(second.finishes());
}

TEST_F(Debugger, BreakpointsAddedWhileRunningAreSeenByTheNextStatement) {
    // Continue mode with no breakpoints lets statements skip the lock; adding a
    // breakpoint through the controller must end that at once.
    std::atomic<bool> added{false};
    Guest guest([&added] {
        velkor_jit_debug_frame_enter(6);
        while (!added) velkor_jit_debug_statement(6, 1);
        velkor_jit_debug_statement(6, 2);
    });
    std::this_thread::sleep_for(5ms);
    add_breakpoint(6, 2);
    added = true;
    expect_stop({1, 6, 2, 1});
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::Continue).ok());
    ASSERT_TRUE(guest.finishes());
}

// Several guest threads report at once while the host pauses and resumes them
// over and over: each pause stops exactly one statement somewhere.
TEST_F(Debugger, PausesWhileSeveralGuestsRunStopOneStatementEach) {
    std::atomic<bool> done{false};
    std::vector<std::unique_ptr<Guest>> guests;
    for (std::int32_t g = 1; g <= 4; ++g) {
        guests.push_back(std::make_unique<Guest>([g, &done] {
            for (std::int32_t i = 0; !done; ++i) {
                velkor_jit_debug_frame_enter(g);
                velkor_jit_debug_values_begin();
                velkor_jit_debug_value_i64(0, 0, i);
                velkor_jit_debug_statement(g, i);
                velkor_jit_debug_frame_leave(g);
            }
        }));
    }
    for (std::uint64_t sequence = 1; sequence <= 20; ++sequence) {
        ASSERT_TRUE(pause_jit_debugger().ok());
        const auto stop = wait_for_jit_debug_stop(sequence - 1, kPatience);
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->sequence, sequence);
        EXPECT_GE(stop->function, 1);
        EXPECT_LE(stop->function, 4);
        ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::Continue).ok());
    }
    done = true;
    for (auto& guest : guests) EXPECT_TRUE(guest->finishes());
    EXPECT_EQ(state_now().stop_count, 20u);
}

TEST_F(Debugger, StopCountSaturates) {
    {
        std::lock_guard lock(jit_debug_controller());
        jit_debug_controller().state().stop_count = std::numeric_limits<std::uint64_t>::max() - 1;
    }
    add_breakpoint(1, 1);
    Guest guest([] {
        velkor_jit_debug_statement(1, 1);
        velkor_jit_debug_statement(1, 1);
    });
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const auto first = wait_for_jit_debug_stop(0, kPatience);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sequence, kMax);
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::Continue).ok());
    // The second stop carries the same sequence: wait for the guest to be
    // stopped again by watching the stop itself.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::optional<JitDebugStop> second;
    while (!(second = jit_debug_stop()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sequence, kMax);
    ASSERT_TRUE(resume_jit_debugger(JitDebugRunMode::Continue).ok());
    ASSERT_TRUE(guest.finishes());
}

}  // namespace
}  // namespace velkor
