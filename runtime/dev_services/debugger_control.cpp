// Host operations of the statement debugger: pause, resume, disable, and
// reading or waiting for a stop.
#include <chrono>
#include <mutex>

#include "runtime/dev_services/debugger_recheck.hpp"
#include "velkor/debugger.h"
#include "velkor/debugger.hpp"

namespace velkor {
namespace {

constexpr const char* kNotEnabled = "JIT debugger is not enabled";

using Clock = std::chrono::steady_clock;

// now + timeout, or none when that instant is beyond the clock's range. A
// timeout of zero or less has passed already.
std::optional<Clock::time_point> deadline_after(std::chrono::nanoseconds timeout) {
    const Clock::time_point now = Clock::now();
    // A deadline of now makes the wait check for a stop once and then return.
    if (timeout <= std::chrono::nanoseconds::zero()) return now;
    const auto left = Clock::time_point::max() - now;
    // Compares against the time left in the clock's range instead of adding, so now + timeout
    // cannot overflow; nullopt means waiting without a deadline.
    if (timeout >= std::chrono::duration_cast<std::chrono::nanoseconds>(left)) return std::nullopt;
    return now + std::chrono::duration_cast<Clock::duration>(timeout);
}

}  // namespace

Result<void> pause_jit_debugger() {
    JitDebugController& controller = jit_debug_controller();
    std::lock_guard lock(controller);
    JitDebugState& state = controller.state();
    if (!state.attached) return Err(kNotEnabled);
    // Only the run mode changes here: no waiter is notified and any current stop is kept.
    state.run_mode = JitDebugRunMode::StepInto;
    return Ok();
}

Result<void> resume_jit_debugger(JitDebugRunMode mode) {
    JitDebugController& controller = jit_debug_controller();
    std::lock_guard lock(controller);
    JitDebugState& state = controller.state();
    if (!state.attached) return Err(kNotEnabled);
    state.run_mode = mode;
    // The frame depth at resume is stored, and the old stop is cleared so that a waiter sees only
    // a later one.
    state.depth_mark = state.frames.size();
    state.stop.reset();
    controller.condition().notify_all();
    return Ok();
}

void disable_jit_debugger() {
    // Cleared before the lock is taken; the state is then reset and every waiter woken, and each
    // of them returns nullopt once it sees attached is false.
    JIT_DEBUG_ENABLED.store(false, std::memory_order_relaxed);
    JitDebugController& controller = jit_debug_controller();
    std::lock_guard lock(controller);
    JitDebugState& state = controller.state();
    state.attached = false;
    state.frames.clear();
    state.stop.reset();
    state.run_mode = JitDebugRunMode::Continue;
    controller.condition().notify_all();
}

std::optional<JitDebugStop> jit_debug_stop() {
    JitDebugController& controller = jit_debug_controller();
    std::lock_guard lock(controller);
    // A copy taken under the lock, so it stays valid after unlocking.
    return controller.state().stop;
}

std::optional<JitDebugStop> wait_for_jit_debug_stop(std::uint64_t after, std::chrono::nanoseconds timeout) {
    const std::optional<Clock::time_point> deadline = deadline_after(timeout);
    JitDebugController& controller = jit_debug_controller();
    std::unique_lock lock(controller);
    const JitDebugState& state = controller.state();
    const auto newer_stop = [&]() -> std::optional<JitDebugStop> {
        // Only a stop whose sequence exceeds `after` counts, so passing the last seen sequence
        // skips that stop.
        if (state.stop && state.stop->sequence > after) return state.stop;
        return std::nullopt;
    };
    for (;;) {
        if (auto stop = newer_stop()) return stop;
        if (!state.attached) return std::nullopt;
        const Clock::time_point now = Clock::now();
        if (deadline && now >= *deadline) return std::nullopt;
        const Clock::time_point recheck = now + kJitDebugRecheck;
        const bool last = deadline && *deadline <= recheck;
        // Wakes at least every kJitDebugRecheck to recheck attachment even without a notify; when
        // the deadline falls before the next recheck, it waits until the deadline and makes one
        // last check on timeout.
        if (controller.condition().wait_until(lock, last ? *deadline : recheck) == std::cv_status::timeout && last) {
            return newer_stop();
        }
    }
}

}  // namespace velkor
