// Guest hooks of the statement debugger: the frame stack, published values,
// and at each statement the decision to stop and the wait while stopped.
#include <cstdint>
#include <mutex>

#include "runtime/common/c_boundary.hpp"
#include "runtime/dev_services/debugger_recheck.hpp"
#include "velkor/debugger.h"
#include "velkor/debugger.hpp"

namespace velkor {
namespace {

// The failure text passed to c_boundary by the hooks in this file that use it; frame_leave and
// values_begin do not go through c_boundary.
constexpr const char* kHookFailure = "JIT debugger state allocation failed";

// Each hook reads this relaxed switch first, so a disabled debugger costs one load; everything the
// hooks do after it runs under the controller lock.
bool debugger_enabled() { return JIT_DEBUG_ENABLED.load(std::memory_order_relaxed); }

// A breakpoint on (function, statement) stops in any run mode; otherwise the mode decides. Step
// modes compare the stack depth with depth_mark, and without a mark they never stop. With a mark
// of 3, StepOver stops at depth 3 or 2 but not at 4 (a callee), and StepOut stops at 2 but not at
// 3.
bool should_stop(const JitDebugState& state, std::int32_t function, std::int32_t statement) {
    if (!state.breakpoints.empty() && state.breakpoints.count(JitDebugBreakpoint{function, statement}) != 0) {
        return true;
    }
    const std::size_t depth = state.frames.size();
    switch (state.run_mode) {
        case JitDebugRunMode::Continue:
            return false;
        case JitDebugRunMode::StepInto:
            return true;
        case JitDebugRunMode::StepOver:
            return state.depth_mark && depth <= *state.depth_mark;
        case JitDebugRunMode::StepOut:
            return state.depth_mark && depth < *state.depth_mark;
    }
    // Reached only for a run mode outside the listed enumerators.
    return false;
}

// Publishes a stop and blocks until resume drops it or the host detaches. A
// stop by another thread replaces this one's; the wait goes on while any stop
// is present, so only resume or detaching releases it.
void stop_at(JitDebugController& controller, std::unique_lock<JitDebugController>& lock, std::int32_t function,
             std::int32_t statement) {
    JitDebugState& state = controller.state();
    // Saturates: once at UINT64_MAX the count stays there instead of wrapping to 0.
    if (state.stop_count != UINT64_MAX) ++state.stop_count;
    // After resume the guest runs on until a breakpoint or a new step mode makes it stop again.
    state.run_mode = JitDebugRunMode::Continue;
    state.stop = JitDebugStop{state.frames, state.stop_count, function, statement};
    // Wakes the host waiting on the condition; the wait_for below releases the controller lock
    // while it sleeps, so the host can take the lock to read the stop and resume.
    controller.condition().notify_all();
    while (state.attached && state.stop) controller.condition().wait_for(lock, kJitDebugRecheck);
}

// Stores into the innermost frame's values, keyed by slot, so a second value for the same slot
// replaces the first. Unlike frame_enter, it does not check `attached`.
void publish_value(std::uint32_t slot, JitDebugValue value) {
    if (!debugger_enabled()) return;
    c_boundary(kHookFailure, [&] {
        JitDebugController& controller = jit_debug_controller();
        std::lock_guard lock(controller);
        auto& frames = controller.state().frames;
        // With no frame open the value is dropped.
        if (frames.empty()) return;
        frames.back().values.insert_or_assign(slot, value);
    });
}

}  // namespace
}  // namespace velkor

extern "C" {

using namespace velkor;

// Pushes a frame with statement 0, and only while attached. A frame entered before attaching is
// therefore absent, and frame_leave copes with that mismatch.
void velkor_jit_debug_frame_enter(std::int32_t function) {
    if (!debugger_enabled()) return;
    c_boundary(kHookFailure, [&] {
        JitDebugController& controller = jit_debug_controller();
        std::lock_guard lock(controller);
        JitDebugState& state = controller.state();
        if (!state.attached) return;
        state.frames.push_back(JitDebugFrame{{}, function, 0});
    });
}

// If the innermost frame belongs to another function, the whole stack is cleared instead of
// popping a wrong frame. For example, with [f1, f2] open, leave(f3) empties the stack.
void velkor_jit_debug_frame_leave(std::int32_t function) {
    if (!debugger_enabled()) return;
    JitDebugController& controller = jit_debug_controller();
    std::lock_guard lock(controller);
    JitDebugState& state = controller.state();
    if (!state.attached || state.frames.empty()) return;
    if (state.frames.back().function == function) {
        state.frames.pop_back();
    } else {
        state.frames.clear();  // the stack no longer matches the guest's calls
    }
}

void velkor_jit_debug_statement(std::int32_t function, std::int32_t statement) {
    if (!debugger_enabled()) return;
    JitDebugController& controller = jit_debug_controller();
    // When statement_without_lock returns true, the hook ends here without taking the lock.
    if (controller.statement_without_lock(statement)) return;
    c_boundary(kHookFailure, [&] {
        std::unique_lock lock(controller);
        JitDebugState& state = controller.state();
        if (!state.attached) return;
        // The statement is recorded before deciding, so the frames a stop publishes already show
        // it.
        if (!state.frames.empty()) state.frames.back().statement = statement;
        // stop_at gets the lock itself, so its wait can release and retake it.
        if (should_stop(state, function, statement)) stop_at(controller, lock, function, statement);
    });
}

// Clears the innermost frame's values, so the value hooks that follow replace the previous batch
// instead of merging with it.
void velkor_jit_debug_values_begin(void) {
    if (!debugger_enabled()) return;
    JitDebugController& controller = jit_debug_controller();
    std::lock_guard lock(controller);
    auto& frames = controller.state().frames;
    if (!frames.empty()) frames.back().values.clear();
}

void velkor_jit_debug_value_i64(std::uint32_t slot, std::uint32_t kind, std::int64_t value) {
    // The tag records which member, i64 or f64, holds the value.
    JitDebugValue published;
    published.tag = JitDebugValueTag::I64;
    published.kind = kind;
    published.i64 = value;
    publish_value(slot, published);
}

void velkor_jit_debug_value_f64(std::uint32_t slot, std::uint32_t kind, double value) {
    JitDebugValue published;
    published.tag = JitDebugValueTag::F64;
    published.kind = kind;
    published.f64 = value;
    publish_value(slot, published);
}

}  // extern "C"
